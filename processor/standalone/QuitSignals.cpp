#include "processor/standalone/QuitSignals.h"
#include "processor/standalone/StandaloneMidiOutput.h"

#include "platform/Log.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace tarvelo
{

namespace
{

int wakeFds[2] { -1, -1 };
constexpr int quitSignals[] { SIGTERM, SIGINT, SIGHUP };

// Async-signal-safe: one write, errno kept.
void onTerminationSignal (int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (wakeFds[1], &byte, 1);
    errno = saved;
}

void setAction (void (*handler) (int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (const int s : quitSignals)
        sigaction (s, &action, nullptr);
}

void install()
{
    if (::pipe2 (wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        platform::log::warning ("SIGTERM and SIGHUP keep their default action, SIGINT the framework's: no pipe (%d)\n", errno);
        return;
    }

    juce::LinuxEventLoop::registerFdCallback (wakeFds[0], [] (int fd)
    {
        char bytes[16];
        while (::read (fd, bytes, sizeof bytes) > 0) {}

        // The notes on the MIDI output device end first, before anything of the shutdown that could
        // hang; then a second signal ends the program at once. The program then quits as a desktop's
        // request to quit does, which saves the plug-in state as closing the window does: a logout
        // or a closed terminal keeps the session.
        stopStandalonePlayer();
        setAction (SIG_DFL);
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
        else
            juce::JUCEApplicationBase::quit();
    });

    // SIGINT too: the framework's own handler only sets a flag that its message loop looks at, and
    // stays for good.
    setAction (onTerminationSignal);
}

} // namespace

void quitOnTerminationSignals()
{
    if (! juce::JUCEApplicationBase::isStandaloneApp())
        return;

    static std::once_flag once;
    std::call_once (once, install);
}

} // namespace tarvelo

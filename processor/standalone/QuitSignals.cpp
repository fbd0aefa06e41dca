#include "processor/standalone/QuitSignals.h"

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

// Async-signal-safe: one write, errno kept.
void onTerminationSignal (int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (wakeFds[1], &byte, 1);
    errno = saved;
}

void install()
{
    if (::pipe2 (wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        platform::log::warning ("SIGTERM and SIGHUP keep their default action: no pipe (%d)\n", errno);
        return;
    }

    juce::LinuxEventLoop::registerFdCallback (wakeFds[0], [] (int fd)
    {
        char bytes[16];
        while (::read (fd, bytes, sizeof bytes) > 0) {}
        juce::JUCEApplicationBase::quit(); // what the framework does on SIGINT
    });

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGHUP, &action, nullptr);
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

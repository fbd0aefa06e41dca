// The framework's X11 layer (its display connection and the Xlib functions it loads).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/window/HostIdle.h"

#include "ui/window/QueuedWindowEvents.h"
#include "ui/window/WindowFrames.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

namespace
{
// Reading the waiting events, painting and sending may leave new events waiting (a flush also reads
// what has arrived): they are read and painted again, a few times at most.
constexpr int maxRounds = 3;

#if JUCE_LINUX || JUCE_BSD

// The framework paints a window again only once the window system has said it took the picture
// sent before (a shared-memory picture is not drawn into while the server may still read it), which
// it hears of when it next reads the connection. A picture sent earlier in this call (at the
// framework's own frame) has not been answered yet: the answer is waited for, once for all windows.
void takeAnswersToPicturesSent()
{
    auto* windows = juce::XWindowSystem::getInstance();
    bool waited = false;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        const auto window = (::Window) juce::ComponentPeer::getPeer (i)->getNativeHandle();
        windows->processPendingPaintsForWindow (window);

        if (windows->getNumPaintsPendingForWindow (window) > 0 && ! std::exchange (waited, true))
        {
            {
                juce::XWindowSystemUtilities::ScopedXLock lock;
                juce::X11Symbols::getInstance()->xSync (windows->getDisplay(), False);
            }

            windows->processPendingPaintsForWindow (window);
        }
    }
}

// Sends what was painted to the window system; whether events were left waiting meanwhile.
bool send()
{
    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xFlush (display);
    }

    return QueuedWindowEvents::waiting();
}

#else

void takeAnswersToPicturesSent() {}
bool send() { return false; }

#endif

void paintEveryWindow()
{
    takeAnswersToPicturesSent();

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        juce::ComponentPeer::getPeer (i)->performAnyPendingRepaintsNow();
}
} // namespace

void HostIdle::endOfIdleCall()
{
    WindowFrames::runHostIdleFrame();

    for (int round = 0; round < maxRounds; ++round)
    {
        QueuedWindowEvents::readWaiting();
        paintEveryWindow();

        if (! send())
            break;
    }
}

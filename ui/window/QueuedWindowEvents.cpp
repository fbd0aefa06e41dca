// The framework's X11 layer (its display connection and the Xlib functions it loads).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/window/QueuedWindowEvents.h"

#if JUCE_LINUX || JUCE_BSD

#include <poll.h>

// A window of the program's own that nobody sees: an event sent to it with no mask goes to the
// connection that made it, the framework's, which reads it and lets it go (no editor lives there).
struct QueuedWindowEvents::Native
{
    Native()
    {
        if (display == nullptr)
            return;

        juce::XWindowSystemUtilities::ScopedXLock lock;
        XSetWindowAttributes attributes {};
        window = x11->xCreateWindow (display, x11->xDefaultRootWindow (display), -10, -10, 1, 1, 0, 0,
                                     InputOnly, nullptr, 0, &attributes);
        wake = x11->xInternAtom (display, "TARVELO_READ_WAITING_EVENTS", False);
    }

    ~Native()
    {
        if (display == nullptr || window == 0)
            return;

        juce::XWindowSystemUtilities::ScopedXLock lock;
        x11->xDestroyWindow (display, window);
        x11->xFlush (display);
    }

    // Sends the wake-up event when events wait in the queue with nothing to read behind them.
    void wakeWhenEventsWait()
    {
        if (display == nullptr || window == 0)
            return;

        juce::XWindowSystemUtilities::ScopedXLock lock;

        // Counts what the queue holds, without reading the connection; with bytes to read on the
        // connection the framework reads the queue anyway.
        if (x11->xEventsQueued (display, QueuedAlready) == 0 || connectionHasBytes())
            return;

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = wake;
        event.xclient.format = 32;
        x11->xSendEvent (display, window, False, NoEventMask, &event);
        x11->xFlush (display);
    }

    bool connectionHasBytes() const
    {
        pollfd connection { x11->xConnectionNumber (display), POLLIN, 0 };
        return ::poll (&connection, 1, 0) > 0;
    }

    juce::X11Symbols* x11 = juce::X11Symbols::getInstance();
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    ::Window window = 0;
    ::Atom wake = 0;
};

#else

struct QueuedWindowEvents::Native
{
    void wakeWhenEventsWait() {}
};

#endif

QueuedWindowEvents::QueuedWindowEvents() : native (std::make_unique<Native>())
{
    startTimer (intervalMs);
}

QueuedWindowEvents::~QueuedWindowEvents()
{
    stopTimer();
}

void QueuedWindowEvents::timerCallback()
{
    native->wakeWhenEventsWait();
}

// The framework's X11 layer (its display connection and the Xlib functions it loads).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/window/QueuedWindowEvents.h"

#if JUCE_LINUX || JUCE_BSD

// The framework's own run loop: what it calls when a connection it watches has bytes to read.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace
{
::Display* frameworkDisplay()
{
    return juce::XWindowSystem::getInstance()->getDisplay();
}
} // namespace

bool QueuedWindowEvents::waiting()
{
    auto* display = frameworkDisplay();

    if (display == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0;
}

// The framework's reading of the connection: the same function its run loop calls when the
// connection has bytes, which takes every event out of the queue (and what it can read without
// waiting) and dispatches it to its window.
void QueuedWindowEvents::readWaiting()
{
    if (auto* display = frameworkDisplay(); display != nullptr && waiting())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (display));
}

// Has what a frame found waiting read, not from inside that frame: an event can close the window
// whose frame that is. A message posted from the frame comes right after it, before the next frame
// and without waking the thread again.
struct QueuedWindowEvents::Reader : private juce::AsyncUpdater
{
    ~Reader() override { cancelPendingUpdate(); }

    void look()
    {
        if (waiting())
            triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override { readWaiting(); }
};

#else

bool QueuedWindowEvents::waiting()
{
    return false;
}

void QueuedWindowEvents::readWaiting()
{
}

struct QueuedWindowEvents::Reader
{
    void look() {}
};

#endif

QueuedWindowEvents::QueuedWindowEvents (juce::Component& editor)
    : frames (&editor, [this] { reader->look(); })
{
}

QueuedWindowEvents::~QueuedWindowEvents() = default;

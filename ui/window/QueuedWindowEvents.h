#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The framework reads the window system's events only when its connection to the display has
// bytes to read. A request that waits for its reply on that connection (where the pointer is,
// which window holds the keyboard, a window's property: the framework makes such requests on the
// message thread, outside its reading of events) moves every event that arrived meanwhile into the
// connection's queue, and then the connection has nothing to read: those events (a click, a key)
// wait until another one arrives, which on a window at rest may be never. While an editor is open,
// a timer looks for events left waiting and sends the program an event of its own, with which the
// framework reads them. One for the process, shared by the editors. Message thread.
class QueuedWindowEvents : private juce::Timer
{
public:
    QueuedWindowEvents();
    ~QueuedWindowEvents() override;

    // How often the queue is looked at: a click left waiting is read that much later at most.
    static constexpr int intervalMs = 25;

private:
    void timerCallback() override;

    struct Native;
    std::unique_ptr<Native> native;

    JUCE_DECLARE_NON_COPYABLE (QueuedWindowEvents)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework reads the window system's events only when its connection to the display has
// bytes to read. Whatever the message thread does on that connection outside the framework's
// reading of events, a request that waits for its reply (where the pointer is, for the tooltip; a
// window's state) or a flush (after a repaint), also reads the events that have arrived meanwhile
// into the connection's queue, and then there is nothing left to read: those events (a click, a
// key) would wait until another one arrives, which on a window at rest may be never.
//
// Once a frame (at the vertical blank of the window the editor is in, which the framework runs
// anyway), each open editor has the queue looked at; events waiting there are read and dispatched
// by the framework's own reading of the connection, right after that frame's work, with no request
// to the window system. A click or key is so read within a frame, whatever stranded it. The reading
// is shared by the editors of the process; each editor looks while it is open. Message thread.
class QueuedWindowEvents
{
public:
    explicit QueuedWindowEvents (juce::Component& editor);
    ~QueuedWindowEvents();

    // Whether events wait in the queue. Reads nothing from the connection.
    static bool waiting();
    // Has what waits in the queue read and dispatched now, as the framework reads the connection.
    // Not from inside a frame or an event: what it dispatches can close the window.
    static void readWaiting();

private:
    struct Reader;

    juce::SharedResourcePointer<Reader> reader;
    juce::VBlankAttachment frames;

    JUCE_DECLARE_NON_COPYABLE (QueuedWindowEvents)
};

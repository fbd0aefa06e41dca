#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The frames of the window a component is in: the moments at which what keeps the screen current
// runs, after which what changed is painted. Where the framework runs the message loop (the
// standalone program, a host that hands the plug-in a thread or the file descriptors to watch),
// they are the window's vertical blanks, 60 to 100 a second, at which the framework paints.
//
// A host that runs the plug-in's message thread only inside its idle calls (an LV2 host, through
// the editor's idle interface) has the framework dispatch its frame timer there too: at most once a
// call, not always after the input the call read, and what that frame paints reaches the screen
// only with a later call. There each idle call is the frame of every window instead (HostIdle runs
// them, then paints), from the moment the host's first editor is made: the ticks go at the host's
// rate and what they change is painted in the same call. Message thread.
class WindowFrames
{
public:
    WindowFrames (juce::Component& component, std::function<void()> onFrame);
    ~WindowFrames();

    // From now on the host's idle calls are the frames of the windows whose frames are made after
    // (the host's editors): called before the first of them is made.
    static void comeWithHostIdle();

    // One frame of every window, from the host's idle call.
    static void runHostIdleFrame();

private:
    juce::Component& component;
    const std::function<void()> onFrame;
    // None while the host's idle calls are the frames.
    std::unique_ptr<juce::VBlankAttachment> vBlank;

    JUCE_DECLARE_NON_COPYABLE (WindowFrames)
};

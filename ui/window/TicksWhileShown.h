#pragma once

#include "ui/window/WindowFrames.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Ticks a component every intervalMs while it shows: while it and every component it is in are
// visible, in a window that is on screen. A window that is minimised, or that a host hid or
// minimised with the editor in it, is not; neither is a component in no window. What only keeps
// the screen current costs nothing while nobody can see it.
//
// The ticks come with the frames of the component's window (WindowFrames: its vertical blank,
// which the framework runs 60 to 100 times a second anyway, or a host's idle call; what changed is
// painted after it), so they wake the program no more often than the window does, and what a tick
// changes shows in that frame. A tick is due intervalMs after the previous one was; a frame runs
// those that are due, up to maxTicksPerFrame (a frame longer than the interval keeps their count;
// after a stall they go on from that frame). The first frame that finds the component showing
// ticks at once.
//
// Whether it shows is looked at on each frame, and at once when the component itself is shown,
// hidden, or moved into or out of a window; whether its window is on screen is asked of the
// window system at most every windowLookIntervalMs for each window (a request that waits for its
// reply: never once a frame), and again once a window has been mapped, unmapped or exposed since
// (a window hidden stops its ticks at the next frame, and one shown again ticks in its first
// frame). Message thread.
class TicksWhileShown : private juce::ComponentListener
{
public:
    TicksWhileShown (juce::Component& component, int intervalMs, std::function<void()> tick);
    ~TicksWhileShown() override;

    // Whether the component showed at the last look, and is still in a window (taken out of the
    // desktop, nothing tells it); it ticks only then. Asks nothing of the window system.
    bool shows() const { return showing && component.getPeer() != nullptr; }

    // Looks again whether the component shows.
    void look();

    static constexpr int maxTicksPerFrame = 3;
    static constexpr int windowLookIntervalMs = 250;

    // Whether a window is on screen: mapped, in windows that are all mapped. On X11 one request to
    // the window system; elsewhere whether the framework sees it minimised.
    static bool windowOnScreen (juce::ComponentPeer&);

    // Whether a window is on screen, as asked at most every windowLookIntervalMs for each window
    // and again after any window was mapped, unmapped or exposed: the components of one window
    // share the answer.
    static bool windowLooksOnScreen (juce::ComponentPeer&);

private:
    void frame();

    void componentVisibilityChanged (juce::Component&) override { look(); }
    void componentParentHierarchyChanged (juce::Component&) override { look(); }

    juce::Component& component;
    const double intervalMs;
    const std::function<void()> tick;
    bool showing = false;
    // When the next tick is due; none while it does not show.
    double nextTickMs = -1.0;

    WindowFrames frames;

    JUCE_DECLARE_NON_COPYABLE (TicksWhileShown)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A viewport that keeps its twin at the same vertical scroll position: the step grid and its row
// labels scroll together. It asks the control panel that holds it for the twin, so one placed
// anywhere else scrolls alone.
class ViewportNotif : public juce::Viewport
{
public:
    using juce::Viewport::Viewport;
    ~ViewportNotif() override;

    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;
    // The arrow keys pass on to the panel (presets and sequences) even while a click into the
    // grid left the viewport with the keyboard; the wheel and the scroll bar scroll it.
    bool keyPressed (const juce::KeyPress&) override;
};

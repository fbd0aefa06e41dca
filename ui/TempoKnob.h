#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The tempo knob: a drag moves the tempo in whole BPM, one for every `pixelsPerBpm` pixels up or
// to the right; with Shift held it moves a tenth of a BPM a pixel, for the fine tempo a track
// needs. Shift may be pressed or let go during a drag: the tempo goes on from where it is. Double-
// click, typing into the value box and the wheel work as on any knob.
class TempoKnob : public juce::Slider
{
public:
    using juce::Slider::Slider;

    static constexpr double pixelsPerBpm = 2.0;
    static constexpr double fineBpmPerPixel = 0.1;

    // The tempo a drag shows after a move of `pixels` (up or right positive) from where it stood
    // at `exact`, which it updates.
    static double dragTo (double& exact, double pixels, bool fine) noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    juce::Point<float> lastDragPosition;
    double exactValue = 0.0;
};

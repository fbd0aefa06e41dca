#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The drawing routines behind every embedded picture. Each returns a fresh premultiplied ARGB
// software image; nothing here touches the file system.
namespace artgen
{

struct Fonts
{
    juce::Typeface::Ptr medium;   // tuplet numbers on the step-cell icons
    juce::Typeface::Ptr light;    // the logo
};

// A knob seen from above, pointer at angleDegrees (0 straight up, clockwise), side size pixels.
juce::Image paintKnob (int size, float angleDegrees);

// The round toggle button, 108 x 108; lampColour transparent draws the dark lamp.
juce::Image paintToggle (juce::Colour lampColour);

// One segment of a knob's LED ring, 22 x 36; transparent draws the unlit segment.
juce::Image paintRingLed (juce::Colour colour);

// The 48 x 48 LED in its square bezel.
enum class LedLevel { lit, dark, unlit };
juce::Image paintLed (juce::Colour colour, LedLevel level);

// The note picture of a RatchetMode value (0-9, 11-13, 15-17) on a canvas of the given size.
juce::Image paintStepCellIcon (int ratchetMode, int width, int height, const Fonts& fonts);

// The product name, 1922 x 452.
juce::Image paintLogo (const Fonts& fonts);

} // namespace artgen

#pragma once

#include "common/Pictures.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// Helpers shared by the look and widget tests: all rendering is done in memory, no display.
namespace themetest
{

inline juce::Image solidImage (juce::Colour colour, int w, int h)
{
    juce::Image img (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    img.clear (img.getBounds(), colour);
    return img;
}

using pictures::coloursNear;
using pictures::outputFolder;
using pictures::render;
using pictures::writePng;

} // namespace themetest

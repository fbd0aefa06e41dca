#pragma once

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

// Paints a component and its children into a fresh transparent image of its size.
inline juce::Image render (juce::Component& c)
{
    juce::Image img (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true,
                     juce::SoftwareImageType());
    juce::Graphics g (img);
    c.paintEntireComponent (g, true);
    return img;
}

inline ::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto diff = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };
    const auto worst = juce::jmax (juce::jmax (diff (actual.getAlpha(), expected.getAlpha()), diff (actual.getRed(), expected.getRed())),
                                   juce::jmax (diff (actual.getGreen(), expected.getGreen()), diff (actual.getBlue(), expected.getBlue())));

    if (worst <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " is not within "
                                         << tolerance << " of " << expected.toDisplayString (true);
}

// Where snapshots go: the test output folder set by ctest, or a temporary folder.
inline juce::File outputFolder()
{
    const auto* env = std::getenv ("TARVELO_TEST_OUTPUT");
    auto dir = env != nullptr && *env != 0 ? juce::File (juce::String::fromUTF8 (env))
                                           : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tarvelo-test-output");
    dir.createDirectory();
    return dir;
}

inline bool writePng (const juce::Image& image, const juce::String& name)
{
    auto file = outputFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace themetest

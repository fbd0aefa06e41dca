#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// Pictures of components, drawn in memory (no display): rendering, reading what they show at a
// place, and writing them as PNG into the test output folder for a person to look at.
namespace pictures
{

// Paints a component and its children into a fresh transparent image of its size.
inline juce::Image render (juce::Component& c)
{
    juce::Image img (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true,
                     juce::SoftwareImageType());
    juce::Graphics g (img);
    c.paintEntireComponent (g, true);
    return img;
}

// The colour `image` (a render of `root`) shows at a point of `part`, a component inside `root`,
// given as fractions of part's width and height (its centre by default).
inline juce::Colour colourAt (const juce::Image& image, juce::Component& root, juce::Component& part,
                              float fx = 0.5f, float fy = 0.5f)
{
    const auto local = juce::Point<float> (fx * (float) part.getWidth(), fy * (float) part.getHeight());
    const auto p = root.getLocalPoint (&part, local).roundToInt();
    return image.getPixelAt (p.x, p.y);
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

// Whether `a` looks brighter than `b` by at least `margin` (of the perceived brightness, 0..1): a
// lit LED beside a dark one, a filled bar beside an empty one.
inline ::testing::AssertionResult brighter (juce::Colour a, juce::Colour b, float margin = 0.15f)
{
    if (a.getPerceivedBrightness() >= b.getPerceivedBrightness() + margin)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << a.toDisplayString (true) << " is not brighter than "
                                         << b.toDisplayString (true) << " by " << margin;
}

// Which of red, green and blue leads in a colour, by at least `margin` over the others.
enum class Hue { red, green, blue };
inline ::testing::AssertionResult leads (juce::Colour c, Hue hue, int margin = 30)
{
    const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
    const int lead = hue == Hue::red ? r : (hue == Hue::green ? g : b);
    const int others = hue == Hue::red ? juce::jmax (g, b) : (hue == Hue::green ? juce::jmax (r, b) : juce::jmax (r, g));

    if (lead >= others + margin)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << c.toDisplayString (true) << " is not led by its "
                                         << (hue == Hue::red ? "red" : (hue == Hue::green ? "green" : "blue"));
}

// Where pictures go: the test output folder set by ctest, or a temporary folder.
inline juce::File outputFolder()
{
    const auto* env = std::getenv ("TARVELO_TEST_OUTPUT");
    auto dir = env != nullptr && *env != 0 ? juce::File (juce::String::fromUTF8 (env))
                                           : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tarvelo-test-output");
    dir.createDirectory();
    return dir;
}

// Writes `image` as outputFolder()/name (name ends in ".png").
inline bool writePng (const juce::Image& image, const juce::String& name)
{
    auto file = outputFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace pictures

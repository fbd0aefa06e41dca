// The grid's column look draws knobs exactly as the sequence looks do, from pictures it keeps.

#include "GridTestSupport.h"

#include "theme/ThemeTestSupport.h"
#include "ui/grid/GridColumnLook.h"

namespace
{
// Returns the largest difference in any one channel (alpha, red, green or blue) over all pixels,
// from 0 to 255. Only a's size is walked, so b must be at least as large. For example, pixels
// (255, 10, 20, 30) and (255, 12, 20, 29) give 2.
int worstDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = juce::jmax (worst, std::abs ((int) p.getAlpha() - (int) q.getAlpha()), std::abs ((int) p.getRed() - (int) q.getRed()),
                                juce::jmax (std::abs ((int) p.getGreen() - (int) q.getGreen()), std::abs ((int) p.getBlue() - (int) q.getBlue())));
        }
    return worst;
}
} // namespace

TEST (GridColumnLook, DrawsKnobsAsTheSequenceLooksFromKeptPictures)
{
    // One cached look serves both sequence looks in turn, so its picture count adds up across
    // them.
    GridColumnLook cached;
    ForcePopupsInParentWindow blue;
    TarvLNF_Cyan cyan;

    const struct { const char* name; double min, value; bool enabled; } knobs[] = {
        { "slider", 0.0, 0.0, true }, { "slider", 0.0, 37.5, true }, { "slider", 0.0, 100.0, true },
        { "mid_is_zero_slider", -100.0, -60.0, true }, { "mid_is_zero_slider", -100.0, 25.0, true },
        { "slider", 0.0, 70.0, false },
    };

    // Each pass recolours the cache to the look under test and then renders all six knob states
    // through both looks.
    for (const TarvLNF* look : { (const TarvLNF*) &blue, (const TarvLNF*) &cyan })
    {
        cached.recolour (*look);

        for (const auto& k : knobs)
        {
            juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
            slider.setName (k.name);
            slider.setRange (k.min, 100.0, 0.1);
            slider.setValue (k.value, juce::dontSendNotification);
            slider.setEnabled (k.enabled);
            slider.setSize (44, 42);

            // The const_cast is needed because setLookAndFeel takes a non-const pointer; the loop
            // holds the looks as const.
            slider.setLookAndFeel (const_cast<TarvLNF*> (look));
            const auto expected = themetest::render (slider);
            slider.setLookAndFeel (&cached);
            const auto first = themetest::render (slider);
            // The count is read after the first paint, so the third render can show that painting
            // the same knob again keeps no new picture.
            const auto kept = cached.pictureCount();
            const auto again = themetest::render (slider);
            slider.setLookAndFeel (nullptr);

            // Up to 2 per channel is allowed between the kept picture and drawing straight through
            // the sequence look, for rounding in the two drawing paths.
            EXPECT_LE (worstDifference (first, expected), 2) << k.name << " " << k.value;
            EXPECT_EQ (worstDifference (again, first), 0);
            EXPECT_EQ (cached.pictureCount(), kept);   // the second paint drew nothing new
        }
    }

    // The expected 12 matches one kept picture for each of the six knob states in each of the two
    // looks.
    EXPECT_EQ (cached.pictureCount(), 12u);
}

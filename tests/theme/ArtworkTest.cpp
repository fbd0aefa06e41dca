/*
 * Checks the embedded pictures and font that the theme draws with. A manifest lists every picture
 * resource with the pixel size it must decode to. The first test checks each one's PNG header and
 * decoded size, and confirms that indices outside the listed ranges give invalid resources. Later
 * tests compare data pointers to show which resources share one array and check that repeated
 * loads return one cached image. Others sample pixels to check knob pointer direction, lamp, ring
 * and LED colours, and white-on-transparent step icons, and a last test checks the embedded
 * typeface.
 */
#include "ThemeTestSupport.h"

#include "ui/theme/Artwork.h"
#include "ui/theme/BlinkingLed.h"
#include "ui/theme/TarvLNF.h"

#include <cmath>
#include <set>

using themetest::coloursNear;

namespace
{
// One manifest row: a name used in failure messages, the resource as the Artwork accessor gives
// it, and the width and height it must decode to.
struct Expected
{
    juce::String name;
    const Artwork::Resource& resource;
    int w, h;
};

// PNG header facts: 8-bit RGBA (colour type 6), not interlaced.
void expectPlainRgbaPng (const Artwork::Resource& r, const juce::String& name)
{
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk (4-byte length, 4-byte type, 13
    // data bytes, 4-byte CRC), so every read below, up to offset 28, stays inside the data.
    ASSERT_GE (r.size, 33) << name;
    const auto* b = reinterpret_cast<const unsigned char*> (r.data);
    const unsigned char signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    EXPECT_EQ (std::memcmp (b, signature, 8), 0) << name;
    // IHDR's type follows its length at offset 8. Its data starts at 16: width 16–19, height
    // 20–23, then bit depth 24, colour type 25, compression 26, filter 27 and interlace 28.
    EXPECT_EQ (std::memcmp (b + 12, "IHDR", 4), 0) << name;
    EXPECT_EQ (b[24], 8) << name << ": bit depth";
    EXPECT_EQ (b[25], 6) << name << ": colour type";
    EXPECT_EQ (b[28], 0) << name << ": interlace";
}

// Builds the list in fixed groups whose sizes the count in the first test adds up.
std::vector<Expected> manifest()
{
    std::vector<Expected> list;

    // Each frame index adds one picture from each strip size, so the 110 in that count is two
    // strips of 55 frames (indices 0 to 54), matching the invalid index 55 checked later.
    for (int k = 0; k < Artwork::knobFrameCount; ++k)
    {
        list.push_back ({ "KnobStrip168 " + juce::String (k), Artwork::KnobStrip168 (k), 168, 168 });
        list.push_back ({ "KnobStrip136 " + juce::String (k), Artwork::KnobStrip136 (k), 136, 136 });
    }

    // Two pictures per look colour; the 16 in the count is two for each of 8 looks.
    for (int look = 0; look < Artwork::numLookColours; ++look)
    {
        list.push_back ({ "ToggleOn " + juce::String (look), Artwork::ToggleOn ((Artwork::LookColour) look), 108, 108 });
        list.push_back ({ "RingLedLit " + juce::String (look), Artwork::RingLedLit ((Artwork::LookColour) look), 22, 36 });
    }

    // Pictures shared by every look, not varying with the look colour.
    list.push_back ({ "ToggleOff", Artwork::ToggleOff(), 108, 108 });
    list.push_back ({ "RingLedAlt", Artwork::RingLedAlt(), 22, 36 });
    list.push_back ({ "RingLedUnlit", Artwork::RingLedUnlit(), 22, 36 });

    // The LED pictures, 15 in all by the count.
    for (int i = 0; i < Artwork::numLedPictures; ++i)
        list.push_back ({ "LedImages48 " + juce::String (i), Artwork::LedImages48 (i), 48, 48 });

    // Modes 10 and 14 are left out because they have no icon, as the invalid checks confirm. That
    // leaves 16 modes, and the pictures for modes 1 and 6 are one pixel larger each way.
    for (int mode : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17 })
    {
        const bool large = mode == 1 || mode == 6;
        list.push_back ({ "StepCellImages " + juce::String (mode), Artwork::StepCellImages (mode), large ? 251 : 250, large ? 201 : 200 });
    }

    list.push_back ({ "LogoImage", Artwork::LogoImage(), 1922, 452 });
    return list;
}

// Brightness of the knob picture a little way out from the centre in the direction of angle
// (degrees, 0 up, clockwise).
float brightnessTowards (const juce::Image& knob, float degrees)
{
    // Samples at 0.21 of the width out from the centre, with y decreasing upward. For a 168
    // picture c is 84 and r about 35.3, so 90 degrees reads pixel (119, 84).
    const auto c = (float) knob.getWidth() * 0.5f;
    const auto r = (float) knob.getWidth() * 0.21f;
    const auto a = juce::degreesToRadians (degrees);
    return knob.getPixelAt (juce::roundToInt (c + r * std::sin (a)), juce::roundToInt (c - r * std::cos (a))).getBrightness();
}
} // namespace

TEST (Artwork, EveryPictureDecodesWithItsListedSize)
{
    const auto list = manifest();
    // 110 knob frames, 16 look pictures, 3 shared pictures, 15 LEDs, 16 step icons and 1 logo: 161
    // entries.
    EXPECT_EQ (list.size(), 110u + 16u + 3u + 15u + 16u + 1u);

    for (const auto& e : list)
    {
        SCOPED_TRACE (e.name.toStdString());
        // An ASSERT failure returns from the whole test, so no header bytes are read from an
        // invalid resource.
        ASSERT_TRUE (e.resource.isValid());
        expectPlainRgbaPng (e.resource, e.name);

        const auto img = e.resource.load();
        ASSERT_TRUE (img.isValid());
        EXPECT_EQ (img.getWidth(), e.w);
        EXPECT_EQ (img.getHeight(), e.h);
        EXPECT_TRUE (img.hasAlphaChannel());
    }

    // RatchetMode values without an icon.
    for (int mode : { -1, 10, 14, 18 })
        EXPECT_FALSE (Artwork::StepCellImages (mode).isValid()) << mode;

    // One past the last frame, since valid frames run from 0 to 54.
    EXPECT_FALSE (Artwork::KnobStrip168 (55).isValid());
    EXPECT_FALSE (Artwork::LedImages48 (-1).isValid());
    // Loading an invalid resource yields an invalid image rather than failing.
    EXPECT_FALSE (Artwork::StepCellImages (10).load().isValid());
}

TEST (Artwork, FifteenDistinctLedPicturesAndOneCyanSegment)
{
    // Counting distinct data pointers proves 15 separate arrays, not one array listed under two
    // indices.
    std::set<const char*> distinct;
    for (int i = 0; i < Artwork::numLedPictures; ++i)
        distinct.insert (Artwork::LedImages48 (i).data);
    EXPECT_EQ (distinct.size(), 15u);

    // The cyan look's lit ring segment is the alternate segment's very array.
    EXPECT_EQ (Artwork::RingLedLit (Artwork::LookCyan).data, Artwork::RingLedAlt().data);

    std::set<const char*> lit;
    for (int look = 0; look < Artwork::numLookColours; ++look)
        lit.insert (Artwork::RingLedLit ((Artwork::LookColour) look).data);
    // Eight looks give eight distinct pointers, so no other look reuses the array cyan shares with
    // the alternate segment.
    EXPECT_EQ (lit.size(), 8u);
}

TEST (Artwork, TheImageCacheSharesOneDecodedPicture)
{
    const auto a = Artwork::KnobStrip168 (3).load();
    const auto b = Artwork::KnobStrip168 (3).load();
    EXPECT_EQ (a, b);   // same image object, so same pixel data

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    // Equal BitmapData pointers confirm one decoded buffer rather than two equal copies.
    EXPECT_EQ (da.data, db.data);

    // Another frame decodes to its own image.
    EXPECT_NE (Artwork::KnobStrip168 (4).load(), a);
    // Because the two resources share one array, the cache returns a single image for both.
    EXPECT_EQ (Artwork::RingLedLit (Artwork::LookCyan).load(), Artwork::RingLedAlt().load());
}

TEST (Artwork, KnobFramesTurnClockwiseFromLowerLeft)
{
    // Runs over both accessors, so the small strip must turn the same way as the large one.
    for (auto strip : { &Artwork::KnobStrip168, &Artwork::KnobStrip136 })
    {
        // The expected pointers step 5 degrees per frame (270 degrees over 54 steps) from -135.
        // Frame 9 gives 9 × 5 − 135 = −90, frame 27 points straight up, and frame 45 gives +90.
        const struct { int frame; float pointer; } cases[] = { { 0, -135.0f }, { 27, 0.0f }, { 54, 135.0f }, { 9, -90.0f }, { 45, 90.0f } };

        for (const auto& c : cases)
        {
            const auto img = strip (c.frame).load();
            SCOPED_TRACE ("frame " + std::to_string (c.frame) + " of " + std::to_string (img.getWidth()));
            EXPECT_GT (brightnessTowards (img, c.pointer), 0.8f);                 // the white pointer
            EXPECT_LT (brightnessTowards (img, c.pointer + 180.0f), 0.45f);        // dark cap opposite
            // A quarter turn from the pointer must also be dark, so the bright spot is narrow and
            // not a broad highlight.
            EXPECT_LT (brightnessTowards (img, c.pointer + 90.0f), 0.45f);
        }
    }
}

TEST (Artwork, LampsSegmentsAndLedsGlowInTheirListedColours)
{
    // Both tables are indexed by look number, one entry per LookColour in enumeration order.
    const juce::uint32 lamps[] = { 0xff3e8efb, 0xfffbb742, 0xff3ef3fb, 0xfffc4e46, 0xfff63efb, 0xffa53efb, 0xff76fb3e, 0xff24b89a };
    const juce::uint32 rings[] = { 0xff71adfc, 0xfffbcd76, 0xff71f7fc, 0xfffb7676, 0xfffc71f9, 0xffa971fc, 0xffa5fb76, 0xff5bf2cb };

    for (int look = 0; look < Artwork::numLookColours; ++look)
    {
        SCOPED_TRACE ("look " + std::to_string (look));
        // Samples the centres: (54, 54) of the 108 lamp and (11, 18) of the 22 × 36 segment,
        // allowing a difference of up to 12.
        EXPECT_TRUE (coloursNear (Artwork::ToggleOn ((Artwork::LookColour) look).load().getPixelAt (54, 54), juce::Colour (lamps[look]), 12));
        EXPECT_TRUE (coloursNear (Artwork::RingLedLit ((Artwork::LookColour) look).load().getPixelAt (11, 18), juce::Colour (rings[look]), 12));
    }

    EXPECT_LT (Artwork::ToggleOff().load().getPixelAt (54, 54).getBrightness(), 0.25f);
    EXPECT_LT (Artwork::RingLedUnlit().load().getPixelAt (11, 18).getBrightness(), 0.2f);

    // Lit LED pictures with the colour their centre must show. The off pictures below only need to
    // be dark.
    const struct { int picture; juce::uint32 colour; } lit[] = {
        { Artwork::LedGreenOn, 0xff76fb3e },   { Artwork::LedRedOn, 0xfffc4e46 },    { Artwork::LedAmberOn, 0xfffbb742 },
        { Artwork::LedAmberAlt, 0xfff6a23a },  { Artwork::LedBlueOn, 0xff3ea7fb },   { Artwork::LedTealAlt, 0xff20aed2 },
        { Artwork::LedCyanOn, 0xff3ef3fb },    { Artwork::LedPurpleOn, 0xffb13efb }, { Artwork::LedMagentaOn, 0xfff63efb },
        { Artwork::LedSkyBlueOn, 0xff3ed2fb },
    };

    for (const auto& c : lit)
        EXPECT_TRUE (coloursNear (Artwork::LedImages48 (c.picture).load().getPixelAt (24, 24), juce::Colour (c.colour), 12)) << c.picture;

    for (int dark : { Artwork::LedGreenOff, Artwork::LedRedOff, Artwork::LedAmberOff, Artwork::LedTealOff, Artwork::LedUnlitGrey })
        EXPECT_LT (Artwork::LedImages48 (dark).load().getPixelAt (24, 24).getBrightness(), 0.35f) << dark;
}

TEST (Artwork, StepCellIconsAreWhiteOnTransparent)
{
    for (int mode : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17 })
    {
        const auto img = Artwork::StepCellImages (mode).load();
        int ink = 0;

        // Samples every second pixel in each direction, so 300 inked samples means roughly 1200
        // opaque pixels.
        for (int y = 0; y < img.getHeight(); y += 2)
            for (int x = 0; x < img.getWidth(); x += 2)
            {
                const auto p = img.getPixelAt (x, y);
                // Only nearly opaque pixels are judged, so anti-aliased edges at lower alpha may
                // be any brightness.
                if (p.getAlpha() > 200)
                {
                    ++ink;
                    EXPECT_GT (p.getBrightness(), 0.95f);
                }
            }

        EXPECT_GT (ink, 300) << mode;
        EXPECT_EQ (img.getPixelAt (0, 0).getAlpha(), 0) << mode;
    }
}

TEST (Artwork, EmbeddedFontIsRobotoMedium)
{
    ASSERT_TRUE (Artwork::FontRobotoMedium().isValid());
    EXPECT_EQ (std::memcmp (Artwork::FontRobotoMedium().data, "\0\1\0\0", 4), 0);   // TrueType
    // The look's shared typeface must report the Roboto family in the Medium style.
    const auto typeface = TarvLNF::getRobotoMediumTypeface();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Roboto");
    EXPECT_EQ (typeface->getStyle(), "Medium");
}

/*
 * Checks KnobLayout, which places a knob's frame picture and its ring of 27 LEDs inside a width ×
 * height box for a position from 0 to 1. It also checks ringLedAngle, the angle of each LED. Table
 * rows give the expected scale, strip choice, frame square, LED size and frame index, plus the
 * ring written as a string so that a failure shows the whole pattern.
 */
#include "ui/theme/TarvLNF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// Ring as a string, LED 0 first: '.' unlit, 'L' lit, 'A' alternate.
std::string ringOf (const KnobLayout& l)
{
    std::string s;
    for (auto led : l.ring)
        s += led == KnobLayout::lit ? 'L' : led == KnobLayout::alt ? 'A' : '.';
    return s;
}

std::string run (int from, int to, char c)
{
    // One character per ring LED. A run with to < from, such as (0, -1), leaves every LED unlit.
    std::string s (27, '.');
    for (int k = from; k <= to; ++k)
        s[(size_t) k] = c;
    return s;
}

struct GeometryCase
{
    int w, h;
    float scale;
    bool smallStrip;
    int frameX, frameY, frameSize, ledW, ledH;
};

struct RingCase
{
    float p;
    bool midIsZero;
    int frame;
    std::string ring;
};
} // namespace

TEST (KnobLayout, SizesFollowTheWidth)
{
    // Rows read w, h, then the expected scale, small strip, frameX, frameY, frameSize, ledW and
    // ledH. For example, 100 × 130 gives scale 1, the large strip, a 100-pixel frame at y 12 and
    // 11 × 18 LEDs. In the 82 × 60 row the square is 60 − 12 = 48 wide, centred at x (82 − 48) / 2
    // = 17.
    const GeometryCase cases[] = {
        { 100, 130, 1.0f, false, 0, 12, 100, 11, 18 },
        { 81, 120, 0.75f, true, 0, 9, 81, 8, 14 },
        { 89, 120, 1.0f, true, 0, 12, 89, 11, 18 },
        { 90, 120, 1.0f, false, 0, 12, 90, 11, 18 },
        { 82, 60, 1.0f, true, 17, 12, 48, 11, 18 },     // short knob: the height limits the square
        { 54, 40, 0.5f, true, 10, 6, 34, 6, 9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.w) + " x " + std::to_string (c.h));
        const auto l = KnobLayout::compute (c.w, c.h, 0.5f, false);
        EXPECT_FLOAT_EQ (l.scale, c.scale);
        EXPECT_EQ (l.smallStrip, c.smallStrip);
        EXPECT_EQ (l.frameX, c.frameX);
        EXPECT_EQ (l.frameY, c.frameY);
        EXPECT_EQ (l.frameSize, c.frameSize);
        EXPECT_EQ (l.ledW, c.ledW);
        EXPECT_EQ (l.ledH, c.ledH);
        EXPECT_FLOAT_EQ (l.centreX, (float) c.w * 0.5f);
        EXPECT_FLOAT_EQ (l.centreY, (float) c.frameY + (float) c.frameSize * 0.5f);
    }
}

TEST (KnobLayout, FramesAndRingFollowThePosition)
{
    // Without centre-zero the rows follow frame = p × 54 and lit LEDs = p × 27, both rounded down.
    // At 0.25 that gives 13.5 → frame 13 and 6.75 → LEDs 0 to 5. With centre-zero, LED 13 is the
    // middle: positions above 0.5 light from 13 upward, and positions below 0.5 use the alternate
    // picture from 13 downward.
    const RingCase cases[] = {
        { 0.5f, false, 27, run (0, 12, 'L') },
        { 0.0f, false, 0, run (0, -1, 'L') },
        { 1.0f, false, 54, run (0, 26, 'L') },
        { 0.25f, false, 13, run (0, 5, 'L') },
        { 1.0f / 27.0f - 0.001f, false, 1, run (0, -1, 'L') },
        { 0.5f, true, 27, run (13, 13, 'L') },
        { 0.75f, true, 40, run (13, 19, 'L') },
        { 0.25f, true, 13, run (7, 13, 'A') },
        { 0.0f, true, 0, run (0, 13, 'A') },
        { 1.0f, true, 54, run (13, 26, 'L') },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("p " + std::to_string (c.p) + (c.midIsZero ? " centre-zero" : ""));
        const auto l = KnobLayout::compute (100, 130, c.p, c.midIsZero);
        EXPECT_EQ (l.frameIndex, c.frame);
        EXPECT_EQ (ringOf (l), c.ring);
    }
}

TEST (KnobLayout, KnobShorterThanItsMarginHasNoRoom)
{
    for (int h : { 0, 5, 12 })
    {
        const auto l = KnobLayout::compute (100, h, 0.5f, false);
        EXPECT_LE (l.frameSize, 0) << "height " << h;
    }

    // The optional last argument is the frame count. With 10 frames, 0.5 maps to 4.5 and so frame
    // 4; with 0 frames there is no frame and the index is -1. A NaN position gives frame 0, and 7
    // is held at the last frame.
    EXPECT_EQ (KnobLayout::compute (100, 130, 0.5f, false, 0).frameIndex, -1);
    EXPECT_EQ (KnobLayout::compute (100, 130, std::nanf (""), false).frameIndex, 0);
    EXPECT_EQ (KnobLayout::compute (100, 130, 7.0f, false).frameIndex, 54);
    EXPECT_EQ (KnobLayout::compute (100, 130, 0.5f, false, 10).frameIndex, 4);
}

TEST (KnobLayout, RingSpansMinus144To144Degrees)
{
    // ±0.8π is ±144 degrees. Across 26 gaps between 27 LEDs, each step is 1.6π / 26 ≈ 0.19333
    // radians.
    EXPECT_NEAR (KnobLayout::ringLedAngle (0), -0.8 * juce::MathConstants<double>::pi, 1e-6);
    EXPECT_NEAR (KnobLayout::ringLedAngle (13), 0.0, 1e-5);
    EXPECT_NEAR (KnobLayout::ringLedAngle (26), 0.8 * juce::MathConstants<double>::pi, 1e-5);

    for (int k = 1; k < KnobLayout::numRingLeds; ++k)
        EXPECT_NEAR (KnobLayout::ringLedAngle (k) - KnobLayout::ringLedAngle (k - 1), 0.19332878, 1e-5);
}

/*
 * Drives a BlinkingLed by calling its timer callback by hand, one call per blink period, and
 * checks which LED picture it shows after each change of state, colour or tick. The tests read its
 * public fields (state, colour, period, phase and picture table) directly. Shown images are
 * compared with Artwork pictures loaded through the image cache, so equality means the very same
 * cached picture. The tests cover the starting state, blink alternation and its phase, leaving
 * blink, colour changes, the grey unlit picture and out-of-range values.
 */
#include "ThemeTestSupport.h"

#include "ui/theme/Artwork.h"
#include "ui/theme/BlinkingLed.h"

#include <set>

namespace
{
// juce::Image equality compares pixel data, so this matches the LED's image only when both come
// from the same cached picture.
juce::Image picture (int p) { return Artwork::LedImages48 (p).load(); }

// The timer is driven by hand: each tick() is one blink period elapsing.
struct Led : ::testing::Test
{
    BlinkingLed led;

    // Calling the callback directly frees the tests from a message loop and real time.
    void tick() { led.timerCallback(); }
    juce::Image shown() const { return led.getImage(); }
};
} // namespace

TEST_F (Led, StartsAsALitBlueLedWithNoTimer)
{
    EXPECT_EQ (led.getName(), "BlinkingLed");
    EXPECT_EQ (led.ledState, BlinkingLed::LedOn);
    EXPECT_EQ (led.ledColor, BlinkingLed::LedBlue);
    EXPECT_EQ (led.blinkPeriodMs, 500);
    EXPECT_EQ (shown(), picture (Artwork::LedBlueOn));
    EXPECT_FALSE (led.isTimerRunning());

    // Fifteen distinct pictures; green and red have no alternate.
    std::set<juce::ImagePixelData*> distinct;
    // The table is indexed by level, then colour. Empty slots are skipped and the unlit picture is
    // added separately, which gives Artwork's 15 LED pictures.
    for (auto& level : led.ledImages)
        for (auto& img : level)
            if (img.isValid())
                distinct.insert (img.getPixelData());
    distinct.insert (led.unlitImage.getPixelData());
    EXPECT_EQ (distinct.size(), 15u);
    EXPECT_FALSE (led.ledImages[BlinkingLed::levelAlt][BlinkingLed::LedGreen].isValid());
    EXPECT_FALSE (led.ledImages[BlinkingLed::levelAlt][BlinkingLed::LedRed].isValid());
}

TEST_F (Led, BlinkAlternatesFromTheLitPicture)
{
    led.setLedState (BlinkingLed::LedBlink);
    EXPECT_TRUE (led.isTimerRunning());
    EXPECT_EQ (led.getTimerInterval(), 500);
    EXPECT_EQ (shown(), picture (Artwork::LedBlueOn));   // unchanged until the first tick

    // After setLedState the lit picture lasts through the first tick, then alternates on each tick
    // after that.
    tick();
    EXPECT_EQ (shown(), picture (Artwork::LedBlueOn));
    tick();
    EXPECT_EQ (shown(), picture (Artwork::LedTealOff));
    tick();
    EXPECT_EQ (shown(), picture (Artwork::LedBlueOn));

    // Setting the same state again changes nothing, the phase included.
    led.setLedState (BlinkingLed::LedBlink);
    // Three ticks left the phase at 1, and setting blink again keeps it, so the next tick shows
    // the dark picture.
    EXPECT_EQ (led.blinkPhase, 1);
    tick();
    EXPECT_EQ (shown(), picture (Artwork::LedTealOff));
}

TEST_F (Led, LeavingBlinkShowsAtOnceAndTheTimerStopsAtItsNextTick)
{
    // The period is read when blinking starts, so it must be set before setLedState.
    led.blinkPeriodMs = 250;
    led.setLedState (BlinkingLed::LedBlink);
    EXPECT_EQ (led.getTimerInterval(), 250);
    tick();
    tick();   // dark picture shown
    ASSERT_EQ (shown(), picture (Artwork::LedTealOff));

    // Leaving blink shows the lit picture immediately, but the timer keeps running until its next
    // callback stops it.
    led.setLedState (BlinkingLed::LedOn);
    EXPECT_EQ (shown(), picture (Artwork::LedBlueOn));
    EXPECT_TRUE (led.isTimerRunning());

    tick();
    EXPECT_FALSE (led.isTimerRunning());
    EXPECT_EQ (shown(), picture (Artwork::LedBlueOn));

    // A new blink resumes the alternation where the last one stopped.
    led.setLedState (BlinkingLed::LedBlink);
    tick();
    EXPECT_EQ (shown(), picture (Artwork::LedBlueOn));
}

TEST_F (Led, ColourChangesKeepTheState)
{
    led.setLedState (BlinkingLed::LedAlt);
    EXPECT_EQ (shown(), picture (Artwork::LedTealAlt));

    led.setLedColor (BlinkingLed::LedGreen);
    // A missing alternate slot shows an invalid image, with no fallback to another picture.
    EXPECT_FALSE (shown().isValid());   // green has no alternate picture

    led.setLedColor (BlinkingLed::LedAmber);
    EXPECT_EQ (shown(), picture (Artwork::LedAmberAlt));

    led.setLedState (BlinkingLed::LedOff);
    EXPECT_EQ (shown(), picture (Artwork::LedAmberOff));

    led.setLedColor (BlinkingLed::LedMagenta);
    // Magenta and blue both use the LedTealOff picture when off.
    EXPECT_EQ (shown(), picture (Artwork::LedTealOff));
    led.setLedColor (BlinkingLed::LedBlue);
    EXPECT_EQ (shown(), picture (Artwork::LedTealOff));   // the same shared dark picture

    // While blinking, a new colour shows from the next tick.
    led.setLedState (BlinkingLed::LedBlink);
    led.setLedColor (BlinkingLed::LedRed);
    EXPECT_EQ (shown(), picture (Artwork::LedTealOff));
    tick();
    EXPECT_EQ (shown(), picture (Artwork::LedRedOn));
}

TEST_F (Led, UnlitIsOneGreyPictureForEveryColour)
{
    led.setLedState (BlinkingLed::LedUnlit);
    const auto grey = shown();
    // The unlit state ignores colour and uses the single grey picture.
    EXPECT_EQ (grey, picture (Artwork::LedUnlitGrey));

    for (int c = 0; c < BlinkingLed::numLedColors; ++c)
    {
        led.setLedColor ((BlinkingLed::LedColors) c);
        EXPECT_EQ (shown(), grey) << c;
    }

    led.setLedState (BlinkingLed::LedOn);
    // The loop's last colour is the sky blue one, which is still set when the LED turns back on.
    EXPECT_EQ (shown(), picture (Artwork::LedSkyBlueOn));
}

TEST_F (Led, ValuesOutsideTheEnumerationsAreIgnored)
{
    led.setLedColor (BlinkingLed::LedGreen);
    led.setLedColor ((BlinkingLed::LedColors) 8);
    led.setLedColor ((BlinkingLed::LedColors) -1);
    EXPECT_EQ (led.ledColor, BlinkingLed::LedGreen);
    EXPECT_EQ (shown(), picture (Artwork::LedGreenOn));

    // Out-of-range states leave the state and picture as they were and start no timer.
    led.setLedState ((BlinkingLed::LedStates) 5);
    led.setLedState ((BlinkingLed::LedStates) -3);
    EXPECT_EQ (led.ledState, BlinkingLed::LedOn);
    EXPECT_EQ (shown(), picture (Artwork::LedGreenOn));
    EXPECT_FALSE (led.isTimerRunning());
}

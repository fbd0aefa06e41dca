/*
 * Builds, once per LED, a table of pictures by level and colour. setLedColor copies one colour's
 * lit, alternate and dark pictures into the current ones. setLedState then either shows one of
 * them, or the shared grey, through showState, or starts the timer, whose ticks swap lit and dark
 * until the state is no longer LedBlink.
 */
#include "ui/theme/BlinkingLed.h"

#include "ui/theme/Artwork.h"

BlinkingLed::BlinkingLed()
    : juce::ImageComponent ("BlinkingLed")
{
    auto load = [] (int picture) { return Artwork::LedImages48 (picture).load(); };

    // Lit, (alternate,) dark for each colour; the five blue-ish colours share the teal ones.
    ledImages[levelOn][LedGreen] = load (Artwork::LedGreenOn);
    ledImages[levelOff][LedGreen] = load (Artwork::LedGreenOff);
    ledImages[levelOn][LedRed] = load (Artwork::LedRedOn);
    ledImages[levelOff][LedRed] = load (Artwork::LedRedOff);
    ledImages[levelOn][LedAmber] = load (Artwork::LedAmberOn);
    ledImages[levelAlt][LedAmber] = load (Artwork::LedAmberAlt);
    ledImages[levelOff][LedAmber] = load (Artwork::LedAmberOff);

    const std::pair<LedColors, int> tealFamily[] = { { LedBlue, Artwork::LedBlueOn },
                                                     { LedCyan, Artwork::LedCyanOn },
                                                     { LedPurple, Artwork::LedPurpleOn },
                                                     { LedMagenta, Artwork::LedMagentaOn },
                                                     { LedSkyBlue, Artwork::LedSkyBlueOn } };

    for (const auto& [colour, onPicture] : tealFamily)
    {
        ledImages[levelOn][colour] = load (onPicture);
        ledImages[levelAlt][colour] = load (Artwork::LedTealAlt);
        ledImages[levelOff][colour] = load (Artwork::LedTealOff);
    }

    unlitImage = load (Artwork::LedUnlitGrey);

    // This fills the current pictures even though ledColor already starts at LedBlue, and shows
    // the lit one because the state starts at LedOn.
    setLedColor (LedBlue);
}

BlinkingLed::~BlinkingLed()
{
    stopTimer();
}

void BlinkingLed::showState()
{
    // ImageComponent repaints only when the image object changes.
    switch (ledState)
    {
        case LedOff:    setImage (offImage); break;
        case LedOn:     setImage (onImage); break;
        case LedUnlit:  setImage (unlitImage); break;
        // Green and red are never given an alternate entry, so LedAlt shows an empty image for
        // them.
        case LedAlt:    setImage (altImage); break;
        default:        break;   // blinking: the next tick picks the picture
    }
}

void BlinkingLed::setLedColor (LedColors c)
{
    if (c < 0 || c >= numLedColors)
        return;

    ledColor = c;
    onImage = ledImages[levelOn][c];
    altImage = ledImages[levelAlt][c];
    offImage = ledImages[levelOff][c];
    showState();
}

void BlinkingLed::setLedState (LedStates s)
{
    // An unchanged state returns here, so asking for LedBlink while already blinking does not
    // restart the timer.
    if (s == ledState || s < 0 || s >= numLedStates)
        return;

    ledState = s;

    // blinkPhase is kept, so a new blink starts from the phase the last one left, and the old
    // picture stays until the first tick.
    if (s == LedBlink)
        startTimer (blinkPeriodMs);   // restarts the count of a timer still running
    else
        showState();                  // a running timer stops itself at its next tick
}

void BlinkingLed::timerCallback()
{
    if (ledState != LedBlink)
    {
        stopTimer();
        return;
    }

    if (blinkPhase == 0)
    {
        setImage (onImage);
        blinkPhase = 1;
    }
    else
    {
        setImage (offImage);
        blinkPhase = 0;
    }
}

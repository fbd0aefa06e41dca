#pragma once

#include <juce_graphics/juce_graphics.h>

// The pictures and the font compiled into the plug-in, by the names the looks and panels use.
// Pictures are only ever loaded through the image cache, so every look, LED and cell that asks
// for the same picture shares one decoded image: the cache keys by the data's address.
namespace Artwork
{

// One embedded file: its bytes in the plug-in's read-only data.
struct Resource
{
    const char* data = nullptr;
    int size = 0;

    bool isValid() const noexcept { return data != nullptr && size > 0; }

    // The decoded picture from the image cache (an invalid image when there is no data).
    juce::Image load() const;
};

// The colour looks that have pictures of their own.
enum LookColour
{
    LookBase = 0,       // blue lamp, light-blue ring segment
    LookYellow,
    LookCyan,
    LookRed,
    LookMagenta,
    LookPurple,
    LookGreen,
    LookBlueishGreen,
    numLookColours
};

// The fifteen pictures of the 48 x 48 LED.
enum LedPicture
{
    LedGreenOn = 0,
    LedGreenOff,
    LedRedOn,
    LedRedOff,
    LedAmberOn,
    LedAmberAlt,
    LedAmberOff,
    LedBlueOn,
    LedTealAlt,      // alternate picture shared by blue, cyan, purple, magenta and sky blue
    LedTealOff,      // dark picture shared by the same five colours
    LedCyanOn,
    LedPurpleOn,
    LedMagentaOn,
    LedSkyBlueOn,
    LedUnlitGrey,
    numLedPictures
};

constexpr int knobFrameCount = 55;   // frame k points at -135 + 5k degrees, 0 straight up
constexpr int numRatchetModes = 18;  // RatchetMode values 0 to 17

const Resource& KnobStrip168 (int frame);
const Resource& KnobStrip136 (int frame);
const Resource& ToggleOn (LookColour look);
const Resource& ToggleOff();
const Resource& RingLedLit (LookColour look);   // the cyan look's is RingLedAlt itself
const Resource& RingLedAlt();
const Resource& RingLedUnlit();
const Resource& LedImages48 (int picture);      // a LedPicture
const Resource& StepCellImages (int ratchetMode); // no data for 10, 14 and values outside 0 to 17
const Resource& LogoImage();
const Resource& FontRobotoMedium();

} // namespace Artwork

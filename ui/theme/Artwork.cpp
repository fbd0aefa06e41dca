/*
 * Looks up the embedded image and font resources once, by generated resource names, and hands them
 * out by kind and index. A function-local static Tables fills every array on first use. Each
 * accessor then returns a reference into it, or the shared empty Resource when the index is out of
 * range. Resource::load turns a valid entry into an image through juce::ImageCache.
 */
#include "ui/theme/Artwork.h"

#include <TarveloAssets.h>

#include <array>

namespace Artwork
{
namespace
{
Resource named (const juce::String& resourceName)
{
    int size = 0;
    // size is filled in by the lookup.
    const auto* data = TarveloAssets::getNamedResource (resourceName.toRawUTF8(), size);

    if (data == nullptr)
    {
        juce::Logger::writeToLog ("\nTarvelo: embedded resource " + resourceName + " is missing");
    }

    // A missing resource gets null data and size 0, so load later returns an empty image.
    return { data, data != nullptr ? size : 0 };
}

const char* lookName (int look)
{
    static constexpr const char* names[] = { "Base", "Yellow", "Cyan", "Red", "Magenta", "Purple", "Green", "BlueishGreen" };
    // look must lie within names; the callers loop only over numLookColours.
    return names[look];
}

// Every resource, looked up once by the names the generator gives the files.
struct Tables
{
    std::array<Resource, knobFrameCount> knob168, knob136;
    std::array<Resource, numLookColours> toggleOn, ringLedLit;
    Resource toggleOff, ringLedAlt, ringLedUnlit, logo, font;
    std::array<Resource, numLedPictures> leds;
    std::array<Resource, numRatchetModes> stepCells;

    Tables()
    {
        for (int k = 0; k < knobFrameCount; ++k)
        {
            // Frame 7 becomes "07", giving names such as "KnobStrip168_07_png".
            const auto frame = juce::String (k).paddedLeft ('0', 2);
            knob168[(size_t) k] = named ("KnobStrip168_" + frame + "_png");
            knob136[(size_t) k] = named ("KnobStrip136_" + frame + "_png");
        }

        toggleOff = named ("ToggleOff_png");
        ringLedAlt = named ("RingLedAlt_png");
        ringLedUnlit = named ("RingLedUnlit_png");

        for (int look = 0; look < numLookColours; ++look)
        {
            toggleOn[(size_t) look] = named (juce::String ("ToggleOn_") + lookName (look) + "_png");
            // One array for both, so the image cache hands out one image for both.
            ringLedLit[(size_t) look] = look == LookCyan ? ringLedAlt
                                                         : named (juce::String ("RingLedLit_") + lookName (look) + "_png");
        }

        static constexpr const char* ledNames[] = { "GreenOn", "GreenOff", "RedOn", "RedOff", "AmberOn", "AmberAlt",
                                                    "AmberOff", "BlueOn", "TealAlt", "TealOff", "CyanOn", "PurpleOn",
                                                    "MagentaOn", "SkyBlueOn", "Unlit" };
        // Adding an LED picture without a matching name fails the build here.
        static_assert (std::size (ledNames) == numLedPictures);

        for (int i = 0; i < numLedPictures; ++i)
            leds[(size_t) i] = named (juce::String ("LedImages48_") + ledNames[i] + "_png");

        for (int mode = 0; mode < numRatchetModes; ++mode)
            if (mode != 10 && mode != 14)
                stepCells[(size_t) mode] = named ("StepCellImages_" + juce::String (mode).paddedLeft ('0', 2) + "_png");

        logo = named ("LogoImage_png");
        font = named ("FontRobotoMedium_ttf");
    }
};

const Tables& tables()
{
    // Built on the first call; the language guarantees a single thread-safe initialisation.
    static const Tables t;
    return t;
}

const Resource none {};

template <typename Array>
const Resource& pick (const Array& array, int index)
{
    // For example, frame -1 or knobFrameCount returns none.
    return index >= 0 && index < (int) array.size() ? array[(size_t) index] : none;
}
} // namespace

juce::Image Resource::load() const
{
    // ImageCache keys by the memory address, so repeated loads of one entry share one image.
    return isValid() ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
}

const Resource& KnobStrip168 (int frame)        { return pick (tables().knob168, frame); }
const Resource& KnobStrip136 (int frame)        { return pick (tables().knob136, frame); }
const Resource& ToggleOn (LookColour look)      { return pick (tables().toggleOn, look); }
const Resource& ToggleOff()                     { return tables().toggleOff; }
const Resource& RingLedLit (LookColour look)    { return pick (tables().ringLedLit, look); }
const Resource& RingLedAlt()                    { return tables().ringLedAlt; }
const Resource& RingLedUnlit()                  { return tables().ringLedUnlit; }
const Resource& LedImages48 (int picture)       { return pick (tables().leds, picture); }
const Resource& StepCellImages (int ratchetMode) { return pick (tables().stepCells, ratchetMode); }
const Resource& LogoImage()                     { return tables().logo; }
const Resource& FontRobotoMedium()              { return tables().font; }

} // namespace Artwork

// artgen: draws the editor's pictures.
//
//   artgen --out DIR     writes every picture as PNG into DIR
//   artgen --check DIR   draws every picture again and compares it with the PNG in DIR; exits 1
//                        when a picture is missing, has another size or other pixels, or when DIR
//                        holds a PNG that the generator does not make
//   --fonts DIR          where Roboto-Medium.ttf and Roboto-Light.ttf are (default: the
//                        fonts-roboto-unhinted folder found at configure time)

#include "Painters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>

using namespace juce;

namespace
{
// One file the generator makes: its name under the output or check folder, and how to draw it.
// Nothing is drawn until paint is called, so writing and checking each draw the picture again.
struct Picture
{
    String fileName;
    std::function<Image()> paint;
};

struct LookColours
{
    // Both a file-name part and the key that keeps the Cyan look out of the RingLedLit files.
    const char* name;
    uint32 lamp;   // centre colour of the lit toggle lamp
    uint32 ring;   // centre colour of the lit ring segment
};

// The colour looks, in the order the code's tables use.
constexpr LookColours looks[] = {
    { "Base", 0xff3e8efb, 0xff71adfc },
    { "Yellow", 0xfffbb742, 0xfffbcd76 },
    { "Cyan", 0xff3ef3fb, 0xff71f7fc },
    { "Red", 0xfffc4e46, 0xfffb7676 },
    { "Magenta", 0xfff63efb, 0xfffc71f9 },
    { "Purple", 0xffa53efb, 0xffa971fc },
    { "Green", 0xff76fb3e, 0xffa5fb76 },
    { "BlueishGreen", 0xff24b89a, 0xff5bf2cb },
};

// Drawn as RingLedAlt.png. It holds the same value as the Cyan look's ring, so changing one
// without the other puts the two apart.
constexpr uint32 ringAltColour = 0xff71f7fc;

// Dark version of a LED colour: the same hue behind an unlit lens.
Colour darkLed (uint32 argb)
{
    // Keeps the hue, scales saturation by 0.75 and fixes brightness at 0.26. The input's alpha is
    // dropped, so the result is always opaque.
    const Colour c (argb);
    return Colour::fromHSV (c.getHue(), c.getSaturation() * 0.75f, 0.26f, 1.0f);
}

// Builds 160 entries in all: 110 knob frames, 8 lit toggles, 1 unlit toggle, 7 lit ring segments,
// 2 other ring segments, 15 LEDs, 16 step cells and 1 logo. The lambdas that capture fonts by
// reference must be painted while the caller's fonts still live.
std::vector<Picture> allPictures (const artgen::Fonts& fonts)
{
    std::vector<Picture> list;

    // The frames turn in 5-degree steps from -135. Frame 0 is at -135, frame 27 at 0 and frame 54
    // at 135, giving names from KnobStrip168_00.png to KnobStrip136_54.png.
    for (int size : { 168, 136 })
        for (int frame = 0; frame < 55; ++frame)
            list.push_back ({ "KnobStrip" + String (size) + "_" + String (frame).paddedLeft ('0', 2) + ".png",
                              [size, frame] { return artgen::paintKnob (size, -135.0f + 5.0f * (float) frame); } });

    // Capturing look by reference is sound only because looks is a constant array that outlives
    // the list.
    for (const auto& look : looks)
        list.push_back ({ String ("ToggleOn_") + look.name + ".png", [&look] { return artgen::paintToggle (Colour (look.lamp)); } });

    list.push_back ({ "ToggleOff.png", [] { return artgen::paintToggle (Colours::transparentBlack); } });

    // The cyan look's lit segment is RingLedAlt itself, so it has no file of its own.
    for (const auto& look : looks)
        if (String (look.name) != "Cyan")
            list.push_back ({ String ("RingLedLit_") + look.name + ".png", [&look] { return artgen::paintRingLed (Colour (look.ring)); } });

    list.push_back ({ "RingLedAlt.png", [] { return artgen::paintRingLed (Colour (ringAltColour)); } });
    list.push_back ({ "RingLedUnlit.png", [] { return artgen::paintRingLed (Colours::transparentBlack); } });

    struct Led { const char* name; uint32 colour; artgen::LedLevel level; };
    using L = artgen::LedLevel;
    // A local array, so each lambda below copies its entry; a reference would dangle once
    // allPictures returns.
    const Led leds[] = {
        { "GreenOn", 0xff76fb3e, L::lit },   { "GreenOff", 0xff76fb3e, L::dark },
        { "RedOn", 0xfffc4e46, L::lit },     { "RedOff", 0xfffc4e46, L::dark },
        { "AmberOn", 0xfffbb742, L::lit },   { "AmberAlt", 0xfff6a23a, L::lit }, { "AmberOff", 0xfffbb742, L::dark },
        { "BlueOn", 0xff3ea7fb, L::lit },    { "TealAlt", 0xff20aed2, L::lit },  { "TealOff", 0xff20aed2, L::dark },
        { "CyanOn", 0xff3ef3fb, L::lit },    { "PurpleOn", 0xffb13efb, L::lit },
        { "MagentaOn", 0xfff63efb, L::lit }, { "SkyBlueOn", 0xff3ed2fb, L::lit },
        { "Unlit", 0xff2b2c2e, L::unlit },
    };

    // Dark entries pass through darkLed, while lit and unlit ones use the colour as given.
    for (const auto& led : leds)
        list.push_back ({ String ("LedImages48_") + led.name + ".png",
                          [led] { return artgen::paintLed (led.level == L::dark ? darkLed (led.colour) : Colour (led.colour), led.level); } });

    // Only the modes listed get a file. Modes 1 and 6 are drawn one pixel wider and taller than
    // the rest: 251 by 201 against 250 by 200.
    for (int mode : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17 })
    {
        const bool large = mode == 1 || mode == 6;
        list.push_back ({ "StepCellImages_" + String (mode).paddedLeft ('0', 2) + ".png",
                          [mode, large, &fonts] { return artgen::paintStepCellIcon (mode, large ? 251 : 250, large ? 201 : 200, fonts); } });
    }

    list.push_back ({ "LogoImage.png", [&fonts] { return artgen::paintLogo (fonts); } });
    return list;
}

juce::Typeface::Ptr loadTypeface (const File& file)
{
    MemoryBlock data;

    if (! file.loadFileAsData (data))
    {
        std::cerr << "artgen: cannot read " << file.getFullPathName() << "\n";
        return nullptr;
    }

    // Makes the font from the file's bytes, not from an installed family, so the pictures do not
    // depend on what fonts the machine has.
    return Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

MemoryBlock encode (const Image& image)
{
    MemoryBlock block;
    // The stream writes into block from its start, not after any content already there. Flushing
    // before the return settles block to the bytes written.
    MemoryOutputStream out (block, false);
    PNGImageFormat().writeImageToStream (image, out);
    out.flush();
    return block;
}

// Largest difference of any channel; -1 when the sizes differ.
int maxDifference (const Image& a, const Image& b)
{
    // A size mismatch returns at once, before any pixel is read, so the loops below can index both
    // images with the same coordinates.
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return -1;

    int worst = 0;
    const Image::BitmapData da (a, Image::BitmapData::readOnly), db (b, Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto pa = da.getPixelColour (x, y).getARGB(), pb = db.getPixelColour (x, y).getARGB();

            // The four shifts read each byte of the ARGB word. For 0xff102030 against 0xff102332
            // the differences are 2, 3, 0 and 0, giving 3.
            for (int shift = 0; shift < 32; shift += 8)
                worst = jmax (worst, std::abs ((int) ((pa >> shift) & 0xff) - (int) ((pb >> shift) & 0xff)));
        }

    return worst;
}

int run (const StringArray& args)
{
    File fontDir (ARTGEN_DEFAULT_FONT_DIR);
    File outDir, checkDir;

    // Each flag takes the next argument as a folder, resolved against the working directory. A
    // repeated flag keeps the last value, and a flag with no value or any other argument exits 2.
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];

        if ((a == "--out" || a == "--check" || a == "--fonts") && i + 1 < args.size())
        {
            const File dir = File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            (a == "--out" ? outDir : a == "--check" ? checkDir : fontDir) = dir;
        }
        else
        {
            std::cerr << "usage: artgen (--out DIR | --check DIR) [--fonts DIR]\n";
            return 2;
        }
    }

    // An unset folder is the default File, so this means neither --out nor --check was given.
    if (outDir == File() && checkDir == File())
    {
        std::cerr << "usage: artgen (--out DIR | --check DIR) [--fonts DIR]\n";
        return 2;
    }

    artgen::Fonts fonts;
    fonts.medium = loadTypeface (fontDir.getChildFile ("Roboto-Medium.ttf"));
    fonts.light = loadTypeface (fontDir.getChildFile ("Roboto-Light.ttf"));

    // A missing font exits with 2, the same code as bad usage, before anything is drawn.
    if (fonts.medium == nullptr || fonts.light == nullptr)
        return 2;

    const auto pictures = allPictures (fonts);
    int failures = 0;

    // With both --out and --check, writing runs first, so the check then reads the files just
    // written.
    if (outDir != File())
    {
        if (! outDir.createDirectory())
        {
            std::cerr << "artgen: cannot create " << outDir.getFullPathName() << "\n";
            return 1;
        }

        // A failed write is counted and the loop goes on, so one bad file does not stop the rest.
        for (const auto& p : pictures)
        {
            const auto data = encode (p.paint());
            if (! outDir.getChildFile (p.fileName).replaceWithData (data.getData(), data.getSize()))
            {
                std::cerr << "artgen: cannot write " << p.fileName << "\n";
                ++failures;
            }
        }

        std::cout << "artgen: wrote " << pictures.size() << " pictures to " << outDir.getFullPathName() << "\n";
    }

    if (checkDir != File())
    {
        StringArray expected;

        for (const auto& p : pictures)
        {
            expected.add (p.fileName);
            const auto file = checkDir.getChildFile (p.fileName);
            const auto committed = ImageFileFormat::loadFrom (file);

            // A picture that is missing or cannot be decoded counts once, and its drawing is
            // skipped.
            if (! committed.isValid())
            {
                std::cerr << "artgen: missing or unreadable " << p.fileName << "\n";
                ++failures;
                continue;
            }

            // Compare after a round trip through PNG, so both sides lost the same precision.
            const auto data = encode (p.paint());
            const auto drawn = ImageFileFormat::loadFrom (data.getData(), data.getSize());
            const auto diff = maxDifference (committed, drawn);

            // Up to 2 per channel is tolerated. A size mismatch (-1) or a larger difference counts
            // as a failure.
            if (diff < 0 || diff > 2)
            {
                std::cerr << "artgen: " << p.fileName << " differs from the generator ("
                          << (diff < 0 ? String ("size") : "channel difference " + String (diff)) << ")\n";
                ++failures;
            }
        }

        // Only the folder's top level is searched, so PNG files in subfolders are neither checked
        // nor reported.
        for (const auto& f : checkDir.findChildFiles (File::findFiles, false, "*.png"))
            if (! expected.contains (f.getFileName()))
            {
                std::cerr << "artgen: " << f.getFileName() << " is not made by the generator\n";
                ++failures;
            }

        std::cout << "artgen: checked " << pictures.size() << " pictures, " << failures << " mismatches\n";
    }

    // Both write failures and mismatches lead to exit code 1.
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    // Keeps the framework set up for the whole run, since fonts, drawing and PNG coding need it.
    ScopedJuceInitialiser_GUI juceInit;
    StringArray args;

    // Starts at 1 to skip the program's own name.
    for (int i = 1; i < argc; ++i)
        args.add (String::fromUTF8 (argv[i]));

    return run (args);
}

// Renders the browser and the playlist without a display, checks what they show at a few places
// away from text (text rendering differs between machines) and writes the pictures as PNG into the
// test output folder, for a person to look at.

#include "BrowserTestSupport.h"

#include "theme/ThemeTestSupport.h"
#include "ui/panels/Playlist.h"

using namespace browsertest;

TEST_F (BrowserTest, SnapshotsOfTheBrowserAtItsSizesAndOfThePlaylist)
{
    HostedPanel hosted ({ 0, 0, 800, 600 });
    auto& p = hosted.p;
    feed (p);
    p.setSelectedPreset (factoryFolder + "/Keys/Soft/Pad", -1);

    const auto atDesign = themetest::render (p);
    EXPECT_TRUE (themetest::writePng (atDesign, "browser-800x600.png"));
    // The panel's frame.
    EXPECT_EQ (atDesign.getPixelAt (400, 1).getARGB(), juce::Colour (0xff4b4b4b).getARGB());
    // Opaque: nothing behind it shows through.
    EXPECT_TRUE (p.isOpaque());
    EXPECT_EQ (atDesign.getPixelAt (400, 4).getAlpha(), 0xff);

    // Along the open path Keys / Soft / Pad each column marks its chosen row, darker than the others.
    const auto row = [&] (int column, int r)
    {
        auto* c = p.listBoxes[(size_t) column]->getComponentForRowNumber (r);
        EXPECT_NE (c, nullptr) << column << " " << r;
        return c != nullptr ? pictures::colourAt (atDesign, p, *c, 0.6f, 0.5f) : juce::Colour();
    };
    EXPECT_TRUE (pictures::brighter (row (0, 0), row (0, 1), 0.05f));
    EXPECT_TRUE (pictures::brighter (row (0, 2), row (0, 1), 0.05f));
    EXPECT_TRUE (pictures::brighter (row (1, 0), row (1, 1), 0.05f));
    EXPECT_TRUE (pictures::coloursNear (row (2, 0), row (0, 1), 2));

    p.setSelectedPreset ("A/B/C/Pad", -1);
    p.rowSlider->setValue (60.0, juce::sendNotificationSync);
    p.setSize (PresetPanel::minimumWidth, PresetPanel::minimumHeight);
    EXPECT_TRUE (themetest::writePng (themetest::render (p), "browser-minimum.png"));

    Playlist list;
    list.entries = { { 0, 4 }, { 2, 8 }, { Playlist::restVariation, 2 } };
    list.listBox->updateContent();
    list.listBox->selectRow (2);
    const auto playlist = themetest::render (list);
    // The chosen entry's row is marked (odd rows are shaded a little too).
    const auto entry = [&] (int r)
    {
        auto* c = list.listBox->getComponentForRowNumber (r);
        EXPECT_NE (c, nullptr) << r;
        return c != nullptr ? pictures::colourAt (playlist, list, *c, 0.35f, 0.5f) : juce::Colour();
    };
    EXPECT_FALSE (pictures::coloursNear (entry (2), entry (0), 4));
    EXPECT_FALSE (pictures::coloursNear (entry (2), entry (1), 4));
    EXPECT_TRUE (themetest::writePng (playlist, "playlist.png"));
}

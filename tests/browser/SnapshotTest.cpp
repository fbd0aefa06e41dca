// Renders the browser and the playlist without a display and writes the pictures as PNG into the
// test output folder, for a person to look at. Nothing is compared pixel by pixel: text rendering
// differs between machines.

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

    p.setSelectedPreset ("A/B/C/Pad", -1);
    p.rowSlider->setValue (60.0, juce::sendNotificationSync);
    p.setSize (PresetPanel::minimumWidth, PresetPanel::minimumHeight);
    EXPECT_TRUE (themetest::writePng (themetest::render (p), "browser-minimum.png"));

    Playlist list;
    list.entries = { { 0, 4 }, { 2, 8 }, { Playlist::restVariation, 2 } };
    list.listBox->updateContent();
    list.listBox->selectRow (1);
    EXPECT_TRUE (themetest::writePng (themetest::render (list), "playlist.png"));
}

// Renders the control panel without a display at its design size and at a small size, checks what
// it shows at a few places and writes the pictures as PNG into the test output folder, for a person
// to look at.

#include "EditorFixture.h"
#include "theme/ThemeTestSupport.h"

using namespace uitest;

TEST_F (EditorFixture, SnapshotsAtTheDesignSizeAndASmallSize)
{
    setParameter (kSeqMasterOn, 1.0f);
    processor->midiOutActivity[0] = 50;
    processor->midiOutActivity[9] = 50;
    panel().update_UI();
    panel().tick();

    const struct { int w, h; const char* name; } sizes[] = {
        { 1182, 886, "control_panel_1182x886.png" },
        { 640, 480, "control_panel_640x480.png" },
    };

    for (const auto& s : sizes)
    {
        editor->setSize (s.w, s.h);
        const auto image = themetest::render (*editor);
        EXPECT_EQ (image.getWidth(), s.w);
        const auto at = [&] (juce::Component& c, float fx = 0.5f, float fy = 0.5f) { return pictures::colourAt (image, *editor, c, fx, fy); };

        // The header band above the grid, in its colour.
        EXPECT_TRUE (pictures::coloursNear (at (panel(), 0.002f, 0.01f), ControlPanel::headerColour, 2)) << s.name;
        EXPECT_TRUE (pictures::coloursNear (at (panel(), 0.002f, 0.13f), ControlPanel::headerColour, 2)) << s.name;

        // Output on MIDI channels 1 and 10 lights their LEDs; the others stay dark.
        const auto led = [&] (int channel) { return at (*panel().midiOutLeds[(size_t) channel - 1]); };
        for (const int channel : { 1, 10 })
        {
            EXPECT_TRUE (pictures::leads (led (channel), pictures::Hue::blue)) << s.name << " " << channel;
            for (const int dark : { 2, 9, 11, 16 })
                EXPECT_TRUE (pictures::brighter (led (channel), led (dark))) << s.name << " " << channel << " " << dark;
        }

        EXPECT_TRUE (themetest::writePng (image, s.name)) << s.name;
    }
}

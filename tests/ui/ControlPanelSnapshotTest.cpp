// Renders the control panel without a display at its design size and at a small size and writes
// the pictures as PNG into the test output folder, for a person to look at.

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
        EXPECT_TRUE (themetest::writePng (image, s.name)) << s.name;
    }
}

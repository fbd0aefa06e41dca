#include "common/UiTestSupport.h"
#include "ui/PanelHelpers.h"

#include <gtest/gtest.h>

TEST (PanelHelpers, ProportionalPlacementRoundsSinglePrecisionProducts)
{
    struct Case { int W, H; float x, y, w, h; juce::Rectangle<int> expected; };
    const Case cases[] = {
        // The preset browser of the control panel at its design size.
        { 1182, 886, 0.0176f, 0.1458f, 0.9297f, 0.6432f, { 21, 129, 1099, 570 } },
        // The step-grid viewport's top and height at 1024 × 768.
        { 1024, 768, 0.0f, 0.2682f, 1.0f, 0.7188f, { 0, 206, 1024, 552 } },
        { 0, 0, 0.5f, 0.5f, 0.5f, 0.5f, { 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (panel::proportional (c.W, c.H, c.x, c.y, c.w, c.h), c.expected) << c.W << "x" << c.H;
}

TEST (PanelHelpers, LabelFontsShrinkBelowTheReferenceAndNeverGrow)
{
    juce::Component parent;
    juce::Label recorded, unrecorded;
    parent.addAndMakeVisible (recorded);
    recorded.setFont (panel::labelFont (10.0f));

    panel::LabelFonts fonts;
    fonts.record (parent);
    parent.addAndMakeVisible (unrecorded);
    unrecorded.setFont (panel::labelFont (20.0f));

    // The parent stands in an editor whose font scale follows the size, as the control panel's
    // does: a label shrinks no further than the readable height at that scale (11.5 from a
    // scale of 0.8 up), unless its own height is smaller.
    struct Case { int W, H; bool scaleUnrecorded; float recordedH, unrecordedH; };
    const Case cases[] = {
        { 800, 600, false, 10.0f, 20.0f },    // s = 0.8: 10 × 0.8 + 0.5 is below the readable 11.5
        { 1000, 750, false, 10.0f, 20.0f },   // at the reference: the recorded height
        { 2000, 1500, false, 10.0f, 20.0f },  // above it: never grows
        { 999, 750, false, 10.0f, 20.0f },    // 10 × 0.999 + 0.5 would exceed 10
        { 500, 750, true, 7.1875f, 10.5f },   // s = 0.5: readable 11.5 × 0.5 / 0.8; unrecorded
                                              // labels shrink from their current height
        { 300, 225, true, 4.3125f, 6.5f },    // s = 0.3: the readable 4.3125 stands above 10 × 0.3 + 0.5
    };

    for (const auto& c : cases)
    {
        unrecorded.setFont (panel::labelFont (20.0f));
        parent.getProperties().set (panel::editorScaleProperty(), panel::LabelFonts::scaleFor (c.W, c.H, 1000, 750));
        fonts.apply (parent, c.W, c.H, 1000, 750, c.scaleUnrecorded);
        EXPECT_FLOAT_EQ (recorded.getFont().getHeight(), c.recordedH) << c.W << "x" << c.H;
        EXPECT_FLOAT_EQ (unrecorded.getFont().getHeight(), c.unrecordedH) << c.W << "x" << c.H;
    }

    // Outside an editor there is no scale, and a label shrinks by the rule alone.
    juce::Component alone;
    EXPECT_FLOAT_EQ (panel::editorScaleOf (alone), 0.0f);
    EXPECT_FLOAT_EQ (panel::editorScaleOf (recorded), 0.3f);
}

TEST (PanelHelpers, DragMovesFromWhereThePreviousDragEndedAndStopsAtZero)
{
    juce::Component parent, floating;
    parent.setSize (1000, 800);
    parent.addAndMakeVisible (floating);
    floating.setBounds (45, 60, 700, 480);

    panel::PanelDrag drag;
    drag.drag (floating, uitest::mouseEvent (floating, { 30.0f, 40.0f }, { 10.0f, 10.0f }));
    EXPECT_EQ (floating.getPosition(), juce::Point<int> (65, 90));
    drag.drag (floating, uitest::mouseEvent (floating, { 10.4f, 10.6f }, { 10.0f, 10.0f }));
    EXPECT_EQ (floating.getPosition(), juce::Point<int> (45, 61));
    drag.release();

    // The next drag continues from (45, 61); far to the top-left it stops at 0.
    drag.drag (floating, uitest::mouseEvent (floating, { 0.0f, 0.0f }, { 100.0f, 20.0f }));
    EXPECT_EQ (floating.getPosition(), juce::Point<int> (0, 41));
    EXPECT_EQ (floating.getWidth(), 700);
    drag.release();

    // Far to the bottom-right it stops where its edges meet the window's: it stays inside.
    drag.drag (floating, uitest::mouseEvent (floating, { 900.0f, 900.0f }, { 0.0f, 0.0f }));
    EXPECT_EQ (floating.getPosition(), juce::Point<int> (300, 320));

    // A panel larger than its window stays at 0.
    parent.setSize (600, 400);
    drag.release();
    drag.drag (floating, uitest::mouseEvent (floating, { 50.0f, 50.0f }, { 0.0f, 0.0f }));
    EXPECT_EQ (floating.getPosition(), juce::Point<int> (0, 0));
}

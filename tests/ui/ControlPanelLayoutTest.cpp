// The control panel's construction and layout: header places at two sizes, font scaling, the
// arrow keys, twin scrolling of the two viewports and closing floating panels.

#include "EditorFixture.h"
#include "theme/ThemeTestSupport.h"

#include "ui/grid/SeqColMargin.h"
#include "ui/grid/SeqPanelB.h"
#include "ui/grid/SeqPanelRun.h"
#include "ui/panels/AdvPanel1.h"
#include "ui/panels/PresetPanel.h"
#include "ui/panels/SeqSettings.h"
#include "ui/theme/radioSelectionPanel.h"

using namespace uitest;

namespace
{
// Counts the look changes a component hears of.
struct LookProbe : juce::Component
{
    // Starts at zero, so any look change that reaches this probe while the panel is resized shows
    // up as a non-zero count.
    int changes = 0;
    void lookAndFeelChanged() override { ++changes; }
};
} // namespace

// Each rectangle at 1024 x 768 is about 1024/1182 of the one at the design size; for START, 319 ×
// 0.866 gives 276 and 99 × 0.866 gives 86. The grid viewport instead keeps its left edge and fills
// the rest: 1182 - 154 = 1028 wide, and 1024 - 154 = 870.
TEST_F (EditorFixture, HeaderPlacesAtTheDesignSizeAndAt1024x768)
{
    auto& p = panel();
    struct Case { const char* what; juce::Component* c; juce::Rectangle<int> at1182, at1024; };
    const Case cases[] = {
        { "preset browser", p.presetPanel.get(), { 21, 129, 1099, 570 }, { 18, 112, 952, 494 } },
        { "START", p.startButton.get(), { 319, 129, 99, 95 }, { 276, 112, 86, 82 } },
        { "step-grid viewport", p.stepGridViewport.get(), { 152, 238, 1028, 637 }, { 152, 206, 870, 552 } },
        { "row-label viewport", p.rowLabelViewport.get(), { 2, 238, 148, 637 }, { 2, 206, 148, 552 } },
        { "Run view", p.runView.get(), { 0, 238, 1182, 644 }, { 0, 206, 1024, 558 } },
        { "VAR 4", p.varButtons[3].get(), { 1007, 129, 69, 42 }, { 872, 112, 60, 36 } },
        { "MIDI OUT LED 16", p.midiOutLeds[15].get(), { 1060, 204, 17, 17 }, { 918, 177, 15, 15 } },
        { "label 16", p.midiOutLabels[15].get(), { 1056, 221, 25, 16 }, { 914, 192, 22, 14 } },
        { "zero-width LED", p.spareLed.get(), { 776, 178, 0, 33 }, { 672, 154, 0, 29 } },
        { "playlist", p.playlist.get(), { 894, 187, 236, 393 }, { 775, 162, 205, 341 } },
        { "MIDI settings", p.advancedPanel.get(), { 53, 95, 827, 572 }, { 46, 82, 716, 496 } },
    };

    // Before any resize the panel is at the size the at1182 rectangles expect.
    for (const auto& c : cases)
        EXPECT_EQ (c.c->getBounds(), c.at1182) << c.what;

    // Resizing lays the panel out again, so the same components are checked against their second
    // rectangle.
    p.setSize (1024, 768);

    for (const auto& c : cases)
        EXPECT_EQ (c.c->getBounds(), c.at1024) << c.what << " at 1024 x 768";

    // The sequence settings keep their own place and size at every size.
    EXPECT_EQ (p.seqSettings->getBounds(), juce::Rectangle<int> (45, 60, 700, 480));
    // The grid spans the viewport's visible width and keeps its height.
    EXPECT_EQ (p.stepGrid->getHeight(), 1024);
    // The grid's width is tied to what the viewport can show, so it changes with the panel while
    // its height stays at 1024.
    EXPECT_EQ (p.stepGrid->getWidth(), p.stepGridViewport->getMaximumVisibleWidth());
    EXPECT_EQ (p.rowMargin->getBounds(), juce::Rectangle<int> (0, 0, 150, 1024));
}

TEST_F (EditorFixture, StartsWithTheGridShownAndTheFloatingPanelsHidden)
{
    auto& p = panel();
    // Every floating panel, the Run view, the ALT light and the playlist begin hidden; the
    // component's own name labels a failure.
    for (auto* c : std::initializer_list<juce::Component*> { p.runView.get(), p.advancedPanel.get(), p.seqSettings.get(),
                                                            p.presetPanel.get(), p.saveDialog.get(), p.altLed.get(),
                                                            p.btButton.get(), p.playlist.get() })
        EXPECT_FALSE (c->isVisible()) << c->getName();

    EXPECT_TRUE (p.stepGridViewport->isVisible());
    EXPECT_TRUE (p.rowLabelViewport->isVisible());
    EXPECT_EQ (p.stepGridViewport->getViewedComponent(), p.stepGrid.get());
    EXPECT_EQ (p.rowLabelViewport->getViewedComponent(), p.rowMargin.get());
    // The browser stays above its siblings when shown.
    EXPECT_TRUE (p.presetPanel->isAlwaysOnTop());
    EXPECT_FALSE (p.saveButton->isEnabled());
    // The static_cast gives both sides the same pointer type, so the comparison is by address and
    // shows which shared look the control uses.
    EXPECT_EQ (&p.tempoKnob->getLookAndFeel(), static_cast<juce::LookAndFeel*> (&p.forcePopupsLnf));
    EXPECT_EQ (&p.stopAllNotesButton->getLookAndFeel(), static_cast<juce::LookAndFeel*> (&p.plainLnf));
    EXPECT_EQ (p.presetPanel->getParentComponent(), &p);
}

TEST_F (EditorFixture, FontsShrinkBelowTheReferenceSize)
{
    auto& p = panel();
    // SET keeps its size while it fits and stays where it was; in an editor too small for it, it
    // shrinks to fit and moves in. The lights' captions shrink no further than the readable height
    // (11.5 from 800 x 600 up, in proportion below).
    struct Case { int w, h; float main, small, plain, captionLabel; int setX, setW, setH; };
    const Case cases[] = {
        { 800, 600, 14.1f, 11.7f, 11.7f, 11.5f, 45, 700, 480 },
        { 999, 750, 17.483f, 14.486f, 14.486f, 12.0f, 45, 700, 480 }, // labels never grow past their own height
        { 1000, 750, 17.0f, 14.0f, 14.0f, 12.0f, 45, 700, 480 },
        { 1182, 886, 17.0f, 14.0f, 14.0f, 12.0f, 45, 700, 480 },
        { 500, 750, 9.0f, 7.5f, 7.5f, 7.1875f, 8, 492, 337 },
    };

    // The panel is resized for each case in turn, so each row also checks that fonts settle after
    // a size change, not only at start.
    for (const auto& c : cases)
    {
        p.setSize (c.w, c.h);
        const auto at = juce::String (c.w) + "x" + juce::String (c.h);
        EXPECT_NEAR (p.forcePopupsLnf.mainFont.getHeight(), c.main, 0.01f) << at;
        EXPECT_NEAR (p.forcePopupsLnf.smallFont.getHeight(), c.small, 0.01f) << at;
        EXPECT_NEAR (p.blueishGreenLnf.mainFont.getHeight(), c.main, 0.01f) << at;
        EXPECT_NEAR (p.plainLnf.mainFont.getHeight(), c.plain, 0.01f) << at;
        EXPECT_NEAR (p.plainLnf.smallFont.getHeight(), c.plain, 0.01f) << at;
        EXPECT_NEAR (p.midiOutLabel->getFont().getHeight(), c.captionLabel, 0.01f) << at;
        // The green and magenta looks keep fixed heights of 17 and 14 at every size.
        EXPECT_NEAR (p.greenLnf.mainFont.getHeight(), 17.0f, 0.001f) << at;
        EXPECT_NEAR (p.magentaLnf.smallFont.getHeight(), 14.0f, 0.001f) << at;
        EXPECT_EQ (p.seqSettings->getBounds(), juce::Rectangle<int> (c.setX, 60, c.setW, c.setH)) << at;
    }
}

// The sizes include 1182 x 886 twice, so setting a size the panel already has is covered too.
TEST_F (EditorFixture, ResizingSendsNoLookChangeToTheWholePanel)
{
    auto& p = panel();
    LookProbe probe;
    // A look change on the panel would reach every child, so an added child, even a hidden one,
    // sees any such change.
    p.addChildComponent (probe);

    for (const auto& size : { juce::Point<int> (800, 600), juce::Point<int> (700, 525), juce::Point<int> (1182, 886),
                              juce::Point<int> (1182, 886) })
        p.setSize (size.x, size.y);

    EXPECT_EQ (probe.changes, 0);
    p.removeChildComponent (&probe);

    // The knob's value box keeps a copy of the small font: it follows the scale.
    p.setSize (800, 600);
    // ASSERT rather than EXPECT, because the lines below read child 0 and would fail without it.
    ASSERT_NE (p.tempoKnob->getNumChildComponents(), 0);
    auto* box = dynamic_cast<juce::Label*> (p.tempoKnob->getChildComponent (0));
    ASSERT_NE (box, nullptr);
    // 11.7 is the small font's height at 800 x 600 in the font scaling cases.
    EXPECT_NEAR (box->getFont().getHeight(), 11.7f, 0.01f);
}

// At each LED's centre the panel's hit test must find the button below it, so the LED takes no
// clicks of its own.
TEST_F (EditorFixture, LedsLetClicksThroughToTheirButtons)
{
    auto& p = panel();
    struct Case { BlinkingLed* led; juce::Button* button; };
    const Case cases[] = {
        { p.startLed.get(), p.startButton.get() },
        { p.varLeds[0].get(), p.varButtons[0].get() },
        { p.varLeds[3].get(), p.varButtons[3].get() },
        { p.midiClockInLed.get(), p.midiButton.get() },
        { p.dawLed.get(), p.dawButton.get() },
        { p.altLed.get(), p.altButton.get() },
    };

    for (const auto& c : cases)
    {
        // Some LEDs, such as ALT, start hidden, and a hidden LED would pass the hit test without
        // proving anything.
        c.led->setVisible (true);
        const auto centre = c.led->getBounds().getCentre();
        EXPECT_TRUE (c.button->getBounds().contains (centre)) << c.button->getButtonText();
        EXPECT_EQ (p.getComponentAt (centre), c.button) << c.button->getButtonText();
    }
}

TEST_F (EditorFixture, HeaderBandAndBackground)
{
    // Row 117 lies inside the header band and row 120 lies below it; the colours may differ by up
    // to 2.
    auto image = themetest::render (panel());
    // The band is 886 / 750 × 100 = 118.13 px high.
    EXPECT_TRUE (themetest::coloursNear (image.getPixelAt (2, 117), ControlPanel::headerColour, 2));
    EXPECT_TRUE (themetest::coloursNear (image.getPixelAt (2, 120), ControlPanel::backgroundColour, 2));
}

// The cases show that a stored 4 counts as the last sequence, so right gives 0 and left gives 2,
// and a stored -1 counts as the first, so left gives 3.
TEST_F (EditorFixture, ArrowKeysStepTheSequenceModuloFour)
{
    auto& p = panel();
    struct Case { int stored; int key; int expected; };
    const Case cases[] = {
        { 0, juce::KeyPress::leftKey, 3 },
        { 3, juce::KeyPress::rightKey, 0 },
        { 1, juce::KeyPress::rightKey, 2 },
        { 2, juce::KeyPress::leftKey, 1 },
        // A stored 4 is sequence 4: never a fifth sequence.
        { 4, juce::KeyPress::rightKey, 0 },
        { 4, juce::KeyPress::leftKey, 2 },
        { -1, juce::KeyPress::leftKey, 3 },
    };

    for (const auto& c : cases)
    {
        processor->curSequence = c.stored;
        // Each step should count exactly one edit, as the check on mModifiedCount after the key
        // press shows.
        const int edits = processor->mModifiedCount;
        EXPECT_TRUE (p.keyPressed (juce::KeyPress (c.key)));
        EXPECT_EQ (processor->curSequence.load(), c.expected) << c.stored;
        EXPECT_EQ ((int) processor->parameterValue (kSelCurLayer), c.expected) << c.stored;
        EXPECT_EQ ((int) processor->mModifiedCount, edits + 1) << c.stored;
    }

    // SelCurLayer set to its maximum 4 through the parameter: the next sequence is the first.
    setParameter (kSelCurLayer, 4.0f);
    // Shift with the right arrow still steps, and after a parameter value of 4 it wraps to the
    // first sequence.
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (processor->curSequence.load(), 0);

    // The panel takes up and down but not a letter or Return, which it returns false for.
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_FALSE (p.keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));

    // The presets combo passes arrows on to the panel.
    EXPECT_FALSE (p.presetsCombo->keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_FALSE (p.presetsCombo->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
}

// Scrolling either viewport moves the other to the same Y.
TEST_F (EditorFixture, TheTwoViewportsScrollTogether)
{
    auto& p = panel();
    p.stepGridViewport->setViewPosition (0, 100);
    EXPECT_EQ (p.rowLabelViewport->getViewPositionY(), 100);

    p.rowLabelViewport->setViewPosition (0, 250);
    EXPECT_EQ (p.stepGridViewport->getViewPositionY(), 250);
    // Only Y follows; X stays where it was.
    EXPECT_EQ (p.stepGridViewport->getViewPositionX(), 0);
    // The guard that stops the two viewports from calling each other back is back at 0 once the
    // scrolling is done.
    EXPECT_EQ (p.scrollSyncGuard, 0);

    // One placed elsewhere scrolls alone.
    juce::Component elsewhere;
    // A ViewportNotif outside the panel has no partner, so scrolling it leaves the grid where it
    // was.
    ViewportNotif loose;
    juce::Component content;
    content.setSize (100, 1000);
    loose.setViewedComponent (&content, false);
    loose.setBounds (0, 0, 100, 100);
    elsewhere.addAndMakeVisible (loose);
    loose.setViewPosition (0, 40);
    EXPECT_EQ (loose.getViewPositionY(), 40);
    EXPECT_EQ (p.stepGridViewport->getViewPositionY(), 250);
}

TEST_F (EditorFixture, HidePanelClosesFloatingPanelsAndTurnsTheirTogglesOff)
{
    auto& p = panel();

    p.advancedPanel->setVisible (true);
    p.advButton->setToggleState (true, juce::dontSendNotification);
    // The advanced panel is reached through PanelHost::of, and hiding it also turns ADV off.
    PanelHost::of (*p.advancedPanel)->hidePanel (p.advancedPanel.get());
    EXPECT_FALSE (p.advancedPanel->isVisible());
    EXPECT_FALSE (p.advButton->getToggleState());

    p.seqSettings->setVisible (true);
    p.setButton->setToggleState (true, juce::dontSendNotification);
    p.hidePanel (p.seqSettings.get());
    EXPECT_FALSE (p.seqSettings->isVisible());
    EXPECT_FALSE (p.setButton->getToggleState());

    p.presetPanel->setVisible (true);
    p.hidePanel (p.presetPanel.get());
    EXPECT_FALSE (p.presetPanel->isVisible());

    // Anything else is left alone.
    p.hidePanel (p.startButton.get());
    p.hidePanel (nullptr);
    EXPECT_TRUE (p.startButton->isVisible());
}

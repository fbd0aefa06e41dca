// How a step column shows its step: the text, bar, LED and controller-row rules, and its layout.

#include "GridTestSupport.h"

#include "theme/ThemeTestSupport.h"

using namespace gridtest;

// noteText takes the offset, the step's index, whether note names are on, and the root. Step index
// 0 names its note whatever the flag, so root 48 plus 12 gives C4. Other steps show the bare
// offset unless names are on. Every value from 129 up reads "Off", while 128 still prints as a
// number.
TEST (ColumnDisplay, NoteAndRangeTexts)
{
    // Names count C4 as note 60: offset 3 on root 60 is note 63, D#4, and -5 is note 55, G3.
    const struct { int semit, index; bool names; int root; const char* text; } notes[] = {
        { 0, 0, false, 60, "C4" },    // step 1 always names its note: the root when semit 0
        { 3, 4, false, 60, "3" },
        { 3, 4, true, 60, "D#4" },
        { -5, 4, false, 60, "-5" },
        { -5, 4, true, 60, "G3" },
        { 12, 0, false, 48, "C4" },
        { 129, 0, false, 60, "Off" }, // a rest, named or not
        { 129, 7, true, 60, "Off" },
        { 200, 7, false, 60, "Off" },
        { 128, 7, false, 60, "128" },
    };

    for (const auto& c : notes)
        EXPECT_EQ (SeqColumn::noteText (c.semit, c.index, c.names, c.root), c.text) << c.semit << " " << c.index;

    // rangeText prints a range below 129 as its number; 129 and anything above it read "Off", as a
    // rest does in noteText.
    EXPECT_EQ (SeqColumn::rangeText (24), "24");
    EXPECT_EQ (SeqColumn::rangeText (0), "0");
    EXPECT_EQ (SeqColumn::rangeText (129), "Off");
    EXPECT_EQ (SeqColumn::rangeText (300), "Off");
}

// The pairs fit bar = 100 × (1 + dB / 60)², held to 0..100: -6 dB gives 0.9² × 100 = 81, -30 dB
// gives 0.5² × 100 = 25, and -70 and +4 dB land on the ends.
TEST (ColumnDisplay, VolumeBarBothWays)
{
    const struct { float db; double bar; } toBar[] = {
        { 0.0f, 100.0 }, { -6.0f, 81.0 }, { -30.0f, 25.0 }, { -60.0f, 0.0 }, { -70.0f, 0.0 }, { 4.0f, 100.0 },
    };
    for (const auto& c : toBar)
        EXPECT_NEAR (SeqColumn::barForVolume (c.db), c.bar, 1e-4) << c.db;

    // The inverse on the same curve: bar 49 is 0.7², and 0.7 - 1 = -0.3 of 60 dB is -18 dB.
    const struct { float bar, db; } toDb[] = { { 100.0f, 0.0f }, { 81.0f, -6.0f }, { 49.0f, -18.0f }, { 25.0f, -30.0f }, { 0.0f, -60.0f } };
    for (const auto& c : toDb)
        EXPECT_NEAR (SeqColumn::volumeForBar (c.bar), c.db, 1e-4) << c.bar;
}

// Skip value 0 is a steady green LED, 2 a steady red one, and 1 an amber LED in its alternate
// state.
TEST (ColumnDisplay, SkipLedAndRowControls)
{
    EXPECT_EQ (SeqColumn::skipLedColour (0), BlinkingLed::LedGreen);
    EXPECT_EQ (SeqColumn::skipLedState (0), BlinkingLed::LedOn);
    EXPECT_EQ (SeqColumn::skipLedColour (2), BlinkingLed::LedRed);
    EXPECT_EQ (SeqColumn::skipLedState (2), BlinkingLed::LedOn);
    EXPECT_EQ (SeqColumn::skipLedColour (1), BlinkingLed::LedAmber);
    EXPECT_EQ (SeqColumn::skipLedState (1), BlinkingLed::LedAlt);

    using L = SeqColumn::RowList;
    // Only commands 262 to 264 list targets and 192 lists numbers; 265, just past that range, and
    // the other commands have no list.
    const struct { int cmd; L list; } rows[] = {
        { 262, L::targets }, { 263, L::targets }, { 264, L::targets }, { 192, L::numbers },
        { 0, L::none }, { 176, L::none }, { 224, L::none }, { 96, L::none }, { 265, L::none }, { 1, L::none },
    };
    for (const auto& c : rows)
        EXPECT_EQ (SeqColumn::rowListFor (c.cmd), c.list) << c.cmd;
}

// Sets every shown field of step 4 away from its default, then checks each control after a single
// update_UI.
TEST (ColumnDisplay, RefreshShowsTheStep)
{
    TarveloAudioProcessor p;
    SeqColumn column (p);
    column.stepIndex = 4;

    auto& step = stepOf (p, 4);
    step.semit = -5;
    step.vol_db = -6.0f;
    step.step_on_prob = 0.0f;
    step.note_rand_prob = 33.0f;
    step.ratchet_rand_prob = 44.0f;
    step.steptimedelta = -20.0f;
    step.skipval = 1;
    step.ratchet_mode = 12;
    step.data2_[0] = 55.0f;
    step.data2_[1] = 3.0f;
    step.data2_[2] = 6.0f;
    step.data2_[3] = -30.0f;
    auto& seq = current (p);
    seq.cmd_[0] = 176;
    seq.cmd_[1] = 264;
    seq.cmd_[2] = 192;
    seq.cmd_[3] = 224;

    column.update_UI();

    // The label counts steps from 1, so index 4 shows "5"; with names off the offset -5 is printed
    // as a number, and -6 dB puts the bar at 81.
    EXPECT_EQ (column.stepLabel->getText(), "5");
    EXPECT_EQ (column.noteButton->getButtonText(), "-5");
    EXPECT_NEAR (column.volumeSlider->getValue(), 81.0, 0.05);
    // A step probability of 0 leaves the volume bar drawn at alpha 0.2.
    EXPECT_NEAR (column.volumeSlider->getAlpha(), 0.2f, 0.01f);
    EXPECT_NEAR (column.noteProbKnob->getValue(), 33.0, 1e-6);
    EXPECT_NEAR (column.stepProbKnob->getValue(), 0.0, 1e-6);
    EXPECT_NEAR (column.ratchetProbKnob->getValue(), 44.0, 1e-6);
    EXPECT_NEAR (column.timeDeltaKnob->getValue(), -20.0, 1e-6);
    // skipval 1 gives the amber, alternating LED that SkipLedAndRowControls expects for 1.
    EXPECT_EQ (column.skipLed->ledColor, BlinkingLed::LedAmber);
    EXPECT_EQ (column.skipLed->ledState, BlinkingLed::LedAlt);
    // The column takes the look of the current sequence, 0 in a fresh processor, and the track
    // colour that goes with it.
    EXPECT_EQ (&column.getLookAndFeel(), column.looks->sequenceLooks.forSequence (0));
    EXPECT_EQ (column.volumeSlider->findColour (juce::Slider::trackColourId), juce::Colour (0xff3c64aa));

    // Row 0 Control Change: knob 0..100; row 1 Goto Var: combo "3"; row 2 Program Change: "5"
    // (stored 6, sent as program 5); row 3 Pitch: centred knob.
    EXPECT_TRUE (column.parKnob0->isVisible());
    // Command 176 shows the row's knob and hides its combo, and the knob is the plain "slider"
    // rather than the centred one.
    EXPECT_FALSE (column.parCombo0->isVisible());
    EXPECT_EQ (column.parKnob0->getName(), "slider");
    EXPECT_NEAR (column.parKnob0->getValue(), 55.0, 1e-6);
    EXPECT_TRUE (column.parCombo1->isVisible());
    EXPECT_FALSE (column.parKnob1->isVisible());
    // Goto Var lists 5 items and Program Change 129.
    EXPECT_EQ (column.parCombo1->getNumItems(), 5);
    EXPECT_EQ (column.parCombo1->getText(), "3");
    EXPECT_EQ (column.parCombo2->getNumItems(), 129);
    EXPECT_EQ (column.parCombo2->getText(), "5");
    // A Pitch row gets the centred knob, whose range starts at -100, so the stored -30 shows as it
    // is.
    EXPECT_EQ (column.parKnob3->getName(), "mid_is_zero_slider");
    EXPECT_EQ (column.parKnob3->getMinimum(), -100.0);
    EXPECT_NEAR (column.parKnob3->getValue(), -30.0, 1e-6);

    // Pitch to Control Change: the stored negative value shows at 0 and stays stored.
    seq.cmd_[3] = 176;
    column.update_UI();
    // A Control Change knob starts at 0, so -30 cannot be shown and the knob sits at its minimum,
    // while data2_ still holds -30.
    EXPECT_EQ (column.parKnob3->getMinimum(), 0.0);
    EXPECT_EQ (column.parKnob3->getValue(), 0.0);
    EXPECT_EQ (step.data2_[3], -30.0f);

    // Note names on (nearest: 0.6 counts as on), and sequence 3's look and colour.
    setParameter (p, kSeqModeDispAbs, 0.4f);
    // 0.4 rounds to off, leaving the offset -5; 0.6 rounds to on, and -5 on root 60 names note 55,
    // G3.
    column.update_UI();
    EXPECT_EQ (column.noteButton->getButtonText(), "-5");
    setParameter (p, kSeqModeDispAbs, 0.6f);
    column.update_UI();
    EXPECT_EQ (column.noteButton->getButtonText(), "G3");

    // curSequence counts from 0, so 2 is the third sequence; its look and track colour both differ
    // from sequence 0's.
    p.curSequence = 2;
    column.update_UI();
    EXPECT_EQ (&column.getLookAndFeel(), column.looks->sequenceLooks.forSequence (2));
    EXPECT_EQ (column.volumeSlider->findColour (juce::Slider::trackColourId), juce::Colour (0xff328cb4));
}

// With semitDisplay 1 the note button shows the step's random range, 36, not its offset 7.
TEST (ColumnDisplay, RangeDisplayRecordingAndRatchetIcon)
{
    TarveloAudioProcessor p;
    SeqColumn column (p);
    column.stepIndex = 6;
    auto& seq = current (p);
    auto& step = stepOf (p, 6);
    step.note_rand_range = 36;
    step.semit = 7;

    seq.semitDisplay = 1;
    column.update_UI();
    EXPECT_EQ (column.noteButton->getButtonText(), "36");

    // Recording shows notes even in RANGE, and the steps still to record in translucent red.
    p.stepRecordOn = 1;
    // recordIdx 6 is this column's own step, so the button is tinted red at alpha 0x30; at 7 the
    // position has passed it and the tint is fully transparent.
    seq.recordIdx = 6;
    column.update_UI();
    EXPECT_EQ (column.noteButton->getButtonText(), "7");
    EXPECT_EQ (column.noteButton->findColour (juce::TextButton::buttonColourId), juce::Colour (0x30ff0000));
    seq.recordIdx = 7;
    column.update_UI();
    EXPECT_EQ (column.noteButton->findColour (juce::TextButton::buttonColourId), juce::Colour (0x00000000));

    // Modes 10 and 14 have no icon: the button keeps the one it shows.
    step.ratchet_mode = 3;
    column.update_UI();
    // icon3 is the picture for mode 3, taken from ratchetIcons by mode number; it is the reference
    // for the modes that have none.
    const auto icon3 = column.ratchetButton->getNormalImage();
    EXPECT_EQ (icon3, column.looks->ratchetIcons.at (3));
    step.ratchet_mode = 10;
    column.update_UI();
    EXPECT_EQ (column.ratchetButton->getNormalImage(), icon3);
    step.ratchet_mode = 14;
    column.update_UI();
    EXPECT_EQ (column.ratchetButton->getNormalImage(), icon3);
}

// At the 62-pixel design width each control has fixed bounds; each combo lies over the knob of the
// same row, a few pixels lower.
TEST (ColumnDisplay, LayoutAtDesignSizeAndNarrower)
{
    TarveloAudioProcessor p;
    SeqColumn column (p);
    column.setSize (62, 1024);

    const struct { juce::Component* c; juce::Rectangle<int> r; } table[] = {
        { column.stepLabel.get(), { 0, 0, 62, 23 } },
        { column.skipLedButton.get(), { 0, 23, 61, 41 } },
        { column.skipLed.get(), { 22, 34, 18, 19 } },
        { column.stepProbKnob.get(), { 10, 72, 44, 58 } },
        { column.noteButton.get(), { 10, 143, 43, 44 } },
        { column.noteProbKnob.get(), { 10, 205, 44, 58 } },
        { column.volumeSlider.get(), { 9, 307, 44, 149 } },
        { column.ratchetButton.get(), { 12, 481, 41, 28 } },
        { column.timeDeltaKnob.get(), { 10, 532, 44, 58 } },
        { column.ratchetProbKnob.get(), { 10, 614, 44, 58 } },
        { column.parKnob0.get(), { 10, 696, 44, 58 } },
        { column.parCombo0.get(), { 1, 701, 60, 27 } },
        { column.parKnob1.get(), { 10, 778, 44, 58 } },
        { column.parCombo1.get(), { 1, 783, 60, 27 } },
        { column.parKnob2.get(), { 10, 860, 44, 58 } },
        { column.parCombo2.get(), { 1, 864, 60, 27 } },
        { column.parKnob3.get(), { 10, 941, 44, 58 } },
        { column.parCombo3.get(), { 1, 945, 60, 27 } },
    };

    for (const auto& row : table)
        EXPECT_EQ (row.c->getBounds(), row.r) << row.c->getName();

    // The step label's font scales with the width: at 49 pixels, 14 × 49 / 62 + 0.5 ≈ 11.57, and
    // going back to 62 restores exactly 14.
    EXPECT_FLOAT_EQ (column.stepLabel->getFont().getHeight(), 14.0f);
    column.setSize (49, 1024);
    EXPECT_NEAR (column.stepLabel->getFont().getHeight(), 14.0f * 49.0f / 62.0f + 0.5f, 1e-3);
    column.setSize (62, 1024);
    EXPECT_FLOAT_EQ (column.stepLabel->getFont().getHeight(), 14.0f);
}

// Column 0 draws a line on its left edge, and columns 3, 7 and 15 on their right, closing each
// group of four. From 16 on there are none; 1 and 19 check columns with neither.
TEST (ColumnDisplay, BeatLinesInTheFirstSixteenColumns)
{
    TarveloAudioProcessor p;
    const juce::Colour line (0xff4b4b4b), background (0xff222222);
    const struct { int index; bool left, right; } cases[] = {
        { 0, true, false }, { 1, false, false }, { 3, false, true }, { 7, false, true },
        { 15, false, true }, { 16, false, false }, { 19, false, false },
    };

    for (const auto& c : cases)
    {
        // A new column for each case, sized and rendered on its own, so each image shows only that
        // index.
        SeqColumn column (p);
        column.stepIndex = c.index;
        column.setSize (62, 1024);
        const auto image = themetest::render (column);
        // The pixels sampled are the first and last columns of the 62-wide image at height 520,
        // compared with a tolerance of 2.
        EXPECT_TRUE (themetest::coloursNear (image.getPixelAt (0, 520), c.left ? line : background, 2)) << c.index;
        EXPECT_TRUE (themetest::coloursNear (image.getPixelAt (61, 520), c.right ? line : background, 2)) << c.index;
    }
}

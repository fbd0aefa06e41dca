/*
 * Tests the Run view, a grid of four sequence rows with 64 step cells and 64 note labels each,
 * against a real processor. The fixture builds the processor, a fake host and the view, sets
 * lengths through the processor's SEQ_nrnotes parameter and reads step records from each
 * sequence's current variation. Layout, visibility and note texts are checked after update_UI, and
 * LEDs, the on switch and the bar counter after tick or the margin's update_UI. Each test writes
 * processor state first and then calls the matching refresh. Clicks go straight to buttonClicked
 * or through uitest::click, and only the second one is blocked by a disabled cell.
 */
#include "RunsetTestSupport.h"

#include "ui/grid/SeqPanelRun.h"

using namespace runsettest;

namespace
{
    // Members are built in declaration order, so the processor exists before the view takes a
    // reference to it. The view is destroyed first, before the host that holds it.
    struct RunViewFixture : ::testing::Test
    {
        TarveloAudioProcessor processor;
        FakeHost host;
        SeqPanelRun view { processor };

        // addChildComponent leaves the view hidden, so it never shows and its own timer stays
        // idle. Tests drive it with direct tick and update_UI calls, and
        // NothingTicksWhileTheViewDoesNotShow relies on this.
        RunViewFixture() { host.addChildComponent (view); }

        // The length is a float parameter. The sequencer rounds it to whole steps, which
        // LengthsAreTakenToTheNearestStepAsTheSequencerPlaysThem pins down.
        void setLength (int seq, float length)
        {
            processor.setSeqParameterValue (SEQ_nrnotes, length, seq);
        }

        // The indexes are not checked: seq must be 0 to 3 and step 0 to 63.
        SeqColumnRun& cell (int seq, int step) { return *view.rows[(size_t) seq].cells[(size_t) step]; }
        SeqColumnRun& note (int seq, int step) { return *view.rows[(size_t) seq].labels[(size_t) step]; }
        // Looks up the current variation on every call. A reference taken earlier stays on its old
        // variation if the variation changes later.
        sequencer_step& record (int seq, int step)
        {
            auto& s = processor.sequencers[(size_t) seq];
            return s.steps[(size_t) s.curVariation.load()][(size_t) step];
        }
    };
}

TEST_F (RunViewFixture, RowsAreLaidOutByLengthAtTheDesignSize)
{
    struct Case { float length; int lines; juce::Rectangle<int> firstCell, firstNote; };
    // The line count is length / 16 rounded up: 17 gives 2 and 49 gives 4. As lines are added the
    // cells shrink to fit the row: cell/note heights are 41/20 for one or two lines, 27/13 for
    // three and 20/10 for four. A single line sits lower, at y 36 rather than 6 or 7.
    const Case cases[] = {
        { 16.0f, 1, { 134, 36, 52, 41 }, { 134, 77, 52, 20 } },
        { 1.0f, 1, { 134, 36, 52, 41 }, { 134, 77, 52, 20 } },
        { 17.0f, 2, { 134, 6, 52, 41 }, { 134, 47, 52, 20 } },
        { 32.0f, 2, { 134, 6, 52, 41 }, { 134, 47, 52, 20 } },
        { 33.0f, 3, { 134, 6, 52, 27 }, { 134, 33, 52, 13 } },
        { 48.0f, 3, { 134, 6, 52, 27 }, { 134, 33, 52, 13 } },
        { 49.0f, 4, { 134, 7, 52, 20 }, { 134, 27, 52, 10 } },
        { 64.0f, 4, { 134, 7, 52, 20 }, { 134, 27, 52, 10 } },
    };

    // The expected rectangles are in pixels of this 980 × 500 design size.
    ASSERT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 980, 500));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);

        // Every row in turn; the others keep length 16 and their one-line layout.
        for (int r = 0; r < 4; ++r)
        {
            // All four lengths are reset on each pass, so a long row left over from the previous r
            // cannot affect this one.
            for (int s = 0; s < 4; ++s)
                setLength (s, s == r ? c.length : 16.0f);
            view.update_UI();

            // Rows are 125 px apart: row 2's first cell is expected at y 36 + 250 = 286.
            const int dy = 125 * r;
            EXPECT_EQ (cell (r, 0).getBounds(), c.firstCell.translated (0, dy));
            EXPECT_EQ (note (r, 0).getBounds(), c.firstNote.translated (0, dy));
            // The margin takes x 5 to 134, which is why step cells start at x 134.
            EXPECT_EQ (view.rows[(size_t) r].margin->getBounds(), juce::Rectangle<int> (5, 5 + dy, 129, 122));
            // Cells are 52 px wide and abut: 134 + 15 × 52 = 914, whatever the number of lines.
            EXPECT_EQ (cell (r, 15).getX(), 914);

            // Whole lines are shown. A length of 17 shows 32 cells, of which only 17 are enabled
            // at alpha 1 and the other 15 are dimmed to 0.5.
            const int shown = 16 * c.lines;
            for (int i = 0; i < 64; ++i)
            {
                EXPECT_EQ (cell (r, i).isVisible(), i < shown) << "row " << r << " step " << i;
                EXPECT_EQ (note (r, i).isVisible(), i < shown);
                // Beyond the length: seen dimmed, not clickable.
                EXPECT_EQ (cell (r, i).isEnabled(), (float) i < c.length);
                EXPECT_NEAR (cell (r, i).getAlpha(), (float) i < c.length ? 1.0f : 0.5f, 0.005f);
            }

            // Lines stack at 1.5 cell heights.
            if (c.lines > 1)
            {
                // For 17 steps: 41 × 3 / 2 = 61 in integer maths, so step 16 is expected at y 6 +
                // 61 = 67.
                EXPECT_EQ (cell (r, 16).getY() - cell (r, 0).getY(), c.firstCell.getHeight() * 3 / 2);
            }

            const int other = (r + 1) % 4;
            // The neighbouring row keeps the one-line layout of a length of 16.
            EXPECT_EQ (cell (other, 0).getBounds(), juce::Rectangle<int> (134, 36, 52, 41).translated (0, 125 * other));
        }
    }
}

// Halves round up: 16.4 gives 16 steps, while 16.5 and 16.6 give 17. The view's rowLength must
// agree with the sequencer's nSteps.
TEST_F (RunViewFixture, LengthsAreTakenToTheNearestStepAsTheSequencerPlaysThem)
{
    struct Case { float length; int expected; };
    for (const auto& c : { Case { 16.4f, 16 }, Case { 16.5f, 17 }, Case { 16.6f, 17 } })
    {
        setLength (0, c.length);
        view.update_UI();
        EXPECT_EQ (processor.sequencers[0].nSteps.load(), c.expected) << c.length;
        EXPECT_EQ (view.rowLength[0], c.expected) << c.length;
        // 17 steps: the second line shows, its first step enabled.
        EXPECT_EQ (cell (0, 16).isVisible(), c.expected > 16) << c.length;
        EXPECT_EQ (cell (0, 16).isEnabled(), c.expected > 16) << c.length;
    }
}

TEST_F (RunViewFixture, ACellClickMutesAndUnmutesItsStep)
{
    // A reference to the stored record, so every later check sees the state as changed by the
    // click.
    auto& s = record (1, 5);
    ASSERT_EQ (s.skipval, STEP_On);
    // Each toggle is expected to add exactly one to the processor's edit counter.
    const int edits = processor.mModifiedCount.load();

    // Calling buttonClicked directly skips the mouse path, so this test does not depend on the
    // cell being enabled.
    cell (1, 5).buttonClicked (cell (1, 5).clickArea.get());
    EXPECT_EQ (s.skipval, STEP_Mute);
    EXPECT_EQ (processor.mModifiedCount.load(), edits + 1);

    // The note cell under it does the same.
    note (1, 5).buttonClicked (note (1, 5).clickArea.get());
    EXPECT_EQ (s.skipval, STEP_On);

    // A skipped step is turned on, never to skip.
    s.skipval = STEP_Skip;
    cell (1, 5).buttonClicked (cell (1, 5).clickArea.get());
    EXPECT_EQ (s.skipval, STEP_On);

    // Only sequence 2's step changed.
    EXPECT_EQ (record (0, 5).skipval, STEP_On);
    EXPECT_EQ (record (1, 4).skipval, STEP_On);

    // With ALL STEPS, every step of the variation follows the clicked step's own state.
    processor.editAllSteps = 1;
    cell (1, 5).buttonClicked (cell (1, 5).clickArea.get());
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (record (1, i).skipval, STEP_Mute);
}

// uitest::click goes through the component's mouse handling, which a disabled component ignores.
TEST_F (RunViewFixture, ARealClickReachesOnlyEnabledCells)
{
    uitest::click (*cell (2, 3).clickArea);
    EXPECT_EQ (record (2, 3).skipval, STEP_Mute);

    // Step 20 of a 16-step sequence: out of the length, disabled.
    view.rows[2].cells[20]->setVisible (true);
    uitest::click (*cell (2, 20).clickArea);
    EXPECT_EQ (record (2, 20).skipval, STEP_On);
}

TEST_F (RunViewFixture, TheTickShowsThePlayingStepAndSkipStates)
{
    processor.setSeqParameterValue (SEQ_on, 1.0f, 2);
    processor.sequencers[2].curStep = -1;
    processor.sequencers[2].curStep = 4;
    // Mute is shown amber and alternating; Skip is shown red and steady.
    record (2, 6).skipval = STEP_Mute;
    record (2, 7).skipval = STEP_Skip;
    view.tick();

    auto& playing = cell (2, 4);
    EXPECT_EQ (playing.led->ledState, BlinkingLed::LedOn);
    EXPECT_EQ (playing.led->ledColor, BlinkingLed::LedCyan);
    EXPECT_NEAR (playing.led->getAlpha(), 1.0f, 0.005f);
    // The playing step's LED is at full alpha and its label at 0.9. Idle steps drop to 0.7 and 0.4
    // respectively.
    EXPECT_NEAR (note (2, 4).noteLabel->getAlpha(), 0.9f, 0.005f);

    EXPECT_EQ (cell (2, 5).led->ledState, BlinkingLed::LedOff);
    EXPECT_NEAR (cell (2, 5).led->getAlpha(), 0.7f, 0.005f);
    EXPECT_NEAR (note (2, 5).noteLabel->getAlpha(), 0.4f, 0.005f);

    EXPECT_EQ (cell (2, 6).led->ledColor, BlinkingLed::LedAmber);
    EXPECT_EQ (cell (2, 6).led->ledState, BlinkingLed::LedAlt);
    EXPECT_EQ (cell (2, 7).led->ledColor, BlinkingLed::LedRed);
    EXPECT_EQ (cell (2, 7).led->ledState, BlinkingLed::LedOn);

    // Before the first step, step 1 is marked.
    processor.sequencers[2].curStep = -1;
    view.tick();
    EXPECT_EQ (cell (2, 0).led->ledState, BlinkingLed::LedOn);
    EXPECT_EQ (cell (2, 4).led->ledState, BlinkingLed::LedOff);
}

TEST_F (RunViewFixture, ASequenceSwitchedOffLightsNoStep)
{
    // Sequences 2 to 4 stopped somewhere, then a preset switched them off (and START with them).
    for (int s = 0; s < 4; ++s)
    {
        processor.setSeqParameterValue (SEQ_on, 1.0f, s);
        // Sequence s stands at step 5 + s, so each row has a different lit cell to check.
        processor.sequencers[(size_t) s].curStep = 5 + s;
    }
    record (3, 9).skipval = STEP_Mute;
    view.tick();
    for (int s = 0; s < 4; ++s)
        ASSERT_EQ (cell (s, 5 + s).led->ledState, BlinkingLed::LedOn) << s;

    for (int s = 1; s < 4; ++s)
        processor.setSeqParameterValue (SEQ_on, 0.0f, s);
    // kSeqMasterOn is cleared as well, matching the preset described above.
    processor.setParameterValue (kSeqMasterOn, 0.0f);
    view.tick();

    EXPECT_EQ (cell (0, 5).led->ledState, BlinkingLed::LedOn); // on: where it goes on from
    for (int s = 1; s < 4; ++s)
        for (int i = 0; i < 16; ++i)
        {
            // Rows switched off keep only their mute marks, and every LED drops to the idle alpha
            // of 0.7.
            const auto expected = s == 3 && i == 9 ? BlinkingLed::LedAlt : BlinkingLed::LedOff; // the mute mark stays
            EXPECT_EQ (cell (s, i).led->ledState, expected) << s << " " << i;
            EXPECT_NEAR (cell (s, i).led->getAlpha(), 0.7f, 0.005f) << s << " " << i;
        }
}

TEST_F (RunViewFixture, AStepBeyondANewLengthIsNotLit)
{
    // Sequence 2 stands at step 12; a preset with 8 steps arrives before its next step.
    processor.setSeqParameterValue (SEQ_on, 1.0f, 1);
    // curStep is zero-based, so 11 is the twelfth step.
    processor.sequencers[1].curStep = 11;
    view.tick();
    ASSERT_EQ (cell (1, 11).led->ledState, BlinkingLed::LedOn);

    // After shrinking to 8 steps, step 11 is out of range and no cell of the row is lit, not even
    // step 0.
    setLength (1, 8.0f);
    view.update_UI();
    view.tick();

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (cell (1, i).led->ledState, BlinkingLed::LedOff) << i;
}

TEST_F (RunViewFixture, AStepChangeChangesOnlyTheCellsWhoseStateChanged)
{
    view.tick();

    // displayChanges counts cumulatively per component. The lambda sums over 4 rows × 64 steps × 2
    // components, and the test compares the sums against a baseline.
    auto changes = [this]
    {
        int n = 0;
        for (auto& row : view.rows)
            for (int i = 0; i < 64; ++i)
                n += row.cells[(size_t) i]->displayChanges + row.labels[(size_t) i]->displayChanges;
        return n;
    };

    // The baseline is taken after a first tick has already settled the display.
    const int before = changes();
    view.tick();
    EXPECT_EQ (changes(), before) << "a steady display changes nothing";

    processor.sequencers[0].curStep = 3;
    view.tick();
    // Old and new playing step, each with its LED cell and note cell.
    EXPECT_EQ (changes(), before + 4);
}

TEST_F (RunViewFixture, TheOnSwitchFollowsAndSetsTheSequence)
{
    auto& margin = *view.rows[1].margin;
    // Sequences start switched off in a fresh processor.
    EXPECT_FALSE (margin.onSwitch->getToggleState());

    // Followed within one tick, also when the host changes it.
    processor.setSeqParameterValue (SEQ_on, 1.0f, 1);
    view.tick();
    EXPECT_TRUE (margin.onSwitch->getToggleState());

    const int edits = processor.mModifiedCount.load();
    // One click writes both the SEQ_on parameter and the sequencer's seqOn, and counts as one
    // edit.
    uitest::click (*margin.onSwitch);
    EXPECT_FLOAT_EQ (seqValue (processor, 1, SEQ_on), 0.0f);
    EXPECT_EQ (processor.sequencers[1].seqOn.load(), 0);
    EXPECT_EQ (processor.mModifiedCount.load(), edits + 1);
    EXPECT_FLOAT_EQ (seqValue (processor, 0, SEQ_on), 1.0f) << "other sequences unchanged";

    uitest::click (*margin.onSwitch);
    EXPECT_FLOAT_EQ (seqValue (processor, 1, SEQ_on), 1.0f);
}

TEST_F (RunViewFixture, TheBarLedLightsForOneSecondWhenTheCountReturnsToZero)
{
    auto& seq = processor.sequencers[3];
    auto& margin = *view.rows[3].margin;

    // Construction saw count 0: lit, then off after 20 more ticks of 50 ms.
    EXPECT_EQ (margin.barLed->ledState, BlinkingLed::LedOn);
    // The 19 further updates still leave the LED lit; the 20th update turns it off.
    for (int t = 0; t < 19; ++t)
        margin.update_UI();
    EXPECT_EQ (margin.barLed->ledState, BlinkingLed::LedOn);
    margin.update_UI();
    EXPECT_EQ (margin.barLed->ledState, BlinkingLed::LedOff);

    // A count away from 0 only updates the label and does not light the LED.
    seq.barCount = 1;
    margin.update_UI();
    EXPECT_EQ (margin.barCountLabel->getText(), "1");
    EXPECT_EQ (margin.barLed->ledState, BlinkingLed::LedOff);

    // Back to 0 (a resynchronisation): lit for 20 ticks.
    seq.barCount = 0;
    margin.update_UI();
    EXPECT_EQ (margin.barLed->ledState, BlinkingLed::LedOn);

    // A new count inside the second puts it out at once.
    for (int t = 0; t < 5; ++t)
        margin.update_UI();
    seq.barCount = 1;
    margin.update_UI();
    EXPECT_EQ (margin.barLed->ledState, BlinkingLed::LedOff);
    // Counting on from 1 to 2 never relights the LED. Only a return to 0 does.
    seq.barCount = 2;
    for (int t = 0; t < 30; ++t)
        margin.update_UI();
    EXPECT_EQ (margin.barLed->ledState, BlinkingLed::LedOff);
    EXPECT_EQ (margin.barCountLabel->getText(), "2");
}

TEST_F (RunViewFixture, NoteTextsShowOffsetsNamesAndRests)
{
    // In the default relative display, 0 shows the base note name C4, other offsets show as signed
    // numbers, and kRest shows "Off".
    record (0, 0).semit = 0;
    record (0, 1).semit = 7;
    record (0, 2).semit = -5;
    record (0, 3).semit = sequencer_step::kRest;
    record (0, 4).semit = -55; // note 5: below 12
    view.update_UI();

    const char* expected[] = { "C4", "7", "-5", "Off", "-55" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (note (0, i).noteLabel->getText(), expected[i]) << i;

    // In absolute display the offset is added to C4: +7 gives G4 and -5 gives G3. An offset of -55
    // has no name and shows "-".
    processor.setParameterValue (kSeqModeDispAbs, 1.0f);
    view.update_UI();
    const char* names[] = { "C4", "G4", "G3", "Off", "-" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (note (0, i).noteLabel->getText(), names[i]) << i;
}

TEST_F (RunViewFixture, RefreshAsksTheHostAndKeysPassOn)
{
    const int before = host.dependantRefreshes;
    view.update_UI();
    EXPECT_EQ (host.dependantRefreshes, before + 1);
    // Returning false lets the parent handle the arrow key.
    EXPECT_FALSE (view.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
}

TEST_F (RunViewFixture, AllCellsShareOneSetOfLooks)
{
    EXPECT_EQ (&cell (0, 0).getLookAndFeel(), &cell (0, 63).getLookAndFeel());
    // All cells and the view share one looks object through the same pointer. The cells use its
    // green look.
    EXPECT_EQ (cell (1, 0).looks.get(), cell (3, 5).looks.get());
    EXPECT_EQ (cell (1, 0).looks.get(), view.looks.get());
    EXPECT_EQ (&cell (1, 0).getLookAndFeel(), &view.looks->green);
}

TEST_F (RunViewFixture, Snapshot)
{
    // Lengths of 20, 40 and 64 give rows of 2, 3 and 4 lines, so the picture covers every layout.
    setLength (1, 20.0f);
    setLength (2, 40.0f);
    setLength (3, 64.0f);
    processor.setSeqParameterValue (SEQ_on, 1.0f, 1);
    processor.setSeqParameterValue (SEQ_on, 1.0f, 2);
    record (0, 2).skipval = STEP_Mute;
    record (0, 5).skipval = STEP_Skip;
    processor.sequencers[1].curStep = 6;
    view.update_UI();
    view.tick();
    // The view is made visible only for rendering; the ticks above were called directly.
    view.setVisible (true);

    // Sequence 1 plays step 1 and shows step 3 muted and step 6 skipped in their colours; sequence
    // 2 plays step 7; the other cells are dark.
    const auto image = pictures::render (view);
    const auto at = [&] (int seq, int step) { return pictures::colourAt (image, view, cell (seq, step)); };
    EXPECT_TRUE (pictures::brighter (at (0, 0), at (0, 1)));
    EXPECT_TRUE (pictures::leads (at (0, 0), pictures::Hue::blue));
    EXPECT_TRUE (pictures::brighter (at (0, 2), at (0, 1)));
    EXPECT_TRUE (pictures::leads (at (0, 2), pictures::Hue::red));
    // Amber (muted) carries clearly more green than red (skipped), which tells the two apart.
    EXPECT_GT (at (0, 2).getGreen(), at (0, 5).getGreen() + 20); // orange beside red
    EXPECT_TRUE (pictures::leads (at (0, 5), pictures::Hue::red));
    EXPECT_TRUE (pictures::brighter (at (1, 6), at (1, 5)));
    EXPECT_TRUE (pictures::leads (at (1, 6), pictures::Hue::green));
    EXPECT_TRUE (pictures::writePng (image, "run_view.png"));
}

TEST_F (RunViewFixture, AMutedStepIsInTheSavedState)
{
    auto saved = [this] { return juce::JSON::parse (juce::String (processor.getStateText())); };
    // The state keys use the same zero-based sequence and step indexes as the view: Seq2 and Stp9
    // here are row 2 and cell 9.
    EXPECT_EQ ((int) saved()["Seq2_Var0_Stp9_skipval"], STEP_On);

    uitest::click (*note (2, 9).clickArea);
    EXPECT_EQ ((int) saved()["Seq2_Var0_Stp9_skipval"], STEP_Mute);
    // Only the clicked step's key changes; its neighbour stays On.
    EXPECT_EQ ((int) saved()["Seq2_Var0_Stp8_skipval"], STEP_On);
}

TEST_F (RunViewFixture, NothingTicksWhileTheViewDoesNotShow)
{
    view.tick();
    processor.sequencers[0].curStep = 5;
    processor.sequencers[0].barCount = 3;

    // The fixture never makes the view visible, so the ticker is expected to report that nothing
    // shows.
    ASSERT_FALSE (view.isShowing());
    EXPECT_FALSE (view.ticks.shows());
    // Pumping three timer intervals with the view not showing must leave the LEDs and bar label as
    // they were.
    testpump::pump (3 * SeqPanelRun::timerIntervalMs);
    EXPECT_EQ (cell (0, 5).led->ledState, BlinkingLed::LedOff);
    EXPECT_EQ (view.rows[0].margin->barCountLabel->getText(), "0");

    // The first tick once it shows picks everything up.
    view.tick();
    EXPECT_EQ (cell (0, 5).led->ledState, BlinkingLed::LedOn);
    EXPECT_EQ (view.rows[0].margin->barCountLabel->getText(), "3");
}

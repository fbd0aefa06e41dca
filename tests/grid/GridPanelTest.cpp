// The step grid: refreshing its 64 columns, paging within the length, dimming, and the playing
// step's highlight.

#include "GridTestSupport.h"

using namespace gridtest;

namespace
{
// Zeroes each column's refresh and combo-fill counters, so the call that follows is counted alone.
void resetCounters (SeqPanelB& grid)
{
    for (auto& c : grid.columns)
        c->refreshCount = c->comboFillCount = 0;
}
} // namespace

TEST (GridPanel, FullRefreshRefreshesEachColumnOnceAndRefillsNoCombo)
{
    TarveloAudioProcessor p;
    SeqPanelB grid (p);

    for (int r = 0; r < 4; ++r)
        current (p).cmd_[r] = 192;   // four Program Change rows

    resetCounters (grid);
    grid.update_UI();
    // 256 = 64 columns × 4 Program Change rows: each row's combo is filled when it is first shown.
    EXPECT_EQ (totalComboFills (grid), 256);   // filled when first shown
    resetCounters (grid);
    grid.update_UI();
    // The second full refresh counts exactly once per column and refills nothing, because no row's
    // list has changed since the first.
    EXPECT_EQ (totalRefreshes (grid), 64);
    EXPECT_EQ (totalComboFills (grid), 0);
    for (auto& c : grid.columns)
        EXPECT_EQ (c->refreshCount, 1);

    // A list that changes is filled once, then kept.
    current (p).cmd_[1] = 263;
    resetCounters (grid);
    grid.update_UI();
    // Only row 1 moved to a new command, so only that row's list is refilled: one fill in each of
    // the 64 columns.
    EXPECT_EQ (totalComboFills (grid), 64);
    resetCounters (grid);
    grid.update_UI();
    grid.update_dependant_UI (0);
    // 128 = 64 from update_UI plus 64 from update_dependant_UI (0); neither refills a combo once
    // the lists are settled.
    EXPECT_EQ (totalRefreshes (grid), 128);
    EXPECT_EQ (totalComboFills (grid), 0);

    // A column asking for the whole grid gets each column once, itself included.
    resetCounters (grid);
    // A request from column 5 refreshes all 64 columns and does not refresh column 5 a second
    // time.
    grid.columns[5]->update_dependant_UI (0);
    EXPECT_EQ (totalRefreshes (grid), 64);
}

// Each case edits one column on a fresh grid and gives the number of column refreshes the edit
// causes. A plain knob refreshes nothing, and a change to a step's own state refreshes one column.
// A note chosen on column 0 refreshes all 64, and with ALL STEPS on any edit reaches every column.
TEST (GridPanel, AnEditRefreshesOtherColumnsOnlyWhenItChangedThem)
{
    const struct
    {
        const char* name;
        bool allSteps;
        std::function<void (SeqPanelB&)> edit;
        int refreshes;
    } cases[] = {
        { "knob", false, [] (SeqPanelB& g) { g.columns[5]->noteProbKnob->setValue (40.0, juce::sendNotificationSync); }, 0 },
        { "step prob", false, [] (SeqPanelB& g) { g.columns[5]->stepProbKnob->setValue (40.0, juce::sendNotificationSync); }, 1 },
        { "skip LED", false, [] (SeqPanelB& g) { g.columns[5]->clickSkipLed(); }, 1 },
        { "note menu", false, [] (SeqPanelB& g) { auto& c = *g.columns[5]; c.chooseNote (c.menuTarget(), 130, {}); }, 1 },
        { "root move", false, [] (SeqPanelB& g) { auto& c = *g.columns[0]; c.chooseNote (c.menuTarget(), 130, {}); }, 64 },
        { "knob, ALL STEPS", true, [] (SeqPanelB& g) { g.columns[5]->noteProbKnob->setValue (40.0, juce::sendNotificationSync); }, 64 },
        { "skip LED, ALL STEPS", true, [] (SeqPanelB& g) { g.columns[5]->clickSkipLed(); }, 64 },
    };

    for (const auto& c : cases)
    {
        TarveloAudioProcessor p;
        SeqPanelB grid (p);
        // The flag is set before the edit because the column reads it when the edit arrives.
        p.editAllSteps = c.allSteps ? 1 : 0;
        resetCounters (grid);
        c.edit (grid);
        EXPECT_EQ (totalRefreshes (grid), c.refreshes) << c.name;
        EXPECT_EQ (totalComboFills (grid), 0) << c.name;
    }
}

// With ALL STEPS on, each edit is written into every step of the current variation. Each edit
// counts as one modification, not one per step, and variation 1 of sequence 0 keeps its default of
// 100.
TEST (GridPanel, AllStepsEditShowsInEveryColumnOfTheVariationOnly)
{
    TarveloAudioProcessor p;
    SeqPanelB grid (p);
    p.editAllSteps = 1;
    p.mModifiedCount = 0;

    grid.columns[9]->stepProbKnob->setValue (50.0, juce::sendNotificationSync);
    grid.columns[9]->parKnob1->setValue (77.0, juce::sendNotificationSync);

    EXPECT_EQ (p.mModifiedCount.load(), 2);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (stepOf (p, i).step_on_prob, 50.0f);
        EXPECT_EQ (stepOf (p, i).data2_[1], 77.0f);
        // The volume bar's alpha follows the step probability: at 50 the test expects 0.6 in every
        // column.
        EXPECT_NEAR (grid.columns[(size_t) i]->volumeSlider->getAlpha(), 0.6f, 0.01f) << i;
        EXPECT_NEAR (grid.columns[(size_t) i]->parKnob1->getValue(), 77.0, 1e-6) << i;
        EXPECT_EQ (p.sequencers[0].steps[1][i].step_on_prob, 100.0f);
    }
}

// A page is 16 columns; startCol moves by 16 only while the next page holds a played step. The
// length is rounded to a step count, so 16.6 gives 17 steps and a second page, and 16.4 gives 16
// steps and none. At 64, a fourth '>' stays at 48.
TEST (GridPanel, PagesWithinTheLength)
{
    // '<' and '>' in turn, with the first shown column after each.
    const struct { float length; const char* moves; std::vector<int> starts; } cases[] = {
        { 16.0f, "><", { 0, 0 } },
        { 17.0f, ">><", { 16, 16, 0 } },
        { 16.6f, ">", { 16 } },         // a length of 16.6 plays 17 steps
        { 16.4f, ">", { 0 } },
        { 64.0f, ">>>><<<<", { 16, 32, 48, 48, 32, 16, 0, 0 } },
        { 1.0f, "><", { 0, 0 } },
    };

    TarveloAudioProcessor p;
    SeqPanelB grid (p);
    // A width of 1002 gives 16 columns of 62 pixels (see LaysOutSixteenColumns).
    grid.setSize (1002, 1024);

    for (const auto& c : cases)
    {
        // startCol is reset directly so that each case starts on the first page.
        grid.startCol = 0;
        setParameter (p, seqKey (0, SEQ_nrnotes), c.length);

        std::vector<int> starts;
        for (const char* m = c.moves; *m != 0; ++m)
        {
            if (*m == '>')
                grid.incrStartCol (0);
            else
                grid.decrStartCol (0);
            starts.push_back (grid.startCol);
        }
        EXPECT_EQ (starts, c.starts) << c.length << " " << c.moves;
    }
}

TEST (GridPanel, ShorteningMovesToTheLastPageThatHoldsStepsAndDimsBeyondTheLength)
{
    TarveloAudioProcessor p;
    SeqPanelB grid (p);
    grid.setSize (1002, 1024);
    setParameter (p, seqKey (0, SEQ_nrnotes), 64.0f);
    for (int i = 0; i < 3; ++i)
        grid.incrStartCol (0);
    ASSERT_EQ (grid.startCol, 48);

    // 19.6 plays 20 steps, so page 48 is empty and update_UI moves back to 16, the last page that
    // holds steps. Columns 0 to 19 stay at full alpha and the rest fade to 0.5. Only columns 16 to
    // 31 are shown, and none is disabled.
    setParameter (p, seqKey (0, SEQ_nrnotes), 19.6f);
    grid.update_UI();
    EXPECT_EQ (grid.startCol, 16);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_NEAR (grid.columns[(size_t) i]->getAlpha(), i < 20 ? 1.0f : 0.5f, 0.005f) << i;
        EXPECT_EQ (grid.columns[(size_t) i]->isVisible(), i >= 16 && i < 32) << i;
        EXPECT_TRUE (grid.columns[(size_t) i]->isEnabled());
    }

    // Page 32 would be past the 20 steps, so '>' stays at 16 and only '<' moves.
    grid.incrStartCol (0);
    EXPECT_EQ (grid.startCol, 16);
    grid.incrStartCol (0);
    grid.decrStartCol (0);
    EXPECT_EQ (grid.startCol, 0);
}

TEST (GridPanel, LaysOutSixteenColumns)
{
    TarveloAudioProcessor p;
    SeqPanelB grid (p);
    EXPECT_EQ (grid.getWidth(), 3978);
    EXPECT_EQ (grid.getHeight(), 1024);

    // The expected widths fit floor((width - 10) / 16): 1002 gives 992 / 16 = 62, and 800 gives
    // 790 / 16 = 49.375, so 49. Columns start 5 pixels in and 16 down.
    const struct { int width; float colWidth; } cases[] = { { 1002, 62.0f }, { 800, 49.0f }, { 3978, 248.0f } };
    for (const auto& c : cases)
    {
        grid.setSize (c.width, 1024);
        EXPECT_EQ (grid.colWidth, c.colWidth);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (grid.columns[(size_t) i]->getBounds(),
                       juce::Rectangle<int> ((int) ((float) i * c.colWidth + 5.0f), 16, (int) c.colWidth, 1024)) << i;
        for (int i = 16; i < 64; ++i)
            EXPECT_FALSE (grid.columns[(size_t) i]->isVisible());
    }

    // The placeholder column is never shown or enabled, and its step index of -1 matches no step.
    EXPECT_FALSE (grid.placeholderColumn->isVisible());
    EXPECT_FALSE (grid.placeholderColumn->isEnabled());
    EXPECT_EQ (grid.placeholderColumn->stepIndex, -1);
    EXPECT_FALSE (grid.drawingOverlay->isVisible());
}

// The skip LED of the playing step is lit at alpha 1. Steps with a non-zero skipval (2, 3 and 5)
// sit at 0.8, and the rest at 0.5.
TEST (GridPanel, HighlightsThePlayingStep)
{
    TarveloAudioProcessor p;
    SeqPanelB grid (p);
    auto& seq = current (p);
    stepOf (p, 2).skipval = 1;
    stepOf (p, 3).skipval = 2;
    stepOf (p, 5).skipval = 2;

    auto alphas = [&grid]
    {
        std::vector<float> a;
        for (auto& c : grid.columns)
            a.push_back (c->skipLed->getAlpha());
        return a;
    };

    // Hidden (no window here): the tick changes nothing.
    grid.tick();
    // 1.0 is the alpha before any highlight; the tick left it as it was.
    EXPECT_EQ (alphas()[2], 1.0f);

    // A curStep of -1 lights column 0. When the playing step is also skipped (5), the lit alpha of
    // 1 wins over 0.8.
    const struct { int curStep; int lit; } cases[] = { { -1, 0 }, { 0, 0 }, { 5, 5 }, { 63, 63 } };
    for (const auto& c : cases)
    {
        seq.curStep = c.curStep;
        grid.highlightPlayingStep();
        const auto a = alphas();
        for (int i = 0; i < 64; ++i)
        {
            const float expected = i == c.lit ? 1.0f : (i == 2 || i == 3 || i == 5 ? 0.8f : 0.5f);
            EXPECT_NEAR (a[(size_t) i], expected, 0.005f) << c.curStep << " " << i;
        }
    }
}

TEST (GridPanel, FirstHighlightRefreshesOnceAndVolumeDrawingAgain)
{
    TarveloAudioProcessor p;
    SeqPanelB grid (p);
    resetCounters (grid);

    grid.highlightPlayingStep();
    // The first highlight refreshes every column once; the second finds nothing changed and adds
    // none.
    EXPECT_EQ (totalRefreshes (grid), 64);
    grid.highlightPlayingStep();
    EXPECT_EQ (totalRefreshes (grid), 64);

    // The hidden overlay draws the volume under a drag: half height on column 17 is -6 dB.
    grid.drawingOverlay->setBounds (0, 0, 640, 100);
    // The overlay is 640 pixels wide, so each of the 64 columns is 10 pixels and x = 170 falls on
    // column 17. y = 50 of 100 is half height, a gain of 0.5, so 20·log10 (0.5) ≈ -6.02 dB.
    grid.drawingOverlay->mouseDrag (uitest::mouseEvent (*grid.drawingOverlay, { 170.0f, 50.0f }, { 0.0f, 0.0f }));
    EXPECT_NEAR (stepOf (p, 17).vol_db, 20.0f * std::log10 (0.5f), 1e-4);
    grid.highlightPlayingStep();
    // The volume drawn by the drag makes the next highlight refresh all 64 columns again: 128 in
    // all.
    EXPECT_EQ (totalRefreshes (grid), 128);
    EXPECT_NEAR (grid.columns[17]->volumeSlider->getValue(), SeqColumn::barForVolume (stepOf (p, 17).vol_db), 0.1);
}

TEST (GridPanel, ColumnsWearOneLookInTheCurrentSequenceColours)
{
    TarveloAudioProcessor p;
    SeqPanelB grid (p);
    grid.setSize (1002, 1024);
    const auto& set = grid.looks->sequenceLooks;

    // Sequences 0 to 3 each map to one sequence look and its track colour. The cases run out of
    // order so that each update_UI is a change of colours.
    const struct { int sequence; const TarvLNF* look; juce::uint32 colour; } cases[] = {
        { 2, &set.cyan, 0xff328cb4 }, { 1, &set.green, 0xff46a046 }, { 3, &set.magenta, 0xff8c288c }, { 0, &set.blue, 0xff3c64aa },
    };

    for (const auto& c : cases)
    {
        p.curSequence = c.sequence;
        grid.update_UI();
        // The grid's shared column look takes the ring LED and toggle pictures of the current
        // sequence's look, rather than the columns switching looks.
        EXPECT_EQ (grid.columnLook.ringLedLit, c.look->ringLedLit) << c.sequence;
        EXPECT_EQ (grid.columnLook.toggleOnImage, c.look->toggleOnImage) << c.sequence;
        for (auto& column : grid.columns)
        {
            EXPECT_EQ (&column->getLookAndFeel(), &grid.columnLook);
            EXPECT_EQ (column->volumeSlider->findColour (juce::Slider::trackColourId), juce::Colour (c.colour));
        }
    }

    // Only the shown page belongs to the component tree.
    EXPECT_EQ (grid.columns[3]->getParentComponent(), &grid);
    EXPECT_EQ (grid.columns[20]->getParentComponent(), nullptr);
    // The length of 32 makes a second page possible. Paging then swaps which 16 columns are
    // children of the grid.
    setParameter (p, seqKey (0, SEQ_nrnotes), 32.0f);
    grid.incrStartCol (0);
    EXPECT_EQ (grid.columns[3]->getParentComponent(), nullptr);
    EXPECT_EQ (grid.columns[20]->getParentComponent(), &grid);
    EXPECT_TRUE (grid.columns[20]->isVisible());
}

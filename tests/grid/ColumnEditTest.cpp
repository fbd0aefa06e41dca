// What each control of a step column writes, and how many modifications of the preset it counts.

#include "GridTestSupport.h"
#include "ui/theme/MenuOnValue.h"

#include <functional>

using namespace gridtest;

namespace
{
using Edit = std::function<void (TarveloAudioProcessor&, SeqColumn&)>;
using Field = std::function<float (const sequencer_step&)>;

// Modifier sets passed to choose, so that a menu choice sees Shift or Alt held.
const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys alt (juce::ModifierKeys::altModifier);

// Builds the note menu for the column's current target and chooses the item whose text matches. An
// ASSERT here returns from the lambda only, so a missing item fails the case while the checks
// after it still run.
Edit noteItem (const char* text, juce::ModifierKeys mods = {})
{
    return [text, mods] (TarveloAudioProcessor&, SeqColumn& c)
    {
        const auto menu = c.buildNoteMenu (c.menuTarget());
        ASSERT_TRUE (choose (menu, idOf (menu, text), mods)) << text;
    };
}

// The pointer to member picks the slider out of the column; sendNotificationSync makes the
// column's listener write the step before setValue returns.
Edit knob (std::unique_ptr<juce::Slider> SeqColumn::* member, double v)
{
    return [member, v] (TarveloAudioProcessor&, SeqColumn& c) { (c.*member)->setValue (v, juce::sendNotificationSync); };
}

// Sets the row's command in the current sequence, then runs update_UI so the combo for that
// command is shown and filled before the item is selected.
Edit rowCombo (int row, int cmd, int itemId)
{
    return [row, cmd, itemId] (TarveloAudioProcessor& p, SeqColumn& c)
    {
        current (p).cmd_[row] = cmd;
        stepOf (p, c.stepIndex).data2_[row] = 99.0f;   // no item: every choice is a change
        c.update_UI();
        ASSERT_TRUE (c.parCombo (row).isVisible());
        c.parCombo (row).setSelectedId (itemId, juce::sendNotificationSync);
    };
}

// Sets sequence 0's SkipOrMute mode and the step's skip value, then clears the modification count
// so that only the click is counted.
Edit skipClick (float skipOrMute, int before)
{
    return [skipOrMute, before] (TarveloAudioProcessor& p, SeqColumn& c)
    {
        setParameter (p, seqKey (0, SkipOrMute), skipOrMute);
        stepOf (p, c.stepIndex).skipval = before;
        p.mModifiedCount = 0;
        uitest::click (*c.skipLedButton);
    };
}

// Each reader returns the checked value as a float, so one expected column serves int and float
// fields.
Field field (int sequencer_step::* m) { return [m] (const sequencer_step& s) { return (float) (s.*m); }; }
Field field (float sequencer_step::* m) { return [m] (const sequencer_step& s) { return s.*m; }; }
Field data2 (int row) { return [row] (const sequencer_step& s) { return s.data2_[row]; }; }
} // namespace

// Each case runs on a fresh processor with the column on step 4. Shift widens an offset by 24 away
// from zero, and Alt or ALT mode by 12, with 0 counting as positive: 3 gives 27 or 15, and -12
// with Alt gives -24. Ratchet item 13 stores mode 12, Goto Var item 4 stores 3, and Program Change
// item 7 stores 6.
TEST (ColumnEdit, EachEditWritesItsFieldAndCountsOnce)
{
    // In the skip LED cases, a click from 0 writes 1 in MUTE mode and 2 in SKIP mode, and a step
    // already muted or skipped goes back to 0 whichever mode is set.
    const struct
    {
        const char* name;
        Edit edit;
        Field field;
        float expected;
    } cases[] = {
        { "note 3", noteItem ("3"), field (&sequencer_step::semit), 3.0f },
        { "note 3 shift", noteItem ("3", shift), field (&sequencer_step::semit), 27.0f },
        { "note -3 shift", noteItem ("-3", shift), field (&sequencer_step::semit), -27.0f },
        { "note 0 shift", noteItem ("0", shift), field (&sequencer_step::semit), 24.0f },
        { "note 0 alt", noteItem ("0", alt), field (&sequencer_step::semit), 12.0f },
        { "note 3 alt", noteItem ("3", alt), field (&sequencer_step::semit), 15.0f },
        { "note -12 alt", noteItem ("-12", alt), field (&sequencer_step::semit), -24.0f },
        { "note 3 ALT mode", [] (TarveloAudioProcessor& p, SeqColumn& c) { p.altMode = 1; noteItem ("3") (p, c); },
          field (&sequencer_step::semit), 15.0f },
        { "note Off", noteItem ("Off"), field (&sequencer_step::semit), 129.0f },
        { "range 36", [] (TarveloAudioProcessor& p, SeqColumn& c) { current (p).semitDisplay = 1; noteItem ("36") (p, c); },
          field (&sequencer_step::note_rand_range), 36.0f },
        { "range 0", [] (TarveloAudioProcessor& p, SeqColumn& c) { current (p).semitDisplay = 1; noteItem ("0") (p, c); },
          field (&sequencer_step::note_rand_range), 0.0f },
        { "skip LED, MUTE", skipClick (0.0f, 0), field (&sequencer_step::skipval), 1.0f },
        { "skip LED, SKIP", skipClick (1.0f, 0), field (&sequencer_step::skipval), 2.0f },
        { "skip LED, muted to on in SKIP", skipClick (1.0f, 1), field (&sequencer_step::skipval), 0.0f },
        { "skip LED, skipped to on in MUTE", skipClick (0.0f, 2), field (&sequencer_step::skipval), 0.0f },
        { "ratchet x1/3", [] (TarveloAudioProcessor&, SeqColumn& c) { ASSERT_TRUE (choose (c.buildRatchetMenu (c.menuTarget()), 13)); },
          field (&sequencer_step::ratchet_mode), 12.0f },
        { "volume bar 49", knob (&SeqColumn::volumeSlider, 49.0), field (&sequencer_step::vol_db), -18.0f },
        { "volume bar 0", knob (&SeqColumn::volumeSlider, 0.0), field (&sequencer_step::vol_db), -60.0f },
        { "row 2 knob", knob (&SeqColumn::parKnob2, 42.0), data2 (2), 42.0f },
        { "random note prob", knob (&SeqColumn::noteProbKnob, 30.0), field (&sequencer_step::note_rand_prob), 30.0f },
        { "step prob", knob (&SeqColumn::stepProbKnob, 20.0), field (&sequencer_step::step_on_prob), 20.0f },
        { "ratchet prob", knob (&SeqColumn::ratchetProbKnob, 70.0), field (&sequencer_step::ratchet_rand_prob), 70.0f },
        { "time shift", knob (&SeqColumn::timeDeltaKnob, -50.0), field (&sequencer_step::steptimedelta), -50.0f },
        { "Goto Var row, item 3", rowCombo (1, 264, 4), data2 (1), 3.0f },
        { "Goto Var row, item -", rowCombo (1, 264, 1), data2 (1), 0.0f },
        { "Program Change row, item 5", rowCombo (3, 192, 7), data2 (3), 6.0f },
        { "Program Change row, item 127", rowCombo (3, 192, 129), data2 (3), 128.0f },
    };

    // Besides writing its field, every edit must count exactly one modification and leave step 5,
    // the root of 60 and variation 1 as a fresh processor has them.
    for (const auto& c : cases)
    {
        TarveloAudioProcessor p;
        SeqColumn column (p);
        column.stepIndex = 4;
        column.update_UI();
        // Step 5's offset is read before the edit, so the check does not depend on what the
        // default is.
        const int otherSemit = stepOf (p, 5).semit;
        p.mModifiedCount = 0;

        c.edit (p, column);

        EXPECT_FLOAT_EQ (c.field (stepOf (p, 4)), c.expected) << c.name;
        EXPECT_EQ (p.mModifiedCount.load(), 1) << c.name;
        EXPECT_EQ (stepOf (p, 5).semit, otherSemit) << c.name;
        EXPECT_EQ (current (p).AbsSemitNote0.load(), 60) << c.name;
        EXPECT_EQ (p.sequencers[0].steps[1][4].semit, -4) << c.name;   // other variations untouched
    }
}

// On column 0 in variation 0 with relative notes, the note menu moves the root instead of the
// step. Item 3 raises 60 to 63, Shift on -1 widens it to -25 and gives root 35, and step 1's
// offset stays 0. In another variation or with absolute notes the offset is written as on any
// other step, and Off writes 129 and keeps the root.
TEST (ColumnEdit, StepOneOfVariationZeroMovesTheRoot)
{
    const struct
    {
        const char* name;
        int variation;
        float absolute;
        const char* item;
        int root, semit1;
    } cases[] = {
        { "variation 0, relative", 0, 0.0f, "3", 63, 0 },
        { "variation 0, relative, shift", 0, 0.0f, "-1", 35, 0 },
        { "variation 2", 2, 0.0f, "3", 60, 3 },
        { "absolute notes", 0, 1.0f, "3", 60, 3 },
        { "Off", 0, 0.0f, "Off", 60, 129 },
    };

    for (const auto& c : cases)
    {
        TarveloAudioProcessor p;
        SeqPanelB grid (p);
        // Both parameters are set before the menu is built, because a menu built for another
        // variation drops its choice.
        setParameter (p, seqKey (0, SeqVari), (float) c.variation);
        setParameter (p, seqKey (0, SeqModeAbs), c.absolute);
        auto& column = *grid.columns[0];
        const int step5 = stepOf (p, 4).semit;
        p.mModifiedCount = 0;

        // The modification count was cleared after the parameters were set, so the single expected
        // count is the choice itself.
        const auto menu = column.buildNoteMenu (column.menuTarget());
        choose (menu, idOf (menu, c.item), c.item == juce::String ("-1") ? shift : juce::ModifierKeys());

        EXPECT_EQ (current (p).AbsSemitNote0.load(), c.root) << c.name;
        EXPECT_EQ (stepOf (p, 0).semit, c.semit1) << c.name;
        EXPECT_EQ (stepOf (p, 4).semit, step5) << c.name;
        EXPECT_EQ (p.mModifiedCount.load(), 1) << c.name;
        // The root's name follows on step 1.
        EXPECT_EQ (column.noteButton->getButtonText(), SeqColumn::noteText (c.semit1, 0, false, c.root)) << c.name;
    }
}

// ticked lists every ticked item id, and each menu must tick exactly one. An offset ticks
// noteItemBase plus the offset, a rest ticks offItemId, a range ticks its value plus 1, and a
// ratchet mode ticks its mode plus 1. A value the menu does not list ticks unlistedValueItemId.
TEST (ColumnEdit, TheMenusMarkTheStepsValue)
{
    TarveloAudioProcessor p;
    SeqColumn column (p);
    column.stepIndex = 2;

    const auto ticked = [] (const juce::PopupMenu& menu)
    {
        std::vector<int> ids;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().isTicked)
                ids.push_back (it.getItem().itemID);
        return ids;
    };

    struct Case { const char* what; int semit; int range; int ratchet; bool rangeMenu; int note, ratchetItem; };
    const Case cases[] = {
        { "offset 2", 2, 24, 0, false, SeqColumn::noteItemBase + 2, 1 },
        { "offset -12", -12, 24, 5, false, SeqColumn::noteItemBase - 12, 6 },
        { "a rest", sequencer_step::kRest, 24, 13, false, SeqColumn::offItemId, 14 },
        { "range 12", 0, 12, 0, true, 13, 1 },
        { "offset 15, not listed", 15, 24, 0, false, SeqColumn::unlistedValueItemId, 1 },
        { "range 20, not listed", 0, 20, 0, true, SeqColumn::unlistedValueItemId, 1 },
    };

    for (const auto& c : cases)
    {
        // The same processor and column serve every case, so each case overwrites all three fields
        // and the display mode before building the menus.
        stepOf (p, 2).semit = c.semit;
        stepOf (p, 2).note_rand_range = c.range;
        stepOf (p, 2).ratchet_mode = c.ratchet;
        current (p).semitDisplay = c.rangeMenu ? 1 : 0;
        EXPECT_EQ (ticked (column.buildNoteMenu (column.menuTarget())), std::vector<int> { c.note }) << c.what;
        EXPECT_EQ (ticked (column.buildRatchetMenu (column.menuTarget())), std::vector<int> { c.ratchetItem }) << c.what;
    }

    // The ratchet glyphs are drawn in rows tall enough to read them.
    EXPECT_GE (SeqColumn::ratchetItemHeight, 36);
}

TEST (ColumnEdit, MenusListTheirItems)
{
    TarveloAudioProcessor p;
    SeqColumn column (p);
    column.stepIndex = 2;

    // The note menu holds Off with id 257, then offsets -12 to 12 with ids 116 to 140, which makes
    // noteItemBase 128; that is 26 entries in all.
    auto note = entries (column.buildNoteMenu (column.menuTarget()));
    ASSERT_EQ (note.size(), 26u);
    EXPECT_EQ (note[0].id, 257);
    EXPECT_EQ (note[0].text, "Off");
    EXPECT_EQ (note[1].id, 116);
    EXPECT_EQ (note[1].text, "-12");
    EXPECT_EQ (note[13].text, "0");
    EXPECT_EQ (note[25].id, 140);
    EXPECT_EQ (note[25].text, "12");

    // Note names: "C3" to "C5" around root 60, the choice still storing the offset.
    setParameter (p, kSeqModeDispAbs, 1.0f);
    // With names on, the same items are labelled by note, from C3 (root 60 minus 12) to C5.
    // Choosing D#4 still stores offset 3, not note 63.
    const auto named = column.buildNoteMenu (column.menuTarget());
    note = entries (named);
    EXPECT_EQ (note[1].text, "C3");
    EXPECT_EQ (note[25].text, "C5");
    choose (named, idOf (named, "D#4"));
    EXPECT_EQ (stepOf (p, 2).semit, 3);

    current (p).semitDisplay = 1;
    // The range menu has 16 entries whose ids are one above their values: "0" is id 1 and the
    // last, "48", is id 49, with 0 to 12 consecutive.
    const auto range = entries (column.buildNoteMenu (column.menuTarget()));
    ASSERT_EQ (range.size(), 16u);
    EXPECT_EQ (range[0].text, "0");
    EXPECT_EQ (range[0].id, 1);
    EXPECT_EQ (range[12].text, "12");
    EXPECT_EQ (range[15].text, "48");
    EXPECT_EQ (range[15].id, 49);

    // The ratchet ids skip 11 and 15, the items of modes 10 and 14, which have no icon. The flag
    // is set by whichever separator comes last, and is true only if that separator follows exactly
    // ten items.
    std::vector<int> ids;
    bool separatorBeforeHalf = false;
    for (const auto& e : entries (column.buildRatchetMenu (column.menuTarget())))
    {
        if (e.separator)
            separatorBeforeHalf = ids.size() == 10;
        else
        {
            ids.push_back (e.id);
            EXPECT_TRUE (e.hasImage) << e.id;
            EXPECT_TRUE (e.text.isEmpty());
        }
    }
    EXPECT_EQ (ids, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 16, 17, 18 }));
    EXPECT_TRUE (separatorBeforeHalf);
}

// A value the menu does not list has an item of its own in its place, which the menu opens on; as
// the item of a listed value, it keeps the step's value when chosen, whatever ALT or the modifier
// keys say (a click where the menu opened chooses it). Other items still widen.
TEST (ColumnEdit, TheItemOfTheStepsValueKeepsIt)
{
    // Values off the list (15, 24 and -20) get an item of their own, and choosing it keeps the
    // value even with ALT mode, Shift or Alt. Choosing listed 3 on a step holding 3 keeps it too.
    // Choosing 4 with ALT mode on a step holding 3 still widens it to 16, the only case where the
    // chosen item is not the current one.
    const juce::ModifierKeys none;
    const struct
    {
        const char* what;
        int value;
        bool range, altMode;
        juce::ModifierKeys mods;
        const char* item;
        int expected;
    } cases[] = {
        { "15", 15, false, false, none, "15", 15 },
        { "15, ALT mode", 15, false, true, none, "15", 15 },
        { "24, Shift", 24, false, false, shift, "24", 24 },
        { "-20", -20, false, false, none, "-20", -20 },
        { "3, ALT mode", 3, false, true, none, "3", 3 },
        { "3, Alt", 3, false, false, alt, "3", 3 },
        { "3, another item with ALT mode", 3, false, true, none, "4", 16 },
        { "range 20", 20, true, false, none, "20", 20 },
    };

    for (const auto& c : cases)
    {
        TarveloAudioProcessor p;
        SeqColumn column (p);
        column.stepIndex = 15;
        p.altMode = c.altMode ? 1 : 0;
        current (p).semitDisplay = c.range ? 1 : 0;
        (c.range ? stepOf (p, 15).note_rand_range : stepOf (p, 15).semit) = c.value;

        const auto t = column.menuTarget();
        const auto menu = column.buildNoteMenu (t);
        const int id = idOf (menu, c.item);
        ASSERT_NE (id, 0) << c.what;
        // currentNoteItem is the item the menu opens on; it equals the chosen item exactly when
        // the choice keeps the value.
        EXPECT_EQ (column.currentNoteItem (t) == id, c.expected == c.value) << c.what;
        ASSERT_TRUE (choose (menu, id, c.mods)) << c.what;
        EXPECT_EQ (c.range ? stepOf (p, 15).note_rand_range : stepOf (p, 15).semit, c.expected) << c.what;
    }

    // The item stands in the order of the values: after "12", or between "Off" and "-12".
    TarveloAudioProcessor p;
    SeqColumn column (p);
    column.stepIndex = 15;
    // 15 is above the listed 12, so its item comes last, at 26 of 27 entries; -20 is below -12 and
    // comes right after Off, at 1.
    for (const auto& [value, at] : { std::pair { 15, 26 }, std::pair { -20, 1 } })
    {
        stepOf (p, 15).semit = value;
        const auto note = entries (column.buildNoteMenu (column.menuTarget()));
        ASSERT_EQ (note.size(), 27u) << value;
        EXPECT_EQ (note[(size_t) at].text, juce::String (value));
        EXPECT_EQ (note[(size_t) at].id, SeqColumn::unlistedValueItemId);
    }
}

// The menu is built for sequence 0, variation 0 and step 0, and the sequence or variation is
// switched before the choice. The choice must then write no step of any sequence or variation and
// count nothing.
TEST (ColumnEdit, MenusDropAChoiceForAnotherSequenceOrVariation)
{
    const struct { const char* name; bool ratchet; bool switchSequence; } cases[] = {
        { "note, sequence switched", false, true },
        { "note, variation switched", false, false },
        { "ratchet, sequence switched", true, true },
        { "ratchet, variation switched", true, false },
    };

    for (const auto& c : cases)
    {
        TarveloAudioProcessor p;
        SeqColumn column (p);
        column.stepIndex = 0;
        const auto menu = c.ratchet ? column.buildRatchetMenu (column.menuTarget()) : column.buildNoteMenu (column.menuTarget());

        if (c.switchSequence)
            setParameter (p, kSelCurLayer, 1.0f);
        else
            setParameter (p, seqKey (0, SeqVari), 1.0f);

        p.mModifiedCount = 0;
        // The copy of all four sequencers is taken after the switch, so only the choice itself can
        // make a difference.
        const std::array<MidiSequencer, 4> before = p.sequencers;
        ASSERT_TRUE (choose (menu, c.ratchet ? 4 : idOf (menu, "5")));

        for (int s = 0; s < 4; ++s)
        {
            EXPECT_EQ (p.sequencers[(size_t) s].AbsSemitNote0.load(), before[(size_t) s].AbsSemitNote0.load()) << c.name;
            for (int v = 0; v < 4; ++v)
            {
                EXPECT_EQ (p.sequencers[(size_t) s].steps[v][0].semit, before[(size_t) s].steps[v][0].semit) << c.name;
                EXPECT_EQ (p.sequencers[(size_t) s].steps[v][0].ratchet_mode, before[(size_t) s].steps[v][0].ratchet_mode) << c.name;
            }
        }
        EXPECT_EQ (p.mModifiedCount.load(), 0) << c.name;
    }
}

// chooseNote and chooseRatchet with id 0, as a dismissed menu gives, leave step 3 at offset 3 and
// count nothing.
TEST (ColumnEdit, DismissingOrLosingTheColumnChangesNothing)
{
    TarveloAudioProcessor p;
    auto column = std::make_unique<SeqColumn> (p);
    column->stepIndex = 3;
    const auto t = column->menuTarget();
    p.mModifiedCount = 0;

    column->chooseNote (t, 0, {});
    column->chooseRatchet (t, 0);
    EXPECT_EQ (p.mModifiedCount.load(), 0);
    EXPECT_EQ (stepOf (p, 3).semit, 3);

    const auto menu = column->buildNoteMenu (t);
    // The column is destroyed while its menu lives on; choosing "7" afterwards is still accepted,
    // but it must neither write nor count.
    column.reset();
    EXPECT_TRUE (choose (menu, idOf (menu, "7")));
    EXPECT_EQ (stepOf (p, 3).semit, 3);
    EXPECT_EQ (p.mModifiedCount.load(), 0);
}

// With 8 steps, indices 0 to 7 play, yet a click on column 8 still moves the position while column
// 9 does not. The position moves unless seqOn and running are both set.
TEST (ColumnEdit, BackgroundClickMovesThePositionOnlyWhileStopped)
{
    TarveloAudioProcessor p;
    setParameter (p, seqKey (0, SEQ_nrnotes), 8.0f);
    auto& seq = current (p);
    SeqColumn column (p);

    const struct { int index; int seqOn, running; int expected; } cases[] = {
        { 9, 1, 0, 5 },    // past the first column beyond the end: nothing
        { 8, 1, 0, 8 },    // the first column past the end counts
        { 3, 0, 1, 3 },
        { 2, 1, 1, 5 },    // playing: nothing
    };

    for (const auto& c : cases)
    {
        seq.curStep = 5;
        seq.seqOn = c.seqOn;
        seq.running = c.running;
        column.stepIndex = c.index;
        column.clickBackground();
        EXPECT_EQ (seq.curStep.load(), c.expected) << c.index;
    }
}

TEST (ColumnEdit, RowListsActOnTheStepTheyWereOpenedFor)
{
    // Row 2 sends program changes in every sequence; its list opens on step 5 of sequence 1,
    // variation 1. What happens before the choice decides whether it still applies.
    const struct { const char* name; std::function<void (TarveloAudioProcessor&, SeqColumn&)> meanwhile; bool written; } cases[] = {
        { "nothing", [] (TarveloAudioProcessor&, SeqColumn&) {}, true },
        { "sequence switched", [] (TarveloAudioProcessor& p, SeqColumn&) { setParameter (p, kSelCurLayer, 1.0f); }, false },
        { "variation switched", [] (TarveloAudioProcessor& p, SeqColumn&) { setParameter (p, seqKey (0, SeqVari), 1.0f); }, false },
        { "page moved", [] (TarveloAudioProcessor&, SeqColumn& c) { c.stepIndex = 20; }, false },
        { "row now sends Goto Var", [] (TarveloAudioProcessor& p, SeqColumn&) { current (p).cmd_[2] = 264; }, false },
    };

    for (const auto& c : cases)
    {
        TarveloAudioProcessor p;
        for (auto& seq : p.sequencers)
            seq.cmd_[2] = 192;
        SeqColumn column (p);
        column.stepIndex = 4;
        column.update_UI();

        // bindChoice fixes the target when the list is bound, so each case's change in the
        // meantime, followed by a refresh, must stop the bound choice from writing.
        const auto choice = column.parCombo2->bindChoice();
        ASSERT_TRUE (choice) << c.name;
        c.meanwhile (p, column);
        column.update_UI();
        // The snapshot is taken after the change and the refresh, so only the choice can account
        // for a difference.
        const std::array<MidiSequencer, 4> before = p.sequencers;
        p.mModifiedCount = 0;

        choice (panel::comboid::fromValue (10));   // "9"

        // Every data2_[2] of all 4 × 4 × 64 steps is compared, so a write to any wrong step fails
        // the case.
        for (int s = 0; s < 4; ++s)
            for (int v = 0; v < 4; ++v)
                for (int step = 0; step < 64; ++step)
                {
                    const bool target = c.written && s == 0 && v == 0 && step == 4;
                    EXPECT_EQ (p.sequencers[(size_t) s].steps[v][step].data2_[2], target ? 10.0f : before[(size_t) s].steps[v][step].data2_[2])
                        << c.name << ", sequence " << s << ", variation " << v << ", step " << step;
                }
        EXPECT_EQ (p.mModifiedCount.load(), c.written ? 1 : 0) << c.name;
        if (c.written)
        {
            EXPECT_EQ (column.parCombo2->getText(), "9");
        }
    }
}

// Without Ctrl the wheel leaves the slider and the preset alone and passes to the parent, which
// counts one event. With Ctrl it edits the slider, counts a modification, and the parent sees
// nothing.
TEST (ColumnEdit, TheWheelScrollsTheGridUnlessCtrlIsHeld)
{
    // What reaches the column's parent (the grid's viewport, in the editor) scrolls.
    struct Parent : juce::Component
    {
        int wheels = 0;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    };

    TarveloAudioProcessor p;
    Parent parent;
    SeqColumn column (p);
    column.stepIndex = 4;
    parent.addAndMakeVisible (column);
    column.update_UI();

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -0.5f;

    struct Case { const char* what; std::unique_ptr<juce::Slider> SeqColumn::* control; juce::ModifierKeys mods; bool edits; };
    const Case cases[] = {
        { "volume bar", &SeqColumn::volumeSlider, {}, false },
        { "time knob", &SeqColumn::timeDeltaKnob, {}, false },
        { "row knob", &SeqColumn::parKnob0, {}, false },
        { "volume bar with Ctrl", &SeqColumn::volumeSlider, juce::ModifierKeys::ctrlModifier, true },
        { "probability knob with Ctrl", &SeqColumn::stepProbKnob, juce::ModifierKeys::ctrlModifier, true },
    };

    for (const auto& c : cases)
    {
        auto& slider = *(column.*c.control);
        const double before = slider.getValue();
        const int wheelsBefore = parent.wheels;
        const int edits = p.mModifiedCount;

        // The event goes straight to the slider at its centre with the case's modifiers, so no
        // hit-testing is involved.
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        slider.mouseWheelMove (uitest::mouseEvent (slider, centre, centre, c.mods), wheel);

        EXPECT_EQ (slider.getValue() != before, c.edits) << c.what;
        EXPECT_EQ (p.mModifiedCount != edits, c.edits) << c.what;
        EXPECT_EQ (parent.wheels - wheelsBefore, c.edits ? 0 : 1) << c.what;
    }
}

// The options a column's menu opens with: the framework is to lay it over the button with the
// item of the step's value on the pointer's row (menuonvalue::targetArea), one column, at least as
// wide as the button.
TEST (ColumnEdit, AMenuOpensWithTheStepsValueUnderThePointer)
{
    // The column is placed inside a 400 × 600 window so the note button has real screen bounds to
    // lay the menu over.
    TarveloAudioProcessor p;
    juce::Component window;
    window.setBounds (0, 0, 400, 600);
    SeqColumn column (p);
    column.stepIndex = 2;
    window.addAndMakeVisible (column);
    column.setBounds (100, 50, 64, 490);

    auto& button = *column.noteButton;
    const auto area = button.getScreenBounds();
    ASSERT_FALSE (area.isEmpty());
    const juce::Rectangle<int> parent { 0, 0, 400, 600 };

    const struct { const char* what; juce::Point<int> pointer; } cases[] = {
        { "pointer at the top", { area.getCentreX(), area.getY() + 2 } },
        { "pointer elsewhere", { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        // Whether the pointer is on the button or far off, the target area must be exactly what
        // menuonvalue::targetArea returns for the same inputs, with item 131 both kept visible and
        // preselected.
        const auto options = SeqColumn::menuOverPointer (button, 22, 131, c.pointer, parent);
        EXPECT_EQ (options.getTargetScreenArea(), menuonvalue::targetArea (area, c.pointer, 22, parent)) << c.what;
        EXPECT_EQ (options.getItemThatMustBeVisible(), 131) << c.what;
        EXPECT_EQ (options.getInitiallySelectedItemId(), 131) << c.what;
        EXPECT_EQ (options.getStandardItemHeight(), 22) << c.what;
        EXPECT_EQ (options.getMaximumNumColumns(), 1) << c.what;
        EXPECT_EQ (options.getMinimumWidth(), area.getWidth()) << c.what;
        EXPECT_EQ (options.getTargetComponent(), &button) << c.what;
    }
}

// volumeText maps a bar value to decibels on the same curve as volumeForBar, so 25 is -30.0 dB,
// while 0, the bottom, reads -inf rather than -60.
TEST (ColumnEdit, TheVolumeBarSaysItsLevelWhileDragged)
{
    EXPECT_EQ (SeqColumn::volumeText (100.0), "0.0 dB");
    EXPECT_EQ (SeqColumn::volumeText (25.0), "-30.0 dB");
    EXPECT_EQ (SeqColumn::volumeText (0.0), "-inf dB");

    TarveloAudioProcessor p;
    juce::Component window;
    SeqColumn column (p);
    window.addAndMakeVisible (column);
    // The slider's own text for a value is the same string, which is what a drag displays.
    EXPECT_EQ (column.volumeSlider->getTextFromValue (25.0), "-30.0 dB");
}

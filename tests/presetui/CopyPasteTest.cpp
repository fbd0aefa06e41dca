// "Copy/P": copying and pasting whole sequences and variations, the menu's items and their actions.

#include "PresetUiTestSupport.h"

#include "common/StateChangeEar.h"
#include "common/VariedState.h"
#include "ui/CopyPasteMenu.h"

#include <cstring>

using namespace presetui_test;
using namespace tarvelo_params;

namespace
{
// Compares the two steps byte for byte over sizeof (sequencer_step), so they count as equal only
// when their whole memory matches.
bool sameStep (const sequencer_step& a, const sequencer_step& b)
{
    return std::memcmp (&a, &b, sizeof (sequencer_step)) == 0;
}

// Compares every one of kMaxSteps steps, not just the sequence's length, so a paste that skipped
// steps beyond the length would show up here.
bool sameVariation (const MidiSequencer& a, int va, const MidiSequencer& b, int vb)
{
    for (int s = 0; s < MidiSequencer::kMaxSteps; ++s)
        if (! sameStep (a.steps[va][s], b.steps[vb][s]))
            return false;
    return true;
}

// Steps, root note and row settings: what a sequence copy carries besides the parameters.
bool sameRecords (const MidiSequencer& a, const MidiSequencer& b)
{
    // Every variation, then each row's command and data1, then the root note: all of these must
    // match for two sequences to count as the same.
    for (int v = 0; v < MidiSequencer::kNumVariations; ++v)
        if (! sameVariation (a, v, b, v))
            return false;

    for (int r = 0; r < MidiSequencer::kNumRows; ++r)
        if (a.cmd_[r].load() != b.cmd_[r].load() || a.data1_[r].load() != b.data1_[r].load())
            return false;

    return a.AbsSemitNote0.load() == b.AbsSemitNote0.load();
}

// Values follow the order of sSeqParameterDefs, so two vectors taken for different sequences
// compare position by position.
std::vector<float> parametersOf (TarveloAudioProcessor& p, int seq)
{
    std::vector<float> values;
    for (const auto& [row, def] : sSeqParameterDefs)
        values.push_back (p.parameterValue (seqKey (seq, row)));
    return values;
}

// A processor whose four sequences all differ in steps, rows and parameters (constructed while
// temporary preset folders are in place).
struct VariedProcessor
{
    TarveloAudioProcessor p;

    VariedProcessor()
    {
        // The fixed seed makes the varied values the same on every run.
        juce::Random random (7);
        setVariedParameters (p, random);

        for (int s = 0; s < kNumSequences; ++s)
        {
            auto& seq = p.sequencers[(size_t) s];
            setVariedSteps (seq, random);
            // Sequence s gets root note 40 + s, so sequence 2 holds 42, which the JSON test reads
            // back.
            seq.AbsSemitNote0 = 40 + s;
            for (int r = 0; r < MidiSequencer::kNumRows; ++r)
            {
                // Only row s of sequence s sends a control change, so no two sequences share a row
                // layout. For example, sequence 2's row 2 is the one the JSON test finds as a
                // control change.
                seq.cmd_[r] = r == s ? PRC_ControlChange : PRC_Pitch;
                // The value 10 * s + r gives each sequence its own row numbers: sequence 3, row 1
                // holds 31.
                seq.data1_[r] = 10 * s + r;
            }
        }

        // Setting up the sequences must not count as an edit, so the tests start from zero.
        p.mModifiedCount = 0;
    }
};

struct CopyPaste : ::testing::Test, WithPresetFolders, VariedProcessor
{
    // The menu's owner: its actions are tied to this component's lifetime, as the last test shows.
    juce::Component guard;
    // Counts the calls to the callback that build receives, one for each action that ran.
    int afterCalls = 0;

    juce::PopupMenu menuFor (int seq, int variation)
    {
        return CopyPasteMenu::build (p, seq, variation, guard, [this] { ++afterCalls; });
    }

    // ASSERT_ inside this void helper returns only from the helper, and the test goes on.
    static void choose (const juce::PopupMenu& menu, int id)
    {
        const auto* item = findItem (menu, id);
        ASSERT_NE (item, nullptr);
        ASSERT_TRUE (item->isEnabled);
        item->action();
    }
};
} // namespace

TEST_F (CopyPaste, TheMenuNamesTheCurrentSequenceAndVariationAndEnablesWhatCanBePasted)
{
    // Labels are 1-based: sequence index 3 shows as "(4)" and variation index 2 as "(3)". Item ids
    // run from 1 to 10, and every paste item is disabled while the clipboards are empty.
    EXPECT_EQ (dump (menuFor (3, 2)),
               lines ({ "Copy Current Sequencer (4) [1] (action)", "Paste in Sequencer 1 [2] (disabled) (action)",
                        "Paste in Sequencer 2 [3] (disabled) (action)", "Paste in Sequencer 3 [4] (disabled) (action)",
                        "Paste in Sequencer 4 [5] (disabled) (action)", "---", "Copy Current Variation (3) [6] (action)",
                        "Paste in Variation 1 [7] (disabled) (action)", "Paste in Variation 2 [8] (disabled) (action)",
                        "Paste in Variation 3 [9] (disabled) (action)", "Paste in Variation 4 [10] (disabled) (action)" }));

    choose (menuFor (0, 1), CopyPasteMenu::copySequenceId);
    choose (menuFor (0, 1), CopyPasteMenu::copyVariationId);
    EXPECT_EQ (afterCalls, 2);

    const auto afterCopies = menuFor (0, 1);
    // After both copies, every paste item is enabled, including pasting onto the same sequence or
    // variation.
    for (int id = 2; id <= 10; ++id)
        EXPECT_TRUE (findItem (afterCopies, id)->isEnabled) << id;

    // The variation clipboard belongs to its sequence.
    const auto otherSequence = menuFor (1, 0);
    for (int id = 2; id <= 5; ++id)
        EXPECT_TRUE (findItem (otherSequence, id)->isEnabled) << id;
    for (int id = 7; id <= 10; ++id)
        EXPECT_FALSE (findItem (otherSequence, id)->isEnabled) << id;
}

TEST_F (CopyPaste, SequenceCases)
{
    struct Case
    {
        int from, to;
        bool alt;
    };
    // The cases cover another sequence with and without ALT, the reverse direction, and a paste
    // onto itself.
    const Case cases[] = { { 0, 2, false }, { 0, 2, true }, { 3, 0, false }, { 1, 1, false }, { 1, 1, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to) + (c.alt ? " with ALT" : ""));
        // Each case starts from its own processor, so one case's paste cannot leak into the next.
        VariedProcessor fresh;
        auto& q = fresh.p;
        juce::Component owner;
        MidiSequencer source, target;
        q.copySequenceRecords (c.from, source);
        q.copySequenceRecords (c.to, target);
        const auto sourceParameters = parametersOf (q, c.from);
        const auto targetParameters = parametersOf (q, c.to);
        // A precondition: the records differ unless a sequence is pasted onto itself.
        ASSERT_EQ (c.from == c.to, sameRecords (source, target));

        q.altMode = c.alt ? 1 : 0;
        StateChangeEar host (q);
        q.timerCallback(); // what setting the sequences up told
        const int heard = host.heard();
        choose (CopyPasteMenu::build (q, c.from, 0, owner, {}), CopyPasteMenu::copySequenceId);
        q.timerCallback();
        EXPECT_EQ (q.mModifiedCount.load(), 0); // a copy is no edit
        EXPECT_EQ (host.heard(), heard);
        EXPECT_TRUE (sameRecords (q.sequencers[(size_t) c.from], source));

        // A paste is the host's project changed, with ALT too, where the preset counts no edit.
        choose (CopyPasteMenu::build (q, c.from, 0, owner, {}), CopyPasteMenu::firstPasteSequenceId + c.to);
        q.timerCallback();
        EXPECT_EQ (host.heard(), heard + 1);

        EXPECT_TRUE (sameRecords (q.sequencers[(size_t) c.to], source));
        // With ALT the records are pasted but the target keeps its own parameters. Without ALT,
        // every sequence parameter is written, and each one counts as an edit.
        EXPECT_EQ (parametersOf (q, c.to), c.alt ? targetParameters : sourceParameters);
        EXPECT_EQ (q.mModifiedCount.load(), c.alt ? 0 : (int) sSeqParameterDefs.size());
        // The sequencer's on flag must agree with the pasted SEQ_on parameter.
        EXPECT_EQ (q.sequencers[(size_t) c.to].seqOn.load() != 0, q.parameterValue (seqKey (c.to, SEQ_on)) > 0.5f);

        for (int other = 0; other < kNumSequences; ++other)
        {
            if (other != c.to && other != c.from)
            {
                // No third sequence took on the source's records.
                EXPECT_FALSE (sameRecords (q.sequencers[(size_t) other], source)) << other;
            }
        }
    }
}

TEST_F (CopyPaste, TheClipboardHoldsTheSequenceAsJson)
{
    CopyPasteMenu::copySequence (p, 2);
    const auto parsed = juce::JSON::parse (p.seqClipboard);

    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ ((int) parsed["SAbsSemitNote0"], 42);
    // Keys carry only the copied sequence's suffix: here sequence 2's row 2 command and
    // parameters, and nothing of sequence 1.
    EXPECT_EQ ((int) parsed["Scmd_2"], (int) PRC_ControlChange);
    EXPECT_EQ ((float) (double) parsed["SEQ_nrnotes_S2"], p.parameterValue (seqKey (2, SEQ_nrnotes)));
    EXPECT_FALSE (parsed.hasProperty ("SEQ_nrnotes_S1"));

    // Text that holds no object pastes nothing.
    p.seqClipboard = "[1, 2]";
    MidiSequencer before;
    p.copySequenceRecords (0, before);
    EXPECT_FALSE (CopyPasteMenu::pasteSequence (p, 0, false));
    EXPECT_TRUE (sameRecords (p.sequencers[0], before));
}

TEST_F (CopyPaste, VariationCases)
{
    auto& seq = p.sequencers[1];
    MidiSequencer before;
    p.copySequenceRecords (1, before);
    StateChangeEar host (p);
    p.timerCallback(); // what setting the sequences up told
    const int heard = host.heard();

    // Back over itself: unchanged; over another: all 64 steps, also beyond the sequence's length.
    choose (menuFor (1, 1), CopyPasteMenu::copyVariationId);
    EXPECT_EQ (seq.copiedVariation.load(), 1);
    p.timerCallback();
    EXPECT_EQ (host.heard(), heard); // a copy changes nothing the state keeps
    choose (menuFor (1, 1), CopyPasteMenu::firstPasteVariationId + 1);
    EXPECT_TRUE (sameRecords (seq, before));

    // Pasting into variation 3 makes it equal to the old variation 1, while variations 0 and 2
    // keep their steps.
    choose (menuFor (1, 1), CopyPasteMenu::firstPasteVariationId + 3);
    EXPECT_TRUE (sameVariation (seq, 3, before, 1));
    EXPECT_TRUE (sameVariation (seq, 0, before, 0));
    EXPECT_TRUE (sameVariation (seq, 2, before, 2));
    EXPECT_EQ (p.mModifiedCount.load(), 0);
    p.timerCallback();
    EXPECT_EQ (host.heard(), heard + 1); // the host's project changed, though the preset counts no edit
}

TEST_F (CopyPaste, AVariationPasteActsOnTheSequenceTheMenuWasOpenedFor)
{
    // Sequence 2 copied its variation 1; its menu opens; then the host switches to sequence 1,
    // whose variation clipboard was never filled.
    p.setParameterValue (kSelCurLayer, 1.0f);
    p.copyVariation (1, 0);
    const auto menu = menuFor (1, 0);
    MidiSequencer before0, before1;
    p.copySequenceRecords (0, before0);
    p.copySequenceRecords (1, before1);

    p.setParameterValue (kSelCurLayer, 0.0f);
    ASSERT_EQ (p.currentSequence(), 0);
    // The paste still targets sequence index 1, even though index 0 is now current: its variation
    // 2 becomes the old variation 0, and sequence 0 is untouched.
    choose (menu, CopyPasteMenu::firstPasteVariationId + 2);

    EXPECT_TRUE (sameRecords (p.sequencers[0], before0));
    EXPECT_TRUE (sameVariation (p.sequencers[1], 2, before1, 0));

    // The clipboard is checked again when the item is chosen: a reset emptied it meanwhile.
    const auto second = menuFor (1, 0);
    p.resetAllParams2Default();
    MidiSequencer afterReset;
    p.copySequenceRecords (1, afterReset);
    choose (second, CopyPasteMenu::firstPasteVariationId + 3);
    EXPECT_TRUE (sameRecords (p.sequencers[1], afterReset));
}

TEST_F (CopyPaste, NothingHappensOnceTheMenuOwnerIsGone)
{
    auto owner = std::make_unique<juce::Component>();
    int after = 0;
    const auto menu = CopyPasteMenu::build (p, 0, 0, *owner, [&] { ++after; });
    owner.reset();

    // The action is called directly, because choose would assert. With the owner gone, it neither
    // fills the clipboard nor calls the callback.
    findItem (menu, CopyPasteMenu::copySequenceId)->action();
    EXPECT_TRUE (p.seqClipboard.isEmpty());
    EXPECT_EQ (after, 0);
}

/*
 * Tests MidiSequencer::getState and setState, which save and restore a sequencer as properties of
 * a juce::DynamicObject under a key prefix chosen by the caller. The helpers save into a fresh
 * object, compare every saved field exactly, and build a sequencer with varied values from a fixed
 * seed. The tests check key order and count, round trips through JSON text, and defaults for
 * missing or malformed state, with step offsets kept. They also check how each restored value is
 * converted and clamped.
 */
#include "SequencerTestUtil.h"
#include "common/VariedState.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    juce::DynamicObject::Ptr saved (const MidiSequencer& seq, const juce::String& prefix)
    {
        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        seq.getState (object.get(), prefix);
        return object;
    }

    // Every saved field of two sequencers, compared exactly.
    void expectSameState (const MidiSequencer& a, const MidiSequencer& b)
    {
        // ASSERT_EQ returns from this function at the first mismatch, so one bad step stops the
        // comparison, and the trace names that step.
        for (int v = 0; v < 4; ++v)
            for (int s = 0; s < 64; ++s)
            {
                SCOPED_TRACE (testing::Message() << "variation " << v << " step " << s);
                const auto& x = a.steps[v][s];
                const auto& y = b.steps[v][s];
                ASSERT_EQ (x.semit, y.semit);
                ASSERT_EQ (x.vol_db, y.vol_db);
                ASSERT_EQ (x.note_rand_prob, y.note_rand_prob);
                ASSERT_EQ (x.note_rand_range, y.note_rand_range);
                ASSERT_EQ (x.ratchet_mode, y.ratchet_mode);
                ASSERT_EQ (x.ratchet_rand_prob, y.ratchet_rand_prob);
                ASSERT_EQ (x.steptimedelta, y.steptimedelta);
                ASSERT_EQ (x.skipval, y.skipval);
                ASSERT_EQ (x.step_on_prob, y.step_on_prob);
                for (int r = 0; r < 4; ++r)
                    ASSERT_EQ (x.data2_[r], y.data2_[r]);
            }
        EXPECT_EQ ((int) a.AbsSemitNote0, (int) b.AbsSemitNote0);
        for (int r = 0; r < 4; ++r)
        {
            EXPECT_EQ ((int) a.cmd_[r], (int) b.cmd_[r]);
            EXPECT_EQ ((int) a.data1_[r], (int) b.data1_[r]);
        }
    }

    // A sequencer with every saved field set to a varied value within its range.
    MidiSequencer variedSequencer()
    {
        MidiSequencer seq;
        // The fixed seed makes every call build the same values.
        juce::Random random (1234);
        setVariedSteps (seq, random);
        seq.AbsSemitNote0 = 48;
        const int commands[4] = { PRC_Pitch, PRC_ProgramChange, PRC_RPNControl, PRC_GotoVar };
        for (int r = 0; r < 4; ++r)
        {
            seq.cmd_[r] = commands[r];
            // data1_ 0 takes -1, the lowest value a restore accepts, and the others take 20, 40
            // and 60.
            seq.data1_[r] = r == 0 ? -1 : 20 * r;
        }
        return seq;
    }
}

TEST (SequencerState, KeysAndTypes)
{
    MidiSequencer seq;
    const auto object = saved (seq, "Seq2_");
    const auto& props = object->getProperties();
    // 4 variations × 64 steps × 13 fields give 3328 step keys at indices 0 to 3327. AbsSemitNote0
    // follows, then four interleaved pairs of cmd_ and data1_, for 3328 + 1 + 8 = 3337.
    EXPECT_EQ (props.size(), 3337);
    EXPECT_EQ (props.getName (0).toString(), "Seq2_Var0_Stp0_semit");
    const char* stepOrder[] = { "semit", "vol_db", "note_rand_prob", "note_rand_range", "ratchet_mode",
                                "ratchet_rand_prob", "steptimedelta", "step_on_prob", "skipval",
                                "data2_0", "data2_1", "data2_2", "data2_3" };
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (props.getName (13 + i).toString(), juce::String ("Seq2_Var0_Stp1_") + stepOrder[i]);
    EXPECT_EQ (props.getName (3327).toString(), "Seq2_Var3_Stp63_data2_3");
    EXPECT_EQ (props.getName (3328).toString(), "Seq2_AbsSemitNote0");
    EXPECT_EQ (props.getName (3329).toString(), "Seq2_cmd_0");
    EXPECT_EQ (props.getName (3330).toString(), "Seq2_data1_0");
    EXPECT_EQ (props.getName (3336).toString(), "Seq2_data1_3");

    EXPECT_TRUE (props["Seq2_Var1_Stp3_semit"].isInt());
    // In the defaults, step 3 of variation 1 holds -3 and is saved as an int, while decibels are
    // saved as doubles.
    EXPECT_EQ ((int) props["Seq2_Var1_Stp3_semit"], -3);
    EXPECT_TRUE (props["Seq2_Var0_Stp0_vol_db"].isDouble());
    EXPECT_TRUE (props["Seq2_Var0_Stp0_skipval"].isInt());
    EXPECT_TRUE (props["Seq2_AbsSemitNote0"].isInt());
    EXPECT_EQ ((int) props["Seq2_data1_2"], -1);

    // Saving again replaces, and a short prefix makes its own keys.
    seq.getState (object.get(), "Seq2_");
    seq.getState (object.get(), "S");
    // The same prefix overwrites the 3337 keys in place. The prefix S is joined with no separator
    // and adds another 3337.
    EXPECT_EQ (object->getProperties().size(), 2 * 3337);
    EXPECT_TRUE (object->hasProperty ("SVar0_Stp5_vol_db"));
}

TEST (SequencerState, RoundTripThroughJsonText)
{
    const MidiSequencer original = variedSequencer();
    const auto object = saved (original, "Seq2_");
    const juce::String text = juce::JSON::toString (juce::var (object.get()));

    MidiSequencer restored;
    restored.setState (juce::JSON::parse (text), "Seq2_");
    expectSameState (original, restored);

    MidiSequencer exact;
    exact.steps[0][0].vol_db = -17.5f;
    exact.steps[0][0].steptimedelta = 33.3f;
    MidiSequencer back;
    back.setState (juce::JSON::parse (juce::JSON::toString (juce::var (saved (exact, "S").get()))), "S");
    // 33.3f has no exact binary form, so this checks that a float written to text and read back
    // lands on the same float.
    EXPECT_EQ (back.steps[0][0].vol_db, -17.5f);
    EXPECT_EQ (back.steps[0][0].steptimedelta, 33.3f);
}

TEST (SequencerState, MissingKeysTakeDefaultsButKeepOffsets)
{
    // An empty object, a void var, a string and an array all carry no keys for the prefix.
    for (const juce::var& state : { juce::var (new juce::DynamicObject()), juce::var(), juce::var ("not an object"),
                                    juce::var (juce::Array<juce::var> { 1, 2 }) })
    {
        MidiSequencer seq = variedSequencer();
        const MidiSequencer before = seq;
        seq.setState (state, "Seq0_");
        // Missing keys reset each field to its default, but semit keeps whatever offset the step
        // held before.
        MidiSequencer expected; // defaults, with the offsets kept
        for (int v = 0; v < 4; ++v)
            for (int s = 0; s < 64; ++s)
                expected.steps[v][s].semit = before.steps[v][s].semit;
        expectSameState (expected, seq);
    }

    // Keys of another prefix are not read.
    MidiSequencer seq = variedSequencer();
    seq.setState (juce::var (saved (variedSequencer(), "Seq1_").get()), "Seq0_");
    // Only Seq1_ keys exist, so reading under Seq0_ resets this field to 24.
    EXPECT_EQ (seq.steps[0][0].note_rand_range, 24);
}

TEST (SequencerState, StepWithoutOffsetKeepsIt)
{
    sequencer_step source;
    source.semit = 9;
    source.vol_db = -3.0f;
    source.ratchet_mode = 4;
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    source.getState (object.get(), "SVar0_Stp0_");
    // A single step saves 13 keys under the given prefix. Removing semit shows that the offset is
    // kept when its key is absent.
    EXPECT_EQ (object->getProperties().size(), 13);
    object->removeProperty ("SVar0_Stp0_semit");

    sequencer_step target;
    target.semit = -4;
    target.setState (juce::var (object.get()), "SVar0_Stp0_");
    EXPECT_EQ (target.semit, -4);
    EXPECT_EQ (target.vol_db, -3.0f);
    EXPECT_EQ (target.ratchet_mode, 4);
}

TEST (SequencerState, RestoredValuesAreConvertedAndKeptInRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each case writes one key under prefix S into a fresh object, then reads one field back
    // through an accessor that returns a double.
    struct Case { const char* key; juce::var value; std::function<double (const MidiSequencer&)> field; double expected; };
    // Builds an accessor for one member of step 0 in variation 0 from a pointer to member.
    auto step = [] (auto member) { return [member] (const MidiSequencer& s) { return (double) (s.steps[0][0].*member); }; };
    // Numbers truncate toward zero, and numeric strings are parsed. The ranges shown are semit
    // -256 to 129, vol_db -60 to 0, probabilities 0 to 100, steptimedelta from -100, data2_ -100
    // to 128, AbsSemitNote0 0 to 127 and data1_ -1 to 127. Some out-of-range values give fixed
    // results instead: ratchet_mode 25 and skipval 3 give 0, "abc" gives a vol_db of 0, and NaN
    // keeps the semit offset or gives a ratchet_rand_prob of 100.
    const Case cases[] = {
        { "Var0_Stp0_semit", 12.7, step (&sequencer_step::semit), 12 },
        { "Var0_Stp0_semit", -3.7, step (&sequencer_step::semit), -3 },
        { "Var0_Stp0_semit", "7", step (&sequencer_step::semit), 7 },
        { "Var0_Stp0_semit", 1000, step (&sequencer_step::semit), 129 },   // still a rest
        { "Var0_Stp0_semit", -1e12, step (&sequencer_step::semit), -256 },
        { "Var0_Stp0_semit", nan, step (&sequencer_step::semit), 0 },      // keeps the offset
        { "Var0_Stp0_vol_db", "-12.5", step (&sequencer_step::vol_db), -12.5 },
        { "Var0_Stp0_vol_db", "abc", step (&sequencer_step::vol_db), 0 },
        { "Var0_Stp0_vol_db", 50, step (&sequencer_step::vol_db), 0 },
        { "Var0_Stp0_vol_db", -1000, step (&sequencer_step::vol_db), -60 },
        { "Var0_Stp0_vol_db", inf, step (&sequencer_step::vol_db), 0 },
        { "Var0_Stp0_note_rand_prob", 150, step (&sequencer_step::note_rand_prob), 100 },
        { "Var0_Stp0_note_rand_range", -3, step (&sequencer_step::note_rand_range), 0 },
        { "Var0_Stp0_note_rand_range", 48.9, step (&sequencer_step::note_rand_range), 48 },
        { "Var0_Stp0_ratchet_mode", 25, step (&sequencer_step::ratchet_mode), 0 },
        { "Var0_Stp0_ratchet_mode", 12.9, step (&sequencer_step::ratchet_mode), 12 },
        { "Var0_Stp0_ratchet_rand_prob", -5, step (&sequencer_step::ratchet_rand_prob), 0 },
        { "Var0_Stp0_ratchet_rand_prob", nan, step (&sequencer_step::ratchet_rand_prob), 100 },
        { "Var0_Stp0_steptimedelta", -500, step (&sequencer_step::steptimedelta), -100 },
        { "Var0_Stp0_step_on_prob", true, step (&sequencer_step::step_on_prob), 1 },
        { "Var0_Stp0_skipval", 3, step (&sequencer_step::skipval), 0 },
        { "Var0_Stp0_skipval", 2, step (&sequencer_step::skipval), 2 },
        { "Var0_Stp0_data2_0", 1e9, [] (const MidiSequencer& s) { return (double) s.steps[0][0].data2_[0]; }, 128 },
        { "Var0_Stp0_data2_3", -1e9, [] (const MidiSequencer& s) { return (double) s.steps[0][0].data2_[3]; }, -100 },
        { "AbsSemitNote0", 300, [] (const MidiSequencer& s) { return (double) s.AbsSemitNote0; }, 127 },
        { "AbsSemitNote0", -4, [] (const MidiSequencer& s) { return (double) s.AbsSemitNote0; }, 0 },
        { "data1_0", 500, [] (const MidiSequencer& s) { return (double) s.data1_[0]; }, 127 },
        { "data1_0", -7, [] (const MidiSequencer& s) { return (double) s.data1_[0]; }, -1 },
        { "cmd_0", 176.9, [] (const MidiSequencer& s) { return (double) s.cmd_[0]; }, 176 },
        { "cmd_0", "224", [] (const MidiSequencer& s) { return (double) s.cmd_[0]; }, 224 },
        { "cmd_0", 1e20, [] (const MidiSequencer& s) { return (double) s.cmd_[0]; }, INT_MAX },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.key << " = " << c.value.toString());
        MidiSequencer seq;
        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        object->setProperty (juce::String ("S") + c.key, c.value);
        seq.setState (juce::var (object.get()), "S");
        // Both sides are compared as floats, so INT_MAX, which a float cannot hold exactly, is
        // matched after the same rounding.
        EXPECT_FLOAT_EQ ((float) c.field (seq), (float) c.expected);
    }
}

TEST (SequencerState, CorruptJsonGivesDefaults)
{
    MidiSequencer seq;
    seq.steps[0][3].vol_db = -20.0f;
    // The truncated text does not yield an object, so the fields reset while step 3 keeps its
    // offset of 3.
    seq.setState (juce::JSON::parse ("{\"S\": [1, 2"), "S");
    EXPECT_EQ (seq.steps[0][3].vol_db, 0.0f);
    EXPECT_EQ (seq.steps[0][3].semit, 3);
}

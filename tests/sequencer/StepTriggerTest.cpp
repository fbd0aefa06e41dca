/*
 * Tests how MidiSequencer::step_trigger turns one step into recorded messages. It covers note-on
 * velocity from the step's volume, the mapping of each controller row, message order, rests, muted
 * steps, scale limiting of random notes, note-off bookkeeping and range guards. Each case builds a
 * Fixture, whose Recorder is attached to the sequencer, and calls trigger, which clears the
 * recorder so that only that step's messages are checked. Messages are flattened into tuples of
 * status, channel, two data fields, normalised value and group, so expected lists compare in order
 * with a float tolerance. Random notes are predicted by replaying a SequencerRandom seeded like
 * the fixture.
 */
#include "SequencerTestUtil.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

using namespace seqtest;

namespace
{
    using Tuple = std::tuple<int, int, int, int, float, int>;

    // Flattens each recorded message into a tuple so whole lists can be compared and printed,
    // keeping their order.
    std::vector<Tuple> tuples (const std::vector<Msg>& msgs)
    {
        std::vector<Tuple> result;
        for (const auto& m : msgs)
            result.emplace_back (m.status, m.channel, m.data1, m.data2, m.value, m.group);
        return result;
    }

    // Used only for failure output; std::to_string prints the float with six decimals.
    std::string describe (const std::vector<Tuple>& list)
    {
        std::string text;
        for (const auto& [status, channel, d1, d2, value, group] : list)
            text += "(" + std::to_string (status) + "," + std::to_string (channel) + "," + std::to_string (d1) + ","
                  + std::to_string (d2) + "," + std::to_string (value) + "," + std::to_string (group) + ") ";
        return text;
    }

    // The comparison is order-sensitive: lists of different length fail at once, integer fields
    // must match exactly and the value may differ by at most 1e-6, so results such as 0.5011872
    // still match despite float rounding.
    bool sameTuples (const std::vector<Tuple>& a, const std::vector<Tuple>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
        {
            const auto& [s1, c1, x1, y1, v1, g1] = a[i];
            const auto& [s2, c2, x2, y2, v2, g2] = b[i];
            if (s1 != s2 || c1 != c2 || x1 != x2 || y1 != y2 || g1 != g2 || std::abs (v1 - v2) > 1e-6f)
                return false;
        }
        return true;
    }

    // Seed 3 matches the SequencerRandom reference (3) used below, so tests can replay the same
    // draws. Channel 3 and group 2 let tests see both values copied into every message.
    struct Fixture
    {
        MidiSequencer seq;
        Recorder rec;

        Fixture()
        {
            seq.seedRandom (3);
            seq.midiChan = 3;
            seq.midiV2Group = 2;
            rec.attach (seq);
        }

        // Clears the recorder first, so the returned copy holds only this step's messages,
        // including any note-off for the note left sounding by the previous trigger.
        std::vector<Msg> trigger (int step, bool muted = false)
        {
            rec.clear();
            seq.step_trigger (step, muted);
            return rec.msgs;
        }
    };
}

TEST (StepTrigger, VelocityFollowsTheVolume)
{
    struct Case { float db; int velocity; float value; };
    // -6 dB is a gain of 10^(-6/20) ≈ 0.5011872, and 127 times that is about 63.65. The expected
    // velocity of 63 shows the fraction is dropped, not rounded. At -60 dB, 0.001 × 127 ≈ 0.13
    // gives 0.
    const Case cases[] = {
        { 0.0f, 127, 1.0f }, { -6.0f, 63, 0.5011872f }, { -60.0f, 0, 0.001f },
        { 6.0f, 127, 1.0f }, // above 0 dB the velocity stays a MIDI data byte
        { -200.0f, 0, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        Fixture f;
        f.seq.steps[0][5].vol_db = c.db;
        const auto msgs = f.trigger (5);
        ASSERT_EQ (msgs.size(), 1u);
        EXPECT_EQ (msgs[0].status, 0x90);
        EXPECT_EQ (msgs[0].channel, 3);
        // In the default steps, step s sounds note 60 + s, so step 5 gives 65. Steps 1, 2 and 4
        // below give 61, 62 and 64 the same way.
        EXPECT_EQ (msgs[0].data1, 65);
        EXPECT_EQ (msgs[0].data2, c.velocity);
        EXPECT_NEAR (msgs[0].value, c.value, 1e-6f);
        EXPECT_EQ (msgs[0].group, 2);
        // activeNote must hold the note so that the next step or stopAllNotes can release it.
        EXPECT_EQ ((int) f.seq.activeNote, 65);
    }
}

TEST (StepTrigger, ControllerRows)
{
    struct Case { const char* name; int cmd; int data1; float data2; int v2; std::vector<Tuple> expected; };
    // A program change packs the program into bits 24 and up of data2 and the bank into the low
    // bits: program 5 with bank 2 is 5 × 16777216 + 2.
    const int program5 = 5 * (1 << 24);
    // Percent values map onto a value of 0..1 and a byte of 0..127 (50 gives 0.5 and 64) and are
    // clamped outside that range. Pitch spans -100..100 with 0 sent as the two 7-bit halves 0,64,
    // and per-note pitch 50 becomes (50+100)/200 = 0.75. Program and sequence entries count from
    // 1, with entry 0 meaning '-': entry 6 is program 5, and 5.4 rounds to entry 5, which is
    // program 4.
    const Case cases[] = {
        { "pressure 50", PRC_Pressure, -1, 50.0f, 1, { { 0xD0, 3, 64, 0, 0.5f, 2 } } },
        { "pressure clamped up", PRC_Pressure, -1, 128.0f, 1, { { 0xD0, 3, 127, 0, 1.0f, 2 } } },
        { "pressure from a pitch value", PRC_Pressure, -1, -100.0f, 1, { { 0xD0, 3, 0, 0, 0.0f, 2 } } },
        { "pitch 0", PRC_Pitch, -1, 0.0f, 1, { { 0xE0, 3, 0, 64, 0.5f, 2 } } },
        { "pitch 100", PRC_Pitch, -1, 100.0f, 1, { { 0xE0, 3, 127, 127, 1.0f, 2 } } },
        { "pitch -100", PRC_Pitch, -1, -100.0f, 1, { { 0xE0, 3, 0, 0, 0.0f, 2 } } },
        { "pitch from a program entry", PRC_Pitch, -1, 128.0f, 1, { { 0xE0, 3, 127, 127, 1.0f, 2 } } },
        { "per-note pitch", PRC_PitchPerNote, -1, 50.0f, 1, { { 0x60, 3, 65, 0, 0.75f, 2 } } },
        { "per-note pitch -100", PRC_PitchPerNote, -1, -100.0f, 1, { { 0x60, 3, 65, 0, 0.0f, 2 } } },
        { "aftertouch", PRC_AfterTouch, -1, 50.0f, 1, { { 0xA0, 3, 65, 64, 0.5f, 2 } } },
        { "control change", PRC_ControlChange, 7, 50.0f, 1, { { 0xB0, 3, 7, 64, 0.5f, 2 } } },
        { "control change without number", PRC_ControlChange, -1, 50.0f, 1, {} },
        { "control change from a pitch value", PRC_ControlChange, 7, -100.0f, 1, { { 0xB0, 3, 7, 0, 0.0f, 2 } } },
        { "registered per-note", PRC_RPNControl, 3, 25.0f, 1, { { 0, 3, 65, 3, 0.25f, 2 } } },
        { "registered per-note without number", PRC_RPNControl, -1, 25.0f, 1, {} },
        { "program entry '-'", PRC_ProgramChange, 2, 0.0f, 0, {} },
        { "program 5 with bank, MIDI 1.0", PRC_ProgramChange, 2, 6.0f, 0,
          { { 0xB0, 3, 0, 2, 0.0f, 2 }, { 0xC0, 3, 5, program5 + 2, 0.0f, 2 } } },
        { "program 5 with bank, MIDI 2.0", PRC_ProgramChange, 2, 6.0f, 1, { { 0xC0, 3, 5, program5 + 2, 0.0f, 2 } } },
        { "program 5 without bank", PRC_ProgramChange, -1, 6.0f, 0, { { 0xC0, 3, 5, program5, 0.0f, 2 } } },
        { "program entry rounds", PRC_ProgramChange, -1, 5.4f, 1, { { 0xC0, 3, 4, 4 * (1 << 24), 0.0f, 2 } } },
        { "program entry negative", PRC_ProgramChange, -1, -50.0f, 1, {} },
        { "per-note controller by name only", PRC_APNControl, 3, 50.0f, 1, {} },
        { "unknown command", 999, 3, 50.0f, 1, {} },
        { "negative command", -5, 3, 50.0f, 1, {} },
        { "start sequence 2", PRC_StartSeq, -1, 2.0f, 1, { { 262, 0, 0, 1, 0.0f, 0 } } },
        { "stop sequence 1", PRC_StopSeq, -1, 1.0f, 1, { { 263, 0, 0, 0, 0.0f, 0 } } },
        { "variation 4", PRC_GotoVar, -1, 4.0f, 1, { { 264, 0, 0, 3, 0.0f, 0 } } },
        { "sequence entry '-'", PRC_StartSeq, -1, 0.0f, 1, {} },
        // An entry past the fourth names no sequence or variation: nothing happens.
        { "sequence entry from a percent value", PRC_StartSeq, -1, 100.0f, 1, {} },
        { "stop sequence entry 5", PRC_StopSeq, -1, 4.6f, 1, {} },
        { "variation entry 5", PRC_GotoVar, -1, 5.0f, 1, {} },
        { "start sequence entry 4.4 (the fourth)", PRC_StartSeq, -1, 4.4f, 1, { { 262, 0, 0, 3, 0.0f, 0 } } },
    };
    // Sequence entries likewise send one less than the entry in data2, so start entry 2 yields 262
    // with data2 1. They go out with channel and group 0.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f;
        // With MIDI 1.0 (midiV2On 0), a controller 0 message carrying the bank precedes the
        // program change. With 2.0, only the program change goes out, and it carries the bank in
        // data2.
        f.seq.midiV2On = c.v2;
        // Row 1's command and data1 are set for the whole sequencer, while data2_ belongs to each
        // step, here step 5.
        f.seq.cmd_[1] = c.cmd;
        f.seq.data1_[1] = c.data1;
        f.seq.steps[0][5].data2_[1] = c.data2;
        auto msgs = f.trigger (5);
        // The step's own note-on comes first and is removed, so only the row messages are
        // compared.
        ASSERT_FALSE (msgs.empty());
        EXPECT_EQ (msgs[0].status, 0x90);
        msgs.erase (msgs.begin());
        const auto got = tuples (msgs);
        EXPECT_TRUE (sameTuples (got, c.expected)) << "got " << describe (got) << " expected " << describe (c.expected);
    }
}

TEST (StepTrigger, MessageOrder)
{
    Fixture f;
    f.seq.cmd_[0] = PRC_StartSeq;
    f.seq.cmd_[1] = PRC_Pressure;
    f.seq.cmd_[2] = PRC_GotoVar;
    f.seq.cmd_[3] = PRC_ControlChange;
    f.seq.data1_[3] = 1;
    for (int r = 0; r < 4; ++r)
        f.seq.steps[0][2].data2_[r] = 1.0f;
    f.trigger (1);
    const auto msgs = f.trigger (2);
    std::vector<int> statuses;
    for (const auto& m : msgs)
        statuses.push_back (m.status);
    // After note 61 from step 1 is released and 62 starts, the MIDI rows follow in row order
    // (pressure row 1, controller row 3). The sequence commands from rows 0 and 2 come last, even
    // though row 0 is first.
    EXPECT_EQ (statuses, (std::vector<int> { 0x80, 0x90, 0xD0, 0xB0, 262, 264 }));
    // The note-off carries the previous trigger's note, 61, not the current step's.
    EXPECT_EQ (msgs[0].data1, 61);
}

TEST (StepTrigger, RestReleasesAndSendsRowsOnTheRoot)
{
    Fixture f;
    f.seq.cmd_[0] = PRC_AfterTouch;
    f.seq.steps[0][2].semit = sequencer_step::kRest;
    f.seq.steps[0][2].note_rand_prob = 100.0f; // a rest draws no random note
    f.trigger (1);
    const auto got = tuples (f.trigger (2));
    // With no note of its own, the rest sends its per-note aftertouch row on the root 60. Its
    // unset data2 gives 0.
    EXPECT_TRUE (sameTuples (got, { { 0x80, 3, 61, 0, 0.0f, 2 }, { 0xA0, 3, 60, 0, 0.0f, 2 } })) << describe (got);
    EXPECT_EQ ((int) f.seq.activeNote, -1);
    EXPECT_EQ (f.trigger (3).front().status, 0x90); // no note-off owed for the rest
}

TEST (StepTrigger, MutedStepReleasesAndSendsRowsOnItsNote)
{
    Fixture f;
    f.seq.cmd_[0] = PRC_PitchPerNote;
    f.trigger (1);
    // The muted step releases note 61 and sends its per-note pitch row on its own note 64, with
    // the unset value at centre 0.5, but sends no note-on.
    const auto got = tuples (f.trigger (4, true));
    EXPECT_TRUE (sameTuples (got, { { 0x80, 3, 61, 0, 0.0f, 2 }, { 0x60, 3, 64, 0, 0.5f, 2 } })) << describe (got);
    EXPECT_EQ ((int) f.seq.activeNote, -1);
}

TEST (StepTrigger, ScaleLimitOfRandomOffsets)
{
    struct Case { int scale; int mask; int n; int expected; };
    // Scale 1 snaps offsets to the pentatonic degrees 0, 2, 4, 7, 9 of each octave, e.g. 5 → 4, 6
    // → 7 and 30 (6 above 24) → 31. Scale 11 takes its degrees from userScaleMask, with bit k
    // meaning k semitones: with bits 0 and 5, 3 → 5 and 15 → 17.
    const Case cases[] = {
        { 1, 0, -5, 4 }, { 1, 0, -13, -12 }, { 1, 0, 5, 4 }, { 1, 0, 6, 7 }, { 1, 0, 11, 12 },
        { 1, 0, 13, 12 }, { 1, 0, -1, 0 }, { 1, 0, 30, 31 }, { 10, 0, 2, 1 }, { 5, 0, 10, 9 },
        { 0, 0, -5, -5 }, { 12, 0, 7, 7 },                               // no limit
        { 11, (1 << 0) | (1 << 5), 3, 5 }, { 11, (1 << 0) | (1 << 5), 15, 17 }, // user scale
        { 11, 0, 15, 15 }, { 11, 0, -5, 5 },                             // empty user scale
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "scale " << c.scale << " n " << c.n);
        MidiSequencer seq;
        seq.scaleIdx = c.scale;
        seq.userScaleMask = c.mask;
        // limitToScale is called directly on a fresh sequencer, so only scale and mask differ from
        // its defaults.
        EXPECT_EQ (seq.limitToScale (c.n), c.expected);
    }
}

TEST (StepTrigger, RandomNotesInAPentatonicScale)
{
    Fixture f;
    f.seq.scaleIdx = 1;
    f.seq.steps[0][0].note_rand_prob = 100.0f;
    // With probability 100 the sequencer draws no probability number, so each trigger consumes
    // exactly one draw. That draw becomes an offset of -12..11, which is then scale-limited.
    SequencerRandom reference (3);
    const std::set<int> pentatonic { 0, 2, 4, 7, 9 };
    std::set<int> seen;
    for (int i = 0; i < 300; ++i)
    {
        const auto msgs = f.trigger (0);
        const int n = -12 + reference.next() % 24;
        const int expected = 60 + f.seq.limitToScale (n);
        // The first trigger has no note to release, so its note-on is message 0. Later triggers
        // put a note-off before it.
        ASSERT_EQ (msgs[i == 0 ? 0 : 1].data1, expected);
        const int offset = expected - 60;
        // Wraps negative offsets into 0..11 before checking the degree.
        EXPECT_TRUE (pentatonic.count (((offset % 12) + 12) % 12)) << offset;
        EXPECT_GE (offset, -12);
        EXPECT_LE (offset, 12);
        seen.insert (offset);
    }
    // More than six distinct offsets show the draws spread across octaves rather than settling on
    // one value.
    EXPECT_GT (seen.size(), 6u);
}

TEST (StepTrigger, RandomNoteProbabilityDrawsThenPicks)
{
    Fixture f;
    f.seq.steps[0][0].note_rand_prob = 40.0f;
    f.seq.steps[0][0].note_rand_range = 10;
    SequencerRandom reference (3);
    int random = 0;
    for (int i = 0; i < 200; ++i)
    {
        const auto msgs = f.trigger (0);
        int expected = 60;
        // Below 100 percent, each trigger first draws 0..99 and goes random when 40 exceeds it.
        // Only then does a second draw pick -range/2 + draw % range, i.e. -5..4 for range 10,
        // giving notes 55..64 around step 0's note 60.
        if (40.0f > (float) (reference.next() % 100))
        {
            expected = 60 - 5 + reference.next() % 10;
            ++random;
        }
        ASSERT_EQ (msgs[i == 0 ? 0 : 1].data1, expected) << i;
    }
    // Over 200 triggers, both outcomes must occur.
    EXPECT_GT (random, 0);
    EXPECT_LT (random, 200);
}

TEST (StepTrigger, NoteOffGoesToTheNoteOnsChannelAndGroup)
{
    Fixture f;
    f.trigger (1);
    // Changing channel and group after the note-on must not redirect its note-off, which still
    // uses 3 and 2.
    f.seq.midiChan = 5;
    f.seq.midiV2Group = 7;
    f.rec.clear();
    f.seq.stopAllNotes();
    EXPECT_TRUE (sameTuples (tuples (f.rec.msgs), { { 0x80, 3, 61, 0, 0.0f, 2 } }));
    EXPECT_EQ ((int) f.seq.activeNote, -1);

    f.rec.clear();
    f.seq.stopAllNotes(); // nothing left to release
    EXPECT_TRUE (f.rec.msgs.empty());

    f.trigger (1);
    // Channel -1 goes out unchanged on the new note-on, while the note-off keeps channel 5 and
    // group 7 from its own note-on.
    f.seq.midiChan = -1;
    const auto got = tuples (f.trigger (2));
    EXPECT_TRUE (sameTuples (got, { { 0x80, 5, 61, 0, 0.0f, 7 }, { 0x90, -1, 62, 127, 1.0f, 7 } })) << describe (got);
}

TEST (StepTrigger, NoteZeroIsReleased)
{
    Fixture f;
    // With root 0, step 0 sounds note 0, which must still count as sounding and be released; only
    // -1 means no note.
    f.seq.AbsSemitNote0 = 0;
    f.trigger (0);
    EXPECT_EQ ((int) f.seq.activeNote, 0);
    const auto msgs = f.trigger (1);
    ASSERT_EQ (msgs.size(), 2u);
    EXPECT_EQ (msgs[0].status, 0x80);
    EXPECT_EQ (msgs[0].data1, 0);

    f.trigger (0);
    f.rec.clear();
    f.seq.stopAllNotes();
    ASSERT_EQ (f.rec.msgs.size(), 1u);
    EXPECT_EQ (f.rec.msgs[0].data1, 0);
}

TEST (StepTrigger, NotesOutsideTheMidiRangeAreNotPlayed)
{
    struct Case { int root; int semit; float randomProb; int range; };
    const Case cases[] = {
        { 60, 100, 0.0f, 24 },  // 160
        { 60, -63, 0.0f, 24 },  // -3
        { 127, 1, 0.0f, 24 },   // 128
        { 120, 128, 0.0f, 24 }, // 248: not a rest, still not a note
        { 60, 126, 100.0f, 2 }, // random offsets 125..126: 185..186
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.root << " + " << c.semit);
        Fixture f;
        f.seq.AbsSemitNote0 = c.root;
        f.seq.cmd_[0] = PRC_AfterTouch;
        f.seq.cmd_[1] = PRC_Pressure;
        f.seq.steps[0][0].semit = c.semit;
        f.seq.steps[0][0].note_rand_prob = c.randomProb;
        f.seq.steps[0][0].note_rand_range = c.range;
        // Aftertouch on row 0 is a per-note row and pressure on row 1 is channel-wide.
        const auto msgs = f.trigger (0);
        // No note-on and no per-note row; the channel-wide row still goes out.
        ASSERT_EQ (msgs.size(), 1u);
        EXPECT_EQ (msgs[0].status, 0xD0);
        EXPECT_EQ ((int) f.seq.activeNote, -1);
        for (const auto& m : f.trigger (1))
            EXPECT_NE (m.status, 0x80); // and no note-off for it later
    }

    // Whatever the offsets and root, nothing emitted carries a data byte of 128 or more.
    Fixture f;
    // Every step of all four variations gets extreme settings: +12 dB, data2 1000, controller
    // number 500 and random range 48. Any missing clamp would then show as a data byte outside
    // 0..127.
    f.seq.cmd_[0] = PRC_AfterTouch;
    f.seq.cmd_[1] = PRC_ControlChange;
    f.seq.data1_[1] = 500;
    f.seq.cmd_[2] = PRC_Pitch;
    f.seq.cmd_[3] = PRC_ProgramChange;
    for (int v = 0; v < 4; ++v)
        for (auto& step : f.seq.steps[v])
        {
            step.note_rand_prob = 50.0f;
            step.note_rand_range = 48;
            step.vol_db = 12.0f;
            for (auto& value : step.data2_)
                value = 1000.0f;
        }
    for (int root : { 0, 60, 127 })
        for (int v = 0; v < 4; ++v)
            for (int s = 0; s < 64; ++s)
            {
                f.seq.AbsSemitNote0 = root;
                // curVariation selects which row of steps step_trigger reads.
                f.seq.curVariation = v;
                for (const auto& m : f.trigger (s))
                {
                    ASSERT_GE (m.data1, 0);
                    ASSERT_LE (m.data1, 127);
                    // Program change data2 holds the packed program and bank, so it is exempt from
                    // the byte range.
                    if (m.status != 0xC0)
                    {
                        ASSERT_GE (m.data2, 0);
                        ASSERT_LE (m.data2, 127);
                    }
                }
            }
}

TEST (StepTrigger, RandomRangeZeroPlaysTheStepsOwnNote)
{
    Fixture f;
    f.seq.steps[0][5].note_rand_prob = 100.0f;
    // Range 0 yields the step's own note 65 on every trigger, even with probability 100 and scale
    // 1, whose degrees exclude 5.
    f.seq.steps[0][5].note_rand_range = 0;
    f.seq.scaleIdx = 1;
    for (int i = 0; i < 20; ++i)
    {
        const auto msgs = f.trigger (5);
        EXPECT_EQ (msgs[i == 0 ? 0 : 1].data1, 65);
    }
}

TEST (StepTrigger, WithoutCallbackNothingChanges)
{
    MidiSequencer seq;
    // With no recorder attached, neither a trigger nor stopAllNotes may clear the note stored in
    // activeNote.
    seq.activeNote.exchange (64, 0, 0);
    seq.step_trigger (1, false);
    seq.stopAllNotes();
    EXPECT_EQ ((int) seq.activeNote, 64);
}

TEST (StepTrigger, RetriggersReleaseEachPreviousNote)
{
    MidiSequencer seq;
    startPlaying (seq);
    // Ratchet mode 4 on step 0, combined with random notes, makes step 0 retrigger while rec.run
    // drives playback, and each retrigger may pick a new note.
    seq.steps[0][0].ratchet_mode = 4;
    seq.steps[0][0].note_rand_prob = 100.0f;
    Recorder rec;
    rec.attach (seq);
    rec.run (seq, 6001);
    int sounding = -1;
    int noteOns = 0;
    // Tracks the sounding note through the stream: each note-off must match it, and no note-on may
    // start while one still sounds, so every retrigger releases its predecessor.
    for (const auto& m : rec.msgs)
    {
        if (m.status == 0x80)
        {
            EXPECT_EQ (m.data1, sounding);
            sounding = -1;
        }
        else if (m.status == 0x90)
        {
            EXPECT_EQ (sounding, -1);
            sounding = m.data1;
            ++noteOns;
        }
    }
    EXPECT_EQ (noteOns, 6);
}

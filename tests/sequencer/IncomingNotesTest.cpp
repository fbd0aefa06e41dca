/*
 * Calls MidiSequencer::handle_note_on directly to test three things: how it records notes into the
 * current variation's steps, how it opens the gate or restarts playback by start mode, and how it
 * moves the root by note-on mode. Each test sets the public fields the handler reads, then checks
 * the return value and the fields left behind. The handler returns 1 only when a recording
 * finishes. The Recorder helper times the played notes in samples.
 */
#include "SequencerTestUtil.h"

#include <gtest/gtest.h>

#include <array>

using namespace seqtest;

TEST (IncomingNotes, RecordingFromTheFirstStep)
{
    // Recording from index 0 makes the first note the root with offset 0, and later notes are
    // stored relative to it. With the default length of 16 steps, the 16th note finishes the
    // recording: 72 - 60 = 12 on step 15.
    MidiSequencer seq;
    seq.curStep = 5;
    seq.recordOn = 1;
    seq.recordIdx = 0;
    EXPECT_EQ (seq.handle_note_on (60), 0);
    EXPECT_EQ (seq.handle_note_on (62), 0);
    EXPECT_EQ (seq.handle_note_on (64), 0);
    EXPECT_EQ ((int) seq.AbsSemitNote0, 60);
    EXPECT_EQ (seq.steps[0][0].semit, 0);
    EXPECT_EQ (seq.steps[0][1].semit, 2);
    EXPECT_EQ (seq.steps[0][2].semit, 4);
    EXPECT_EQ ((int) seq.recordIdx, 3);

    for (int i = 3; i < 15; ++i)
        EXPECT_EQ (seq.handle_note_on (50 + i), 0);
    EXPECT_EQ (seq.handle_note_on (72), 1); // the 16th note completes the recording
    EXPECT_EQ (seq.steps[0][15].semit, 12);
    EXPECT_EQ (seq.steps[0][16].semit, 16); // beyond the length: untouched
    EXPECT_EQ ((int) seq.recordOn, 0);
    // Finishing sets the record position back to curStep, here 5.
    EXPECT_EQ ((int) seq.recordIdx, 5);
}

TEST (IncomingNotes, RecordingPassesOverRestsAndKeepsTheRootLater)
{
    // Starting at step 1 keeps the root at 60. Note 67 becomes 7 on step 1, and 55 skips the kRest
    // step and the step holding 200 to land on step 4 as 55 - 60 = -5.
    MidiSequencer seq;
    seq.curVariation = 2;
    seq.steps[2][2].semit = sequencer_step::kRest;
    seq.steps[2][3].semit = 200;
    seq.recordOn = 1;
    seq.recordIdx = 1;
    EXPECT_EQ (seq.handle_note_on (67), 0);
    EXPECT_EQ (seq.handle_note_on (55), 0);
    EXPECT_EQ ((int) seq.AbsSemitNote0, 60);
    EXPECT_EQ (seq.steps[2][1].semit, 7);
    EXPECT_EQ (seq.steps[2][2].semit, sequencer_step::kRest);
    EXPECT_EQ (seq.steps[2][3].semit, 200);
    EXPECT_EQ (seq.steps[2][4].semit, -5);
    EXPECT_EQ ((int) seq.recordIdx, 5);
    EXPECT_EQ (seq.steps[0][1].semit, 1); // other variations untouched
}

TEST (IncomingNotes, RecordingEndsWhenOnlyRestsRemain)
{
    MidiSequencer seq;
    for (int s = 5; s < 16; ++s)
        seq.steps[0][s].semit = sequencer_step::kRest;
    seq.curStep = 9;
    seq.recordOn = 1;
    seq.recordIdx = 5;
    const MidiSequencer before = seq;
    // No writable step remains from position 5, so the note is dropped and recording stops with
    // the position at curStep 9.
    EXPECT_EQ (seq.handle_note_on (70), 1);
    for (int s = 0; s < 64; ++s)
        EXPECT_EQ (seq.steps[0][s].semit, before.steps[0][s].semit);
    EXPECT_EQ ((int) seq.recordOn, 0);
    EXPECT_EQ ((int) seq.recordIdx, 9);

    // A recording position beyond a shortened sequence ends at once.
    MidiSequencer shortened;
    shortened.nSteps = 8;
    shortened.recordOn = 1;
    shortened.recordIdx = 10;
    EXPECT_EQ (shortened.handle_note_on (70), 1);
    EXPECT_EQ (shortened.steps[0][10].semit, 10);
}

TEST (IncomingNotes, RecordingPositionIsAlwaysAStep)
{
    MidiSequencer seq;
    seq.nSteps = 1;
    seq.curStep = -1; // after a restart, before the first step
    seq.recordOn = 1;
    seq.recordIdx = seq.curStep; // what the control panel does when REC turns on
    // Assigning -1 reads back as 0. With one step, the first note is both the root and the last
    // note, so the call returns 1 at once.
    EXPECT_EQ ((int) seq.recordIdx, 0);
    EXPECT_EQ (seq.handle_note_on (65), 1);
    EXPECT_EQ ((int) seq.AbsSemitNote0, 65);
    EXPECT_EQ (seq.steps[0][0].semit, 0);
    EXPECT_EQ ((int) seq.recordIdx, 0);
}

TEST (IncomingNotes, RecordingLeavesTheStartConditionAlone)
{
    MidiSequencer seq;
    seq.seqOn = 1;
    seq.running = 1;
    seq.startMode = 4;
    seq.recordOn = 1;
    seq.recordIdx = 3;
    // From position 3 the root stays 60, and while recording the note neither opens the gate nor
    // requests a reset.
    seq.handle_note_on (50);
    EXPECT_EQ ((int) seq.noteOnGate, 0);
    EXPECT_EQ ((int) seq.resetRequest, -1);
    EXPECT_EQ ((int) seq.AbsSemitNote0, 60);
}

TEST (IncomingNotes, StartConditions)
{
    struct Case { int on, running, mode, note; int gate, reset; };
    // The fields are seqOn, running, startMode, the note, the expected gate and the expected
    // resetRequest. The gate starts at 99 so that each row shows it is written.
    const Case cases[] = {
        { 1, 1, 1, 62, 62, -1 },
        { 1, 1, 1, 0, 0, -1 },  // note 0 does not open the gate
        { 1, 1, 4, 62, 62, 0 }, // note-on restart
        { 1, 0, 4, 62, 0, -1 }, // stopped: closes the gate
        { 0, 1, 1, 62, 0, -1 }, // off: closes the gate
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.on << c.running << c.mode << " note " << c.note);
        MidiSequencer seq;
        seq.seqOn = c.on;
        seq.running = c.running;
        seq.startMode = c.mode;
        seq.noteOnGate = 99;
        EXPECT_EQ (seq.handle_note_on (c.note), 0);
        EXPECT_EQ ((int) seq.noteOnGate, c.gate);
        EXPECT_EQ ((int) seq.resetRequest, c.reset);
    }
}

TEST (IncomingNotes, NoteOnRestartPlaysStepZeroAtTheNextSample)
{
    MidiSequencer seq;
    startPlaying (seq);
    seq.startMode = 4;
    seq.noteOnMode = 0;
    Recorder rec;
    rec.attach (seq);
    rec.run (seq, 1000);
    EXPECT_TRUE (rec.msgs.empty());
    // Under start mode 4 nothing plays before a note. The first note sounds at sample 1000, the
    // next restarts step 0 at 1001, and step 1 (61) follows 6000 samples later at 7001.
    seq.handle_note_on (50);
    rec.run (seq, 1);
    seq.handle_note_on (51);
    rec.run (seq, 7000);
    // Each note restarts from step 0 on the sample that follows it.
    EXPECT_EQ (rec.noteOnSamples(), (std::vector<std::int64_t> { 1000, 1001, 7001 }));
    EXPECT_EQ (rec.notesPlayed(), (std::vector<int> { 60, 60, 61 }));
}

TEST (IncomingNotes, RootFollowsTheNoteOnMode)
{
    // The processor's routing: the reference is sequence 1's root before the note, read once.
    auto deliver = [] (std::array<MidiSequencer, 2>& seqs, int note)
    {
        const int reference = seqs[0].AbsSemitNote0;
        for (auto& seq : seqs)
        {
            seq.transposeRef = reference;
            seq.handle_note_on (note);
        }
    };

    std::array<MidiSequencer, 2> follow;
    follow[0].noteOnMode = 1;
    follow[1].noteOnMode = 2;
    follow[1].AbsSemitNote0 = 67;
    // Mode 1 takes the note as the root, and mode 2 adds the note minus the reference: 67 + (62 -
    // 60) = 69. Next the reference is 62, so 69 + (64 - 62) = 71.
    deliver (follow, 62);
    EXPECT_EQ ((int) follow[0].AbsSemitNote0, 62);
    EXPECT_EQ ((int) follow[1].AbsSemitNote0, 69);
    deliver (follow, 64);
    EXPECT_EQ ((int) follow[0].AbsSemitNote0, 64);
    EXPECT_EQ ((int) follow[1].AbsSemitNote0, 71);

    std::array<MidiSequencer, 2> fixedReference;
    fixedReference[0].noteOnMode = 0;
    fixedReference[1].noteOnMode = 2;
    fixedReference[1].AbsSemitNote0 = 67;
    // Under mode 0 sequence 1 keeps root 60, so each 62 adds 2 again: 67, 69, 71.
    deliver (fixedReference, 62);
    EXPECT_EQ ((int) fixedReference[1].AbsSemitNote0, 69);
    deliver (fixedReference, 62);
    EXPECT_EQ ((int) fixedReference[0].AbsSemitNote0, 60);
    EXPECT_EQ ((int) fixedReference[1].AbsSemitNote0, 71);

    MidiSequencer noReference;
    noReference.noteOnMode = 2;
    noReference.transposeRef = 0;
    // A reference of 0 makes mode 2 take the note itself as the root.
    noReference.handle_note_on (45);
    EXPECT_EQ ((int) noReference.AbsSemitNote0, 45);
}

TEST (IncomingNotes, TranspositionStaysWithinMidiNotes)
{
    MidiSequencer seq;
    seq.noteOnMode = 2;
    seq.AbsSemitNote0 = 120;
    seq.transposeRef = 60;
    // Roots clamp to 0..127. 120 + (100 - 60) = 160 gives 127, 127 + (1 - 100) = 28 stays, and 28
    // + (0 - 127) = -99 gives 0.
    seq.handle_note_on (100);
    EXPECT_EQ ((int) seq.AbsSemitNote0, 127);
    seq.transposeRef = 100;
    seq.handle_note_on (1);
    EXPECT_EQ ((int) seq.AbsSemitNote0, 28);
    seq.transposeRef = 127;
    seq.handle_note_on (0);
    EXPECT_EQ ((int) seq.AbsSemitNote0, 0);
}

TEST (IncomingNotes, MalformedNotesAreIgnored)
{
    for (int note : { -1, 128, 300, INT_MIN })
    {
        SCOPED_TRACE (note);
        MidiSequencer seq;
        seq.seqOn = 1;
        seq.running = 1;
        seq.recordOn = 1;
        // Notes outside 0..127 are dropped even while recording.
        EXPECT_EQ (seq.handle_note_on (note), 0);
        EXPECT_EQ ((int) seq.AbsSemitNote0, 60);
        EXPECT_EQ (seq.steps[0][0].semit, 0);
        EXPECT_EQ ((int) seq.recordIdx, 0);
    }
}

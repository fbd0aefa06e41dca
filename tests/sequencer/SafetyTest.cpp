// Guards that keep the engine's values in range and its threads apart.

#include "SequencerTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace seqtest;

TEST (Safety, IndexFieldsStayInRangeWhoeverWritesThem)
{
    // Each assignment clamps. Variations stay in 0..3, steps in 1..64 and the channel in 0..15,
    // the group goes no lower than -1, and samples per bar are at least 1.
    MidiSequencer seq;
    seq.curVariation = 7;
    EXPECT_EQ ((int) seq.curVariation, 3);
    seq.curVariation = -2;
    EXPECT_EQ ((int) seq.curVariation, 0);
    seq.nSteps = 0;
    EXPECT_EQ ((int) seq.nSteps, 1);
    seq.nSteps = 100;
    EXPECT_EQ ((int) seq.nSteps, 64);
    seq.midiChan = 16;
    EXPECT_EQ ((int) seq.midiChan, 15);
    seq.midiV2Group = -9;
    EXPECT_EQ ((int) seq.midiV2Group, -1);
    seq.samplesPerBar = -5;
    EXPECT_EQ ((int) seq.samplesPerBar, 1);

    // A step index beyond the steps wraps to the first step at the next advance.
    seq.seqOn = 1;
    // curStep clamps to 64, one past the last step, and incrCurStep then wraps it to 0.
    seq.curStep = 500;
    EXPECT_EQ ((int) seq.curStep, 64);
    Recorder rec;
    rec.attach (seq);
    seq.incrCurStep (true);
    EXPECT_EQ ((int) seq.curStep, 0);
}

TEST (Safety, ShrinkingTheSequenceWhilePlaying)
{
    MidiSequencer seq;
    startPlaying (seq);
    seq.nSteps = 64;
    seq.samplesPerStep = 10;
    seq.steps[0][63].ratchet_mode = 4;
    seq.keepDeltaTotalTime = 1;
    Recorder rec;
    rec.attach (seq);
    // At 10 samples per step, 635 samples reach step 63. After shrinking to 4 steps in variation
    // 3, the next 20 samples play only steps 0 and 1, as 60 and 57.
    rec.run (seq, 635);
    EXPECT_EQ ((int) seq.curStep, 63);
    seq.nSteps = 4;
    seq.curVariation = 3;
    rec.clear();
    rec.run (seq, 20);
    EXPECT_EQ (rec.notesPlayed(), (std::vector<int> { 60, 57 })); // variation 3: step s is -3s
}

TEST (Safety, LongStepsDoNotOverflow)
{
    // 384 kHz, 64 bars per step at 10 BPM: 589,824,000 samples, then doubled by the time shift,
    // doubled again by the swing and quadrupled by the length factor.
    MidiSequencer seq;
    seq.sampleRate = 384000.0f;
    seq.beatFracIdx = 25;
    seq.applyTempo (10.0f);
    // 384000 samples × 60 / 10 BPM gives 2,304,000 samples per beat, and 256 beats give
    // 589,824,000.
    EXPECT_EQ ((int) seq.samplesPerStep, 589824000);
    seq.seqParamsUpdated();
    seq.keepDeltaTotalTime = 0;
    seq.feel = 1.0f;
    seq.steps[0][1].steptimedelta = 100.0f;
    seq.steps[0][1].ratchet_mode = RM_Quadruple;
    seq.seqOn = 1;
    seq.running = 1;
    seq.curStep = 0;
    seq.seqAdvanceCurSample();
    EXPECT_EQ ((int) seq.curStep, 1);
    // The step length saturates at INT_MAX rather than wrapping, and one sample of it is already
    // used.
    EXPECT_EQ (seq.stepLen, INT_MAX);
    EXPECT_EQ (seq.stepSamplesLeft, INT_MAX - 1);

    // The pattern offsets of such a step stay within it.
    seq.steps[0][2].ratchet_mode = 4;
    seq.steps[0][2].steptimedelta = 100.0f;
    seq.stepSamplesLeft = 0;
    seq.feel = -1.0f;
    seq.seqAdvanceCurSample();
    EXPECT_EQ ((int) seq.curStep, 2);
    // With feel -1, the pattern offset must still fall strictly inside the saturated step.
    EXPECT_GT (seq.ratchetSamplesLeft, 0);
    EXPECT_LT (seq.ratchetSamplesLeft, seq.stepLen);

    // Extreme rates and tempi give a step of at least one sample and at most INT_MAX.
    EXPECT_EQ (MidiSequencer::samplesForBeats (1.0e9f, 256.0f, 10.0f), INT_MAX);
    EXPECT_EQ (MidiSequencer::samplesForBeats (48000.0f, 1.0f / 12.0f, 1.0e9f), 1);
    EXPECT_EQ (MidiSequencer::samplesForBeats (std::numeric_limits<float>::quiet_NaN(), 1.0f, 120.0f), 1);
    MidiSequencer zeroTempo;
    zeroTempo.applyTempo (0.0f);
    // A zero tempo saturates the beat length but leaves samplesPerStep at its default of 6000.
    EXPECT_EQ ((int) zeroTempo.samplesPerBeat, INT_MAX);
    EXPECT_EQ ((int) zeroTempo.samplesPerStep, 6000);
}

TEST (Safety, RandomNumbersArePerSequenceAndSeedable)
{
    // The test requires lock-free 64-bit atomics on the build platform.
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);

    auto play = [] (MidiSequencer& seq)
    {
        for (auto& step : seq.steps[0])
            step.note_rand_prob = 100.0f;
        seq.randomStepProb = 50.0f;
        Recorder rec;
        rec.attach (seq);
        // Forty step lengths of 6000 samples give forty notes. The same seed must repeat them
        // exactly, and seed 43 must not.
        rec.run (seq, 6000 * 40);
        return rec.notesPlayed();
    };

    MidiSequencer a, b, c;
    startPlaying (a, 42);
    startPlaying (b, 42);
    startPlaying (c, 43);
    const auto notesA = play (a);
    EXPECT_EQ (notesA.size(), 40u);
    EXPECT_EQ (notesA, play (b));
    EXPECT_NE (notesA, play (c));

    // Sequences copied from one sequence draw their own numbers.
    auto draws = [] (MidiSequencer& seq)
    {
        seq.steps[0][0].note_rand_prob = 100.0f;
        seq.steps[0][0].note_rand_range = 48;
        Recorder rec;
        rec.attach (seq);
        for (int i = 0; i < 20; ++i)
            seq.step_trigger (0, false);
        return rec.notesPlayed();
    };
    MidiSequencer original;
    // Copy construction and copy assignment must each yield a sequencer whose draws differ from
    // the source.
    MidiSequencer copied = original;
    MidiSequencer assigned;
    assigned = original;
    const auto fromOriginal = draws (original);
    EXPECT_NE (fromOriginal, draws (copied));
    EXPECT_NE (fromOriginal, draws (assigned));
}

TEST (Safety, ThreadsShareASequenceWithoutRaces)
{
    // The audio thread plays while the message thread edits and single-steps and a MIDI thread
    // records, transposes and releases notes. Every note-on must get exactly one note-off.
    MidiSequencer seq;
    makeBusy (seq, 9, 40, 300);

    // Relaxed counting is enough because the totals are read only after both threads are joined.
    std::atomic<int> noteOns { 0 }, noteOffs { 0 };
    seq.midiOutput = [&] (int status, int, int, int, float, int)
    {
        if (status == 0x90)
            noteOns.fetch_add (1, std::memory_order_relaxed);
        else if (status == 0x80)
            noteOffs.fetch_add (1, std::memory_order_relaxed);
    };

    juce::DynamicObject::Ptr snapshot (new juce::DynamicObject());
    seq.getState (snapshot.get(), "S");
    // The state is captured once before the threads start, so the later setState calls restore it
    // while playback runs.
    const juce::var state (snapshot.get());

    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        for (int i = 0; i < 400000; ++i)
        {
            seq.audioLevel = (float) (i % 100);
            seq.seqAdvanceCurSample();
        }
        // Only the audio thread ends the run: the other two loops stop when done turns true.
        done = true;
    });
    std::thread midi ([&]
    {
        for (int i = 0; ! done; ++i)
        {
            seq.transposeRef = 60;
            seq.recordOn = i % 5 == 0 ? 1 : (int) seq.recordOn;
            seq.handle_note_on (40 + i % 40);
            if (i % 3 == 0)
                seq.stopAllNotes();
            seq.midiClockRun = i % 2;
            std::this_thread::yield();
        }
    });
    for (int i = 0; ! done; ++i)
    {
        seq.nSteps = 1 + i % 64;
        seq.curVariation = i % 4;
        seq.feel = (float) (i % 21) / 20.0f - 0.5f;
        seq.keepDeltaTotalTime = i % 2;
        seq.midiChan = i % 16;
        seq.beatFracIdx = 11 + i % 5;
        relaxed_store (seq.steps[i % 4][i % 64].steptimedelta, (float) (i % 201 - 100));
        // Every third write stores 129, a rest, so steps flip between rests and notes during
        // playback.
        relaxed_store (seq.steps[i % 4][(i + 1) % 64].semit, i % 3 == 0 ? 129 : i % 25);
        relaxed_store (seq.steps[i % 4][(i + 2) % 64].data2_[i % 4], (float) (i % 229 - 100));
        // Whole steps are copied across variations while the audio thread may be reading them.
        seq.steps[(i + 1) % 4][i % 64] = seq.steps[i % 4][i % 64];
        if (i % 50 == 0)
            seq.setState (state, "S");
        if (i % 70 == 0)
            seq.getState (snapshot.get(), "S");
        if (i % 7 == 0)
            seq.incrCurStep (true);
        std::this_thread::yield();
    }
    audio.join();
    midi.join();

    // Notes still sounding after the joins are released here, so every note-on can be matched by a
    // note-off.
    seq.stopAllNotes();
    EXPECT_GT (noteOns.load(), 100);
    EXPECT_EQ (noteOns.load(), noteOffs.load());
}

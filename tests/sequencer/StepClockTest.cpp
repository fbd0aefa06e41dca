#include "SequencerTestUtil.h"

#include <gtest/gtest.h>

using namespace seqtest;
using Samples = std::vector<std::int64_t>;

namespace
{
    // Step lengths of the first `count` steps after START, from the note-on positions.
    Samples stepLengths (MidiSequencer& seq, int count, std::int64_t maxSamples = 200000)
    {
        Recorder rec;
        rec.attach (seq);
        while (rec.noteOnCount <= count && rec.now < maxSamples)
            rec.run (seq, 1);
        auto lengths = differences (rec.noteOnSamples());
        lengths.resize ((size_t) count);
        return lengths;
    }
}

TEST (StepClock, NominalStepLength)
{
    struct Case { int index; float bpm; int samples; };
    const Case cases[] = {
        { 14, 120.0f, 6000 }, { 11, 120.0f, 12000 }, { 18, 120.0f, 24000 }, { 0, 120.0f, 24000 },
        { 19, 120.0f, 32000 }, { 14, 0.0f, 6000 }, { 14, -3.0f, 6000 }, { 20, 900.0f, 266 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        MidiSequencer seq;
        seq.bpm = c.bpm;
        seq.beatFracIdx = c.index;
        seq.seqParamsUpdated();
        EXPECT_EQ ((int) seq.samplesPerStep, c.samples);
        EXPECT_EQ (seq.lastBeatFracIdx, c.index);
    }

    // Nothing is recomputed while the index stays the same.
    MidiSequencer seq;
    seq.seqParamsUpdated();
    seq.samplesPerStep = 123;
    seq.seqParamsUpdated();
    EXPECT_EQ ((int) seq.samplesPerStep, 123);
}

TEST (StepClock, TempoApplication)
{
    MidiSequencer seq;
    seq.beatFracIdx = 11;
    seq.applyTempo (90.0f);
    EXPECT_EQ ((int) seq.samplesPerBeat, 32000);
    EXPECT_EQ ((int) seq.samplesPerBar, 128000);
    EXPECT_EQ ((int) seq.samplesPerStep, 16000);
    EXPECT_EQ ((float) seq.beatFraction, 0.5f);
}

TEST (StepClock, StepsFollowTheGridFromTheFirstSample)
{
    MidiSequencer seq;
    startPlaying (seq);
    seq.nSteps = 4;
    Recorder rec;
    rec.attach (seq);
    rec.run (seq, 6000 * 5);
    EXPECT_EQ (rec.noteOnSamples(), (Samples { 0, 6000, 12000, 18000, 24000 }));
    EXPECT_EQ (rec.notesPlayed(), (std::vector<int> { 60, 61, 62, 63, 60 }));
    EXPECT_EQ ((int) seq.isPlaying, 1);
    // Every note-on after the first is preceded by the note-off of the note before it.
    const auto offs = rec.withStatus (0x80);
    ASSERT_EQ (offs.size(), 4u);
    EXPECT_EQ (offs[0].data1, 60);
    EXPECT_EQ (offs[0].sample, 6000);
}

TEST (StepClock, Swing)
{
    struct Case { float feel; Samples lengths; };
    const Case cases[] = {
        { 0.5f, { 3000, 9000, 3000, 9000 } },
        { -0.5f, { 9000, 3000, 9000, 3000 } },
        { 0.0f, { 6000, 6000, 6000, 6000 } },
        { -1.0f, { 12000, 1, 12000, 1 } }, // a step can shrink to one sample, not below
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.feel);
        MidiSequencer seq;
        startPlaying (seq);
        seq.feel = c.feel;
        EXPECT_EQ (stepLengths (seq, 4), c.lengths);
    }
}

TEST (StepClock, TimingShiftsAndKeepTotalTime)
{
    struct Case { const char* name; int nSteps; std::vector<std::pair<int, float>> shifts; int keep; Samples lengths; };
    const Case cases[] = {
        { "+50 keep", 16, { { 3, 50.0f } }, 1, { 6000, 6000, 6000, 9000, 3000, 6000 } },
        { "+50 no keep", 16, { { 3, 50.0f } }, 0, { 6000, 6000, 6000, 9000, 6000, 6000 } },
        { "+100 keep", 16, { { 3, 100.0f } }, 1, { 6000, 6000, 6000, 12000, 1, 6000 } },
        { "-100 keep", 16, { { 3, -100.0f } }, 1, { 6000, 6000, 6000, 3000, 9000, 6000 } },
        { "-50 no keep", 16, { { 1, -50.0f } }, 0, { 6000, 4000, 6000 } },
        // The step before step 0 is the last step by index, played or not.
        { "wrap keep", 4, { { 3, 50.0f } }, 1, { 3000, 6000, 6000, 9000, 3000, 6000 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiSequencer seq;
        startPlaying (seq);
        seq.nSteps = c.nSteps;
        seq.keepDeltaTotalTime = c.keep;
        for (auto [step, shift] : c.shifts)
            seq.steps[0][step].steptimedelta = shift;
        EXPECT_EQ (stepLengths (seq, (int) c.lengths.size()), c.lengths);
    }
}

TEST (StepClock, RatchetPatternsRetriggerInsideTheStep)
{
    const std::pair<int, Samples> cases[] = {
        { 1, { 0, 3000 } },
        { 2, { 0, 2000, 4000 } },
        { 3, { 0, 1500, 3000, 4500 } },
        { 4, { 0, 1200, 2400, 3600, 4800 } },
        { 5, { 0, 1500 } },
        { 6, { 0, 4500 } },
        { 7, { 0, 1500, 4500 } },
        { 8, { 0, 1500, 3000 } },
        { 9, { 0, 3000, 4500 } },
        { 0, { 0 } },
        { 18, { 0 } }, // not a pattern: plays as none
    };
    for (const auto& [mode, expected] : cases)
    {
        SCOPED_TRACE (mode);
        MidiSequencer seq;
        startPlaying (seq);
        seq.steps[0][0].ratchet_mode = mode;
        seq.cmd_[0] = PRC_Pressure;
        seq.steps[0][0].data2_[0] = 50.0f;
        Recorder rec;
        rec.attach (seq);
        rec.run (seq, 6000);
        EXPECT_EQ (rec.noteOnSamples(), expected);
        // Each re-trigger repeats the whole step: note-off of the previous, note-on, rows.
        EXPECT_EQ (rec.withStatus (0x80).size(), expected.size() - 1);
        EXPECT_EQ (rec.withStatus (0xD0).size(), expected.size());
        rec.clear();
        rec.run (seq, 1);
        EXPECT_EQ (rec.notesPlayed(), std::vector<int> { 61 }); // next step on time
    }
}

TEST (StepClock, RatchetFollowsTheSwungLength)
{
    MidiSequencer seq;
    startPlaying (seq);
    seq.feel = 0.5f;
    seq.steps[0][0].ratchet_mode = 1;
    seq.steps[0][1].ratchet_mode = 1;
    Recorder rec;
    rec.attach (seq);
    rec.run (seq, 12000);
    EXPECT_EQ (rec.noteOnSamples(), (Samples { 0, 1500, 3000, 7500 }));
}

TEST (StepClock, LengthFactors)
{
    const std::pair<int, std::int64_t> cases[] = {
        { 10, 4000 }, { 11, 3000 }, { 12, 2000 }, { 13, 1500 },
        { 14, 9000 }, { 15, 12000 }, { 16, 18000 }, { 17, 24000 },
    };
    for (const auto& [mode, length] : cases)
    {
        SCOPED_TRACE (mode);
        MidiSequencer seq;
        startPlaying (seq);
        seq.steps[0][0].ratchet_mode = mode;
        EXPECT_EQ (stepLengths (seq, 2), (Samples { length, 6000 }));
    }
}

TEST (StepClock, RatchetProbabilityRollsOncePerStep)
{
    // Every step is shifted +50 with a pattern-free length factor x2, applied only when the roll
    // passes: r mod 100 must not exceed the probability (0 passes only for r mod 100 == 0).
    for (float prob : { 0.0f, 37.0f })
    {
        SCOPED_TRACE (prob);
        MidiSequencer seq;
        startPlaying (seq, 99);
        for (auto& step : seq.steps[0])
        {
            step.ratchet_rand_prob = prob;
            step.steptimedelta = 50.0f;
            step.ratchet_mode = RM_Double;
        }
        const int steps = 300;
        const auto lengths = stepLengths (seq, steps, 20000000);

        SequencerRandom reference (99);
        int applied = 0;
        for (int i = 0; i < steps; ++i)
        {
            const bool passes = (float) (reference.next() % 100) <= prob;
            applied += passes ? 1 : 0;
            ASSERT_EQ (lengths[(size_t) i], passes ? 18000 : 6000) << "step " << i;
        }
        EXPECT_GT (applied, 0);
        EXPECT_LT (applied, steps);
    }
}

TEST (StepClock, SkipSteps)
{
    struct Case { const char* name; int from; std::vector<int> skips; std::vector<int> mutes; int plays; bool sounds; };
    const Case cases[] = {
        { "one skipped", 13, { 14 }, {}, 15, true },
        { "two skipped, wraps", 13, { 14, 15 }, {}, 0, true },
        { "skip at the wrap", 15, { 0 }, {}, 1, true },
        { "skip onto a mute", 13, { 14 }, { 15 }, 15, false },
        { "all skipped: first reached plays", 13,
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, {}, 14, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiSequencer seq;
        seq.seedRandom (5);
        seq.seqOn = 1;
        for (int s : c.skips)
            seq.steps[0][s].skipval = STEP_Skip;
        for (int s : c.mutes)
            seq.steps[0][s].skipval = STEP_Mute;
        Recorder rec;
        rec.attach (seq);
        seq.curStep = c.from;
        seq.incrCurStep (true);
        EXPECT_EQ ((int) seq.curStep, c.plays);
        EXPECT_EQ ((int) seq.stepMuted, c.sounds ? 0 : 1);
        EXPECT_EQ (rec.notesPlayed(), c.sounds ? std::vector<int> { 60 + c.plays } : std::vector<int> {});
    }
}

TEST (StepClock, SkipAndMuteProbabilitiesFollowTheDrawOrder)
{
    // Step 14: skip with probability 50, then a mute roll when it stays; step 15 always plays.
    MidiSequencer seq;
    seq.seedRandom (7);
    seq.seqOn = 1;
    seq.steps[0][14].skipval = STEP_Skip;
    seq.steps[0][14].step_on_prob = 50.0f;
    Recorder rec;
    rec.attach (seq);

    SequencerRandom reference (7);
    int stayed = 0, skipped = 0;
    for (int i = 0; i < 200; ++i)
    {
        rec.clear();
        seq.curStep = 13;
        seq.incrCurStep (true);
        const bool stays = (float) (reference.next() % 100) > 50.0f;
        if (stays)
        {
            ++stayed;
            const bool muted = (float) (reference.next() % 100) > 50.0f;
            ASSERT_EQ ((int) seq.curStep, 14);
            ASSERT_EQ ((int) seq.stepMuted, muted ? 1 : 0);
            ASSERT_EQ (rec.notesPlayed().size(), muted ? 0u : 1u);
        }
        else
        {
            ++skipped;
            ASSERT_EQ ((int) seq.curStep, 15);
            ASSERT_EQ (rec.notesPlayed(), std::vector<int> { 75 });
        }
    }
    EXPECT_GT (stayed, 0);
    EXPECT_GT (skipped, 0);
}

TEST (StepClock, MutedStepsSendRowsButNoNote)
{
    MidiSequencer seq;
    seq.seqOn = 1;
    seq.cmd_[0] = PRC_AfterTouch;
    seq.steps[0][1].skipval = STEP_Mute;
    seq.steps[0][1].data2_[0] = 100.0f;
    Recorder rec;
    rec.attach (seq);
    seq.curStep = 0;
    seq.incrCurStep (true); // step 1 from step 0
    EXPECT_EQ ((int) seq.stepMuted, 1);
    EXPECT_TRUE (rec.notesPlayed().empty());
    const auto touch = rec.withStatus (0xA0);
    ASSERT_EQ (touch.size(), 1u);
    EXPECT_EQ (touch[0].data1, 61); // the note that would have played
    EXPECT_EQ (touch[0].data2, 127);
}

TEST (StepClock, RandomJumps)
{
    for (float prob : { 100.0f, 40.0f })
    {
        SCOPED_TRACE (prob);
        MidiSequencer seq;
        seq.seedRandom (11);
        seq.seqOn = 1;
        seq.nSteps = 12;
        seq.randomStepProb = prob;
        SequencerRandom reference (11);
        int jumps = 0;
        for (int i = 0; i < 200; ++i)
        {
            int expected = seq.curStep;
            const int r = reference.next();
            if (prob > (float) (r % 100))
            {
                expected = r % 12;
                ++jumps;
            }
            expected = expected < 11 ? expected + 1 : 0;
            seq.incrCurStep (true);
            ASSERT_EQ ((int) seq.curStep, expected) << i;
        }
        if (prob == 100.0f)
            EXPECT_EQ (jumps, 200);
        else
            EXPECT_LT (jumps, 200);
    }
}

TEST (StepClock, ResyncRestartsOnTheBar)
{
    // Steps of 100 samples, bars of 250. The restart sample is the bar's first, so the first
    // resync falls samplesPerBar - 1 samples after START and the later ones a bar apart.
    struct Case { int resync; int samples; Samples noteOns; std::vector<int> notes; int bars; };
    const Case cases[] = {
        { 1, 600, { 0, 100, 200, 249, 349, 449, 499, 599 }, { 60, 61, 62, 60, 61, 62, 60, 61 }, 0 },
        { 2, 500, { 0, 100, 200, 300, 400, 499 }, { 60, 61, 62, 63, 64, 60 }, 0 },
        { 0, 1000, { 0, 100, 200, 300, 400, 500, 600, 700, 800, 900 }, { 60, 61, 62, 63, 64, 65, 66, 67, 68, 69 }, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.resync);
        MidiSequencer seq;
        startPlaying (seq);
        seq.samplesPerStep = 100;
        seq.samplesPerBar = 250;
        seq.resyncBars = c.resync;
        Recorder rec;
        rec.attach (seq);
        rec.run (seq, c.samples);
        EXPECT_EQ (rec.noteOnSamples(), c.noteOns);
        EXPECT_EQ (rec.notesPlayed(), c.notes);
        EXPECT_EQ ((int) seq.barCount, c.bars);
    }
}

TEST (StepClock, BarsCountOnlyWhilePlaying)
{
    MidiSequencer seq;
    startPlaying (seq);
    seq.samplesPerBar = 100;
    seq.running = 0;
    Recorder rec;
    rec.attach (seq);
    rec.run (seq, 1000);
    EXPECT_EQ ((int) seq.barCount, 0);
    EXPECT_TRUE (rec.msgs.empty());
    EXPECT_EQ ((int) seq.isPlaying, 0);
}

TEST (StepClock, StartConditions)
{
    struct Case { int mode; int gate, host, clock, audio; bool force; bool plays; };
    const Case cases[] = {
        { 0, 0, 0, 0, 0, false, true },  { 9, 0, 0, 0, 0, false, true },
        { 1, 0, 0, 0, 0, false, false }, { 1, 62, 0, 0, 0, false, true }, { 1, 0, 0, 0, 0, true, false },
        { 4, 0, 0, 0, 0, false, false }, { 4, 1, 0, 0, 0, false, true },  { 4, 0, 0, 0, 0, true, false },
        { 2, 0, 0, 0, 0, false, false }, { 2, 0, 1, 0, 0, false, true },  { 2, 0, 0, 0, 0, true, true },
        { 3, 0, 0, 0, 0, false, false }, { 3, 0, 0, 1, 0, false, true },  { 3, 0, 0, 0, 0, true, true },
        { 5, 0, 0, 0, 0, false, false }, { 5, 0, 0, 0, 3, false, true },  { 5, 0, 0, 0, 0, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " force " << c.force << " gate " << c.gate
                                         << " host " << c.host << " clock " << c.clock << " audio " << c.audio);
        MidiSequencer seq;
        seq.seqOn = 1;
        seq.running = c.force ? 0 : 1;
        seq.startMode = c.mode;
        seq.noteOnGate = c.gate;
        seq.hostPlaying = c.host;
        seq.midiClockRun = c.clock;
        seq.audioTrigger = c.audio;
        seq.isPlaying = 5; // a closed start condition leaves it alone
        Recorder rec;
        rec.attach (seq);
        seq.incrCurStep (c.force);
        EXPECT_EQ (rec.notesPlayed().size(), c.plays ? 1u : 0u);
        EXPECT_EQ ((int) seq.curStep, c.plays ? 0 : -1); // a fresh sequence stands before its first step
        EXPECT_EQ ((int) seq.isPlaying, c.plays ? (c.force ? 0 : 1) : 5);
    }
}

TEST (StepClock, OffOrStoppedSequencesDoNotAdvance)
{
    MidiSequencer off;
    off.running = 1;
    off.isPlaying = 1;
    Recorder rec;
    rec.attach (off);
    off.incrCurStep (true);
    EXPECT_EQ ((int) off.isPlaying, 0);

    MidiSequencer stopped;
    stopped.seqOn = 1;
    stopped.isPlaying = 1;
    rec.attach (stopped);
    stopped.incrCurStep (false);
    EXPECT_EQ ((int) stopped.isPlaying, 0);
    EXPECT_EQ ((int) stopped.curStep, -1);
    EXPECT_TRUE (rec.msgs.empty());
}

TEST (StepClock, NoteGateOpensAtTheNextBoundaryOfTheGrid)
{
    MidiSequencer seq;
    startPlaying (seq);
    seq.startMode = 1;
    Recorder rec;
    rec.attach (seq);
    rec.run (seq, 20000);
    EXPECT_TRUE (rec.msgs.empty());
    EXPECT_EQ ((int) seq.curStep, -1);

    seq.incrCurStep (true); // a single step does not pass the note gate
    EXPECT_EQ ((int) seq.curStep, -1);
    EXPECT_TRUE (rec.msgs.empty());

    seq.handle_note_on (64);
    rec.run (seq, 10000);
    EXPECT_EQ (rec.noteOnSamples(), (Samples { 24000 }));
    EXPECT_EQ (rec.notesPlayed(), (std::vector<int> { 64 })); // the note became the root, step 0
}

TEST (StepClock, MidiClockStopHaltsAdvancesAndRetriggers)
{
    MidiSequencer seq;
    startPlaying (seq);
    seq.startMode = 3;
    seq.midiClockRun = 1;
    seq.steps[0][0].ratchet_mode = 3;
    Recorder rec;
    rec.attach (seq);
    rec.run (seq, 100);
    seq.midiClockRun = 0;
    rec.run (seq, 22900); // past the re-triggers that the waiting step keeps arming
    EXPECT_EQ (rec.noteOnSamples(), (Samples { 0 }));
    seq.midiClockRun = 1;
    rec.run (seq, 4000);
    EXPECT_EQ (rec.noteOnSamples(), (Samples { 0, 24000 }));
}

TEST (StepClock, RestartRequestTakesEffectAtTheNextSample)
{
    MidiSequencer seq;
    startPlaying (seq);
    Recorder rec;
    rec.attach (seq);
    rec.run (seq, 8000);
    seq.resetRequest = 0;
    rec.run (seq, 1);
    EXPECT_EQ (rec.noteOnSamples(), (Samples { 0, 6000, 8000 }));
    EXPECT_EQ (rec.notesPlayed(), (std::vector<int> { 60, 61, 60 }));
    EXPECT_EQ ((int) seq.resetRequest, -1);
}

TEST (StepClock, AdvancingAStretchAtOnceEqualsSampleBySample)
{
    MidiSequencer bySample, byStretch;
    makeBusy (bySample, 21, 700, 2900);
    makeBusy (byStretch, 21, 700, 2900);
    Recorder a, b;
    a.attach (bySample);
    b.attach (byStretch);

    juce::Random sizes (77);
    for (int chunk = 0; chunk < 400; ++chunk)
    {
        const int count = 1 + sizes.nextInt (900);
        a.run (bySample, count);
        byStretch.seqAdvanceSamples (count);
        SCOPED_TRACE (chunk);
        ASSERT_EQ (a.msgs.size(), b.msgs.size());
        ASSERT_EQ ((int) bySample.curStep, (int) byStretch.curStep);
        ASSERT_EQ (bySample.stepSamplesLeft, byStretch.stepSamplesLeft);
        ASSERT_EQ (bySample.ratchetSamplesLeft, byStretch.ratchetSamplesLeft);
        ASSERT_EQ (bySample.barSampleCount, byStretch.barSampleCount);
        ASSERT_EQ ((int) bySample.barCount, (int) byStretch.barCount);

        // Changes between stretches reach both alike.
        for (auto* seq : { &bySample, &byStretch })
        {
            if (chunk % 37 == 5)
                seq->running = seq->running == 0 ? 1 : 0;
            if (chunk % 53 == 7)
                seq->resetRequest = 0;
            if (chunk % 29 == 3)
                seq->samplesPerBar = 1500 + chunk;
        }
    }
    for (size_t i = 0; i < a.msgs.size(); ++i)
    {
        ASSERT_EQ (a.msgs[i].status, b.msgs[i].status);
        ASSERT_EQ (a.msgs[i].data1, b.msgs[i].data1);
        ASSERT_EQ (a.msgs[i].data2, b.msgs[i].data2);
    }
    EXPECT_GT (a.noteOnCount, 200);
}

namespace
{
    // Plays `samples` samples counting the quiet stretches in one go (as the audio loop does), with
    // every message stamped at its sample.
    void runFast (MidiSequencer& seq, Recorder& rec, std::int64_t samples)
    {
        const std::int64_t end = rec.now + samples;
        while (rec.now < end)
        {
            const auto quiet = std::min<std::int64_t> (seq.quietSamples(), end - rec.now - 1);
            if (quiet > 0)
            {
                seq.seqAdvanceSamples ((int) quiet);
                rec.now += quiet;
            }
            rec.run (seq, 1);
        }
    }

    // A sequence of `beatIndex` steps at `bpm` and `rate`, started.
    void startAt (MidiSequencer& seq, float rate, float bpm, int beatIndex)
    {
        startPlaying (seq);
        seq.sampleRate = rate;
        seq.beatFracIdx = beatIndex;
        seq.applyTempo (bpm);
        seq.seqParamsUpdated();
    }

    // The largest distance of the k-th note-on from `ideal (k)`, in samples.
    template <typename Ideal>
    double worstDistance (const Samples& noteOns, Ideal&& ideal)
    {
        double worst = 0.0;
        for (std::size_t k = 0; k < noteOns.size(); ++k)
            worst = std::max (worst, std::abs ((double) noteOns[k] - ideal (k)));
        return worst;
    }
}

// The k-th step of a steady sequence starts within one sample of k times the exact step length,
// however long it runs: the whole samples of each step carry what they leave out into the next.
TEST (StepClock, StepsStayOnTheExactGridOverALongRun)
{
    struct Case { float bpm, rate; int beatIndex; double beats; };
    // Sixteenths and thirty-second triplets (at 900 BPM and 44.1 kHz every length is whole).
    const Case cases[] = {
        { 137.0f, 44100.0f, 14, 0.25 }, { 137.0f, 48000.0f, 14, 0.25 }, { 137.0f, 96000.0f, 14, 0.25 },
        { 137.0f, 44100.0f, 20, 1.0 / 12.0 }, { 137.0f, 48000.0f, 20, 1.0 / 12.0 }, { 137.0f, 96000.0f, 20, 1.0 / 12.0 },
        { 900.0f, 44100.0f, 20, 1.0 / 12.0 }, { 900.0f, 48000.0f, 20, 1.0 / 12.0 }, { 900.0f, 96000.0f, 20, 1.0 / 12.0 },
        { 900.0f, 48000.0f, 12, 1.0 / 3.0 }, { 61.3f, 48000.0f, 19, 4.0 / 3.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " BPM, " << c.rate << " Hz, key " << c.beatIndex);
        MidiSequencer seq;
        startAt (seq, c.rate, c.bpm, c.beatIndex);
        seq.nSteps = 64;
        Recorder rec;
        rec.attach (seq);
        runFast (seq, rec, (std::int64_t) c.rate * 60 * 20); // twenty minutes

        const double exact = (double) c.rate * c.beats * 60.0 / (double) c.bpm;
        const auto noteOns = rec.noteOnSamples();
        ASSERT_GT (noteOns.size(), 900u);
        EXPECT_LT (worstDistance (noteOns, [&] (std::size_t k) { return (double) k * exact; }), 1.0);
    }
}

// Swing, a timing shift with keep-total-time, length factors and resynchronisation on the bar work
// on the exact grid: the pairs and bars they shape keep their exact totals, without drift.
TEST (StepClock, SwingShiftsFactorsAndBarsKeepTheExactGrid)
{
    constexpr float rate = 44100.0f, bpm = 137.0f;
    const double step = (double) rate * 0.25 * 60.0 / (double) bpm; // 4828.47 samples
    const double bar = 16.0 * step;
    const std::int64_t length = (std::int64_t) rate * 60 * 10;

    struct Case
    {
        const char* name;
        std::function<void (MidiSequencer&)> setUp;
        std::function<double (std::size_t)> ideal; // the exact start of the k-th note-on
    };
    const Case cases[] = {
        { "swing 33 %", [] (MidiSequencer& s) { s.feel = 0.33f; },
          [&] (std::size_t k) { return (double) k * step - (k % 2 == 1 ? 0.33 * step : 0.0); } },
        { "+30 % on step 2 of 4, keep total time",
          [] (MidiSequencer& s) { s.nSteps = 4; s.keepDeltaTotalTime = 1; s.steps[0][2].steptimedelta = 30.0f; },
          [&] (std::size_t k) { return (double) k * step + (k % 4 == 3 ? 0.3 * step : 0.0); } },
        { "dotted and halved steps",
          [] (MidiSequencer& s) { s.nSteps = 2; s.steps[0][0].ratchet_mode = RM_ThreeHalves; s.steps[0][1].ratchet_mode = RM_Half; },
          [&] (std::size_t k) { return (double) k * step + (k % 2 == 1 ? 0.5 * step : 0.0); } },
        // Eleven dotted sixteenths in each bar, the bars a sample short of the grid of START (the
        // restart sample is the first bar's first).
        { "dotted sixteenths resynchronised every bar",
          [] (MidiSequencer& s) { s.beatFracIdx = 13; s.seqParamsUpdated(); s.resyncBars = 1; },
          [&] (std::size_t k) { return (double) (k / 11) * bar + (double) (k % 11) * step * 1.5 - (k >= 11 ? 1.0 : 0.0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiSequencer seq;
        startAt (seq, rate, bpm, 14);
        c.setUp (seq);
        Recorder rec;
        rec.attach (seq);
        runFast (seq, rec, length);
        const auto noteOns = rec.noteOnSamples();
        ASSERT_GT (noteOns.size(), 1000u);
        EXPECT_LT (worstDistance (noteOns, c.ideal), 1.0);
    }
}

// A ratchet re-triggers at its fractions of the step on the exact grid too.
TEST (StepClock, RatchetsFallInsideTheExactSteps)
{
    MidiSequencer seq;
    startAt (seq, 48000.0f, 137.0f, 14);
    seq.nSteps = 1;
    seq.steps[0][0].ratchet_mode = 3; // at 1/4, 1/2 and 3/4 of every step
    Recorder rec;
    rec.attach (seq);
    runFast (seq, rec, 48000 * 60 * 5);
    const double quarter = 48000.0 * 0.25 * 60.0 / 137.0 / 4.0;
    const auto noteOns = rec.noteOnSamples();
    ASSERT_GT (noteOns.size(), 4000u);
    // Re-triggers are placed in whole samples inside the step: within a sample or two of the ideal.
    EXPECT_LT (worstDistance (noteOns, [&] (std::size_t k) { return (double) k * quarter; }), 2.0);
}

// A new tempo (or sample rate) stretches what is left of the current step and of its pending
// re-trigger by the ratio of the beat lengths: the step ends where its beat position ends at the
// new tempo, and the steps after it follow at the new length. The same tempo again moves nothing.
TEST (StepClock, ATempoChangeStretchesWhatIsLeftOfTheStep)
{
    struct Case
    {
        float bpm;         // from 120 BPM at 48 kHz, eighth steps of 12000 samples
        float rate;        // the sample rate from the change on
        std::int64_t at;   // samples after the first step
        int pattern;       // of every step
    };
    const Case cases[] = {
        { 240.0f, 48000.0f, 3072, RM_None }, { 97.3f, 48000.0f, 3072, RM_None }, { 133.0f, 48000.0f, 11999, RM_None },
        { 240.0f, 48000.0f, 1, RM_None },    { 61.7f, 48000.0f, 5000, 1 },        { 177.0f, 48000.0f, 2000, 3 },
        { 120.0f, 44100.0f, 7000, RM_None }, { 120.0f, 96000.0f, 4000, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " BPM, " << c.rate << " Hz at " << c.at << ", pattern " << c.pattern);
        MidiSequencer seq;
        startAt (seq, 48000.0f, 120.0f, 11);
        seq.nSteps = 4;
        for (auto& s : seq.steps[0])
            s.ratchet_mode = c.pattern;
        Recorder rec;
        rec.attach (seq);
        rec.run (seq, c.at);
        seq.sampleRate = c.rate;
        seq.applyTempo (c.bpm);
        rec.run (seq, 120000);

        // Beat positions after the change: one beat is `beat` samples.
        const double beat = (double) c.rate * 60.0 / (double) c.bpm;
        const double left = (12000.0 - (double) c.at) / 24000.0; // beats left of the first step
        // Step starts and the re-triggers of the step under way fall within a sample of their
        // place; those of later steps are placed in whole samples of their step (within two).
        std::vector<std::pair<double, double>> ideal; // place, tolerance
        for (int k = 0; ideal.size() < 6; ++k)
        {
            const double stepStart = (double) c.at + (left + 0.5 * (k - 1)) * beat; // k = 0: the first step
            for (const double f : { 0.0, c.pattern == 1 ? 0.5 : -1.0, c.pattern == 3 ? 0.25 : -1.0, c.pattern == 3 ? 0.5 : -1.0,
                                    c.pattern == 3 ? 0.75 : -1.0 })
                if (f >= 0.0 && stepStart + f * 0.5 * beat >= (double) c.at)
                    ideal.push_back ({ stepStart + f * 0.5 * beat, k == 0 || f == 0.0 ? 1.0 : 2.0 });
        }

        Samples after;
        for (const auto n : rec.noteOnSamples())
            if (n >= c.at)
                after.push_back (n);
        ASSERT_GE (after.size(), ideal.size());
        for (std::size_t k = 0; k < ideal.size(); ++k)
            EXPECT_LT (std::abs ((double) after[k] - ideal[k].first), ideal[k].second) << k;
    }

    // The same tempo again changes nothing.
    MidiSequencer seq;
    startAt (seq, 48000.0f, 120.0f, 11);
    Recorder rec;
    rec.attach (seq);
    rec.run (seq, 5000);
    const int left = seq.stepSamplesLeft, bar = seq.barSampleCount;
    seq.applyTempo (120.0f);
    EXPECT_EQ (seq.stepSamplesLeft, left);
    EXPECT_EQ (seq.barSampleCount, bar);
}

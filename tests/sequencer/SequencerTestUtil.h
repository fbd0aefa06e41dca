#pragma once

#include "sequencer/MidiSequencer.h"

#include <cstdint>
#include <vector>

namespace seqtest
{
    // One call of the output callback, stamped with the sample on which it happened.
    struct Msg
    {
        std::int64_t sample;
        int status, channel, data1, data2;
        float value;
        int group;
    };

    // Records everything a sequencer emits and drives its clock sample by sample.
    class Recorder
    {
    public:
        std::vector<Msg> msgs;
        std::int64_t now = 0;
        int noteOnCount = 0;

        void attach (MidiSequencer& seq)
        {
            seq.midiOutput = [this] (int status, int channel, int d1, int d2, float value, int group)
            {
                msgs.push_back ({ now, status, channel, d1, d2, value, group });
                noteOnCount += status == 0x90 ? 1 : 0;
            };
        }

        void run (MidiSequencer& seq, std::int64_t samples)
        {
            for (std::int64_t i = 0; i < samples; ++i, ++now)
                seq.seqAdvanceCurSample (0, 0);
        }

        std::vector<Msg> withStatus (int status) const
        {
            std::vector<Msg> result;
            for (const auto& m : msgs)
                if (m.status == status)
                    result.push_back (m);
            return result;
        }

        std::vector<std::int64_t> noteOnSamples() const
        {
            std::vector<std::int64_t> result;
            for (const auto& m : withStatus (0x90))
                result.push_back (m.sample);
            return result;
        }

        // Note numbers of the note-ons, in order.
        std::vector<int> notesPlayed() const
        {
            std::vector<int> result;
            for (const auto& m : withStatus (0x90))
                result.push_back (m.data1);
            return result;
        }

        void clear()
        {
            msgs.clear();
            noteOnCount = 0;
        }
    };

    // A sequencer at 48 kHz, 120 BPM, sixteenth steps (6000 samples), switched on and started,
    // without keep-total-time (the parameter default), with a fixed seed.
    inline void startPlaying (MidiSequencer& seq, std::uint64_t seed = 1)
    {
        seq.seedRandom (seed);
        seq.sampleRate = 48000.0f;
        seq.beatFracIdx = 14;
        seq.applyTempo (120.0f);
        seq.seqParamsUpdated();
        seq.keepDeltaTotalTime = 0;
        seq.seqOn = 1;
        seq.running = 1;
        seq.resetRequest = 0;
    }

    // A sequencer with everything on at once: random jumps and random notes in a scale, four
    // controller rows, ratchets and length factors, probabilities, skips, mutes, shifts, swing and
    // resynchronisation, on steps of `stepSamples`.
    inline void makeBusy (MidiSequencer& seq, std::uint64_t seed, int stepSamples, int barSamples)
    {
        startPlaying (seq, seed);
        seq.samplesPerStep = stepSamples;
        seq.samplesPerBar = barSamples;
        seq.resyncBars = 3;
        seq.randomStepProb = 15.0f;
        seq.scaleIdx = 5;
        seq.feel = 0.3f;
        seq.keepDeltaTotalTime = 1;
        const int commands[4] = { PRC_Pitch, PRC_ProgramChange, PRC_AfterTouch, PRC_StartSeq };
        for (int r = 0; r < 4; ++r)
        {
            seq.cmd_[r] = commands[r];
            seq.data1_[r] = 3;
        }
        for (int v = 0; v < 4; ++v)
            for (int s = 0; s < 64; ++s)
            {
                auto& step = seq.steps[v][s];
                step.ratchet_mode = s % 18;
                step.note_rand_prob = (float) (s % 3) * 50.0f;
                step.step_on_prob = 60.0f + (float) (s % 5) * 10.0f;
                step.ratchet_rand_prob = 80.0f;
                step.steptimedelta = (float) ((s * 37) % 201 - 100);
                step.skipval = s % 7 == 3 ? STEP_Skip : (s % 11 == 5 ? STEP_Mute : STEP_On);
                for (int r = 0; r < 4; ++r)
                    step.data2_[r] = (float) ((s + r) % 3);
            }
    }

    inline std::vector<std::int64_t> differences (const std::vector<std::int64_t>& samples)
    {
        std::vector<std::int64_t> result;
        for (size_t i = 1; i < samples.size(); ++i)
            result.push_back (samples[i] - samples[i - 1]);
        return result;
    }
}

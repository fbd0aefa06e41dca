// Four sequencers advancing sample by sample in the worst case: all on and running, the shortest
// step, a ratchet pattern on every step, four controller rows and random notes limited to a scale.
// The figure that matters is per_sample: the time of one sample for all four together.

#include "sequencer/MidiSequencer.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{
    constexpr int kBlock = 512;

    // Stands in for the processor's send routine: stores each message in a fixed ring.
    struct Sink
    {
        std::array<std::uint64_t, 1024> ring {};
        std::uint32_t write = 0;
    };

    void setUpWorstCase (MidiSequencer& seq, int index, float tempo, Sink& sink)
    {
        seq.seedRandom (1000 + (std::uint64_t) index);
        seq.sampleRate = 48000.0f;
        seq.beatFracIdx = 20; // thirty-second triplets: the shortest step
        seq.applyTempo (tempo);
        seq.seqParamsUpdated();
        seq.seqOn = 1;
        seq.running = 1;
        seq.resetRequest = 0;
        seq.midiChan = index;
        seq.scaleIdx = 5;
        const int commands[4] = { PRC_Pitch, PRC_ControlChange, PRC_AfterTouch, PRC_Pressure };
        for (int r = 0; r < 4; ++r)
        {
            seq.cmd_[r] = commands[r];
            seq.data1_[r] = 20 + r;
        }
        for (int v = 0; v < MidiSequencer::kNumVariations; ++v)
            for (int s = 0; s < MidiSequencer::kMaxSteps; ++s)
            {
                auto& step = seq.steps[v][s];
                step.ratchet_mode = 4; // four re-triggers per step, the most of any pattern
                step.note_rand_prob = 100.0f;
                for (int r = 0; r < 4; ++r)
                    step.data2_[r] = (float) ((s * 7 + r * 13) % 100);
            }
        seq.midiOutput = [p = &sink] (int status, int channel, int data1, int data2, float, int)
        {
            p->ring[p->write++ % p->ring.size()] = (std::uint64_t) status << 48 | (std::uint64_t) channel << 32
                                                  | (std::uint64_t) (data1 & 0xFFFF) << 16 | (std::uint64_t) (data2 & 0xFFFF);
        };
    }

    // by sample: the processor's loop, one call per sample and sequencer; block: one call per
    // block and sequencer for stretches in which the caller changes nothing.
    void fourSequencers (benchmark::State& state, float tempo, bool bySample)
    {
        Sink sink;
        std::array<MidiSequencer, 4> seqs;
        for (int i = 0; i < 4; ++i)
            setUpWorstCase (seqs[(size_t) i], i, tempo, sink);

        for (auto _ : state)
        {
            for (auto& seq : seqs)
                seq.seqParamsUpdated();
            if (bySample)
            {
                for (int i = 0; i < kBlock; ++i)
                    for (auto& seq : seqs)
                        seq.seqAdvanceCurSample (0, 0);
            }
            else
            {
                for (auto& seq : seqs)
                    seq.seqAdvanceSamples (kBlock);
            }
            benchmark::DoNotOptimize (sink.write);
        }

        const auto samples = (double) state.iterations() * kBlock;
        // Seconds per sample for the four together, printed with an SI prefix ("7.2n" = 7.2 ns).
        state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["messages_per_block"] = benchmark::Counter ((double) sink.write / (double) state.iterations());
        state.SetLabel ("4 sequencers, 512-sample block, step " + std::to_string ((int) seqs[0].samplesPerStep) + " samples");
    }
}

BENCHMARK_CAPTURE (fourSequencers, worst_case_120bpm_by_sample, 120.0f, true);
BENCHMARK_CAPTURE (fourSequencers, worst_case_900bpm_by_sample, 900.0f, true);
BENCHMARK_CAPTURE (fourSequencers, worst_case_120bpm_by_block, 120.0f, false);
BENCHMARK_CAPTURE (fourSequencers, worst_case_900bpm_by_block, 900.0f, false);

// processBlock at 48 kHz: median and 99th percentile of one block's time, in microseconds and as a
// share of the block's real-time length, the MIDI messages a block puts into the host's buffer and
// those dropped on the way (there must be none).
//
// typical: one sequence of sixteenths, notes only.
// worst: four sequences of 64 steps of the shortest length (thirty-second triplets), five triggers
//   a step (the ratchet pattern with the most re-triggers), four controller rows (a program row
//   with its bank select among them), at 120 and at 900 BPM; every message goes the whole send
//   path: the MIDI transport (open, with nobody to reach) and the host's buffer, which reserved
//   nothing beforehand.
// audio start, silent: four sequences waiting for the input level, which stays below the
//   threshold: every sample measures the level and steps the sequencers.

#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
using namespace tarvelo_params;

enum class Load
{
    typical,
    worst,
    audioStartSilent
};

struct PlayingHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        return info;
    }
};

void set (TarveloAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameterForKey (keyForId (id));
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void setUp (TarveloAudioProcessor& p, Load load, float bpm)
{
    set (p, "Seq_BPM", bpm);

    if (load == Load::typical)
    {
        set (p, "SEQ_barfrac_S0", 14.0f);
        return;
    }

    for (int s = 0; s < 4; ++s)
    {
        const juce::String n (s);
        set (p, "SEQ_on_S" + n, 1.0f);
        set (p, "MidiChan_S" + n, (float) s);

        if (load == Load::audioStartSilent)
        {
            set (p, "SEQ_barfrac_S" + n, 14.0f);
            set (p, "StartMode_S" + n, (float) SM_AudioLevel);
            continue;
        }

        set (p, "SEQ_nrnotes_S" + n, 64.0f);
        set (p, "SEQ_barfrac_S" + n, 20.0f);
        auto& seq = p.sequencers[(size_t) s];
        const int rows[] = { PRC_ControlChange, PRC_Pitch, PRC_ProgramChange, PRC_AfterTouch };
        for (int r = 0; r < 4; ++r)
        {
            seq.cmd_[r] = rows[r];
            seq.data1_[r] = 10 + r;
        }
        for (auto& step : seq.steps[0])
        {
            step.ratchet_mode = 4;
            for (auto& d : step.data2_)
                d = 50.0f;
        }
    }

    p.setMidiV2On (0); // program rows send their bank select too
}

void processBlockBench (benchmark::State& state, Load load, float bpm)
{
    const int blockSize = (int) state.range (0);
    constexpr double rate = 48000.0;

    TarveloAudioProcessor p;
    PlayingHead head;
    p.setPlayHead (&head);
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);
    setUp (p, load, bpm);
    set (p, "Seq_MasterOn", 1.0f);

    juce::AudioBuffer<float> audio (2, blockSize);
    audio.clear();
    if (load != Load::audioStartSilent)
        for (int i = 0; i < blockSize; ++i)
            audio.setSample (0, i, i % 2 == 0 ? 0.3f : -0.3f);
    juce::MidiBuffer midi; // as a host that reserves nothing

    // The MIDI transport is made and opened on the message thread (the processor's timer does it).
    p.processBlock (audio, midi);
    p.timerCallback();

    std::vector<double> micros;
    micros.reserve ((size_t) state.max_iterations);
    double events = 0.0;

    for (auto _ : state)
    {
        midi.clear(); // no MIDI input from the host
        const auto t0 = std::chrono::steady_clock::now();
        p.processBlock (audio, midi);
        const auto t1 = std::chrono::steady_clock::now();
        const double us = std::chrono::duration<double, std::micro> (t1 - t0).count();
        state.SetIterationTime (us * 1.0e-6);
        micros.push_back (us);
        events += midi.getNumEvents();
    }

    std::sort (micros.begin(), micros.end());
    const double median = micros[micros.size() / 2];
    const double p99 = micros[std::min (micros.size() - 1, micros.size() * 99 / 100)];
    const double blockMicros = blockSize / rate * 1.0e6;

    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    state.counters["median_pct"] = 100.0 * median / blockMicros;
    state.counters["p99_pct"] = 100.0 * p99 / blockMicros;
    state.counters["midi_per_block"] = events / (double) micros.size();
    state.counters["dropped"] = p.hostMidiDropped.load();
    p.setPlayHead (nullptr);
}

void BM_ProcessBlockTypical (benchmark::State& state) { processBlockBench (state, Load::typical, 120.0f); }
void BM_ProcessBlockWorst120 (benchmark::State& state) { processBlockBench (state, Load::worst, 120.0f); }
void BM_ProcessBlockWorst900 (benchmark::State& state) { processBlockBench (state, Load::worst, 900.0f); }
void BM_ProcessBlockAudioStartSilent (benchmark::State& state) { processBlockBench (state, Load::audioStartSilent, 120.0f); }

void blockSizes (benchmark::internal::Benchmark* b)
{
    for (const int size : { 64, 512, 4096 })
        b->Arg (size);
}
} // namespace

BENCHMARK (BM_ProcessBlockTypical)->Apply (blockSizes)->UseManualTime()->Iterations (100000);
BENCHMARK (BM_ProcessBlockWorst120)->Apply (blockSizes)->UseManualTime()->Iterations (20000);
BENCHMARK (BM_ProcessBlockWorst900)->Apply (blockSizes)->UseManualTime()->Iterations (20000);
BENCHMARK (BM_ProcessBlockAudioStartSilent)->Apply (blockSizes)->UseManualTime()->Iterations (20000);

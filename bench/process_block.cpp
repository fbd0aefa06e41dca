// processBlock at 48 kHz with four sequences playing: median and 99th percentile of one block's
// time, in microseconds and as a share of the block's real-time length.
//
// typical: sixteenth steps, notes only. worst: four ratchets on every step, four controller rows,
// all four sequences started by the audio input level (so every sample is stepped).

#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
using namespace tarvelo_params;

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

void processBlockBench (benchmark::State& state, bool worst)
{
    const int blockSize = (int) state.range (0);
    constexpr double rate = 48000.0;

    TarveloAudioProcessor p;
    PlayingHead head;
    p.setPlayHead (&head);
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);

    for (int s = 0; s < 4; ++s)
    {
        const juce::String n (s);
        set (p, "SEQ_on_S" + n, 1.0f);
        set (p, "SEQ_barfrac_S" + n, 14.0f);
        set (p, "MidiChan_S" + n, (float) s);

        if (worst)
        {
            set (p, "StartMode_S" + n, 5.0f);
            auto& seq = p.sequencers[(size_t) s];
            const int rows[] = { PRC_ControlChange, PRC_Pitch, PRC_Pressure, PRC_AfterTouch };
            for (int r = 0; r < 4; ++r)
            {
                seq.cmd_[r] = rows[r];
                seq.data1_[r] = 10 + r;
            }
            for (auto& step : seq.steps[0])
            {
                step.ratchet_mode = 3;
                for (auto& d : step.data2_)
                    d = 50.0f;
            }
        }
    }

    set (p, "Seq_MasterOn", 1.0f);

    juce::AudioBuffer<float> audio (2, blockSize);
    for (int i = 0; i < blockSize; ++i)
        audio.setSample (0, i, i % 2 == 0 ? 0.3f : -0.3f);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);

    // The MIDI transport is made on the message thread (the processor's timer does it).
    p.processBlock (audio, midi);
    p.timerCallback();

    std::vector<double> micros;
    micros.reserve (1 << 20);
    int events = 0;

    for (auto _ : state)
    {
        midi.clear();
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
    state.counters["midi_per_block"] = (double) events / (double) micros.size();
    p.setPlayHead (nullptr);
}

void BM_ProcessBlockTypical (benchmark::State& state) { processBlockBench (state, false); }
void BM_ProcessBlockWorst (benchmark::State& state) { processBlockBench (state, true); }
} // namespace

BENCHMARK (BM_ProcessBlockTypical)->Arg (64)->Arg (512)->UseManualTime()->Iterations (200000);
BENCHMARK (BM_ProcessBlockWorst)->Arg (64)->Arg (512)->UseManualTime()->Iterations (100000);

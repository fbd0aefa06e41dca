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
// typical with clock: the typical block with MIDI clock output on, each tick placed at its sample
//   in the host's buffer (the cost of placing the clock).
// Then an hour of play, and how far the notes and clock ticks lie from the tempo's exact grid.

#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <vector>

namespace
{
using namespace tarvelo_params;

enum class Load
{
    typical,
    typicalWithClock,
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

    if (load == Load::typical || load == Load::typicalWithClock)
    {
        set (p, "SEQ_barfrac_S0", 14.0f);
        if (load == Load::typicalWithClock)
            set (p, "EnableSendMidiRTClock", 1.0f);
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
void BM_ProcessBlockTypicalWithClock (benchmark::State& state) { processBlockBench (state, Load::typicalWithClock, 120.0f); }
void BM_ProcessBlockWorst120 (benchmark::State& state) { processBlockBench (state, Load::worst, 120.0f); }
void BM_ProcessBlockWorst900 (benchmark::State& state) { processBlockBench (state, Load::worst, 900.0f); }
void BM_ProcessBlockAudioStartSilent (benchmark::State& state) { processBlockBench (state, Load::audioStartSilent, 120.0f); }

// An hour of play at 137 BPM and 44.1 kHz in blocks of 512 samples: one sequence of sixteenths,
// another of swung thirty-second triplets, MIDI clock for the host. How far, in samples, the last
// hour's note-ons of the first sequence and the clock ticks lie from the exact grid of the tempo
// (at most one sample; whole-sample step lengths would have put the sixteenths 15.6 s early).
void BM_HourOfPlay (benchmark::State& state)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;
    const double step = rate * 0.25 * 60.0 / 137.0, tick = rate * 60.0 / (137.0 * 24.0);

    for (auto _ : state)
    {
        TarveloAudioProcessor p;
        p.sendMidiToExternal = 0;
        p.setRateAndBufferSizeDetails (rate, blockSize);
        p.prepareToPlay (rate, blockSize);
        set (p, "Seq_BPM", 137.0f);
        set (p, "SEQ_barfrac_S0", 14.0f);
        set (p, "SEQ_on_S1", 1.0f);
        set (p, "SEQ_barfrac_S1", 20.0f);
        set (p, "Feel_S1", 27.0f);
        set (p, "MidiChan_S1", 1.0f);
        set (p, "EnableSendMidiRTClock", 1.0f);
        set (p, "EnableSendMidiRTPlay", 1.0f);
        set (p, "Seq_MasterOn", 1.0f);

        juce::AudioBuffer<float> audio (2, blockSize);
        audio.clear();
        juce::MidiBuffer midi;
        std::int64_t notes = 0, ticks = 0, at = 0;
        double worstNote = 0.0, worstTick = 0.0;
        bool ticking = false;

        for (; at < (std::int64_t) rate * 3600; at += blockSize)
        {
            midi.clear();
            p.processBlock (audio, midi);
            for (const auto m : midi)
            {
                const double sample = (double) (at + m.samplePosition);
                if (m.data[0] == 0x90)
                    worstNote = std::max (worstNote, std::abs (sample - (double) notes++ * step));
                else if (m.data[0] == 0xFA)
                    ticking = true; // the grid of the ticks begins with START
                else if (m.data[0] == 0xF8 && ticking)
                    worstTick = std::max (worstTick, std::abs (sample - (double) ticks++ * tick));
            }
        }

        state.counters["note_ons"] = (double) notes;
        state.counters["ticks"] = (double) ticks;
        state.counters["worst_note_samples"] = worstNote;
        state.counters["worst_tick_samples"] = worstTick;
        state.counters["dropped"] = p.hostMidiDropped.load();
    }
}

void blockSizes (benchmark::internal::Benchmark* b)
{
    for (const int size : { 64, 512, 4096 })
        b->Arg (size);
}
} // namespace

BENCHMARK (BM_ProcessBlockTypical)->Apply (blockSizes)->UseManualTime()->Iterations (100000);
BENCHMARK (BM_ProcessBlockTypicalWithClock)->Apply (blockSizes)->UseManualTime()->Iterations (100000);
BENCHMARK (BM_HourOfPlay)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ProcessBlockWorst120)->Apply (blockSizes)->UseManualTime()->Iterations (20000);
BENCHMARK (BM_ProcessBlockWorst900)->Apply (blockSizes)->UseManualTime()->Iterations (20000);
BENCHMARK (BM_ProcessBlockAudioStartSilent)->Apply (blockSizes)->UseManualTime()->Iterations (20000);

// One audio block of the built plug-in, timed through a host: JUCE's hosting classes load the VST3
// and the LV2 from the build and call them as a host's audio thread does, at 48 kHz with the
// host's transport playing. The time is the host's whole call (its own wrapper included), median
// and 99th percentile in microseconds.
//
// typical: one sequence of sixteenths (START on, everything else as a fresh instance has it).
//
// Goals: 0.5 microseconds or less per 512-sample block in both formats, the LV2 within 1.3 times
// the VST3.
//
// Then the memory an added instance takes in the host's process (goal: 0.5 MB or less).

#include "HostedPlugin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace
{
void BM_HostBlockTypical (benchmark::State& state, const char* format, const char* path)
{
    const int blockSize = (int) state.range (0);
    constexpr double rate = 48000.0;

    juce::String error;
    const auto where = juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName(); // ".." resolved
    auto plugin = hosted::load (format, where, rate, blockSize, error);
    if (plugin == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    hosted::FakePlayHead head;
    head.rate = rate;
    plugin->setPlayHead (&head);
    plugin->setRateAndBufferSizeDetails (rate, blockSize);
    plugin->prepareToPlay (rate, blockSize);
    hosted::setPlain (*plugin, "SEQ_barfrac_S0", 14.0f);
    hosted::setPlain (*plugin, "Seq_MasterOn", 1.0f);

    juce::AudioBuffer<float> audio (juce::jmax (2, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), blockSize);
    audio.clear();
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    // The parameter changes reach the plug-in with the first blocks.
    for (int b = 0; b < 16; ++b)
    {
        midi.clear();
        plugin->processBlock (audio, midi);
        head.samplePos += blockSize;
    }

    std::vector<double> micros;
    micros.reserve ((std::size_t) state.max_iterations);
    double events = 0.0;

    for (auto _ : state)
    {
        midi.clear();
        const auto t0 = std::chrono::steady_clock::now();
        plugin->processBlock (audio, midi);
        const auto t1 = std::chrono::steady_clock::now();
        const double us = std::chrono::duration<double, std::micro> (t1 - t0).count();
        state.SetIterationTime (us * 1.0e-6);
        micros.push_back (us);
        events += midi.getNumEvents();
        head.samplePos += blockSize;
    }

    std::sort (micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min (micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["midi_per_block"] = events / (double) micros.size();

    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
}

// Memory of an added instance, loaded and prepared as a host does at 48 kHz and 512 samples: the
// growth of the host process's resident memory and of its heap, per instance, over ten instances
// added to one already playing, once they are prepared (and have run a few blocks), once they have
// all run for three seconds, a block every 512 samples' time with the message loop turning between
// blocks (their timers ticking), and once they have all played (START on, one sequence of
// sixteenths sent to the host and, as at first, to the MIDI services) for three seconds more.
long residentKiB()
{
    std::ifstream statm ("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf (_SC_PAGESIZE) / 1024);
}

// Bytes allocated, the blocks mapped on their own included.
double heapBytes()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd);
}

void BM_InstanceMemory (benchmark::State& state, const char* format, const char* path)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512, added = 10;
    constexpr auto running = std::chrono::seconds (3);
    const auto where = juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();

    for (auto _ : state)
    {
        // One set of formats and one description for all instances, as a host keeps them (each
        // look at the LV2 bundle reads its description into the host's memory again).
        juce::AudioPluginFormatManager formats;
        formats.addDefaultFormats();
        juce::PluginDescription description;
        juce::String error;
        if (! hosted::find (formats, format, where, description, error))
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        std::vector<std::unique_ptr<hosted::FakePlayHead>> heads;
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        const auto block = [&] (juce::AudioPluginInstance& plugin)
        {
            audio.clear();
            midi.clear();
            plugin.processBlock (audio, midi);
        };

        const auto addOne = [&]
        {
            auto plugin = formats.createPluginInstance (description, rate, blockSize, error);
            if (plugin == nullptr)
                return false;
            heads.push_back (std::make_unique<hosted::FakePlayHead>());
            plugin->setPlayHead (heads.back().get());
            plugin->setRateAndBufferSizeDetails (rate, blockSize);
            plugin->prepareToPlay (rate, blockSize);
            for (int b = 0; b < 8; ++b)
                block (*plugin);
            instances.push_back (std::move (plugin));
            return true;
        };

        const auto runAll = [&]
        {
            const auto blockTime = std::chrono::duration<double> (blockSize / rate);
            const auto start = std::chrono::steady_clock::now();
            for (int b = 0; std::chrono::steady_clock::now() - start < running; ++b)
            {
                for (auto& plugin : instances)
                    block (*plugin);
                const auto next = start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockTime * (b + 1));
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (next - std::chrono::steady_clock::now());
                juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) std::max<std::int64_t> (1, wait.count()));
            }
        };

        if (! addOne())
        {
            state.SkipWithError ("the plug-in did not load");
            return;
        }
        // What the process sets up once for all instances that play (the MIDI services) is there
        // before the instances are added.
        hosted::setPlain (*instances.front(), "Seq_MasterOn", 1.0f);
        runAll();
        const long rss0 = residentKiB();
        const auto heap0 = heapBytes();
        for (int i = 0; i < added; ++i)
            addOne();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        state.counters["resident_kib_per_instance"] = (double) (residentKiB() - rss0) / added;
        state.counters["heap_kib_per_instance"] = (double) (heapBytes() - heap0) / 1024.0 / added;
        runAll();
        state.counters["resident_kib_per_instance_3s"] = (double) (residentKiB() - rss0) / added;
        state.counters["heap_kib_per_instance_3s"] = (double) (heapBytes() - heap0) / 1024.0 / added;
        for (std::size_t i = 1; i < instances.size(); ++i)
            hosted::setPlain (*instances[i], "Seq_MasterOn", 1.0f);
        runAll();
        state.counters["resident_kib_per_instance_playing"] = (double) (residentKiB() - rss0) / added;
        state.counters["heap_kib_per_instance_playing"] = (double) (heapBytes() - heap0) / 1024.0 / added;

        for (auto& plugin : instances)
        {
            plugin->releaseResources();
            plugin->setPlayHead (nullptr);
        }
    }
}

void blockSizes (benchmark::internal::Benchmark* b)
{
    for (const int size : { 64, 512, 4096 })
        b->Arg (size);
}
} // namespace

BENCHMARK_CAPTURE (BM_HostBlockTypical, VST3, "VST3", TARVELO_VST3_BUNDLE)->Apply (blockSizes)->UseManualTime()->Iterations (100000);
BENCHMARK_CAPTURE (BM_HostBlockTypical, LV2, "LV2", TARVELO_LV2_FOLDER)->Apply (blockSizes)->UseManualTime()->Iterations (100000);
BENCHMARK_CAPTURE (BM_InstanceMemory, VST3, "VST3", TARVELO_VST3_BUNDLE)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (BM_InstanceMemory, LV2, "LV2", TARVELO_LV2_FOLDER)->Unit (benchmark::kMillisecond)->Iterations (1);

int main (int argc, char** argv)
{
    // Large blocks always mapped on their own, as the allocator does at first: without this it raises
    // the threshold after the first such block is freed, and where the LV2 host's port buffers
    // (400 KB each) land, and how much of them counts as resident, changes from run to run.
    mallopt (M_MMAP_THRESHOLD, 128 * 1024);
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

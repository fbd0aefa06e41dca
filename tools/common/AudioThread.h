#pragma once

#include "processor/PluginProcessor.h"

#include <atomic>
#include <chrono>
#include <thread>

// An audio thread for the tools that run the processor without a host: it calls processBlock in
// real time at 48 kHz, under the processor's callback lock, from its construction to its
// destruction. By default in blocks of 512, one a period; a host that runs each period of its audio
// device as several calls in a row is played with `blocksPerPeriod` above 1 (4 blocks of 1024 at
// once every 4096 samples' time).
namespace toolsupport
{
struct Pacing
{
    int blockSize = 512;
    int blocksPerPeriod = 1;
};

class AudioThread
{
public:
    explicit AudioThread (TarveloAudioProcessor& p, Pacing pace = {}) : processor (p), pacing (pace)
    {
        worker = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        stop = true;
        worker.join();
    }

    AudioThread (const AudioThread&) = delete;
    AudioThread& operator= (const AudioThread&) = delete;

    static constexpr double sampleRate = 48000.0;

private:
    void run()
    {
        juce::AudioBuffer<float> audio (2, pacing.blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);
        const auto period = std::chrono::duration<double> (pacing.blockSize * pacing.blocksPerPeriod / sampleRate);
        auto next = std::chrono::steady_clock::now();

        while (! stop)
        {
            for (int b = 0; b < pacing.blocksPerPeriod; ++b)
            {
                audio.clear();
                midi.clear();
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (audio, midi);
            }
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    }

    TarveloAudioProcessor& processor;
    const Pacing pacing;
    std::atomic<bool> stop { false };
    std::thread worker;
};
} // namespace toolsupport

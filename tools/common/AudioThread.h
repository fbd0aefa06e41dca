#pragma once

#include "processor/PluginProcessor.h"

#include <atomic>
#include <chrono>
#include <thread>

// An audio thread for the tools that run the processor without a host: it calls processBlock in
// real time, 48 kHz in blocks of 512, under the processor's callback lock, from its construction to
// its destruction.
namespace toolsupport
{
class AudioThread
{
public:
    explicit AudioThread (TarveloAudioProcessor& p) : processor (p) { worker = std::thread ([this] { run(); }); }

    ~AudioThread()
    {
        stop = true;
        worker.join();
    }

    AudioThread (const AudioThread&) = delete;
    AudioThread& operator= (const AudioThread&) = delete;

    static constexpr int blockSize = 512;
    static constexpr double sampleRate = 48000.0;

private:
    void run()
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);
        const auto period = std::chrono::duration<double> (blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();

        while (! stop)
        {
            audio.clear();
            midi.clear();
            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (audio, midi);
            }
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    }

    TarveloAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread worker;
};
} // namespace toolsupport

#pragma once

#include "processor/PluginProcessor.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace proctest
{

// A processor as the standalone program makes it.
inline std::unique_ptr<TarveloAudioProcessor> standaloneProcessor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto p = std::make_unique<TarveloAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

// A device that keeps every message it gets (standing for the one chosen as the standalone's MIDI
// output).
class Device
{
public:
    using Bytes = std::vector<std::uint8_t>;

    TimedMidiSender::Send send()
    {
        return [this] (const std::uint8_t* bytes, int length)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            got.emplace_back (bytes, bytes + length);
            changed.notify_all();
        };
    }

    // Waits until what the device got satisfies `done`; the limit only turns a hang into a failure.
    std::vector<Bytes> waitUntil (std::function<bool (const std::vector<Bytes>&)> done)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (lock, std::chrono::seconds (60), [&] { return done (got); });
        return got;
    }

    // What it got so far.
    std::vector<Bytes> taken()
    {
        return waitUntil ([] (const std::vector<Bytes>&) { return true; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Bytes> got;
};

} // namespace proctest

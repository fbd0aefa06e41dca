#pragma once

#include "platform/MidiServices.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace proctest
{

using namespace tarvelo_params;

// A host's play head whose tempo and play state the test sets.
struct FakePlayHead final : juce::AudioPlayHead
{
    double bpm = 120.0;
    bool playing = false;
    bool hasPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        return info;
    }
};

// One message the processor put into the host's MIDI buffer.
struct HostEvent
{
    std::int64_t block;
    int position;
    std::vector<std::uint8_t> bytes;
};

// Drives a processor block by block like a host: play head, audio input, host MIDI in, and what
// comes out of the host MIDI buffer.
class Host
{
public:
    explicit Host (TarveloAudioProcessor& p, double rate = 48000.0, int block = 512) : processor (p), blockSize (block)
    {
        processor.setPlayHead (&head);
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
        audio.setSize (2, block); // the MIDI buffer reserves nothing: a host need not
    }

    ~Host() { processor.setPlayHead (nullptr); }

    // One block; `input` fills channel 0 (sample index within the block -> value).
    void block (std::function<float (int)> input = {}, std::vector<std::pair<int, std::vector<std::uint8_t>>> hostMidi = {},
                int samples = -1)
    {
        const int n = samples >= 0 ? samples : blockSize;
        audio.setSize (2, n, false, false, true);
        audio.clear();
        if (input)
            for (int i = 0; i < n; ++i)
                audio.setSample (0, i, input (i));

        midi.clear();
        for (const auto& [pos, bytes] : hostMidi)
            midi.addEvent (bytes.data(), (int) bytes.size(), pos);

        if (bypassed)
            processor.processBlockBypassed (audio, midi);
        else
            processor.processBlock (audio, midi);

        for (const auto m : midi)
            out.push_back ({ blocks, m.samplePosition, std::vector<std::uint8_t> (m.data, m.data + m.numBytes) });
        ++blocks;
    }

    void run (int count, std::function<float (int)> input = {})
    {
        for (int b = 0; b < count; ++b)
            block (input);
    }

    // Messages out with this status byte (any channel when `anyChannel`).
    std::vector<HostEvent> withStatus (int statusByte, bool anyChannel = true) const
    {
        std::vector<HostEvent> r;
        for (const auto& e : out)
            if (! e.bytes.empty() && (anyChannel ? (e.bytes[0] & 0xF0) == (statusByte & 0xF0) : e.bytes[0] == statusByte))
                r.push_back (e);
        return r;
    }

    TarveloAudioProcessor& processor;
    FakePlayHead head;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    std::vector<HostEvent> out;
    std::int64_t blocks = 0;
    int blockSize;
    bool bypassed = false; // the host bypasses the plug-in (both formats call processBlockBypassed)
};

// Runs a Host's blocks on a thread of its own, as a host's audio thread does, counting the blocks
// and the note-ons they sent (and forgetting the rest of what came out), until it is stopped.
class AudioThread
{
public:
    explicit AudioThread (Host& h) : host (h), thread ([this] { run(); }) {}
    ~AudioThread() { stop(); }

    // Lets the loop run `more` blocks beyond those done so far (bounded: false when it does not get
    // there within `limit`, a stuck loop), then stops it.
    bool runOnAndStop (int more, std::chrono::seconds limit = std::chrono::seconds (30))
    {
        const int wanted = blocks.load() + more;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (blocks.load() < wanted && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        stop();
        return blocks.load() >= wanted;
    }

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<std::size_t> notes { 0 };

private:
    void run()
    {
        while (! stopping.load())
        {
            host.block();
            notes += host.withStatus (0x90).size();
            host.out.clear();
            blocks.fetch_add (1);
        }
    }

    Host& host;
    std::atomic<bool> stopping { false };
    std::thread thread; // last: it starts once the rest is made
};

inline void setParam (TarveloAudioProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.parameterForKey (keyForId (id));
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// A host write as the framework's VST3 and LV2 wrappers pass it on: dropped before the plug-in
// hears of it when it equals the parameter's current value.
inline void hostWrite (TarveloAudioProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.parameterForKey (keyForId (id));
    ASSERT_NE (param, nullptr) << id;
    const float normalised = param->convertTo0to1 (plain);
    if (static_cast<juce::AudioProcessorParameter*> (param)->getValue() != normalised)
        param->setValueNotifyingHost (normalised);
}

inline float paramValue (TarveloAudioProcessor& p, const juce::String& id)
{
    return p.parameterValue (keyForId (id), -12345.0f);
}

// Presses START (the next block starts all sequences).
inline void start (TarveloAudioProcessor& p) { setParam (p, "Seq_MasterOn", 1.0f); }

// Opens the transport's output the way the processor does it: the first send asks for it, the timer
// creates and opens it (message thread). It sends to every destination ("All"), where the tests'
// other programs listen.
inline void openTransport (TarveloAudioProcessor& p)
{
    p.setMidiSendTarget (1, {});
    p.midi_send_cmd (0xB0, 0, 120, 0, 0.0f, -1);
    p.timerCallback();
    ASSERT_TRUE (p.midiWrapper.exists());
    ASSERT_TRUE (p.midiWrapper.acquire()->output_ready());
    platform::midi::flush();
}

// The densest settings: four sequences of thirty-second triplets (bar fraction 20) at 900 BPM,
// five triggers a step, four controller rows (one of them two messages).
inline void fourDenseSequences (TarveloAudioProcessor& p, float bpm, int barFraction)
{
    setParam (p, "Seq_BPM", bpm);
    for (int s = 0; s < 4; ++s)
    {
        const juce::String n (s);
        setParam (p, "SEQ_on_S" + n, 1.0f);
        setParam (p, "SEQ_barfrac_S" + n, (float) barFraction);
        setParam (p, "SEQ_nrnotes_S" + n, 64.0f);
        setParam (p, "MidiChan_S" + n, (float) s);
        auto& seq = p.sequencers[(size_t) s];
        seq.cmd_[0] = PRC_ControlChange;
        seq.data1_[0] = 1;
        seq.cmd_[1] = PRC_Pitch;
        seq.cmd_[2] = PRC_ProgramChange;
        seq.data1_[2] = 3; // with a bank select: two messages
        seq.cmd_[3] = PRC_AfterTouch;
        for (auto& step : seq.steps[0])
        {
            step.ratchet_mode = 4; // four re-triggers: five triggers a step
            step.data2_[0] = 50.0f;
            step.data2_[2] = 4.0f;
        }
    }
    for (auto& seq : p.sequencers)
        seq.midiV2On = 0; // program rows send their bank select
}

} // namespace proctest

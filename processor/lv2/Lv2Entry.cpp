// The LV2 plug-in's entry point. JUCE's LV2 wrapper writes the host's MIDI output into the event
// port the host hands it and stops, without a word, once the port is full. Its descriptor function
// is renamed when the wrapper is compiled (see cmake/Lv2Entry.cmake); this one exports
// lv2_descriptor in its place and hands on JUCE's descriptor with three functions wrapped:
// instantiate, to tell the processor what the wrapper's own messages and each MIDI message take
// of the port, and connect_port, to tell it where the host writes the port's size before each
// block (the processor then sends what the port holds, keeping note-offs and MIDI stop, and counts
// what it left out); and activate, to tell it that the host's earlier transport no longer holds.
// Everything else, the instance handle included, is JUCE's unchanged.
//
// Built into the LV2 plug-in only.

#include "processor/PluginProcessor.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

extern "C" const LV2_Descriptor* tarvelo_juce_lv2_descriptor (uint32_t index);

namespace
{
// What JUCE's wrapper writes into the event port (juce_LV2_Client.cpp, Ports and run()): the
// sequence header, a state-changed object, a patch:Set for every parameter that changed (72 bytes
// each, JUCE's own figure), and each MIDI message as an event: time stamp, atom header and the
// message padded to 8 bytes.
constexpr int kSequenceHeaderBytes = (int) sizeof (LV2_Atom_Sequence);
constexpr int kStateChangedBytes = (int) (sizeof (LV2_Atom_Event) + sizeof (LV2_Atom_Object_Body));
constexpr int kPatchSetBytes = 72;
constexpr int kMidiEventBytes = (int) (sizeof (LV2_Atom_Event) + 8);

// The instances of this library: JUCE's handle, the processor inside it and the index of its MIDI
// output port. A fixed table with open addressing, so connect_port (which hosts may call on the
// audio thread before every block) finds an instance without a lock or an allocation; instances
// are added and removed under a mutex on the host's instantiation thread.
class Instances
{
public:
    void add (LV2_Handle handle, TarveloAudioProcessor* processor, uint32_t outputPort)
    {
        const std::lock_guard<std::mutex> lock (writers);
        for (std::size_t probe = 0, i = start (handle); probe < slots.size(); ++probe, i = next (i))
        {
            auto* current = slots[i].handle.load (std::memory_order_relaxed);
            if (current == nullptr || current == removed())
            {
                slots[i].processor = processor;
                slots[i].outputPort = outputPort;
                slots[i].handle.store (handle, std::memory_order_release);
                return;
            }
        }
        // More instances than slots: the others write without a limit, as JUCE alone would.
    }

    void remove (LV2_Handle handle)
    {
        const std::lock_guard<std::mutex> lock (writers);
        if (auto* slot = find (handle))
            slot->handle.store (removed(), std::memory_order_release);
    }

    struct Slot
    {
        std::atomic<LV2_Handle> handle { nullptr };
        TarveloAudioProcessor* processor = nullptr;
        uint32_t outputPort = 0;
    };

    Slot* find (LV2_Handle handle) noexcept
    {
        for (std::size_t probe = 0, i = start (handle); probe < slots.size(); ++probe, i = next (i))
        {
            auto* current = slots[i].handle.load (std::memory_order_acquire);
            if (current == handle)
                return &slots[i];
            if (current == nullptr)
                return nullptr;
        }
        return nullptr;
    }

private:
    static LV2_Handle removed() noexcept
    {
        static char marker;
        return &marker;
    }

    std::size_t start (LV2_Handle handle) const noexcept
    {
        return (std::size_t) (((std::uintptr_t) handle >> 4) * 0x9E3779B97F4A7C15ull >> 32) % slots.size();
    }

    std::size_t next (std::size_t i) const noexcept { return i + 1 < slots.size() ? i + 1 : 0; }

    std::array<Slot, 128> slots;
    std::mutex writers;
};

Instances& instances()
{
    static Instances all;
    return all;
}

// The processor the wrapper creates while it instantiates (createPluginFilter reports it).
std::mutex instantiating;

// The index of the MIDI output port, the same for every instance (the buses are fixed): hosts may
// connect every port before every block, and only this one needs a look into the table.
std::atomic<uint32_t> outputPortIndex { UINT32_MAX };

const LV2_Descriptor* juceDescriptor()
{
    static const LV2_Descriptor* const descriptor = tarvelo_juce_lv2_descriptor (0);
    return descriptor;
}

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundlePath, const LV2_Feature* const* features)
{
    const auto* juce = juceDescriptor();
    const std::lock_guard<std::mutex> lock (instantiating);
    TarveloAudioProcessor::takeNewestInstance();
    auto* handle = juce->instantiate (juce, rate, bundlePath, features);
    auto* processor = TarveloAudioProcessor::takeNewestInstance();

    if (handle != nullptr && processor != nullptr)
    {
        // The wrapper numbers its ports: the audio inputs and outputs, the event input, then the
        // event output.
        const auto outputPort = (uint32_t) (processor->getTotalNumInputChannels() + processor->getTotalNumOutputChannels() + 1);
        processor->setHostMidiOutputCosts (kSequenceHeaderBytes + kStateChangedBytes
                                               + processor->getParameters().size() * kPatchSetBytes,
                                           kMidiEventBytes);
        instances().add (handle, processor, outputPort);
        outputPortIndex.store (outputPort, std::memory_order_relaxed);
    }

    return handle;
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    if (port != outputPortIndex.load (std::memory_order_relaxed))
    {
        juceDescriptor()->connect_port (handle, port, data);
        return;
    }

    if (auto* slot = instances().find (handle); slot != nullptr && port == slot->outputPort)
    {
        // Before each block the host writes the port's size into the atom's size field.
        auto* atom = static_cast<LV2_Atom*> (data);
        slot->processor->setHostMidiOutputSizeField (atom != nullptr ? &atom->size : nullptr);
    }

    juceDescriptor()->connect_port (handle, port, data);
}

// The host activates an instance before its first run and again after each deactivate: the
// processor reads the transport the host gave before as stopped (keeping its tempo and time
// signature), where the position continued from the last one would still roll.
void activate (LV2_Handle handle)
{
    if (auto* slot = instances().find (handle))
        slot->processor->hostActivated();

    juceDescriptor()->activate (handle);
}

void cleanup (LV2_Handle handle)
{
    instances().remove (handle);
    juceDescriptor()->cleanup (handle);
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0 || juceDescriptor() == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor = []
    {
        auto d = *juceDescriptor();
        d.instantiate = instantiate;
        d.connect_port = connectPort;
        d.activate = activate;
        d.cleanup = cleanup;
        return d;
    }();

    return &descriptor;
}

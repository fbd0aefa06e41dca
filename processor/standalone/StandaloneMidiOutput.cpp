/*
 * Gives the standalone program's MIDI output device to the rest of the processor, through the
 * framework's standalone holder. A live ScopedStandaloneMidiOutput is published in `standIn` and
 * checked first by both lookups, so it replaces the device manager's answer entirely.
 */
#include "processor/standalone/StandaloneMidiOutput.h"

// The framework's standalone holder, as its own program part includes it: the holder owns the device
// manager, and nothing else reaches the device in use.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <atomic>

namespace tarvelo
{

namespace
{
std::atomic<ScopedStandaloneMidiOutput*> standIn { nullptr };
} // namespace

ScopedStandaloneMidiOutput::ScopedStandaloneMidiOutput (std::function<TimedMidiSender::Send()> d,
                                                        std::function<std::int32_t()> p)
    : device (std::move (d)), port (std::move (p))
{
    // The release store pairs with the acquire loads in the two lookups, so they see this object's
    // functions filled in.
    standIn.store (this, std::memory_order_release);
}

ScopedStandaloneMidiOutput::~ScopedStandaloneMidiOutput()
{
    // Sends both lookups back to the device manager.
    standIn.store (nullptr, std::memory_order_release);
}

TimedMidiSender::Send standaloneMidiOutput()
{
    if (const auto* replacement = standIn.load (std::memory_order_acquire))
        return replacement->device();

    auto* holder = juce::StandalonePluginHolder::getInstance();
    auto* device = holder != nullptr ? holder->deviceManager.getDefaultMidiOutput() : nullptr;

    if (device == nullptr)
        return {};

    // Captures the raw device pointer, so the sender is usable only while that device stays open.
    return [device] (const std::uint8_t* bytes, int length) { device->sendMessageNow (juce::MidiMessage (bytes, length)); };
}

std::int32_t standaloneMidiOutputPort()
{
    if (const auto* replacement = standIn.load (std::memory_order_acquire))
        return replacement->port ? replacement->port() : -1;

    auto* holder = juce::StandalonePluginHolder::getInstance();

    if (holder == nullptr || holder->deviceManager.getDefaultMidiOutput() == nullptr)
        return -1;

    // The framework names a port of the sequencer "client-port", both numbers below 256.
    const auto identifier = holder->deviceManager.getDefaultMidiOutputIdentifier();
    const auto client = identifier.upToFirstOccurrenceOf ("-", false, false);
    const auto port = identifier.fromFirstOccurrenceOf ("-", false, false);
    const auto number = [] (const juce::String& text)
    {
        // At most three digits and no sign keeps getIntValue within range before the below-256
        // check.
        return text.isNotEmpty() && text.length() <= 3 && text.containsOnly ("0123456789") && text.getIntValue() < 256
                   ? text.getIntValue()
                   : -1;
    };

    if (number (client) < 0 || number (port) < 0)
        return -1;

    // For example, "128-0" gives client 128 and port 0, so 128 << 8 | 0 = 32768, while "300-1"
    // gives -1.
    return number (client) << 8 | number (port);
}

void stopStandalonePlayer()
{
    // Outside the standalone program there is no holder, so nothing happens.
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
        holder->stopPlaying();
}

} // namespace tarvelo

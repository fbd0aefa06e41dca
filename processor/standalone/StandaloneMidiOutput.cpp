#include "processor/standalone/StandaloneMidiOutput.h"

// The framework's standalone holder, as its own program part includes it: the holder owns the device
// manager, and nothing else reaches the device in use.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace tarvelo
{

TimedMidiSender::Send standaloneMidiOutput()
{
    auto* holder = juce::StandalonePluginHolder::getInstance();
    auto* device = holder != nullptr ? holder->deviceManager.getDefaultMidiOutput() : nullptr;

    if (device == nullptr)
        return {};

    return [device] (const std::uint8_t* bytes, int length) { device->sendMessageNow (juce::MidiMessage (bytes, length)); };
}

void stopStandalonePlayer()
{
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
        holder->stopPlaying();
}

} // namespace tarvelo

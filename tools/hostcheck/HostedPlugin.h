#pragma once

// Loading the built plug-in the way a host does, with JUCE's hosting classes (the host check and
// the benchmarks that time the plug-in through a host).

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hosted
{
// A host's play head whose tempo, play state and position the caller sets.
struct FakePlayHead final : juce::AudioPlayHead
{
    double bpm = 120.0;
    bool playing = true;
    juce::int64 samplePos = 0;
    double rate = 48000.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setTimeInSamples (samplePos);
        info.setTimeInSeconds ((double) samplePos / rate);
        info.setPpqPosition ((double) samplePos / rate * bpm / 60.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return info;
    }
};

// Finds the plug-in named "Tarvelo" in `formatName` (VST3 or LV2) at `path`: the .vst3 bundle, or
// the folder holding the .lv2 bundle (JUCE's LV2 host ignores LV2_PATH, so the folder is searched
// explicitly). False, with `error` set, when it cannot.
inline bool find (juce::AudioPluginFormatManager& formats, const juce::String& formatName, const juce::String& path,
                  juce::PluginDescription& description, juce::String& error)
{
    for (auto* format : formats.getFormats())
    {
        if (format->getName() != formatName)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        if (formatName == "LV2")
        {
            // The LV2 host scans search paths; the path is the folder that holds the bundle.
            for (const auto& id : format->searchPathsForPlugins (juce::FileSearchPath (path), true, false))
                format->findAllTypesForFile (found, id);
        }
        else
        {
            format->findAllTypesForFile (found, path);
        }

        for (auto* desc : found)
        {
            if (desc->name == "Tarvelo")
            {
                description = *desc;
                return true;
            }
        }
        error = "no Tarvelo plug-in found at " + path;
        return false;
    }
    error = "unknown format " + formatName;
    return false;
}

// Loads that plug-in. Null, with `error` set, when it cannot.
inline std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormatManager& formats, const juce::String& formatName,
                                                        const juce::String& path, double rate, int block, juce::String& error)
{
    juce::PluginDescription description;
    if (! find (formats, formatName, path, description, error))
        return nullptr;
    return formats.createPluginInstance (description, rate, block, error);
}

// The same with formats of its own (a host keeps one set of formats for all its plug-ins; each new
// set reads the LV2 descriptions again).
inline std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& formatName, const juce::String& path,
                                                        double rate, int block, juce::String& error)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    return load (formats, formatName, path, rate, block, error);
}

// A parameter by id (or by name, which the LV2 host shows instead).
inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    for (auto* p : plugin.getParameters())
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == id)
                return p;
        if (p->getName (64) == id)
            return p;
    }
    return nullptr;
}

// Sets a parameter from a plain value, through the text-to-value route every host offers.
inline bool setPlain (juce::AudioPluginInstance& plugin, const juce::String& id, float plain)
{
    auto* p = findParameter (plugin, id);
    if (p == nullptr)
        return false;
    // Find the normalised value whose text is the plain value: the ranges are linear, so two
    // probes give the mapping.
    auto lo = p->getText (0.0f, 64).getFloatValue();
    auto hi = p->getText (1.0f, 64).getFloatValue();
    if (hi == lo)
        return false;
    auto norm = juce::jlimit (0.0f, 1.0f, (plain - lo) / (hi - lo));
    p->beginChangeGesture();
    p->setValueNotifyingHost (norm);
    p->endChangeGesture();
    return true;
}

// The plug-in's own state text inside what a host saves: the text itself, the VST3 host's binary
// XML (the component state in base64), or the LV2 host's preset (the state string, "size.base64").
inline juce::String pluginStateText (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);

    auto fromBase64 = [] (const juce::String& encoded)
    {
        juce::MemoryBlock block;
        return block.fromBase64Encoding (encoded) ? block.toString() : juce::String();
    };

    juce::String text;
    if (auto xml = juce::AudioPluginInstance::getXmlFromBinary (saved.getData(), (int) saved.getSize()))
        text = fromBase64 (xml->getChildElementAllSubText ("IComponent", {}));
    else if (const auto all = saved.toString(); all.contains ("StateString> \""))
        text = fromBase64 (all.fromFirstOccurrenceOf ("StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false));
    else
        text = saved.toString();

    // Anything the plug-in wrapper keeps after the plug-in's own text is cut off.
    return text.substring (juce::jmax (0, text.indexOfChar ('{')), text.lastIndexOfChar ('}') + 1);
}

} // namespace hosted

// tarvelo_host: loads a plug-in the way a host does and prints what it sees as JSON.
//
//   tarvelo_host params <format> <path>            the parameter list
//   tarvelo_host play   <format> <path> [options]  MIDI produced while playing
//   tarvelo_host state  <format> <path>            state save and restore through the host API
//
// <format> is VST3 or LV2; <path> is the .vst3 bundle, or the folder holding the .lv2 bundle
// (JUCE's LV2 host ignores LV2_PATH, so the folder is searched explicitly).
// play options: --rate R --block N --seconds S --bpm B --host-playing 0|1 --set id=value ...
//               (parameters are set by id, as plain values, before the START parameter is raised)

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <iostream>
#include <map>

namespace
{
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

int fail (const juce::String& message)
{
    std::cerr << "tarvelo_host: " << message << std::endl;
    return 1;
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& formatName, const juce::String& path,
                                                 double rate, int block, juce::String& error)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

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
            if (desc->name != "Tarvelo")
                continue;
            auto instance = formats.createPluginInstance (*desc, rate, block, error);
            if (instance != nullptr)
                return instance;
        }
        if (error.isEmpty())
            error = "no Tarvelo plug-in found at " + path;
        return nullptr;
    }
    error = "unknown format " + formatName;
    return nullptr;
}

juce::var describeParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::var> list;
    for (auto* p : plugin.getParameters())
    {
        auto* obj = new juce::DynamicObject();
        obj->setProperty ("index", p->getParameterIndex());
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            obj->setProperty ("id", hosted->getParameterID());
        obj->setProperty ("name", p->getName (64));
        obj->setProperty ("default", p->getDefaultValue());
        obj->setProperty ("value", p->getValue());
        obj->setProperty ("automatable", p->isAutomatable());
        obj->setProperty ("textAt0", p->getText (0.0f, 64));
        obj->setProperty ("textAt1", p->getText (1.0f, 64));
        obj->setProperty ("textAtDefault", p->getText (p->getDefaultValue(), 64));
        list.add (juce::var (obj));
    }
    return list;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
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
bool setPlain (juce::AudioPluginInstance& plugin, const juce::String& id, float plain)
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

void print (const juce::var& v)
{
    std::cout << juce::JSON::toString (v, false).toStdString() << std::endl;
}

int runPlay (juce::AudioPluginInstance& plugin, const juce::StringArray& args)
{
    double rate = 48000.0, seconds = 4.0, bpm = 120.0;
    int block = 512;
    bool hostPlaying = true;
    std::vector<std::pair<juce::String, float>> sets;

    for (int i = 0; i + 1 < args.size(); i += 2)
    {
        const auto& key = args[i];
        const auto& val = args[i + 1];
        if (key == "--rate") rate = val.getDoubleValue();
        else if (key == "--block") block = val.getIntValue();
        else if (key == "--seconds") seconds = val.getDoubleValue();
        else if (key == "--bpm") bpm = val.getDoubleValue();
        else if (key == "--host-playing") hostPlaying = val.getIntValue() != 0;
        else if (key == "--set") sets.emplace_back (val.upToFirstOccurrenceOf ("=", false, false),
                                                    val.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
        else return fail ("unknown option " + key);
    }

    FakePlayHead head;
    head.bpm = bpm;
    head.playing = hostPlaying;
    head.rate = rate;

    plugin.setPlayHead (&head);
    plugin.setRateAndBufferSizeDetails (rate, block);
    plugin.prepareToPlay (rate, block);

    for (const auto& [id, value] : sets)
        if (! setPlain (plugin, id, value))
            return fail ("no parameter " + id);

    juce::AudioBuffer<float> audio (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), block);
    juce::MidiBuffer midi;
    juce::Array<juce::var> events;

    const auto totalBlocks = (int) std::ceil (seconds * rate / block);
    for (int b = 0; b < totalBlocks; ++b)
    {
        // START goes up before the first block, as a user pressing it would.
        if (b == 0 && ! setPlain (plugin, "Seq_MasterOn", 1.0f))
            return fail ("no parameter Seq_MasterOn");

        audio.clear();
        midi.clear();
        plugin.processBlock (audio, midi);

        for (const auto metadata : midi)
        {
            auto* obj = new juce::DynamicObject();
            obj->setProperty ("sample", (juce::int64) head.samplePos + metadata.samplePosition);
            juce::Array<juce::var> bytes;
            for (int k = 0; k < metadata.numBytes; ++k)
                bytes.add ((int) metadata.data[k]);
            obj->setProperty ("bytes", bytes);
            events.add (juce::var (obj));
        }
        head.samplePos += block;
    }
    plugin.releaseResources();
    plugin.setPlayHead (nullptr);

    auto* result = new juce::DynamicObject();
    result->setProperty ("rate", rate);
    result->setProperty ("block", block);
    result->setProperty ("events", events);
    print (juce::var (result));
    return 0;
}

int runState (const juce::String& format, const juce::String& path, juce::AudioPluginInstance& first)
{
    // Change a few parameters so the state differs from the defaults.
    setPlain (first, "Seq_BPM", 133.0f);
    setPlain (first, "SEQ_nrnotes_S1", 7.0f);
    setPlain (first, "Feel_S2", -25.0f);

    juce::MemoryBlock saved;
    first.getStateInformation (saved);

    juce::String error;
    auto second = load (format, path, 48000.0, 512, error);
    if (second == nullptr)
        return fail (error);
    second->setStateInformation (saved.getData(), (int) saved.getSize());

    // A restore may be applied on the message thread: let it run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    juce::MemoryBlock again;
    second->getStateInformation (again);

    auto* result = new juce::DynamicObject();
    result->setProperty ("savedBytes", (int) saved.getSize());
    result->setProperty ("restoredBytes", (int) again.getSize());
    result->setProperty ("identical", saved == again);
    juce::Array<juce::var> mismatches;
    for (auto* p : first.getParameters())
    {
        auto* q = second->getParameters()[p->getParameterIndex()];
        if (q == nullptr || std::abs (p->getValue() - q->getValue()) > 1.0e-5f)
            mismatches.add (p->getName (64));
    }
    result->setProperty ("parameterMismatches", mismatches);
    print (juce::var (result));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    if (args.size() < 3)
        return fail ("usage: tarvelo_host params|play|state VST3|LV2 <path> [options]");

    const auto command = args[0];
    const auto format = args[1];
    const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (args[2]).getFullPathName();

    juce::String error;
    auto plugin = load (format, path, 48000.0, 512, error);
    if (plugin == nullptr)
        return fail (error);

    int rc = 0;
    if (command == "params")
        print (describeParameters (*plugin));
    else if (command == "play")
        rc = runPlay (*plugin, juce::StringArray (args.begin() + 3, args.size() - 3));
    else if (command == "state")
        rc = runState (format, path, *plugin);
    else
        rc = fail ("unknown command " + command);

    plugin.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return rc;
}

// tarvelo_host: loads a plug-in the way a host does and prints what it sees as JSON.
//
//   tarvelo_host params <format> <path>            the parameter list
//   tarvelo_host play   <format> <path> [options]  MIDI produced while playing
//   tarvelo_host state  <format> <path>            the state round trip of the checks below
//   tarvelo_host check  <format> <path>            the acceptance checks below (parameters, state round
//                                                  trip, playing; for LV2 the densest settings at large
//                                                  blocks); exit code 1 on failure
//   tarvelo_host presets <format> <path>           the presets the host lists; exit code 1 when one
//                                                  has no name
//   tarvelo_host edits  <format> <path>            what the host hears of the plug-in's state with its
//                                                  editor open (HostEdits.h; needs a display); exit
//                                                  code 1 on failure
//
// <format> is VST3 or LV2; <path> is the .vst3 bundle, or the folder holding the .lv2 bundle
// (JUCE's LV2 host ignores LV2_PATH, so the folder is searched explicitly).
// play options: --rate R --block N --seconds S --bpm B --host-playing 0|1 --set id=value ...
//               (parameters are set by id, as plain values, before the START parameter is raised)

#include "AllocationCount.h"
#include "ExpectedParameters.h"
#include "HostEdits.h"
#include "HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <thread>

namespace
{
using hosted::FakePlayHead;
using hosted::findParameter;
using hosted::load;
using hosted::pluginStateText;
using hosted::setPlain;

int fail (const juce::String& message)
{
    std::cerr << "tarvelo_host: " << message << std::endl;
    return 1;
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

// ---- acceptance checks --------------------------------------------------------------------------

struct ExpectedParameter
{
    juce::String id;
    float min, max, def;
    bool automatable;
};

// The plug-in's 91 parameters in their host order.
std::vector<ExpectedParameter> expectedParameters()
{
    std::vector<ExpectedParameter> all;
    for (const auto& row : expected_parameters::global)
        all.push_back ({ row.id, row.min, row.max, row.def, row.automatable });
    for (int s = 0; s < 4; ++s)
        for (const auto& row : expected_parameters::perSequence)
            all.push_back ({ juce::String (row.id) + "_S" + juce::String (s), row.min, row.max, row.def, row.automatable });
    return all;
}

// Checks the parameter list. Both plug-in wrappers add a "Bypass" parameter of their own (the
// formats' standard bypass); it is the only parameter allowed beyond ours. The LV2 format has no
// notion of automatable parameters and the LV2 host lists parameters in name order, so for LV2 the
// order and the automation flags are not checked.
void checkParameters (juce::AudioPluginInstance& plugin, bool lv2, juce::StringArray& failures)
{
    const auto expected = expectedParameters();
    std::map<juce::String, juce::AudioProcessorParameter*> byName;
    int bypass = 0;
    std::vector<juce::String> order;

    for (auto* p : plugin.getParameters())
    {
        const auto name = p->getName (64);
        if (name == "Bypass")
        {
            ++bypass;
            continue;
        }
        if (byName.count (name) != 0)
            failures.add ("parameter listed twice: " + name);
        byName[name] = p;
        order.push_back (name);
    }

    if (bypass != 1)
        failures.add ("expected exactly one wrapper bypass parameter, found " + juce::String (bypass));
    if (byName.size() != expected.size())
        failures.add ("expected " + juce::String ((int) expected.size()) + " parameters, found " + juce::String ((int) byName.size()));

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        const auto it = byName.find (e.id);
        if (it == byName.end())
        {
            failures.add ("missing parameter " + e.id);
            continue;
        }
        auto* p = it->second;
        const float lo = p->getText (0.0f, 64).getFloatValue();
        const float hi = p->getText (1.0f, 64).getFloatValue();
        const float def = p->getDefaultValue();
        const float expectedDefault = (e.def - e.min) / (e.max - e.min);

        if (std::abs (lo - e.min) > 1.0e-3f || std::abs (hi - e.max) > 1.0e-3f)
            failures.add (e.id + ": range " + juce::String (lo) + ".." + juce::String (hi));
        if (std::abs (def - expectedDefault) > 1.0e-4f)
            failures.add (e.id + ": default " + juce::String (def) + ", expected " + juce::String (expectedDefault));
        if (! lv2)
        {
            if (p->isAutomatable() != e.automatable)
                failures.add (e.id + ": automatable " + juce::String ((int) p->isAutomatable()));
            if (i < order.size() && order[i] != e.id)
                failures.add ("position " + juce::String ((int) i) + ": " + order[i] + ", expected " + e.id);
        }
    }
}

// A fresh instance after START, at 120 BPM and 48 kHz with 512-sample blocks, plays sequence 1:
// sixteen eighth-note steps (12000 samples) of the notes 60 to 75 at velocity 127, each note
// released just before the next one; every message lands at the sample at which it was played.
void checkPlaying (juce::AudioPluginInstance& plugin, juce::StringArray& failures)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int steps = 24; // one and a half rounds of the sixteen steps

    FakePlayHead head;
    head.rate = rate;
    plugin.setPlayHead (&head);
    plugin.setRateAndBufferSizeDetails (rate, block);
    // START goes up before prepareToPlay: JUCE's LV2 host makes a new plug-in instance there and
    // hands it the old one's state (START off), and the START written before reaches the new
    // instance at its first block, while the rest of that state may still be on its way to the
    // plug-in's message thread. The later write wins, whenever the state lands.
    setPlain (plugin, "Seq_MasterOn", 1.0f);
    plugin.prepareToPlay (rate, block);

    juce::AudioBuffer<float> audio (juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), block);
    juce::MidiBuffer midi;
    std::vector<std::pair<juce::int64, std::vector<int>>> got;

    for (juce::int64 pos = 0; pos < (juce::int64) steps * 12000; pos += block)
    {
        audio.clear();
        midi.clear();
        plugin.processBlock (audio, midi);
        for (const auto m : midi)
            got.push_back ({ pos + m.samplePosition, std::vector<int> (m.data, m.data + m.numBytes) });
        head.samplePos += block;
    }
    plugin.releaseResources();
    plugin.setPlayHead (nullptr);

    std::vector<std::pair<juce::int64, std::vector<int>>> expected;
    for (int k = 0; (juce::int64) k * 12000 < head.samplePos; ++k)
    {
        const juce::int64 at = (juce::int64) k * 12000;
        if (k > 0)
            expected.push_back ({ at, { 0x80, 60 + (k - 1) % 16, 0 } });
        expected.push_back ({ at, { 0x90, 60 + k % 16, 127 } });
    }

    if (got != expected)
    {
        failures.add ("played " + juce::String ((int) got.size()) + " messages, expected " + juce::String ((int) expected.size()));
        for (std::size_t i = 0; i < std::max (got.size(), expected.size()); ++i)
        {
            auto text = [] (const std::vector<std::pair<juce::int64, std::vector<int>>>& list, std::size_t j)
            {
                if (j >= list.size())
                    return juce::String ("-");
                juce::String t (list[j].first);
                for (int b : list[j].second)
                    t << " " << juce::String::toHexString (b);
                return t;
            };
            if (i >= got.size() || i >= expected.size() || got[i] != expected[i])
            {
                failures.add ("first difference at message " + juce::String ((int) i) + ": got " + text (got, i)
                              + ", expected " + text (expected, i));
                break;
            }
        }
    }
}

// Runs `blocks` blocks of silence through `plugin` at `head`, letting the message loop run between
// them; true when a note-on came out.
bool runBlocks (juce::AudioPluginInstance& plugin, FakePlayHead& head, int blocks, bool stopAtFirstNote)
{
    jassert (plugin.getBlockSize() > 0);
    juce::AudioBuffer<float> audio (juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                    plugin.getBlockSize());
    juce::MidiBuffer midi;
    bool played = false;

    for (int b = 0; b < blocks && ! (played && stopAtFirstNote); ++b)
    {
        audio.clear();
        midi.clear();
        plugin.processBlock (audio, midi);
        for (const auto m : midi)
            played = played || (m.numBytes == 3 && (m.data[0] & 0xF0) == 0x90 && m.data[2] > 0);
        head.samplePos += audio.getNumSamples();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return played;
}

// The parameter values a host sees equal the plug-in's own ones, which its saved state holds by id
// as plain values.
void checkHostView (juce::AudioPluginInstance& plugin, const juce::String& when, juce::StringArray& failures)
{
    const auto parsed = juce::JSON::parse (pluginStateText (plugin));
    auto* own = parsed.getDynamicObject();

    if (own == nullptr)
    {
        failures.add (when + ": the saved state holds no JSON object");
        return;
    }

    for (auto* p : plugin.getParameters())
    {
        const auto name = p->getName (64);
        if (name == "Bypass")
            continue;
        if (! own->hasProperty (name))
        {
            failures.add (when + ": the saved state has no " + name);
            continue;
        }

        const float lo = p->getText (0.0f, 64).getFloatValue();
        const float hi = p->getText (1.0f, 64).getFloatValue();
        const float seen = lo + p->getValue() * (hi - lo);
        const float held = (float) own->getProperty (name);

        if (std::abs (seen - held) > 1.0e-4f * juce::jmax (1.0f, std::abs (hi - lo)))
            failures.add (when + ": the host sees " + name + " = " + juce::String (seen) + ", the plug-in holds "
                          + juce::String (held));
    }
}

// A fresh instance, prepared and run for a few blocks, shows the host its own values.
void checkFreshHostView (const juce::String& format, const juce::String& path, juce::StringArray& failures)
{
    juce::String error;
    auto plugin = load (format, path, 48000.0, 512, error);
    if (plugin == nullptr)
    {
        failures.add ("fresh instance: " + error);
        return;
    }

    FakePlayHead head;
    plugin->setPlayHead (&head);
    plugin->setRateAndBufferSizeDetails (48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    runBlocks (*plugin, head, 5, false);
    checkHostView (*plugin, "fresh instance", failures);
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
}

// Two instances of the plug-in as a host runs them: loaded, prepared at 48 kHz in blocks of 512,
// each with a play head of its own; released when the pair goes.
struct PreparedPair
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    PreparedPair (const juce::String& format, const juce::String& path)
    {
        first = load (format, path, rate, block, error);
        second = first != nullptr ? load (format, path, rate, block, error) : nullptr;
        if (second == nullptr)
            return;

        first->setPlayHead (&firstHead);
        second->setPlayHead (&secondHead);
        for (auto* plugin : { first.get(), second.get() })
        {
            plugin->setRateAndBufferSizeDetails (rate, block);
            plugin->prepareToPlay (rate, block);
        }
    }

    ~PreparedPair()
    {
        if (! loaded())
            return;

        for (auto* plugin : { first.get(), second.get() })
        {
            plugin->releaseResources();
            plugin->setPlayHead (nullptr);
        }
    }

    bool loaded() const { return second != nullptr; }

    FakePlayHead firstHead, secondHead;
    std::unique_ptr<juce::AudioPluginInstance> first, second;
    juce::String error;
};

// The state through the host's interface: an instance with changed parameters and START on saves
// its state; a fresh instance restores it, then saves exactly the same state (at once, while the
// restore may still be on its way to the plug-in's message thread, and again after it landed),
// plays (START was saved on) and shows the same parameter values.
void checkStateRoundTrip (const juce::String& format, const juce::String& path, juce::StringArray& failures)
{
    PreparedPair pair (format, path);
    if (! pair.loaded())
    {
        failures.add ("state: " + pair.error);
        return;
    }

    auto& first = pair.first;
    auto& second = pair.second;
    auto& firstHead = pair.firstHead;
    auto& secondHead = pair.secondHead;

    for (const auto& [id, value] : { std::pair<const char*, float> { "Seq_BPM", 133.0f }, { "SEQ_nrnotes_S1", 7.0f },
                                     { "Feel_S2", -25.0f }, { "SEQ_on_S3", 1.0f }, { "Seq_MasterOn", 1.0f } })
        if (! setPlain (*first, id, value))
            failures.add (juce::String ("state: no parameter ") + id);

    // An LV2 plug-in hears of parameter changes while it runs.
    runBlocks (*first, firstHead, 20, false);

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    second->setStateInformation (saved.getData(), (int) saved.getSize());

    juce::MemoryBlock atOnce;
    second->getStateInformation (atOnce);
    if (atOnce != saved)
        failures.add ("state: saved straight after the restore, the state differs");

    // The restore lands on the plug-in's message thread; then the restored START plays.
    if (! runBlocks (*second, secondHead, 1500, true))
        failures.add ("state: START was saved on, but the restored instance plays nothing");
    runBlocks (*second, secondHead, 20, false); // an LV2 host hears of the restored values while it runs

    juce::MemoryBlock afterwards;
    second->getStateInformation (afterwards);
    if (afterwards != saved)
        failures.add ("state: saved after the restore landed, the state differs");

    checkHostView (*second, "after the restore", failures);

    for (auto* p : first->getParameters())
    {
        auto* q = second->getParameters()[p->getParameterIndex()];
        if (q == nullptr || std::abs (p->getValue() - q->getValue()) > 1.0e-5f)
            failures.add ("state: parameter " + p->getName (64) + " differs after the restore");
    }
}

// A host restores a state with START on, then sets START off at its very next block: the value
// START held before the restore. The later write wins: nothing plays, the host sees START off and
// the plug-in saves it off.
//
// The plug-in applies a restore on its own message thread; when that happens is not visible here.
// Had the host's write been lost, START would play as soon as the restore landed, which takes
// milliseconds: the blocks below run with the message loop for well over that.
void checkHostWriteAfterRestore (const juce::String& format, const juce::String& path, juce::StringArray& failures)
{
    PreparedPair pair (format, path);
    if (! pair.loaded())
    {
        failures.add ("host write after a restore: " + pair.error);
        return;
    }

    auto& source = pair.first;
    auto& target = pair.second;
    auto& sourceHead = pair.firstHead;
    auto& targetHead = pair.secondHead;

    setPlain (*source, "Seq_MasterOn", 1.0f);
    runBlocks (*source, sourceHead, 20, false); // an LV2 plug-in hears of it while it runs
    juce::MemoryBlock saved;
    source->getStateInformation (saved);
    if (! pluginStateText (*source).contains ("\"Seq_MasterOn\": 1.0"))
        failures.add ("host write after a restore: the source saved START off");

    runBlocks (*target, targetHead, 20, false);
    target->setStateInformation (saved.getData(), (int) saved.getSize());
    setPlain (*target, "Seq_MasterOn", 0.0f);

    if (runBlocks (*target, targetHead, 400, true))
        failures.add ("host write after a restore: START was set off at the first block after the restore, yet a note played");

    if (! pluginStateText (*target).contains ("\"Seq_MasterOn\": 0.0"))
        failures.add ("host write after a restore: START was set off after the restore, but is saved on");
    if (auto* start = findParameter (*target, "Seq_MasterOn"); start == nullptr || start->getValue() != 0.0f)
        failures.add ("host write after a restore: the host sees START on");
}

// The densest settings: four sequences of 64 thirty-second triplets at 900 BPM, each step played
// five times (ratchet), four controller rows (a program change with its bank select among them),
// MIDI clock always on, at 44.1 kHz. They are not all parameters, so they go in as a state: the
// instance's own state with the settings changed, in place of its state text in what the host
// saved. Empty when the host's saved state holds no text of the plug-in's.
juce::MemoryBlock densestState (juce::AudioPluginInstance& plugin)
{
    auto parsed = juce::JSON::parse (pluginStateText (plugin));
    auto* state = parsed.getDynamicObject();
    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    const auto all = saved.toString();
    const juce::String marker ("StateString> \"");
    if (state == nullptr || ! all.contains (marker))
        return {};

    state->setProperty ("Seq_BPM", 900.0);
    state->setProperty ("Seq_MasterOn", 0.0);
    state->setProperty ("EnableSendMidiRTClock", 1.0);
    state->setProperty ("midi_v2_on", 0); // program rows send their bank select too
    for (int s = 0; s < 4; ++s)
    {
        const juce::String n (s), seq ("Seq" + n + "_");
        state->setProperty ("SEQ_on_S" + n, 1.0);
        state->setProperty ("SEQ_barfrac_S" + n, 20.0);
        state->setProperty ("SEQ_nrnotes_S" + n, 64.0);
        state->setProperty ("MidiChan_S" + n, (double) s);
        const int rows[] = { 176, 224, 192, 160 }; // control change, pitch bend, program change, aftertouch
        for (int r = 0; r < 4; ++r)
            state->setProperty (seq + "cmd_" + juce::String (r), rows[r]);
        state->setProperty (seq + "data1_0", 1);
        state->setProperty (seq + "data1_2", 3);
        for (int k = 0; k < 64; ++k)
        {
            const auto step = seq + "Var0_Stp" + juce::String (k) + "_";
            state->setProperty (step + "ratchet_mode", 4);
            state->setProperty (step + "data2_0", 50.0);
            state->setProperty (step + "data2_2", 4.0);
        }
    }

    juce::MemoryBlock text;
    text.append (juce::JSON::toString (parsed, true).toRawUTF8(), juce::JSON::toString (parsed, true).getNumBytesAsUTF8());
    const auto before = all.upToFirstOccurrenceOf (marker, true, false);
    const auto after = all.fromFirstOccurrenceOf (marker, false, false).fromFirstOccurrenceOf ("\"", true, false);
    const auto replaced = before + text.toBase64Encoding() + after;
    return juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
}

using TimedMessages = std::vector<std::pair<juce::int64, std::vector<int>>>;

// What an instance given `state` plays from START on, in blocks of `block` samples for `samples`
// samples, each message at its sample counted from START.
TimedMessages playFromStart (const juce::String& format, const juce::String& path, const juce::MemoryBlock& state,
                             int block, int samples, juce::StringArray& failures)
{
    constexpr double rate = 44100.0;
    juce::String error;
    auto plugin = load (format, path, rate, block, error);
    if (plugin == nullptr)
    {
        failures.add ("densest settings: " + error);
        return {};
    }

    FakePlayHead head;
    head.rate = rate;
    plugin->setPlayHead (&head);
    plugin->setRateAndBufferSizeDetails (rate, block);
    plugin->prepareToPlay (rate, block);
    plugin->setStateInformation (state.getData(), (int) state.getSize());

    juce::AudioBuffer<float> audio (juce::jmax (2, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), block);
    juce::MidiBuffer midi;
    const auto play = [&] (int blocks)
    {
        TimedMessages got;
        for (juce::int64 pos = 0; pos < (juce::int64) blocks * block; pos += block)
        {
            audio.clear();
            midi.clear();
            plugin->processBlock (audio, midi);
            for (const auto m : midi)
                got.push_back ({ pos + m.samplePosition, std::vector<int> (m.data, m.data + m.numBytes) });
            head.samplePos += block;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        return got;
    };

    // The restore lands on the plug-in's message thread, parameters first, the sequences' rows
    // last: it has landed once START makes the last row of the last sequence (aftertouch on
    // channel 4) play on the first sample. Each START plays from the first step again.
    bool landed = false;
    const auto giveUp = juce::Time::getMillisecondCounter() + 30000; // a machine busy elsewhere may take a while
    while (! landed && juce::Time::getMillisecondCounter() < giveUp)
    {
        setPlain (*plugin, "Seq_MasterOn", 1.0f); // takes effect with the next block
        for (const auto& [at, bytes] : play (1))
            landed = landed || (at == 0 && bytes[0] == 0xA3);
        setPlain (*plugin, "Seq_MasterOn", 0.0f);
        play (1);
    }
    if (! landed)
        failures.add ("densest settings: the restored state never played");

    setPlain (*plugin, "Seq_MasterOn", 1.0f);
    auto got = play ((samples + block - 1) / block);
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
    return got;
}

// At the densest settings the host gets, in blocks of 4096 and 8192 samples, the same messages at
// the same samples as in blocks of 64: nothing is lost, every note-on has its note-off, and each
// clock tick lies on its sample of the tempo's grid. The description's minimum size of the MIDI
// output port holds the densest block seen, as the wrapper writes it.
void checkDensest (const juce::String& format, const juce::String& path, juce::StringArray& failures)
{
    constexpr int samples = 8192 * 3;
    juce::String error;
    auto first = load (format, path, 44100.0, 64, error);
    const auto state = first != nullptr ? densestState (*first) : juce::MemoryBlock();
    first.reset();
    if (state.isEmpty())
    {
        failures.add ("densest settings: the host's saved state holds no plug-in state to change");
        return;
    }

    const auto reference = playFromStart (format, path, state, 64, samples, failures);
    int balance = 0, ticks = 0;
    double worstTick = 0.0;
    std::map<juce::int64, int> perBlock;
    for (const auto& [at, bytes] : reference)
    {
        balance += (bytes[0] & 0xF0) == 0x90 ? 1 : (bytes[0] & 0xF0) == 0x80 ? -1 : 0;
        if (bytes[0] == 0xF8)
            worstTick = std::max (worstTick, std::abs ((double) at - ticks++ * 44100.0 * 60.0 / (900.0 * 24.0)));
        ++perBlock[at / 8192];
    }
    if (reference.size() < 10000 || balance < 0 || balance > 4)
        failures.add ("densest settings: " + juce::String ((int) reference.size()) + " messages, "
                      + juce::String (balance) + " notes left sounding");
    if (ticks < 190 || worstTick > 1.0)
        failures.add ("densest settings: " + juce::String (ticks) + " clock ticks, the worst "
                      + juce::String (worstTick) + " samples off the grid");

    for (const int block : { 4096, 8192 })
        if (const auto got = playFromStart (format, path, state, block, samples, failures); got != reference)
        {
            failures.add ("densest settings in blocks of " + juce::String (block) + ": " + juce::String ((int) got.size())
                          + " messages, in blocks of 64: " + juce::String ((int) reference.size()));
            for (std::size_t i = 0; i < std::min (got.size(), reference.size()); ++i)
                if (got[i] != reference[i])
                {
                    auto text = [] (const std::pair<juce::int64, std::vector<int>>& m)
                    {
                        juce::String t (m.first);
                        for (int b : m.second)
                            t << " " << juce::String::toHexString (b);
                        return t;
                    };
                    failures.add ("first difference at message " + juce::String ((int) i) + ": " + text (got[i])
                                  + ", in blocks of 64: " + text (reference[i]));
                    break;
                }
        }

    // As the LV2 wrapper writes a block: 24 bytes a message, a patch:Set of 72 bytes for each
    // parameter, the headers.
    int densest = 0;
    for (const auto& [b, count] : perBlock)
        densest = std::max (densest, count);
    const auto needed = densest * 24 + 91 * 72 + 40;
    const auto ttl = juce::File (path).getChildFile ("Tarvelo.lv2/dsp.ttl").loadFileAsString();
    const auto outputPort = ttl.fromFirstOccurrenceOf ("a lv2:OutputPort , atom:AtomPort ;", false, false);
    const auto declared = outputPort.fromFirstOccurrenceOf ("rsz:minimumSize", false, false).getIntValue();
    if (declared < needed)
        failures.add ("the MIDI output port declares " + juce::String (declared) + " bytes, the densest block takes "
                      + juce::String (needed));
}

// The audio thread allocates nothing, from the first block on: a fresh thread (as a host's audio
// thread is to the plug-in) runs a fresh instance's first blocks while the host changes the tempo
// and starts and stops the sequences from that thread, as automation does.
void checkAudioThreadAllocations (const juce::String& format, const juce::String& path, juce::StringArray& failures)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    juce::String error;
    auto plugin = load (format, path, rate, block, error);
    if (plugin == nullptr)
    {
        failures.add ("audio thread: " + error);
        return;
    }

    FakePlayHead head;
    plugin->setPlayHead (&head);
    plugin->setRateAndBufferSizeDetails (rate, block);
    plugin->prepareToPlay (rate, block);
    for (const auto& [id, value] : { std::pair<const char*, float> { "SEQ_barfrac_S0", 17.0f }, { "SEQ_on_S1", 1.0f },
                                     { "EnableSendMidiRTClock", 1.0f }, { "EnableSendMidiRTPlay", 1.0f } })
        setPlain (*plugin, id, value);
    auto* tempo = findParameter (*plugin, "Seq_BPM");
    auto* startStop = findParameter (*plugin, "Seq_MasterOn");

    juce::AudioBuffer<float> audio (juce::jmax (2, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), block);
    juce::MidiBuffer midi;
    midi.ensureSize (65536);
    int allocations = 0, notes = 0;

    std::thread ([&]
    {
        allocation_count::start (format == "LV2" ? "Tarvelo.lv2/" : "Tarvelo.vst3/");
        for (int b = 0; b < 300; ++b)
        {
            if (tempo != nullptr && b % 50 == 1)
                tempo->setValueNotifyingHost ((float) (b % 7) / 7.0f);
            if (startStop != nullptr && b % 100 == 0)
                startStop->setValueNotifyingHost (b % 200 == 0 ? 1.0f : 0.0f);
            audio.clear();
            midi.clear();
            plugin->processBlock (audio, midi);
            for (const auto m : midi)
                notes += (m.data[0] & 0xF0) == 0x90 ? 1 : 0;
            head.samplePos += block;
        }
        allocations = allocation_count::stop();
    }).join();

    if (allocations < 0)
        failures.add ("audio thread: the plug-in's library is not among the loaded ones");
    else if (allocations != 0)
        failures.add ("audio thread: " + juce::String (allocations) + " allocations in the first 300 blocks");
    if (notes < 100)
        failures.add ("audio thread: " + juce::String (notes) + " note-ons in 300 blocks");
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
}

int runState (const juce::String& format, const juce::String& path)
{
    juce::StringArray failures;
    checkStateRoundTrip (format, path, failures);
    checkHostWriteAfterRestore (format, path, failures);

    auto* result = new juce::DynamicObject();
    result->setProperty ("format", format);
    result->setProperty ("failures", failures);
    print (juce::var (result));
    return failures.isEmpty() ? 0 : 1;
}

// The presets the plug-in's description declares, as a host lists them (its programs): each must
// have a name, or the host lists an empty line.
int runPresets (const juce::String& format, juce::AudioPluginInstance& plugin)
{
    juce::StringArray names, failures;
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
    {
        names.add (plugin.getProgramName (i));
        if (names[i].trim().isEmpty())
            failures.add ("preset " + juce::String (i + 1) + " has no name");
    }

    auto* result = new juce::DynamicObject();
    result->setProperty ("format", format);
    result->setProperty ("presets", names);
    result->setProperty ("failures", failures);
    print (juce::var (result));
    return failures.isEmpty() ? 0 : 1;
}

int runCheck (const juce::String& format, const juce::String& path, juce::AudioPluginInstance& first)
{
    juce::StringArray failures;
    checkParameters (first, format == "LV2", failures);
    checkFreshHostView (format, path, failures);
    checkStateRoundTrip (format, path, failures);
    checkHostWriteAfterRestore (format, path, failures);

    juce::String error;
    auto fresh = load (format, path, 48000.0, 512, error);
    if (fresh == nullptr)
        failures.add ("second instance: " + error);
    else
        checkPlaying (*fresh, failures);

    // The VST3 wrapper of the framework allocates on the audio thread itself (a copy of each bus's
    // channel mapping in every block, and its own thread-local flag at the first parameter change),
    // and passes no clock ticks: the LV2 alone shows what the plug-in does.
    if (format == "LV2")
    {
        checkAudioThreadAllocations (format, path, failures);
        checkDensest (format, path, failures);
    }

    auto* result = new juce::DynamicObject();
    result->setProperty ("format", format);
    result->setProperty ("parameters", first.getParameters().size());
    result->setProperty ("failures", failures);
    print (juce::var (result));
    return failures.isEmpty() ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    if (args.size() < 3)
        return fail ("usage: tarvelo_host params|play|state|check|presets|edits VST3|LV2 <path> [options]");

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
        rc = runState (format, path);
    else if (command == "check")
        rc = runCheck (format, path, *plugin);
    else if (command == "presets")
        rc = runPresets (format, *plugin);
    else if (command == "edits")
        rc = runEdits (format, path);
    else
        rc = fail ("unknown command " + command);

    plugin.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return rc;
}

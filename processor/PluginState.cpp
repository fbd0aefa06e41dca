// The plug-in state: one JSON object, kept as text in the host's project and in preset files.
//
// Properties, in this order: "version" (65536); "currentUserPreset", "PresetComment" and
// "PresetMadeBy"; "presetModified" (1) only while the current preset has edits not saved, never in
// a preset file; "tempoSource" (0 Tarvelo's own tempo, 1 the host's, 2 incoming MIDI clock), never in
// a preset file; the 91 parameters by id in key order (plain values); the four sequences under
// "Seq0_" to "Seq3_"; outside the standalone wrapper the MIDI settings "midi_progr_change_channel",
// "midi_progr_change_mode", "midi_CC_receive_mode" and "midi_receive_from_DAW"; "midi_v2_on" and
// "midi_v2_grp"; where MIDI through the MIDI services goes, "midiSendMode" and "midiSendDestName"
// (in the standalone program too); last the editor size "pluginResizedW" and "pluginResizedH". The text is what
// JUCE's JSON writer gives for that object in its multi-line form, built directly (StateJson.h).

#include "processor/PluginProcessor.h"

#include "platform/Log.h"
#include "platform/AppPrefKeys.h"
#include "platform/UserDefaults.h"

#include <cmath>
#include <optional>
#include <tuple>

using namespace tarvelo_params;

namespace
{
    constexpr int kStateVersion = 65536;
    constexpr std::size_t kExpectedStateBytes = 720 * 1024;

    const char* const kSequencePrefixes[kNumSequences] = { "Seq0_", "Seq1_", "Seq2_", "Seq3_" };

    // Values read from a state: the key's value converted as JSON values convert, or the fallback
    // when the key is missing.
    int readInt (const state_json::PropertyMap& state, const char* key, int fallback)
    {
        const auto* value = state.find (key);
        if (value == nullptr)
            return fallback;
        const double number = state_json::numberOf (*value);
        return std::isfinite (number) ? (int) juce::jlimit ((double) INT_MIN, (double) INT_MAX, number) : fallback;
    }

    juce::String readString (const state_json::PropertyMap& state, const char* key, const juce::String& fallback)
    {
        const auto* value = state.find (key);
        return value == nullptr ? fallback : value->toString();
    }

    float readParameter (const state_json::PropertyMap& state, const parameter_def& row)
    {
        const auto* value = state.find (std::string_view (row.id.toRawUTF8(), row.id.getNumBytesAsUTF8()));
        if (value == nullptr)
            return row.defaultValue;
        const auto number = (float) state_json::numberOf (*value);
        return std::isfinite (number) ? number : row.defaultValue;
    }

    // Whether a restored state leaves the current preset marked modified: a session's state that
    // says so; never a preset's.
    bool restoredModified (const state_json::PropertyMap& state, bool fromPreset)
    {
        return ! fromPreset && readInt (state, "presetModified", 0) != 0;
    }

    // Where the tempo comes from: Tarvelo's own BPM, the host's tempo ("DAW"), incoming MIDI clock
    // ("MIDI"). It belongs to the session, whose state always says it: a state without it (sessions
    // saved before it was kept, every preset) leaves the current source.
    enum TempoSource : int
    {
        ownTempo = 0,
        hostTempo = 1,
        midiClockTempo = 2
    };

    std::optional<int> readTempoSource (const state_json::PropertyMap& state)
    {
        if (state.find ("tempoSource") == nullptr)
            return std::nullopt;

        const int source = readInt (state, "tempoSource", ownTempo);

        if (source < ownTempo || source > midiClockTempo)
        {
            platform::log::warning ("\n%s state : tempo source %d unknown : Tarvelo's own tempo\n", "Tarvelo", source);
            return ownTempo;
        }

        return source;
    }

    std::string_view utf8Of (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }
}

// Everything the state text is made of.
struct TarveloAudioProcessor::StateContent
{
    juce::String name, comment, author;
    bool modified = false; // the current preset has edits not saved
    int tempoSource = ownTempo;
    bool withTempoSource = true; // not in a preset file
    struct Parameter
    {
        int key;
        const parameter_def* row;
        float value;
    };
    std::vector<Parameter> parameters; // in key order
    std::array<const MidiSequencer*, kNumSequences> sequences {};
    bool withReceiveSettings = true; // not in the standalone wrapper
    int progChangeChannel = 0, progChangeMode = 0, ccReceiveMode = 0, receiveFromDAW = 0;
    int midiV2On = 1, midiV2Group = 0;
    int sendMode = 1;
    juce::String sendDestName;
    int width = 0, height = 0;
};

// A state on its way to the message thread. Its parameter values were given to the parameters
// when it was handed over; the rest of it is applied later.
struct TarveloAudioProcessor::PendingState
{
    std::shared_ptr<const state_json::PropertyMap> state;
    bool fromPreset = false; // a preset's: the editor keeps its size
};

// The tempo source a state on its way leaves: the one it says, unless it is a preset's (a preset
// leaves the current one, whatever its file holds).
std::optional<int> TarveloAudioProcessor::restoredTempoSource (const PendingState& pending)
{
    return pending.fromPreset ? std::nullopt : readTempoSource (*pending.state);
}

// The MIDI settings a state carries, with the values a missing key stands for, kept in range.
struct TarveloAudioProcessor::MidiSettings
{
    int receiveFromDAW = 0;
    int progChangeChannel = 0;
    int progChangeMode = 0;
    int ccReceiveMode = 0;
    int midiV2On = 1;
    int midiV2Group = 0;
    // Only a state that has "midiSendMode" says where MIDI goes: one without it (older sessions
    // and presets) leaves the current choice.
    std::optional<int> sendMode;
    juce::String sendDestName;
};

//==============================================================================================
// Writing

TarveloAudioProcessor::StateContent TarveloAudioProcessor::liveStateContent()
{
    StateContent content;
    content.name = getCurPresetName();
    content.comment = getPresetComment();
    content.author = getPresetMadeBy();
    content.modified = mModifiedCount.load() != 0;
    content.tempoSource = syncTempoToHost != 0 ? hostTempo : syncTempoToMidiClock != 0 ? midiClockTempo : ownTempo;

    content.parameters.reserve (sParameterDefs.size());
    for (const auto& [key, row] : sParameterDefs)
        content.parameters.push_back ({ key, &row, parameterValue (key, 0.0f) });

    // The steps are read as they are, without a lock: each field is read whole, and the audio
    // thread never waits for the state writer.
    for (int s = 0; s < kNumSequences; ++s)
        content.sequences[(size_t) s] = &sequencers[(size_t) s];

    content.withReceiveSettings = wrapperType != wrapperType_Standalone;
    content.progChangeChannel = midi_progr_change_channel;
    content.progChangeMode = midi_progr_change_mode;
    content.ccReceiveMode = midi_CC_receive_mode;
    content.receiveFromDAW = midi_receive_from_DAW;
    content.midiV2On = midi_v2_on;
    content.midiV2Group = midi_v2_grp;
    {
        const std::lock_guard<std::mutex> lock (sendTargetMutex);
        content.sendMode = midiSendMode;
        content.sendDestName = midiSendDestName;
    }
    content.width = pluginResizedW;
    content.height = pluginResizedH;
    return content;
}

void TarveloAudioProcessor::writeStateContent (const StateContent& content, state_json::PropertySink& out) const
{
    out.addInt ({}, "version", kStateVersion);
    out.addString ({}, "currentUserPreset", content.name);
    out.addString ({}, "PresetComment", content.comment);
    out.addString ({}, "PresetMadeBy", content.author);

    // Only a modified state carries the mark, so an unmodified one is the text it always was.
    if (content.modified)
        out.addInt ({}, "presetModified", 1);

    if (content.withTempoSource)
        out.addInt ({}, "tempoSource", content.tempoSource);

    for (const auto& parameter : content.parameters)
        out.addDouble ({}, utf8Of (parameter.row->id), (double) parameter.value);

    for (int s = 0; s < kNumSequences; ++s)
        content.sequences[(size_t) s]->writeState (out, kSequencePrefixes[s]);

    if (content.withReceiveSettings)
    {
        out.addInt ({}, "midi_progr_change_channel", content.progChangeChannel);
        out.addInt ({}, "midi_progr_change_mode", content.progChangeMode);
        out.addInt ({}, "midi_CC_receive_mode", content.ccReceiveMode);
        out.addInt ({}, "midi_receive_from_DAW", content.receiveFromDAW);
    }

    out.addInt ({}, "midi_v2_on", content.midiV2On);
    out.addInt ({}, "midi_v2_grp", content.midiV2Group);
    out.addInt ({}, "midiSendMode", content.sendMode);
    out.addString ({}, "midiSendDestName", content.sendDestName);
    out.addInt ({}, "pluginResizedW", content.width);
    out.addInt ({}, "pluginResizedH", content.height);
}

void TarveloAudioProcessor::writeState (state_json::PropertySink& out, bool presetFile)
{
    std::shared_ptr<PendingState> pending;
    bool firstRestore = false;
    std::optional<int> pendingTempoSource;

    {
        const std::lock_guard<std::mutex> lock (pendingStatesMutex);

        if (! pendingStates.empty())
        {
            pending = pendingStates.back();
            firstRestore = pendingStates.size() == 1;
        }

        // The newest of the states on their way that says where the tempo comes from decides it.
        for (auto it = pendingStates.rbegin(); it != pendingStates.rend() && ! pendingTempoSource.has_value(); ++it)
            pendingTempoSource = restoredTempoSource (**it);
    }

    // A restore still on its way: the state it is going to leave.
    std::unique_ptr<std::array<MidiSequencer, kNumSequences>> scratch;
    if (pending != nullptr)
        scratch = std::make_unique<std::array<MidiSequencer, kNumSequences>>();

    auto content = pending != nullptr ? pendingStateContent (*pending, firstRestore, *scratch) : liveStateContent();

    if (pendingTempoSource.has_value())
        content.tempoSource = *pendingTempoSource;

    // A preset file never says it is modified: it is what is being saved. Nor where the tempo
    // comes from, which is the session's.
    if (presetFile)
    {
        content.modified = false;
        content.withTempoSource = false;
    }

    writeStateContent (content, out);
}

std::string TarveloAudioProcessor::getStateText (bool presetFile)
{
    state_json::TextWriter out (kExpectedStateBytes);
    writeState (out, presetFile);
    return out.finish();
}

void TarveloAudioProcessor::getStateInformation (juce::MemoryBlock& block)
{
    const auto text = getStateText();
    block.replaceAll (text.data(), text.size());
}

//==============================================================================================
// Reading

void TarveloAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    std::string_view bytes;

    if (data != nullptr && sizeInBytes > 0)
        bytes = std::string_view (static_cast<const char*> (data), (size_t) sizeInBytes);

    auto state = std::make_shared<state_json::PropertyMap> (state_json::PropertyMap::parse (bytes));

    if (! state->isObject())
        platform::log::warning ("\n%s state not read (%s) : every setting returns to its default\n", "Tarvelo",
                                state->problem().toRawUTF8());

    restoreState (std::move (state));
}

void TarveloAudioProcessor::restoreState (std::shared_ptr<const state_json::PropertyMap> state, bool fromPreset)
{
    if (state == nullptr)
        state = std::make_shared<state_json::PropertyMap>();

    auto pending = std::make_shared<PendingState>();
    pending->state = std::move (state);
    pending->fromPreset = fromPreset;

    {
        // One hand-over at a time, queued in the order their values were given.
        const std::lock_guard<std::mutex> handOver (handOverMutex);
        handOverParameterValues (*pending->state);

        const std::lock_guard<std::mutex> lock (pendingStatesMutex);
        pendingStates.push_back (std::move (pending));
    }

    if (! postToMessageThread ([this] { applyNextPendingState(); }))
    {
        // No message thread at all (a tool running without one): nothing else can run it.
        applyNextPendingState();
    }
}

int TarveloAudioProcessor::pendingStateRestores() const
{
    const std::lock_guard<std::mutex> lock (pendingStatesMutex);
    return (int) pendingStates.size();
}

void TarveloAudioProcessor::applyNextPendingState()
{
    std::shared_ptr<PendingState> pending;

    {
        const std::lock_guard<std::mutex> lock (pendingStatesMutex);

        if (pendingStates.empty())
            return;

        pending = pendingStates.front();
    }

    applyState (*pending);

    // Only now: while it was being applied the state still counted as pending, so a host saving
    // in the middle got the whole of it.
    const std::lock_guard<std::mutex> lock (pendingStatesMutex);
    pendingStates.pop_front();
}

void TarveloAudioProcessor::handOverParameterValues (const state_json::PropertyMap& state)
{
    // The parameters take the state's values here, on the caller's thread, and the rest of the
    // state is applied later on the message thread. The framework's plug-in wrappers drop a host
    // write equal to a parameter's current value before the plug-in hears of it: were the restored
    // values to become current only when the state lands, a host setting a parameter back to the
    // value it held before the restore (START off right after restoring START on) would be ignored,
    // and the restore would win. And a restore that wrote parameters when it lands would overwrite
    // any host write made in between. So a host write after the hand-over is a change the plug-in
    // hears, and nothing takes it back.
    const StateChangeNotice::HostsOwn restoring (stateChangeNotice, onMessageThread());

    for (const auto& [key, row] : sParameterDefs)
        assignParameter (key, readParameter (state, row));

    announceParameterValues();
}

int TarveloAudioProcessor::restoredPresetIndex (const state_json::PropertyMap& state)
{
    // A preset load keeps the name it set; a name that names no preset leaves the current one.
    if (mPresetLoading.load() != 0)
        return -1;

    const auto name = readString (state, "currentUserPreset", {});
    return name.isEmpty() ? -1 : getUserPresetIndx (name);
}

TarveloAudioProcessor::MidiSettings TarveloAudioProcessor::readMidiSettings (const state_json::PropertyMap& state) const
{
    MidiSettings settings;
    settings.receiveFromDAW = readInt (state, "midi_receive_from_DAW", 0) != 0 ? 1 : 0;
    settings.progChangeChannel = juce::jlimit (-1, 15, readInt (state, "midi_progr_change_channel", 0));
    settings.progChangeMode = readInt (state, "midi_progr_change_mode", 0);
    settings.ccReceiveMode = readInt (state, "midi_CC_receive_mode", 0);
    settings.midiV2On = readInt (state, "midi_v2_on", 1) != 0 ? 1 : 0;
    settings.midiV2Group = juce::jlimit (0, 15, readInt (state, "midi_v2_grp", 0));

    if (state.find ("midiSendMode") != nullptr)
    {
        settings.sendMode = readInt (state, "midiSendMode", midiSendMode);
        settings.sendDestName = readString (state, "midiSendDestName", {});
    }

    return settings;
}

void TarveloAudioProcessor::applyMidiSettings (const MidiSettings& settings)
{
    // Where MIDI goes is the user's choice in the standalone program too.
    if (settings.sendMode.has_value())
        setMidiSendTarget (*settings.sendMode, settings.sendDestName);

    if (wrapperType == wrapperType_Standalone)
    {
        // The standalone program always takes MIDI from the MIDI services.
        setMidiReceiveFromDAW (0);
        return;
    }

    midi_progr_change_channel = settings.progChangeChannel;
    midi_progr_change_mode = settings.progChangeMode;
    platform::userDefaults().setInteger (prefkeys::kAppPrefMidiProgChangeMode, settings.progChangeMode);
    midi_CC_receive_mode = settings.ccReceiveMode;
    platform::userDefaults().setInteger (prefkeys::kAppPrefMidiCCReceiveMode, settings.ccReceiveMode);
    midi_v2_grp = settings.midiV2Group;

    if (auto transport = midiWrapper.acquire())
        transport->mMidiV2Group.store (settings.midiV2Group, std::memory_order_relaxed);

    setMidiReceiveFromDAW (settings.receiveFromDAW);

    if (settings.midiV2On != midi_v2_on)
        setMidiV2On (settings.midiV2On);
}

void TarveloAudioProcessor::applyState (const PendingState& pending)
{
    const auto& state = *pending.state;
    jassert (juce::MessageManager::existsAndIsCurrentThread() || juce::MessageManager::getInstanceWithoutCreating() == nullptr);

    // The host's state (or a preset, whose loader tells the host itself): nothing to report back.
    const StateChangeNotice::HostsOwn restoring (stateChangeNotice, onMessageThread());

    // "version" is not consulted: every state so far has the same form.

    // The MIDI input and output settings come from the first restore of the instance only, and
    // never from a preset.
    if (mStateRestoreCount.load() == 0 && mPresetLoading.load() == 0)
        applyMidiSettings (readMidiSettings (state));

    // The editor's size belongs to the instance, not to a preset (factory presets carry 0 x 0). An
    // open editor takes the restored size when it sees the count move.
    if (! pending.fromPreset)
    {
        pluginResizedW = readInt (state, "pluginResizedW", 0);
        pluginResizedH = readInt (state, "pluginResizedH", 0);
        restoredSizeCount.fetch_add (1);
    }

    // The tempo source is the session's, as the DAW and MIDI switches set it (a preset carries none).
    if (const auto source = restoredTempoSource (pending))
    {
        syncTempoToHost = *source == hostTempo ? 1 : 0;
        syncTempoToMidiClock = *source == midiClockTempo ? 1 : 0;

        if (*source == hostTempo)
            assignParameter (kSeqBPM, hostBpm);
        else if (*source == midiClockTempo)
            setSeqBPM2MidiClk();
    }

    if (const int index = restoredPresetIndex (state); index >= 0)
    {
        mCurPresetIndex.store (index);
        setCurPresetName (getUserPresetName (index));
    }

    setPresetComment (readString (state, "PresetComment", {}));
    setPresetMadeBy (readString (state, "PresetMadeBy", {}));

    // The parameters took the state's values when it was handed over (handOverParameterValues);
    // what the host or the user wrote since stays.

    for (int s = 0; s < kNumSequences; ++s)
        sequencers[(size_t) s].readState (state, kSequencePrefixes[s]);

    updateCIProgram();

    mStateRestoreCount.fetch_add (1);
    // A session saved with edits not written to its preset comes back with them marked, so SAVE
    // still writes them and the next preset change does not pass over them unnoticed.
    mModifiedCount.store (restoredModified (state, pending.fromPreset) ? 1 : 0);
    triggerUI();
}

TarveloAudioProcessor::StateContent TarveloAudioProcessor::pendingStateContent (
    const PendingState& pending, bool firstRestore, std::array<MidiSequencer, kNumSequences>& scratch)
{
    const auto& state = *pending.state;
    // What applyState will leave, worked out from the same readers.
    auto content = liveStateContent();

    // The preset lists belong to the message thread; elsewhere the name is taken as the state says.
    if (juce::MessageManager::existsAndIsCurrentThread() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        if (const int index = restoredPresetIndex (state); index >= 0)
            content.name = getUserPresetName (index);
    }
    else if (mPresetLoading.load() == 0)
        if (const auto name = readString (state, "currentUserPreset", {}); name.isNotEmpty())
            content.name = name;

    content.comment = readString (state, "PresetComment", {});
    content.author = readString (state, "PresetMadeBy", {});
    content.modified = restoredModified (state, pending.fromPreset);

    // The tempo source: writeState takes it from every state on its way.

    // The parameters hold what the newest hand-over, or a write after it, gave them.

    for (int s = 0; s < kNumSequences; ++s)
    {
        auto& sequence = scratch[(size_t) s];
        const auto& live = sequencers[(size_t) s];

        for (int v = 0; v < MidiSequencer::kNumVariations; ++v)
            for (int i = 0; i < MidiSequencer::kMaxSteps; ++i)
                sequence.steps[v][i] = live.steps[v][i]; // a missing semit keeps the current one

        sequence.readState (state, kSequencePrefixes[s]);
        content.sequences[(size_t) s] = &sequence;
    }

    if (firstRestore && mStateRestoreCount.load() == 0 && mPresetLoading.load() == 0 && content.withReceiveSettings)
    {
        const auto settings = readMidiSettings (state);
        content.receiveFromDAW = settings.receiveFromDAW;
        content.progChangeChannel = settings.progChangeChannel;
        content.progChangeMode = settings.progChangeMode;
        content.ccReceiveMode = settings.ccReceiveMode;
        content.midiV2On = settings.midiV2On;
        content.midiV2Group = settings.midiV2Group;
    }

    if (firstRestore && mStateRestoreCount.load() == 0 && mPresetLoading.load() == 0)
        if (const auto settings = readMidiSettings (state); settings.sendMode.has_value())
            std::tie (content.sendMode, content.sendDestName) = midiSendTargetFor (*settings.sendMode, settings.sendDestName);

    if (! pending.fromPreset)
    {
        content.width = readInt (state, "pluginResizedW", 0);
        content.height = readInt (state, "pluginResizedH", 0);
    }
    return content;
}

//==============================================================================================
// Host-visible values

void TarveloAudioProcessor::announceParameterValues()
{
    // The LV2 wrapper writes a parameter to the host (a patch:Set) only once it was told of it, and
    // hosts (Ardour, Qtractor, jalv) show a property they have not heard of as 0, whatever default
    // the description declares. So the host hears every value: by the first prepareToPlay (the
    // wrapper starts listening only after construction) and after every restore, whose values equal
    // to the ones before notify nobody. The wrapper sends the value in effect at its next block.
    //
    // Not so in VST3: a host fills its edit controller from the component's state (setComponentState)
    // when it creates it and after every restore. There an announcement would only harm: the
    // framework's wrapper keeps a value told outside its message thread and sends it at the next
    // block, while it drops the notifications of a restore (they come inside setState). A host that
    // restores a session after the first prepareToPlay would then hear the constructor's values
    // after the restored ones, and write them back (Ardour does).
    if (wrapperType != wrapperType_LV2)
        return;

    // Told, not set again: a set would take the value through its normalised form and could move it.
    for (const auto& row : sParameterDefs)
        if (juce::AudioProcessorParameter* p = parameterForKey (row.first))
            p->sendValueChangedMessageToListeners (p->getValue());
}

//==============================================================================================
// MIDI-CI

void TarveloAudioProcessor::updateCIProgram()
{
    auto transport = midiWrapper.acquire();

    if (! transport)
        return;

    const auto name = getCurPresetName();
    const int index = std::max (0, getUserPresetIndx (name));
    const auto title = name.fromLastOccurrenceOf ("/", false, false);

    transport->set_ci_current_program (title.toStdString(), index & 0x7F, index >> 7, midi_progr_change_channel);
}

/*
 * Builds the host parameter rows, and the per-key lookup for them, that the processor's parameter
 * tree is made from. The global rows and the per-sequence rows are kept in one process-wide Tables
 * value; on first use the per-sequence rows are copied once per sequence into the global map under
 * keys 1000 + 35 s + row, and an id-to-key index is filled. ParameterTable views pick one of the
 * two maps. create_param_tree turns each row into a float parameter, fills the key and id-text
 * lookups, builds the tree and registers the listener. keyForParameterId then finds keys by
 * address first and by text second.
 */
#include "processor/PluginParams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace
{
    parameter_def row (const char* id, int stepped, float min, float max, float def, int automatable,
                       const char* name, int flag = 1, float skew = 1.0f)
    {
        // Arguments fill parameter_def in field order: the second is `type` (1 stepped), and flag
        // and skew default to 1 as they do there.
        return { id, stepped, min, max, def, automatable, name, flag, skew };
    }

    // Keys are the GlobalKey values; 3, 4 and 8 to 10 are left unused.
    std::map<int, parameter_def> globalRows()
    {
        return {
            { 0, row ("OutGain", 0, -100.0f, 20.0f, 0.0f, 1, "Out Gain") },
            { 1, row ("SelCurLayer", 1, 0.0f, 4.0f, 0.0f, 0, "Select Layer") },
            { 2, row ("Seq_MasterOn", 1, 0.0f, 1.0f, 0.0f, 0, "SEQUENCER") },
            { 5, row ("Seq_BPM", 0, 10.0f, 900.0f, 120.0f, 1, "BPM", 1, 0.7f) },
            { 6, row ("SeqStartMode", 1, 0.0f, 10.0f, 0.0f, 0, "Start Mode Layer") },
            { 7, row ("SeqModeDispAbs", 1, 0.0f, 1.0f, 0.0f, 0, "Display Absolute") },
            { 11, row ("userscale", 1, 0.0f, 65536.0f, 0.0f, 0, "") },
            { 12, row ("GlobMidiOutChan", 1, 0.0f, 15.0f, 0.0f, 0, "") },
            { 13, row ("EnableSendMidiRTPlay", 1, 0.0f, 1.0f, 0.0f, 0, "") },
            { 14, row ("EnableSendMidiRTClock", 1, 0.0f, 10.0f, 0.0f, 0, "") },
            { 15, row ("common_var_switching", 1, 0.0f, 1.0f, 0.0f, 0, "") },
        };
    }

    // Keys are SEQ_PARAMS values, all below the stride of 35, so each expanded sequence's keys
    // stay apart from the next one's.
    std::map<int, parameter_def> sequenceRows()
    {
        return {
            { SEQ_on, row ("SEQ_on", 1, 0.0f, 1.0f, 0.0f, 1, "Layer Seq On", 0) },
            { SEQ_nrnotes, row ("SEQ_nrnotes", 1, 1.0f, 64.0f, 16.0f, 1, "Seq Nr Notes", 0) },
            { StartMode, row ("StartMode", 1, 0.0f, 15.0f, 0.0f, 0, "Start Mode") },
            { StopMode, row ("StopMode", 1, 0.0f, 15.0f, 0.0f, 0, "Stop Mode") },
            { SeqModeAbs, row ("SeqModeAbs", 1, 0.0f, 1.0f, 0.0f, 0, "Absolute") },
            { SeqVari, row ("SeqVari", 1, 0.0f, 3.0f, 0.0f, 1, "Seq Vari", 0) },
            { SkipOrMute, row ("SkipOrMute", 1, 0.0f, 1.0f, 0.0f, 0, "Skip") },
            { MidiChan, row ("MidiChan", 1, -1.0f, 15.0f, 0.0f, 0, "Midi Chan") },
            { MidiV2Grp, row ("MidiV2Grp", 1, -1.0f, 15.0f, 0.0f, 0, "MidiV2 Grp") },
            { SEQ_barfrac, row ("SEQ_barfrac", 1, 0.0f, 26.0f, 11.0f, 1, "Seq Bar Frac", 0) },
            { LimitScale, row ("LimitScale", 1, 0.0f, 15.0f, 0.0f, 0, "Limit Scale") },
            { RandomStep, row ("RandomStep", 0, 0.0f, 100.0f, 0.0f, 1, "Random Step") },
            { Feel, row ("Feel", 0, -100.0f, 100.0f, 0.0f, 1, "Feel") },
            { Resync, row ("Resync", 1, 0.0f, 128.0f, 0.0f, 0, "Resync") },
            { NoteOnMode, row ("NoteOnMode", 1, 0.0f, 2.0f, 0.0f, 0, "NoteOnMode") },
            { AudioThreshStart, row ("AudioThreshStart", 0, -100.0f, 0.0f, -20.0f, 1, "Thresh") },
            { AudioHystStop, row ("AudioHystStop", 0, 0.0f, 60.0f, 20.0f, 1, "Hyst") },
            { StopGotoStep1, row ("StopGotoStep1", 1, 0.0f, 1.0f, 0.0f, 1, "Stop Jumps to Step 1", 0) },
            { KeepDeltaTotalTime, row ("KeepDeltaTotalTime", 1, 0.0f, 1.0f, 0.0f, 0, "Keep Total Time") },
            { SeqRecOn, row ("SeqRecOn", 1, 0.0f, 1.0f, 0.0f, 1, "Seq Record", 0) },
        };
    }

    struct Tables
    {
        std::map<int, parameter_def> perSequence = sequenceRows();
        // Declared after perSequence, so it is built second; it holds only the 11 global rows
        // until tables() expands it.
        std::map<int, parameter_def> all = globalRows();
        std::unordered_map<juce::String, int> keyById;
    };

    const Tables& tables()
    {
        static Tables t;
        static std::once_flag expanded;

        // Every thread reaches the maps only through here, so the expansion and the index are
        // finished before anyone reads them.
        std::call_once (expanded, []
        {
            tarvelo_params::expandSequenceRows (t.all);

            for (const auto& [key, def] : t.all)
                t.keyById.emplace (def.id, key); // emplace keeps the first row of an id
        });

        return t;
    }
}

namespace tarvelo_params
{
    bool approximatelyEqualPlainValues (float a, float b) noexcept
    {
        // Infinities match only themselves, and NaN never matches.
        if (! std::isfinite (a) || ! std::isfinite (b))
            return a == b;

        const float difference = std::abs (a - b);
        // Example: 1000 and 1000.00006 differ by less than epsilon times 1000 (about 1.2e-4), so
        // they count as equal.
        return difference < std::numeric_limits<float>::min()
            || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }

    juce::String seqParameterId (const juce::String& rowId, int seq)
    {
        // Example: "SEQ_on" and 2 give "SEQ_on_S2".
        return rowId + "_S" + juce::String (seq);
    }

    void expandSequenceRows (std::map<int, parameter_def>& rows)
    {
        const auto perSequence = sequenceRows();

        for (int s = 0; s < kNumSequences; ++s)
        {
            for (const auto& [k, def] : perSequence)
            {
                auto copy = def;
                copy.id = seqParameterId (def.id, s);
                // Example: SeqRecOn (row 33) of sequence 3 lands on key 1000 + 105 + 33 = 1138.
                // Four copies of 20 rows are 80 rows, which with 11 globals make 91.
                rows[seqKey (s, k)] = copy;
            }
        }
    }

    int keyForId (const juce::String& id)
    {
        const auto& byId = tables().keyById;
        const auto it = byId.find (id);
        return it != byId.end() ? it->second : -1;
    }

    juce::String valueToText (float value, int maximumLength)
    {
        const char* format = "%.1f";
        const double v = value;

        // NaN also takes this branch and, failing both tests, keeps "%.1f".
        if (! (value < 0.0f))
        {
            const double magnitude = std::abs (v);
            if (magnitude < 0.999)
                format = "%.3f";
            else if (magnitude < 99.99)
                format = "%.2f";
        }

        char text[64] = {};
        // snprintf writes at most size - 1 characters. Example: 5.0 with maximumLength 4 formats
        // "5.00" and keeps "5.0".
        const auto size = maximumLength < 0 ? sizeof (text) : (size_t) std::min (maximumLength, 15);

        // A length of 0 would leave snprintf nothing to write into.
        if (size == 0)
            return {};

        std::snprintf (text, size, format, v);
        return juce::String (text);
    }
}

const ParameterTable::Map& ParameterTable::rows() const
{
    return which == Which::all ? tables().all : tables().perSequence;
}

const ParameterTable sParameterDefs { ParameterTable::Which::all };
const ParameterTable sSeqParameterDefs { ParameterTable::Which::perSequence };

//==============================================================================================
void PluginParams::create_param_tree (juce::AudioProcessor* owner, juce::AudioProcessorValueTreeState::Listener* listener,
                                      const ParameterTable& rows, int)
{
    // One slot per key up to the highest, made once (grown key by key it would hold twice that).
    paramsByKey.assign (rows.size() == 0 ? 0 : (size_t) rows.rows().rbegin()->first + 1, nullptr);
    keyToIndex.clear();
    keysByIdText.clear();
    keysByIdText.reserve (rows.size());

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    int position = 0;

    for (const auto& [key, def] : rows)
    {
        const juce::ParameterID id { def.id, 0 };
        // Interval 0 and skew 1: every range is continuous and linear, stepped rows included.
        const juce::NormalisableRange<float> range { def.min, def.max, 0.0f, 1.0f };
        std::unique_ptr<juce::AudioParameterFloat> parameter;

        // Only automatable rows get valueToText; the others keep the parameter's default text.
        if (def.automatable != 0)
            parameter = std::make_unique<juce::AudioParameterFloat> (
                id, def.id, range, def.defaultValue,
                juce::AudioParameterFloatAttributes().withStringFromValueFunction (
                    [] (float value, int maximumLength) { return tarvelo_params::valueToText (value, maximumLength); }));
        else
            parameter = std::make_unique<AudioParameterFloatNonAutomatable> (id, def.id, range, def.defaultValue);

        if ((int) paramsByKey.size() < key + 1)
            paramsByKey.resize ((size_t) key + 1, nullptr);

        paramsByKey[(size_t) key] = parameter.get();
        // The address points at the parameter's own id text, which lives as long as the parameter.
        keysByIdText.emplace_back (parameter->paramID.getCharPointer().getAddress(), key);
        layout.add (std::move (parameter));
        // The position is the parameter's index in layout order.
        keyToIndex[key] = position++;
    }

    // Sorted by address so keyForParameterId can binary-search it.
    std::sort (keysByIdText.begin(), keysByIdText.end());

    // No undo manager. The layout, and with it ownership of every parameter, moves into the tree.
    apvts = std::make_unique<juce::AudioProcessorValueTreeState> (*owner, nullptr, juce::Identifier ("AudioParams"),
                                                                  std::move (layout));

    for (const auto& [key, def] : rows)
        apvts->addParameterListener (def.id, listener);
}

int PluginParams::keyForParameterId (const juce::String& id) const
{
    const void* text = id.getCharPointer().getAddress();
    // -1 sorts before every real key, so the search stops on the first entry with this address.
    const auto it = std::lower_bound (keysByIdText.begin(), keysByIdText.end(), std::make_pair (text, -1));

    if (it != keysByIdText.end() && it->first == text)
        return it->second;

    // A string with equal text but other storage ends here, in the text index.
    return tarvelo_params::keyForId (id);
}

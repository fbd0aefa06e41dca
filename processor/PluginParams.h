#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

// The host parameters: two tables of rows (global and per sequence), the key scheme, and the
// parameter tree the processor builds from them.

// One parameter row. `type`, `name`, `flag` and `skew` are kept for completeness; nothing that has
// an effect reads them (every range is linear, hosts see the id).
struct parameter_def
{
    juce::String id;
    int type = 0;          // 1 stepped, 0 continuous
    float min = 0.0f;
    float max = 100.0f;
    float defaultValue = 0.0f;
    int automatable = 1;
    juce::String name;
    int flag = 1;
    float skew = 1.0f;
};

// Rows of the per-sequence table; the value is the row's key there.
enum SEQ_PARAMS : int
{
    SEQ_on = 0,
    SEQ_nrnotes = 1,
    StartMode = 2,
    StopMode = 3,
    SeqModeAbs = 5,
    SeqVari = 6,
    SkipOrMute = 7,
    MidiChan = 8,
    MidiV2Grp = 9,
    SEQ_barfrac = 10,
    LimitScale = 11,
    RandomStep = 12,
    Feel = 13,
    Resync = 14,
    NoteOnMode = 15,
    AudioThreshStart = 16,
    AudioHystStop = 17,
    StopGotoStep1 = 18,
    KeepDeltaTotalTime = 32,
    SeqRecOn = 33,
};

namespace tarvelo_params
{
    // Keys of the global rows.
    enum GlobalKey : int
    {
        kOutGain = 0,
        kSelCurLayer = 1,
        kSeqMasterOn = 2,
        kSeqBPM = 5,
        kSeqStartMode = 6,
        kSeqModeDispAbs = 7,
        kUserScale = 11,
        kGlobMidiOutChan = 12,
        kEnableSendMidiRTPlay = 13,
        kEnableSendMidiRTClock = 14,
        kCommonVarSwitching = 15,
    };

    constexpr int kNumSequences = 4;
    constexpr int kFirstSeqKey = 1000;
    constexpr int kSeqKeyStride = 35;
    constexpr int kNumKeys = kFirstSeqKey + kNumSequences * kSeqKeyStride - 1; // 1139: keys 0..1138
    constexpr int kNumParameters = 91;

    constexpr int seqKey (int seq, int row) noexcept { return kFirstSeqKey + kSeqKeyStride * seq + row; }
    constexpr int seqOfKey (int key) noexcept { return (key - kFirstSeqKey) / kSeqKeyStride; }
    constexpr int rowOfKey (int key) noexcept { return (key - kFirstSeqKey) % kSeqKeyStride; }
    // A parameter value taken as a whole number (a length, a list index, a switch) the way the
    // processor takes it: to the nearest integer, halves up (16.4 is 16, 16.5 and 16.6 are 17).
    constexpr int wholeValue (float v) noexcept { return (int) (v + 0.5f); }
    // A switch parameter taken as on or off: on when its whole value is not 0, so from 0.5 up (as a
    // host's boolean parameter reads).
    constexpr bool switchOn (float v) noexcept { return wholeValue (v) != 0; }
    // A switch parameter acts when it turns on or off, not on every value it is given: a host that
    // slides it (0.6, 0.7 ... 1.0, as LV2 hosts interpolate automation) or writes "on" again turns
    // it once. Keeps the switch state `v` gives in `state` (1 on, 0 off; any other value before the
    // first) and says whether it differs from the state before. Any thread: of two writers giving
    // the same state at once, one sees the turn.
    template <typename AtomicInt>
    bool switchTurns (AtomicInt& state, float v) noexcept
    {
        const int on = switchOn (v) ? 1 : 0;
        return state.exchange (on) != on;
    }

    // Whether assigning plain value `b` to a parameter holding `a` changes nothing: equal within an
    // absolute tolerance of the smallest normal float or a relative one of float epsilon.
    bool approximatelyEqualPlainValues (float a, float b) noexcept;

    // Host id of a per-sequence row: the row's id, "_S" and the sequence digit.
    juce::String seqParameterId (const juce::String& rowId, int seq);

    // The key of the first row whose id is `id`, -1 when none. Compares strings: not for the audio
    // thread (PluginParams::keyForParameterId is).
    int keyForId (const juce::String& id);

    // Text of an automatable parameter's value: "%.1f" below 0; from 0 "%.3f" below 0.999, "%.2f"
    // below 99.99, else "%.1f"; cut to min(maximumLength, 15) - 1 characters, whole for a negative
    // maximum length.
    juce::String valueToText (float value, int maximumLength);

    // Fills `rows` with one copy per sequence of every per-sequence row (key 1000 + 35 s + k, id
    // suffixed "_S" s), replacing rows already there. Running it again changes nothing.
    void expandSequenceRows (std::map<int, parameter_def>& rows);
}

// A read-only table of rows by key, in ascending key order. The per-sequence rows are added to the
// global table exactly once per process (on first use); afterwards it is only read, from any thread.
class ParameterTable
{
public:
    using Map = std::map<int, parameter_def>;

    enum class Which
    {
        all,        // global rows and the 80 expanded per-sequence rows
        perSequence // the 20 per-sequence rows, keyed by SEQ_PARAMS value
    };

    constexpr explicit ParameterTable (Which w) noexcept : which (w) {}

    const Map& rows() const;
    Map::const_iterator begin() const { return rows().begin(); }
    Map::const_iterator end() const { return rows().end(); }
    Map::const_iterator find (int key) const { return rows().find (key); }
    std::size_t count (int key) const { return rows().count (key); }
    std::size_t size() const { return rows().size(); }
    const parameter_def& at (int key) const { return rows().at (key); }

private:
    Which which;
};

extern const ParameterTable sParameterDefs;
extern const ParameterTable sSeqParameterDefs;

// A float parameter that the host may not automate.
class AudioParameterFloatNonAutomatable : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;
    bool isAutomatable() const override { return false; }
};

// The parameter holder: the host parameters by key and the parameter tree that owns them.
class PluginParams
{
public:
    PluginParams() = default;
    ~PluginParams() = default;
    PluginParams (const PluginParams&) = delete;
    PluginParams& operator= (const PluginParams&) = delete;

    // Builds one float parameter per row (key order), the tree "AudioParams" for `owner` and
    // registers `listener` with every parameter. Called once, by the processor constructor.
    void create_param_tree (juce::AudioProcessor* owner, juce::AudioProcessorValueTreeState::Listener* listener,
                            const ParameterTable& rows, int = 0);

    // The parameter of a key, or null (no such key, or before the tree exists). Any thread.
    juce::AudioParameterFloat* parameterForKey (int key) const noexcept
    {
        return key >= 0 && key < (int) paramsByKey.size() ? paramsByKey[(size_t) key] : nullptr;
    }

    // The key of a parameter id. The id a parameter passes to its listeners shares its text with
    // the parameter, so it is found by address without comparing characters (audio thread safe);
    // any other string is looked up by text. -1 when no row has the id.
    int keyForParameterId (const juce::String& id) const;

    std::map<int, int> keyToIndex;
    std::vector<juce::AudioParameterFloat*> paramsByKey;
    std::unique_ptr<juce::AudioProcessorValueTreeState> apvts;

private:
    // (address of a parameter id's text, key), sorted by address.
    std::vector<std::pair<const void*, int>> keysByIdText;
};

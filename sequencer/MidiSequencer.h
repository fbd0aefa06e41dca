#pragma once

#include "sequencer/RelaxedAtomic.h"
#include "sequencer/SequencerRandom.h"
#include "sequencer/StateJson.h"

#include <juce_core/juce_core.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string_view>

// Where a sequence's MIDI goes: (status, channel, data1, data2, value, group).
// status: a MIDI 1.0 channel-voice status without channel (0x80..0xE0), a MIDI 2.0 opcode (0x60
// per-note pitch, 0 registered per-note controller), or an internal status 262/263/264 (switch
// sequence data2 on/off, select variation data2; channel, group and data1 are 0 for those).
// channel -1 stands for the global output channel, group -1 for the configured MIDI 2.0 group.
// value: the message's value as a float for the MIDI 2.0 sender (velocity gain 0..1, controller
// fraction), 0 where there is none. A callable that captures a pointer or two is stored in place
// by std::function, so calling it never allocates.
using MidiOutputCallback = std::function<void (int status, int channel, int data1, int data2, float value, int group)>;

// Commands of a controller row (`MidiSequencer::cmd_`).
enum ParRowCommand : int
{
    PRC_Off = 0,
    PRC_APNControl = 1,      // emits nothing
    PRC_PitchPerNote = 96,   // MIDI 2.0 per-note pitch bend
    PRC_AfterTouch = 160,
    PRC_ControlChange = 176,
    PRC_ProgramChange = 192,
    PRC_Pressure = 208,
    PRC_Pitch = 224,
    PRC_StartSeq = 262,
    PRC_StopSeq = 263,
    PRC_GotoVar = 264,
    PRC_RPNControl = 265,    // MIDI 2.0 registered per-note controller
};

// Values of `sequencer_step::ratchet_mode`: 1..9 re-trigger patterns inside the step, 10..17 step
// length factors. Any other value behaves as RM_None.
enum RatchetMode : int
{
    RM_None = 0,
    RM_FirstPattern = 1,
    RM_LastPattern = 9,
    RM_TwoThirds = 10,
    RM_Half = 11,
    RM_Third = 12,
    RM_Quarter = 13,
    RM_ThreeHalves = 14,
    RM_Double = 15,
    RM_Triple = 16,
    RM_Quadruple = 17,
};

// Values of `MidiSequencer::startMode`: the condition under which a running sequence plays. Any
// other value plays as SM_Manual.
enum SeqStartMode : int
{
    SM_Manual = 0,
    SM_NoteOn = 1,         // after a note-on
    SM_HostTransport = 2,  // while the host plays
    SM_MidiClock = 3,      // while MIDI clock runs
    SM_NoteOnRestart = 4,  // after a note-on, from the first step
    SM_AudioLevel = 5,     // while the input level is above its threshold
};

// Values of `sequencer_step::skipval`.
enum StepSkipState : int
{
    STEP_On = 0,
    STEP_Mute = 1,
    STEP_Skip = 2,
};

// One step: 13 four-byte fields in this order (their names are also the saved-state keys).
// A plain record: the editor writes single fields and copies whole records. Because the audio
// thread reads the same records while the editor or a MIDI thread writes them, every access that
// may meet another thread is relaxed-atomic: single fields through relaxed_load/relaxed_store,
// whole records through the copy operations below (field by field, relaxed).
struct sequencer_step
{
    static constexpr int kNumRows = 4; // controller rows
    int semit = 0;                  // semitones from the root; above 128 is a rest (129 written)
    float vol_db = 0.0f;            // volume in dB, -60..0
    float note_rand_prob = 0.0f;    // % chance of a random note
    int note_rand_range = 24;       // random-note range in semitones
    int ratchet_mode = RM_None;     // RatchetMode
    float ratchet_rand_prob = 100.0f; // % chance that ratchet/length factor and time shift apply
    float steptimedelta = 0.0f;     // time shift in % of the step, -100..100
    int skipval = STEP_On;          // StepSkipState
    float step_on_prob = 100.0f;    // % chance that the step plays (skip steps: that it is skipped)
    float data2_[kNumRows] = { 0.0f, 0.0f, 0.0f, 0.0f }; // controller-row values

    static constexpr int kRest = 129;   // what the editor writes for a rest
    static constexpr int kMinSemit = -256; // below any offset the sequencer itself makes (-189)

    sequencer_step() = default;
    sequencer_step (const sequencer_step& other) noexcept { copyFrom (other); }
    sequencer_step& operator= (const sequencer_step& other) noexcept { copyFrom (other); return *this; }

    // Saved state: the 13 fields under prefix + field name (data2_ as data2_0..data2_3).
    void writeState (state_json::PropertySink& out, std::string_view prefix) const;
    void getState (juce::DynamicObject* object, const juce::String& prefix) const;
    // Restores the fields, each clamped to its range; a missing semit keeps the current one,
    // every other missing field takes its initial value.
    void readState (const state_json::PropertyMap& in, std::string_view prefix);
    void setState (const juce::var& state, const juce::String& prefix);

private:
    void copyFrom (const sequencer_step& other) noexcept;
};

static_assert (sizeof (sequencer_step) == 13 * 4, "the step record is 13 four-byte fields");

// The note that a sequence holds on, remembered with the channel and group of its note-on, so that
// its note-off goes where the note-on went even after the channel setting changed. The three are
// one atomic word: taking the note (exchange with "none") hands exactly one caller its note-off.
struct SoundingNote
{
    int note = -1; // -1: none (note 0 is a real note)
    int channel = 0;
    int group = 0;
};

class ActiveNote
{
public:
    ActiveNote() noexcept = default;
    ActiveNote (const ActiveNote& other) noexcept : packed (other.packed.load()) {}
    ActiveNote& operator= (const ActiveNote& other) noexcept { packed.store (other.packed.load()); return *this; }

    // The sounding note number, -1 when none.
    int load() const noexcept { return unpack (packed.load()).note; }
    operator int() const noexcept { return load(); }

    // Takes the sounding note (leaving none); the caller owes its note-off.
    SoundingNote take() noexcept { return unpack (packed.exchange (-1)); }
    // Records a new sounding note and returns the one it replaces (whose note-off is owed).
    SoundingNote exchange (int note, int channel, int group) noexcept { return unpack (packed.exchange (pack (note, channel, group))); }
    // Forgets the sounding note without a note-off.
    void clear() noexcept { packed.store (-1); }

private:
    static int pack (int note, int channel, int group) noexcept
    {
        if (note < 0 || note > 127)
            return -1;
        return note | ((channel + 1) & 0x1F) << 8 | ((group + 1) & 0x1F) << 16;
    }
    static SoundingNote unpack (int word) noexcept
    {
        if (word < 0)
            return {};
        return { word & 0x7F, ((word >> 8) & 0x1F) - 1, ((word >> 16) & 0x1F) - 1 };
    }

    RelaxedAtomic<int> packed { -1 };
};

// One sequence: four variations of 64 steps, its settings, its sample clock, its state of play,
// step recording and the callback through which it emits MIDI.
//
// Threads: the audio thread runs seqAdvanceCurSample/seqParamsUpdated (and through them the
// advance and the triggering); incoming notes arrive on the audio thread or a MIDI thread; the
// message thread runs the forced advance, the editor's edits and the saved-state operations. The
// engine takes no lock: every field that another thread may touch is a relaxed atomic (settings
// and state below) or a step field reached through relaxed_load/relaxed_store. The fields marked
// "audio thread only" belong to the clock. Copying a whole sequencer and replacing `midiOutput`
// must not overlap the audio thread's use of this sequencer (the caller holds the audio lock).
class MidiSequencer
{
public:
    static constexpr int kNumVariations = 4;
    static constexpr int kMaxSteps = 64;
    static constexpr int kNumRows = sequencer_step::kNumRows;

    MidiSequencer();

    // One sample of the clock (audio thread). The arguments are not used.
    inline void seqAdvanceCurSample (int = 0, int = 0) noexcept;
    // The same as `count` calls of seqAdvanceCurSample, for a stretch of samples in which the
    // caller changes nothing in between: samples on which the clock only counts are counted in
    // one go.
    void seqAdvanceSamples (int count) noexcept;
    // How many samples from here on would only count (no step, re-trigger, bar end or restart), as
    // things stand: the caller may advance them with seqAdvanceSamples in one go.
    int quietSamples() const noexcept { return quietSamplesWhile (seqOn.load() != 0 && running.load() != 0); }
    // Counts `count` samples that quietSamples() said are quiet, with nothing changed since: the
    // same as seqAdvanceSamples (count), without looking again.
    void skipQuietSamples (int count) noexcept
    {
        stepSamplesLeft -= count;
        if (ratchetSamplesLeft > 0)
            ratchetSamplesLeft -= count;
        if (seqOn.load() != 0 && running.load() != 0)
            barSampleCount += count;
    }
    // Advance to the next step and trigger it; force: a single step outside the transport.
    void incrCurStep (bool force) noexcept;
    // Recompute samplesPerStep when beatFracIdx changed (audio thread, every block).
    void seqParamsUpdated() noexcept
    {
        if (beatFracIdx.load() != lastBeatFracIdx) [[unlikely]]
            stepLengthChanged();
    }
    // Emit the messages of a step of the current variation; muted suppresses the note-on only.
    void step_trigger (int step, bool muted, int = 0) noexcept;
    // Note-off for the sounding note (to the channel and group of its note-on). Any thread.
    void stopAllNotes() noexcept;
    // An incoming note-on: step recording, note start conditions, root note. Returns 1 when the
    // note completed a step recording. Only the note is used. Audio or MIDI thread.
    int handle_note_on (int note, int = 0, float = 0.0f, int = 0, float = 0.0f) noexcept;

    // Saved state as flat properties under a key prefix: every step of the four variations, the
    // root note and the row settings, in this order. writeState/readState are the fast forms the
    // plug-in state uses; getState/setState do the same on a DynamicObject (message thread).
    void writeState (state_json::PropertySink& out, std::string_view prefix) const;
    void getState (juce::DynamicObject* object, const juce::String& prefix) const;
    void readState (const state_json::PropertyMap& in, std::string_view prefix);
    void setState (const juce::var& state, const juce::String& prefix);

    // Tempo application of the audio loop: sets bpm and recomputes samplesPerBeat, samplesPerBar,
    // beatFraction and samplesPerStep from sampleRate and beatFracIdx (audio thread). A new tempo
    // or sample rate also stretches what is left of the current step, its re-triggers and the bar
    // to the new length of a beat, so that they end where the beat position they had reached ends
    // at the new tempo: the steps stay on the grid of the tempo's beats (and of MIDI clock).
    void applyTempo (float newBpm) noexcept;
    // (int)(sampleRate * beats * 60 / bpm) in single precision, bpm not above 0 counting as 120,
    // kept within 1..INT_MAX.
    static int samplesForBeats (float sampleRate, float beats, float bpm) noexcept;
    // The exact length of `beats` beats in samples (double precision), bpm not above 0 counting as
    // 120.
    static double exactSamplesForBeats (float sampleRate, double beats, float bpm) noexcept;

    // Whether the start condition of startMode holds; force passes host and MIDI clock starts.
    bool startConditionHolds (bool force) const noexcept;
    // A random offset limited to the scale of scaleIdx (unchanged for no scale).
    int limitToScale (int offset) const noexcept;
    // Seeds this sequence's random numbers (tests, reproducible runs).
    void seedRandom (std::uint64_t seed) noexcept { rng.seed (seed); }

    // ---- Fields, in the record's order -------------------------------------------------------
    // Set before the audio thread runs and replaced only under the audio lock; never copied on
    // the audio thread.
    MidiOutputCallback midiOutput;

    sequencer_step steps[kNumVariations][kMaxSteps];

    // Settings, copied in from parameters by the processor (any thread).
    BoundedInt<1, kMaxSteps> nSteps { 16 };
    RelaxedAtomic<float> sampleRate { 48000.0f };
    RelaxedAtomic<float> bpm { 120.0f };
    RelaxedAtomic<int> seqOn { 0 };
    // Start-condition inputs, written by the processor (any thread), read by the engine.
    RelaxedAtomic<int> running { 0 };
    RelaxedAtomic<int> hostPlaying { 0 };
    RelaxedAtomic<int> midiClockRun { 0 };
    RelaxedAtomic<int> audioTrigger { 0 };
    RelaxedAtomic<int> beatFracIdx { 14 };
    int lastBeatFracIdx = -1;                  // audio thread only
    RelaxedAtomic<int> resetRequest { -1 };    // >= 0 requests a restart; consumed by exchange
    RelaxedAtomic<int> startMode { 0 };
    RelaxedAtomic<int> stopGotoStep1 { 0 };
    RelaxedAtomic<int> semitDisplay { 0 };
    RelaxedAtomic<float> randomStepProb { 0.0f };
    RelaxedAtomic<int> resyncBars { 0 };
    RelaxedAtomic<int> recordOn { 0 };
    BoundedInt<0, kMaxSteps - 1> recordIdx { 0 };
    RelaxedAtomic<int> transposeRef { 0 };
    RelaxedAtomic<float> audioLevel { 0.0f };
    RelaxedAtomic<float> audioThreshDb { -20.0f };
    RelaxedAtomic<float> audioHystDb { 0.0f };
    RelaxedAtomic<int> userScaleMask { 0 };
    sequencer_step variationClipboard[kMaxSteps];
    RelaxedAtomic<int> copiedVariation { -1 };
    BoundedInt<1, INT_MAX> samplesPerBeat { 1000 };
    BoundedInt<1, INT_MAX> samplesPerBar { 1000 };
    BoundedInt<1, INT_MAX> samplesPerStep { 1000 };
    // What the whole numbers above leave out: the exact bar is samplesPerBar + barFraction
    // samples, the exact step samplesPerStep + stepFraction (both recomputed with them). The clock
    // carries these fractions from bar to bar and step to step, so that bars and steps stay on the
    // exact grid of the tempo however long the sequence runs.
    RelaxedAtomic<double> barFraction { 0.0 };
    RelaxedAtomic<double> stepFraction { 0.0 };
    int stepSamplesLeft = 0;                   // audio thread only
    int ratchetSamplesLeft = 0;                // audio thread only
    int stepLen = 0;                           // audio thread only
    // Where the exact grid puts the current step's start and bar's start, relative to the samples
    // they began on (a fraction of a sample either way), and the sample this bar gains or loses
    // against samplesPerBar to stay on the grid (audio thread only).
    double stepPhase = 0.0;
    double barPhase = 0.0;
    int barAdjust = 0;
    // The exact samples of a beat at the tempo last applied (0 before the first), against which a
    // new tempo measures how much longer or shorter what is left becomes (audio thread only).
    double beatSamples = 0.0;
    // The current step's exact length in samples: a tempo change inside the step places the next
    // re-trigger on its fraction of it (audio thread only).
    double stepExactLen = 0.0;
    RelaxedAtomic<float> beatFraction { 0.5f };
    RelaxedAtomic<int> barCount { 0 };
    int barSampleCount = 0;                    // audio thread only
    RelaxedAtomic<int> noteOnGate { 0 };
    BoundedInt<-1, kMaxSteps> curStep { -1 }; // before the first step: the first advance plays step 1
    BoundedInt<0, kNumVariations - 1> curVariation { 0 };
    int ratchetCount = 0;                      // audio thread only
    RelaxedAtomic<int> stepMuted { 0 };
    RelaxedAtomic<int> isPlaying { 0 };
    BoundedInt<0, 127> AbsSemitNote0 { 60 };
    RelaxedAtomic<int> scaleIdx { 0 };
    RelaxedAtomic<float> feel { 0.0f };
    RelaxedAtomic<int> keepDeltaTotalTime { 1 };
    ActiveNote activeNote;                     // none (-1) in a fresh sequence
    RelaxedAtomic<int> midiV2On { 1 };
    BoundedInt<-1, 15> midiChan { 0 };
    BoundedInt<-1, 15> midiV2Group { 0 };
    RelaxedAtomic<int> cmd_[kNumRows] { 0, 0, 0, 0 };
    BoundedInt<-1, 127> data1_[kNumRows] { -1, -1, -1, -1 };
    RelaxedAtomic<int> noteOnMode { 1 };

private:
    int quietSamplesWhile (bool playing) const noexcept;
    void stepLengthChanged() noexcept;
    void consumeRestart() noexcept;
    void barWrapped() noexcept;
    void ratchetRetrigger() noexcept;
    // Stretches what is left of the step, its re-triggers and the bar by `ratio`; the lefts are
    // exact samples from the next sample, measured before the tempo changed.
    void stretchRemaining (double ratio, double stepLeft, double barLeft) noexcept;
    // The countdown to re-trigger `count` + 1 of `pattern`, placed on its fraction of the step's
    // exact length (0: none).
    int exactRatchetCountdown (int pattern, int count) const noexcept;
    void stepBoundary() noexcept;
    // The exact length of the step now current, in samples (shifts, swing, factors and the ratchet
    // roll applied), and the ratchet pattern it plays (RM_None for none).
    struct StepLength
    {
        double samples;
        int pattern;
    };
    StepLength newStepLength() noexcept;
    // Starts a bar on the exact grid: decides barAdjust from the carried phase.
    void startBar() noexcept;
    bool rollFails (float percent) noexcept { return (float) (rng.next() % 100) > percent; }
    void emit (int status, int channel, int data1, int data2, float value, int group) const
    {
        midiOutput (status, channel, data1, data2, value, group);
    }

    SequencerRandom rng;
};

inline void MidiSequencer::seqAdvanceCurSample (int, int) noexcept
{
    if (resetRequest.load() >= 0) [[unlikely]]
        consumeRestart();

    if (seqOn.load() != 0 && running.load() != 0)
    {
        if (barSampleCount < samplesPerBar.load() + barAdjust - 1) [[likely]]
            ++barSampleCount;
        else
            barWrapped();
    }

    if (stepSamplesLeft > 0) [[likely]]
    {
        --stepSamplesLeft;
        if (ratchetSamplesLeft > 0 && --ratchetSamplesLeft == 0) [[unlikely]]
            ratchetRetrigger();
        return;
    }

    stepBoundary();
}

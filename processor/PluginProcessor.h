#pragma once

#include "midi/MidiWrapperHolder.h"
#include "processor/BlockMidi.h"
#include "presets/PresetHandler.h"
#include "processor/HostMidiRing.h"
#include "processor/HostPosition.h"
#include "processor/hostnotice/StateChangeNotice.h"
#include "processor/LevelWindow.h"
#include "processor/PluginParams.h"
#include "processor/roads/RoadRecord.h"
#include "processor/standalone/TimedMidiSender.h"
#include "platform/Threads.h"
#include "platform/midi/SampleClock.h"
#include "sequencer/MidiSequencer.h"
#include "sequencer/RelaxedAtomic.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <thread>

class TarveloAudioProcessor;

namespace tarvelo
{
struct StandaloneOutput;
}

// The open editor's refresh hook, as TarveloAudioProcessor::setEditorRefresh hands it out: the hook
// stays while this handle lives and goes with it, so an editor that keeps the handle as a member
// cannot leave its hook behind. Move-only; the editor goes before its processor. Message thread.
class EditorRefreshHook
{
public:
    EditorRefreshHook() = default;
    EditorRefreshHook (EditorRefreshHook&& other) noexcept;
    EditorRefreshHook& operator= (EditorRefreshHook&& other) noexcept;
    ~EditorRefreshHook() { reset(); }

    // Removes the hook now (unless another editor's has replaced it since).
    void reset() noexcept;

private:
    friend class TarveloAudioProcessor;
    EditorRefreshHook (TarveloAudioProcessor& p, std::uint64_t hookId) noexcept : processor (&p), id (hookId) {}

    TarveloAudioProcessor* processor = nullptr;
    std::uint64_t id = 0;
};

// The host-facing processor: the four sequencers, the host parameters, the audio block loop, the
// routing of MIDI out (host buffer and MIDI transport) and in (host or MIDI services), the MIDI
// clock thread and the 20 ms timer.
//
// Threads and shared fields: the audio thread (processBlock, host automation), the message thread
// (editor, timer, state), the MIDI clock thread and the transport's delivery thread all use the
// fields below. Every field another thread may touch is a relaxed atomic; requests are consumed by
// exchange. Nothing the audio thread runs takes a lock of ours, allocates or logs synchronously:
// editor refreshes and the other message-thread work it asks for are flags that the timer turns
// into work; the MIDI transport is created and opened only on the message thread.
class TarveloAudioProcessor : public PluginParams,
                              public PresetHandler,
                              public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener,
                              public juce::Timer
{
public:
    TarveloAudioProcessor();
    ~TarveloAudioProcessor() override;

    // ---- host-facing operations --------------------------------------------------------------
    const juce::String getName() const override { return "Tarvelo"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    // The standalone program's MIDI output gets what waits for it at once, then the note-off of
    // every note still sounding there (and MIDI stop after a start), and is let go of: the device
    // manager may close or replace it next (the audio device stopped or replaced, another MIDI
    // output chosen, the program ending).
    void releaseResources() override;
    // Whether the standalone program's MIDI output device is taken (its sender sends to it). Any
    // thread.
    bool standaloneOutputInUse() const noexcept;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    // While the host bypasses the plug-in (processor/Bypass.cpp): sounding notes are released and
    // nothing plays. Real-time safe.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    // Defined by the editor's layer (ui/PluginEditor.cpp), which this one does not see.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    // Presets are the preset store's, not the host's programs. The LV2 declares no program at all:
    // its description would list the one program as a preset without a name that loads nothing.
    int getNumPrograms() override { return wrapperType == wrapperType_LV2 ? 0 : 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // The plug-in state: one JSON object as text (see processor/PluginState.cpp). Writing replaces
    // the block's content. Reading parses on the caller's thread and gives the parameters their
    // values there; the rest of the state is applied later on the message thread. Until then
    // getStateInformation gives the state as it will be once applied, so a host that saves
    // straight after restoring loses nothing.
    void getStateInformation (juce::MemoryBlock& block) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }

    // ---- parameters ----------------------------------------------------------------------------
    // The listener of every parameter (plain value); also called directly by the defaults pass.
    void parameterChanged (const juce::String& id, float value) override;
    // What parameterChanged does for the parameter of `key`.
    void applyParameter (int key, float value);
    // Assigns a plain value to the parameter of `key`: sets it and notifies the host and the
    // listeners only when the value is not approximately equal to the current one (absolute
    // tolerance the smallest normal float, relative float epsilon; NaN is ignored); then counts one
    // edit in mModifiedCount, also when nothing changed. A key without a parameter does nothing
    // and returns false.
    bool assignParameter (int key, float value);
    // The current plain value of the parameter of `key`, or `fallback` when there is none. Any thread.
    float parameterValue (int key, float fallback = 0.0f) const noexcept;
    // Whether the parameter of `key` exists and holds `value` already, as assignParameter compares.
    bool parameterHolds (int key, float value) const noexcept;

    // ---- setters used by the editor ------------------------------------------------------------
    // One edit of the current preset: mModifiedCount grows by one, which marks the preset modified.
    // One made on the message thread, outside an audio block and a restore, is the user's: the host
    // also hears that the state changed (processor/hostnotice/StateChangeNotice.h). Any thread.
    void countEdit() noexcept;
    // The user changed what the state keeps where the preset's count does not see it (a paste, a
    // preset loaded, Reset to Default, a MIDI setting): the host hears that the state changed.
    // Any thread; real-time safe.
    void stateEdited() noexcept { stateChangeNotice.changed(); }
    // Asks the editor to refresh: at once on the message thread, else at the next timer tick.
    // Real-time safe.
    void triggerUI();
    // The open editor's refresh, run by triggerUI on the message thread, until the returned handle
    // goes. A later hook replaces an earlier one, whose handle then removes nothing.
    [[nodiscard]] EditorRefreshHook setEditorRefresh (std::function<void()> refresh);
    // Whether an editor's refresh hook is in place (message thread).
    bool hasEditorRefresh() const noexcept { return editorRefresh != nullptr; }
    void setParameterValue (int key, float value, int = 1);
    // A per-sequence parameter; seq below 0 means curSequence. SeqVari with common variation
    // switching sets all four sequences.
    void setSeqParameterValue (int row, float value, int seq = -1, int = 0, int = 0);
    // The editor's choice of a per-sequence value (a VAR button, SKIP or MUTE): as
    // setSeqParameterValue, except that where every parameter it writes holds `value` already,
    // nothing is set and no edit counted (a click on the control already on chooses what is
    // there). The setter itself counts every call: a host or MIDI setting a value is no choice.
    void chooseSeqParameterValue (int row, float value, int seq = -1);
    void setBPMbyUser (float bpm, int = 0);
    void resetAllSeqNotes();
    void do_single_step();
    void setMidiV2On (int on);
    void setMidiOverBT (int on);
    // Where MIDI through the MIDI services goes (message thread): a send mode 0 to 4 (see
    // midi_wrapper; kept in range) and, for mode 4, the chosen destination's name. Another mode
    // keeps no name, and mode 4 without a name is "All" (1). A transport follows at once; one made
    // later starts with it.
    void setMidiSendTarget (int mode, const juce::String& destName);
    // The mode and name setMidiSendTarget keeps for a mode and a name.
    static std::pair<int, juce::String> midiSendTargetFor (int mode, const juce::String& destName);
    // The destination name of mode 4 (empty in the other modes); any thread but the audio thread.
    juce::String getMidiSendDestName() const;
    void setSeqSemitDisplay (int mode, int = 0);
    // Step setters: one field of one step of the current variation (all 64 steps while
    // editAllSteps is on). An out-of-range step, row or sequence is ignored.
    void setSeqStepSemitoneVal (int step, int semit, int = 0, int = 0);
    void setSeqStepVolumeVal (int step, float db, int = 0);
    void setSeqStepTimeDelta (int step, float delta, int = 0);
    void setSeqStepMidiData2 (int step, int row, float value, int = 0);
    void setSeqSkipStep (int step, int value, int seq = -1);
    // "Reset to Default" (message thread): every parameter and step at its default, and no preset
    // current.
    void resetAllParams2Default();

    // The sequence shown and edited, always one of the four (curSequence as kept by SelCurLayer).
    int currentSequence() const noexcept;
    // Shows and edits sequence `seq` (0 to 3; another number is ignored): curSequence and the
    // SelCurLayer parameter the host sees, which agree afterwards even if they did not before.
    // The sequence shown already, with the parameter on it, is chosen again without an edit.
    void selectSequence (int seq);
    // Moves sequence `seq`'s root note (what step 1 of variation 0 plays; every other step plays the
    // root plus its own offset) to `root`, and step 1's offset back to 0. Counts one edit, unless
    // the root and the offset were so already.
    void setSeqRootNote (int seq, int root);
    // A sequence that does not play (switched off, or not running) starts its next play at `step`
    // (up to its length); false, and nothing changes, while it plays or past its length.
    bool setSeqNextStep (int seq, int step);

    // Copies what a sequence's saved state is made of (steps, root note, row commands and data 1)
    // into `into` under the audio callback lock, so that its getState can run outside it.
    void copySequenceRecords (int seq, MidiSequencer& into);
    // The reverse: `from`'s records replace those of sequence `seq`, under the audio callback lock,
    // so that a block never plays a half-pasted sequence.
    void pasteSequenceRecords (int seq, const MidiSequencer& from);
    // Copies the steps of variation `variation` of sequence `seq` to that sequence's variation
    // clipboard, under the audio callback lock (a block never plays a half-copied variation).
    void copyVariation (int seq, int variation);
    // Replaces the steps of variation `variation` with the sequence's clipboard, under the audio
    // callback lock; false, and nothing changes, while the clipboard is empty.
    bool pasteVariation (int seq, int variation);

    // ---- MIDI out ------------------------------------------------------------------------------
    // The single exit of every MIDI message (any thread; real-time safe). status: a MIDI status
    // without channel, a MIDI 2.0 opcode (0x60, 0), 0xF8/0xFA/0xFC, or 262/263/264 (switch sequence
    // data2 on/off, select variation data2). channel < 0: GlobMidiOutChan. value < 0: data2 / 127.
    // group < 0: midi_v2_grp.
    void midi_send_cmd (int status, int channel, int data1, int data2, float value, int group);
    // The ring's messages and those of the block so far into `out`, all at sample 0 (audio thread;
    // the audio loop itself takes the ring at the start of a block and writes at the end).
    void drainHostMidiRing (juce::MidiBuffer& out);
    // Logs the messages the host output had to drop since the last report, at most once a second
    // (message thread; the timer calls it).
    void reportDroppedHostMidi (juce::uint32 nowMs);
    // Logs what was counted where it happened (host MIDI dropped, refused sends, stray note-offs,
    // block size changes), each kind at most once a second. Message thread (the timer).
    void reportCountedFaults (juce::uint32 nowMs);
    // A host whose MIDI output is a buffer of fixed size (the LV2 event port): how many of its bytes
    // the format's wrapper keeps for messages of its own and how many one MIDI message takes (set
    // once, before the first block), and where the host writes the buffer's size in bytes before
    // each block (null: no limit). Set by the format's entry code.
    void setHostMidiOutputCosts (int reservedBytes, int bytesPerMessage) noexcept;
    void setHostMidiOutputSizeField (const std::uint32_t* bytes) noexcept;
    // An LV2 host activated the instance (its entry code says so; never while a block runs): the
    // blocks from here on read the host's transport as standing still until a position comes, with
    // the tempo and time signature it gave last. Any thread.
    void hostActivated() noexcept;
    // The MIDI messages the host's output takes in this block (INT_MAX: no limit). Audio thread.
    int hostMidiOutputRoom() const noexcept;
    // Releases the sounding note of sequence `seq` (note-off to where its note-on went). Any thread.
    void releaseSequencerNote (int seq);

    // ---- MIDI transport and input --------------------------------------------------------------
    // Creates the transport if there is none (message thread only).
    void createMidiCtrl();
    // Destroys the transport after its callbacks are cleared and its senders are gone (message
    // thread); forgets held notes.
    void destroyMidiCtrl();
    // Sets up input from the MIDI services and installs the receive callbacks; nothing while MIDI
    // comes from the host (message thread). Reconnects every source when called again.
    void enableMidiReceive();
    // Chooses the input road, the one rule for the settings, the state restore and the preset load:
    // from the host (1: the services' sources are disconnected) or from the MIDI services (0:
    // enableMidiReceive, when MIDI 2.0 or a receive mode is on). Held notes are forgotten when the
    // road changes.
    void setMidiReceiveFromDAW (int fromHost);
    void clearHeldNotes() noexcept;
    // One incoming channel message (audio thread for host MIDI, delivery thread for the services).
    void midiReceiveCallback (int status, int channel, int note, int velocity, float = 0.0f);
    // The transport's MIDI 2.0 and realtime callbacks.
    void midiV2ReceiveCallback (int group, int status, int channel, int index, std::uint32_t value);
    void midiRealtimeCallback (std::uint64_t clockTickCount, int status, float shortTermBpm, float longTermBpm);
    // Follows the tempo measured from incoming MIDI clock (unless we send clock ourselves).
    void setSeqBPM2MidiClk();

    // ---- plug-in state ----------------------------------------------------------------------------
    // The state text that getStateInformation writes (UTF-8 JSON), and the same properties in the
    // same order into any sink. Any thread but the audio thread. A preset file's (presetFile) is
    // the same without the mark of a modified preset.
    std::string getStateText (bool presetFile = false);
    void writeState (state_json::PropertySink& out, bool presetFile = false);
    // Hands a parsed state over: its parameter values at once, the rest applied later on the
    // message thread (the second half of setStateInformation; the preset loader calls it with a
    // preset file's content). A state that holds no object restores as one without keys. A preset's
    // state (fromPreset) leaves the editor's size as it is.
    void restoreState (std::shared_ptr<const state_json::PropertyMap> state, bool fromPreset = false);
    // State applications scheduled and not yet applied.
    int pendingStateRestores() const;

    // The current program that MIDI-CI reports: the current preset's name and index and the
    // receive channel. Message thread; nothing when there is no transport.
    void updateCIProgram();

    // ---- work for the message thread ----------------------------------------------------------
    // Runs `work` later on the message thread unless this processor is gone by then. Not for the
    // audio thread. False (and the work dropped) when there is no message thread.
    bool postToMessageThread (std::function<void()> work);

    // The processor the format wrappers created last through createPluginFilter, taken (leaving
    // none): a format's entry code learns which processor a wrapper instance holds.
    static TarveloAudioProcessor* takeNewestInstance() noexcept;

    // ---- timer -----------------------------------------------------------------------------------
    void timerCallback() override;

    // ---- fields, in the order of the design ------------------------------------------------------
    MIDI_WRAPPER::midi_wrapper_holder midiWrapper;
    RelaxedAtomic<int> pluginResizedW { 0 };
    RelaxedAtomic<int> pluginResizedH { 0 };
    // Counts the restores that gave pluginResizedW and pluginResizedH: an open editor takes the
    // size a restore brought when it sees this change (message thread).
    RelaxedAtomic<int> restoredSizeCount { 0 };
    RelaxedAtomic<std::int64_t> processBlockCount { 0 }; // 64 bits: never wraps, however long an installation runs
    RelaxedAtomic<int> midiTransportState { -1 };
    RelaxedAtomic<int> midiClockPresent { 0 };
    RelaxedAtomic<float> clockTempo { -1.0f };
    RelaxedAtomic<int> editAllSteps { 0 };
    RelaxedAtomic<int> midiOutActivity[16] {};
    RelaxedAtomic<int> midiClockTickCount { 0 };
    std::atomic<int> curSequence { 0 };
    RelaxedAtomic<int> altMode { 0 };
    RelaxedAtomic<int> gestureParamKey { -1 };
    std::chrono::steady_clock::time_point tapLastTime {}; // message thread
    std::deque<float> tapBpmHistory;                      // message thread
    RelaxedAtomic<float> hostBpm { 120.0f };
    RelaxedAtomic<float> appliedBpm { 1.0f };
    RelaxedAtomic<float> requestedBpm { 120.0f };
    RelaxedAtomic<int> syncTempoToHost { 0 };
    RelaxedAtomic<int> syncTempoToMidiClock { 0 };
    RelaxedAtomic<int> blockSize { 1024 };
    RelaxedAtomic<float> sampleRate { 48000.0f };
    int prevHostPlaying = -1; // audio thread
    // The LV2 host's positions, continued through the blocks that come without one (audio thread);
    // once the host activated the instance again, stopped from the next block on, with its tempo
    // and time signature.
    HostPosition lv2Position;
    std::atomic<bool> lv2Activated { false };
    RelaxedAtomic<int> startStopRequest { -1 };
    // START's switch state as last dispatched (-1 before the defaults pass): a request is made only
    // when it turns.
    RelaxedAtomic<int> startSwitch { -1 };
    RelaxedAtomic<int> userScale { 0 };
    std::array<MidiSequencer, tarvelo_params::kNumSequences> sequencers;
    RelaxedAtomic<int> stepRecordOn { 0 };
    RelaxedAtomic<int> midi_progr_change_mode { 0 };
    RelaxedAtomic<int> midi_CC_receive_mode { 1 };
    RelaxedAtomic<int> midi_progr_change_channel { -1 };
    RelaxedAtomic<int> midi_receive_from_DAW { 1 };
    // DAW: the blocks open and close the host's road as it says (the standalone's device is on it).
    RelaxedAtomic<int> sendMidiToHost { 1 };
    // SEND : EXT, set through setSendMidiToExternal. Sequentially consistent: a sender looks at it
    // again after recording what it sent, and the switch turned off ends what was recorded.
    std::atomic<int> sendMidiToExternal { 1 };
    RelaxedAtomic<int> midiOverBluetooth { 0 };
    // Set with its destination name by setMidiSendTarget. "From Source Only" at first: Tarvelo
    // publishes its source and the user connects it (a DAW, aconnect, a patchbay).
    RelaxedAtomic<int> midiSendMode { 2 };
    RelaxedAtomic<int> midiCIVersion { 2 };
    RelaxedAtomic<int> heldNotes[128] {};
    RelaxedAtomic<int> midi_v2_on { 1 };
    RelaxedAtomic<int> midi_v2_grp { 0 };
    HostMidiRing hostMidiRing;
    BlockMidi blockMidi; // audio thread
    // Messages for the host dropped because the ring or the block was full, not yet reported.
    RelaxedAtomic<int> hostMidiDropped { 0 };
    juce::String seqClipboard; // message thread
    RelaxedAtomic<int> clockOutputMode { 0 };
    LevelWindow levelWindow; // audio thread
    bool levelMeasured = false; // audio thread: the last block measured the input level

    // Editor refresh requests since construction (triggerUI calls).
    RelaxedAtomic<int> uiRefreshRequests { 0 };
    // Times the clock thread was woken (each a system call) since construction.
    RelaxedAtomic<int> clockWakes { 0 };
    // The clock thread's waits so far, times two, plus one while the current wait has no time limit
    // (it sleeps until woken): what it does, seen without timing it.
    RelaxedAtomic<std::int64_t> clockThreadWaits { 0 };
    // Host time (nanoseconds) of the clock thread's last tick to the MIDI services.
    RelaxedAtomic<std::uint64_t> clockThreadLastTick { 0 };

    // SEND : EXT (message thread). Switched off, it ends at once what went out there: a note-off for
    // every note sounding, and MIDI stop where a start or continue went out and no stop since.
    // Switched on, it wakes the clock thread, which sleeps while nothing is sent there; a device
    // there that follows the clock gets start (or continue) before anything else of a run it missed.
    void setSendMidiToExternal (bool on) noexcept;

    // The standalone program's MIDI output device, sent to through `send`, `port` its port for the
    // MIDI services (its unique id; -1 unknown). A device may pass on what it gets (soft thru, a USB
    // device's local echo), and what it then hands back is this program's own output: while the
    // function returned lives, the device's client counts as reached by our output, and each message
    // sent through it is known for our own before it leaves. Message thread.
    TimedMidiSender::Send knownForItsEcho (TimedMidiSender::Send send, std::int32_t port);
    // The timer's part of the MIDI CLOCK LED, which counts the ticks that leave: once blocks stopped
    // coming (for blocksStoppedAfter()) and the clock thread did not take over, the count is 0.
    void stopClockLedWithoutBlocks (juce::uint32 nowMs) noexcept;

private:
    struct StateContent;
    struct MidiSettings;
    void applySequenceParameter (int seq, int row, float value);
    // The keys setSeqParameterValue (row, ·, seq) writes, in order: `count` of them, none for a row
    // or sequence out of range.
    struct SeqParameterKeys
    {
        std::array<int, tarvelo_params::kNumSequences> keys {};
        int count = 0;
    };
    SeqParameterKeys seqParameterKeys (int row, int seq) const noexcept;
    // Whether every parameter of these holds `value` already (false for none).
    bool parametersHold (const SeqParameterKeys& written, float value) const noexcept;
    // Plug-in state parts.
    StateContent liveStateContent();
    struct PendingState;
    static std::optional<int> restoredTempoSource (const PendingState& pending);
    StateContent pendingStateContent (const PendingState& pending, bool firstRestore,
                                      std::array<MidiSequencer, tarvelo_params::kNumSequences>& scratch);
    void writeStateContent (const StateContent& content, state_json::PropertySink& out) const;
    MidiSettings readMidiSettings (const state_json::PropertyMap& state) const;
    void applyMidiSettings (const MidiSettings& settings);
    void applyState (const PendingState& pending);
    // Gives the parameters the values of `state` as it is handed over (any thread but the audio thread).
    void handOverParameterValues (const state_json::PropertyMap& state);
    // The index of the preset `state` makes current, or -1 when it leaves the current one (message
    // thread: it reads the preset lists).
    int restoredPresetIndex (const state_json::PropertyMap& state);
    void applyNextPendingState();
    void installOutputCallback (int seq);
    // A sequencer's message: resolves channel -1 of its notes so that a note-off goes to the channel
    // its note-on went to, also after GlobMidiOutChan changed in between.
    void sendFromSequence (int seq, int status, int channel, int data1, int data2, float value, int group);
    int globalOutputChannel() const noexcept;
    // timestamp 0: now. False when it did not go out: no transport open yet (the timer opens it),
    // nobody reached, no MIDI 1.0 form with MIDI 2.0 off.
    bool sendToTransport (int status, int channel, int data1, int data2, float value, int group,
                          std::uint64_t timestamp) noexcept;
    // The same for MIDI 1.0 bytes.
    bool sendBytesToTransport (const std::uint8_t* bytes, int length, std::uint64_t timestamp) noexcept;
    // The MIDI 1.0 bytes of a packed message; 0 when it has no MIDI 1.0 form.
    static int hostMidiBytes (std::uint32_t entry, std::uint8_t (&bytes)[3]) noexcept;

    // The output roads (processor/roads/OutputRoads.cpp): what went out by the host's MIDI output
    // (hostRoad, audio thread only) and by the MIDI services (systemRoad, any thread), so that a
    // road switched off ends it there, and a device following the clock there is started when the
    // road begins to carry a run it did not see start.
    TransportRuns transportRuns;
    RoadRecord hostRoad, systemRoad;
    bool hostRoadOpen = false;        // audio thread: DAW as the blocks follow it
    bool blockSendsStartStop = false; // audio thread: SEND MIDI RT START/STOP as the block found it
    // Start of a block: the host's road opened or closed as DAW says, with what other threads queued
    // for it in between.
    void followHostRoadSwitch() noexcept;
    // One message of the block into the host's road at `position` (audio thread).
    void addToHostRoad (const std::uint8_t* bytes, int length, int position) noexcept;
    // One message by the MIDI services (any thread; from a block, stamped with its sample's time).
    void sendOnSystemRoad (int status, int channel, int data1, int data2, float value, int group,
                           std::uint64_t timestamp, bool fromBlock) noexcept;
    void sendRunMessageOnSystemRoad (std::uint8_t status, std::uint64_t timestamp) noexcept;
    void recordOnSystemRoad (const std::uint8_t* bytes, int length) noexcept;
    // After START and STOP of a block: the roads open bring their followers along (audio thread).
    void bringRoadsAlong() noexcept;
    // Whether MIDI start and stop go out (SEND MIDI RT START/STOP).
    bool startStopSent() const noexcept;
    // Whether the services' followers of the clock miss the run's start, which only a block sends:
    // the clock thread sends them no tick meanwhile.
    bool systemRoadAwaitsItsStart() const noexcept;
    // Whether the caller is the audio thread inside processBlock.
    bool isInAudioBlock() const noexcept;
    // Inside a block: whether its messages go to the transport, which it reached at the block's
    // first message (a transport that reaches nobody is skipped for the whole block).
    bool blockReachesTransport() noexcept;
    // Start of a block: what other threads queued goes to the block's first sample.
    void collectHostMidiRing() noexcept;
    // End of a block: the block's messages into the host's buffer, as many as it takes; the others
    // are counted as dropped.
    void writeBlockMidi (juce::MidiBuffer& out, int numSamples) noexcept;
    // Makes the block's list of messages as large as blocks of `blockSamples` need (prepareToPlay;
    // allocates outside the audio callback's lock, exchanges under it).
    void sizeBlockMidi (int blockSamples);
    void postEditorUpdate();
    // Whether the caller is the message thread as the constructor and the timer saw it. Real-time
    // safe (the message manager's own check locks).
    bool onMessageThread() const noexcept;
    StateChangeNotice stateChangeNotice;
    friend class EditorRefreshHook;
    void removeEditorRefresh (std::uint64_t id) noexcept;
    std::function<void()> editorRefresh;   // message thread
    std::uint64_t editorRefreshId = 0;     // message thread: the hook's, 0 while there is none
    std::uint64_t lastEditorRefreshId = 0; // message thread
    // Tells an LV2 host every parameter's value (at the first prepareToPlay and after each
    // restore's hand-over); nothing in the other formats.
    void announceParameterValues();
    bool parametersAnnounced = false; // message thread
    // The message thread as the constructor and the timer saw it.
    std::atomic<juce::Thread::ThreadID> messageThread { nullptr };
    void recordingCompleted();
    void openTransportOutput();
    void installReceiveCallbacks (MIDI_WRAPPER::midi_wrapper& transport);

    // Audio loop parts.
    // The host's position for a block of `numSamples` samples (in the LV2, where a host may write
    // one only when the transport changes, the last one continued when none came).
    juce::Optional<juce::AudioPlayHead::PositionInfo> blockPosition (juce::AudioPlayHead& head, int numSamples) noexcept;
    void followHostTempo (double tempo);
    void applyTempo();
    void handleHostTransport (int playing);
    void handleStartStop();
    void runSamples (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numSamples);

    // Clock thread.
    void startClockThread();
    void stopClockThread();
    void clockLoop();

    // MIDI clock for the host, made by the audio loop at its sample: 24 ticks a quarter note on the
    // grid of the tempo in effect, which starts again on the sample where START, or the host's
    // start, sets the sequences going from step 1, and keeps its phase across blocks and tempo
    // changes.
    // The tick period in samples at the tempo in effect; a new period rescales what is left of the
    // current one (audio thread).
    void updateHostClockPeriod() noexcept;
    // The block's sample of the next tick (audio thread).
    int nextHostClockSample() const noexcept;
    // The tick due on sample `i` of the block (sent when clock output asks for it) and the sample of
    // the one after; audio thread, inside the block.
    int hostClockTick (int i, int mode) noexcept;
    // One tick of the block at sample `i`: to the host, and to the MIDI services while the block
    // holds their clock, through the send routine as the block's notes go (audio thread).
    void sendBlockClockTick (int i) noexcept;
    // Whether some sequence is playing: on, running, its start condition open and a step made.
    // Clock output in its "while playing" mode follows it. Any thread.
    bool anySequencePlaying() const noexcept;
    double hostClockNext = 0.0;   // audio thread: the next tick, in samples from the block's start
    double hostClockPeriod = 0.0; // audio thread: samples between ticks (0 before the first block)
    // Audio thread: the host's start began a run (its grid began with the steps it restarted, and
    // MIDI start went out); the host's stop then ends it (with MIDI stop).
    bool hostStartedClock = false;

    // The thread inside processBlock (none between blocks), the sample the block has reached, where
    // the block's samples fall on the host clock, and whether the transport could reach anybody at
    // the block's first message: messages made there are placed at that sample, stamped with its
    // time plus the system road's fixed latency, and skip a transport that reaches nobody.
    std::atomic<juce::Thread::ThreadID> renderThread { nullptr };
    int renderSample = 0;             // audio thread
    // Whether the block's messages go to the transport, found at its first message (audio thread).
    enum class BlockTransport : std::uint8_t { unknown, reaches, nobody };
    BlockTransport blockTransport = BlockTransport::unknown;
    platform::midi::SampleClock blockClock; // audio thread
    MIDI_WRAPPER::RateLimitedFault hostDropReport; // hostMidiDropped, taken by the timer
    MIDI_WRAPPER::RateLimitedFault noteOffWhenOff; // note-offs received for keys not held; detail: the note
    MIDI_WRAPPER::RateLimitedFault blockSizeChanges; // detail: new size << 32 | previous size

    // The standalone program's MIDI output device: each block's messages for it leave the block's
    // buffer (the framework's player would send them all at once) and are sent at their samples'
    // times plus the system road's fixed latency by a thread of their own. Made the first time the
    // standalone's processor is prepared, device or not (it keeps where the clock stands for the
    // device taken next), and kept until the processor goes; the audio thread reads it through
    // standaloneOutput. A plug-in instance never makes it.
    //
    // Made, started and stopped under standaloneOutputMutex: by prepareToPlay and the timer on the
    // message thread, and by releaseResources on whichever thread the framework releases on (JACK's
    // own when its server goes). The audio thread never takes it.
    std::mutex standaloneOutputMutex;
    std::unique_ptr<tarvelo::StandaloneOutput> standaloneOutputMade; // under standaloneOutputMutex
    std::atomic<tarvelo::StandaloneOutput*> standaloneOutput { nullptr };
    // Between prepareToPlay and releaseResources: the device in use may be sent to (under
    // standaloneOutputMutex).
    bool standaloneOutputWanted = false;
    // Takes the device in use, when there is one and the sender is made (under
    // standaloneOutputMutex).
    void startStandaloneOutput();
    // What still sounds on the device ends there, and nothing more goes to it (under
    // standaloneOutputMutex).
    void stopStandaloneOutput();
    // The timer's: takes the device once it can be had, while it is wanted.
    void startWantedStandaloneOutput();
    // Audio thread, standalone program: hands the block's messages over to standaloneOutput and
    // empties `midi`, so that the player sends nothing itself.
    void sendToStandaloneOutput (juce::MidiBuffer& midi) noexcept;
    std::atomic<const std::uint32_t*> hostMidiOutputSize { nullptr };
    RelaxedAtomic<int> hostMidiReservedBytes { 0 };
    RelaxedAtomic<int> hostMidiBytesPerMessage { 1 };

    RelaxedAtomic<int> sampleRateChanged { 0 };
    RelaxedAtomic<int> uiRefreshPending { 0 };
    RelaxedAtomic<int> recordingCompletedPending { 0 };
    RelaxedAtomic<int> transportOutputWanted { 0 };
    RelaxedAtomic<int> noteOnChannel[tarvelo_params::kNumSequences] { -1, -1, -1, -1 };

    // Wakes the clock thread to look again at what it has to do: clock output or SEND : EXT switched
    // on, the transport opened, the MIDI setup changed. Never blocks the caller.
    void wakeClockThread() noexcept;

    // Who makes the ticks for the MIDI services (the system road). While audio blocks run, they do,
    // at the samples of the host's ticks; while none run, the clock thread does on its own grid.
    // Either side takes it over by compare-and-swap, so that a tick is sent by one side only:
    enum SystemClock : int
    {
        threadClock,     // the clock thread's (no block has run, or blocks stopped coming)
        threadSending,   // the clock thread is sending a tick: a block starting now leaves it the clock
        blocksClock,     // the audio blocks', between two blocks
        blockRunning     // the audio blocks', a block is running
    };
    std::atomic<int> systemClock { threadClock };
    // Blocks with samples so far: the clock thread watches it to see blocks stop (any thread).
    RelaxedAtomic<std::int64_t> clockedBlocks { 0 };
    // How long blocks must stop coming before the clock thread takes their clock over: a few
    // blocks, two tick periods and at least a quarter of a second (any thread).
    std::chrono::nanoseconds blocksStoppedAfter() const noexcept;
    // Audio thread: the block takes the services' clock at its start and hands it back at its end.
    void claimSystemClock() noexcept;
    void releaseSystemClock (int numSamples) noexcept;
    bool blockHasSystemClock = false; // audio thread: this block sends the services' ticks
    // Audio thread: samples from the block's start in which a tick for the services would fall less
    // than half a period after the clock thread's last tick (they are left out: no double tick).
    double systemClockGate = 0.0;

    // What the clock thread has to do now (clock thread).
    enum class ClockDuty
    {
        rest,  // nothing to send: sleep until woken
        watch, // the blocks send, or the services reach nobody: look again now and then
        look,  // "while playing" with nothing playing: look once a period
        tick   // send the services a tick every period
    };
    ClockDuty clockDuty (int mode) noexcept;
    bool sendThreadClockTick() noexcept;
    std::int64_t ledBlocksSeen = 0;   // message thread
    juce::uint32 ledBlocksSeenAt = 0; // message thread

    std::thread clockThread;
    platform::Semaphore clockSemaphore;     // posted to wake the clock thread (never blocks the poster)
    std::atomic<bool> clockStopFlag { false };

    // Work posted to the message thread holds this; the destructor clears `alive` under its lock,
    // so posted work never runs on a destroyed processor.
    struct AliveToken
    {
        std::mutex mutex;
        bool alive = true;
    };
    std::shared_ptr<AliveToken> aliveToken = std::make_shared<AliveToken>();

    // States parsed and not yet applied, oldest first (any thread; never the audio thread).
    std::mutex handOverMutex; // one hand-over at a time (restoreState only)
    mutable std::mutex pendingStatesMutex;

    // The send target's destination name, and midiSendMode while it is set with it: the state
    // writer, on whatever thread the host saves from, reads the two as one pair.
    mutable std::mutex sendTargetMutex;
    juce::String midiSendDestName;
    std::deque<std::shared_ptr<PendingState>> pendingStates;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarveloAudioProcessor)
};

#include "processor/PluginProcessor.h"
#include "processor/standalone/StandaloneMidiOutput.h"
#include "processor/standalone/QuitSignals.h"
#include "processor/StepStore.h"

#include "midi/BluetoothMidi.h"
#include "platform/Log.h"
#include "platform/Threads.h"
#include "platform/AppPrefKeys.h"
#include "platform/UserDefaults.h"

#include <cmath>
#include <limits>
#include <optional>

using namespace tarvelo_params;

namespace
{
    // (int)(v + 0.5): parameters whose ranges start at 0 or above.
    int roundedUp (float v) noexcept { return tarvelo_params::wholeValue (v); }
    // Nearest integer, halves away from zero.
    int nearest (float v) noexcept { return (int) std::lround (v); }
}

//==============================================================================================
TarveloAudioProcessor::TarveloAudioProcessor()
    : PresetHandler (this),
      juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        messageThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    // The per-sequence rows join the global table once per process; then the 91 parameters.
    create_param_tree (this, this, sParameterDefs);

    for (auto& counter : midiOutActivity)
        counter = 0;

    // Every field starts from its parameter's default; no output callback and no editor exist yet,
    // so nothing is sent and no refresh happens.
    for (const auto& [key, def] : sParameterDefs)
        applyParameter (key, def.defaultValue);

    mModifiedCount.store (0);

    if (wrapperType == wrapperType_Standalone)
    {
        midi_receive_from_DAW = 0;
        sendMidiToHost = 0;
    }

    for (int s = 0; s < kNumSequences; ++s)
    {
        setSeqParameterValue (SEQ_on, 0.0f, s);
        installOutputCallback (s);
    }
    setSeqParameterValue (SEQ_on, 1.0f, 0);

    startPresetStore();
    mModifiedCount.store (0);
    stateChangeNotice.discard(); // a new instance has nothing to tell its host

    startClockThread();
    startTimer (20);

    // The standalone program takes MIDI from the system's ports only. A restore opens that road
    // too, but a fresh program (its first start, "Reset to default state") restores nothing.
    if (wrapperType == wrapperType_Standalone)
    {
        enableMidiReceive();
        tarvelo::quitOnTerminationSignals();
    }
}

TarveloAudioProcessor::~TarveloAudioProcessor()
{
    // The LV2 wrapper destroys its processor on the host's thread, while the wrapper's own message
    // thread (alive as long as this processor) goes on calling timers: this processor's and the
    // parameter tree's could run while their objects go, as stopping a timer from another thread
    // does not wait for a callback in progress. Held between two messages, the message thread
    // runs none of them until the teardown below is done. Taken before anything a message-thread
    // callback waits for (the alive token).
    std::optional<juce::MessageManagerLock> messageThreadHeld;
    if (wrapperType == wrapperType_LV2 && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        messageThreadHeld.emplace();

    stopTimer();
    stopClockThread();

    // The standalone's holder releases the resources before it deletes the processor; should that
    // ever not happen, what sounds on the MIDI output device ends here, while the device manager
    // (which outlives the processor) still holds the device.
    {
        const std::lock_guard<std::mutex> lock (standaloneOutputMutex);
        standaloneOutputWanted = false;
        stopStandaloneOutput();
    }

    {
        const std::lock_guard<std::mutex> lock (aliveToken->mutex);
        aliveToken->alive = false;
    }

    // Notes still sounding are released while the transport can still carry their note-offs.
    for (int s = 0; s < kNumSequences; ++s)
        releaseSequencerNote (s);

    destroyMidiCtrl();

    // The tree's adapters detach from the parameters while these still exist.
    apvts.reset();
}

void TarveloAudioProcessor::installOutputCallback (int seq)
{
    sequencers[(size_t) seq].midiOutput = [this, seq] (int status, int channel, int d1, int d2, float value, int group)
    {
        sendFromSequence (seq, status, channel, d1, d2, value, group);
    };
}

void TarveloAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    if (newSampleRate > 0.0)
    {
        sampleRate = (float) newSampleRate;
        const float tempo = parameterValue (kSeqBPM, 0.0f);

        for (auto& seq : sequencers)
        {
            seq.sampleRate = (float) newSampleRate;
            seq.bpm = tempo;
        }

        sampleRateChanged = 1;
    }

    if (samplesPerBlock > 0)
    {
        blockSize = samplesPerBlock;
        sizeBlockMidi (samplesPerBlock);
    }

    if (! parametersAnnounced)
    {
        parametersAnnounced = true;
        announceParameterValues();
    }

    // The device manager prepares the processor again after each change of the output device (the
    // old one gone, the new one open), so the device in use now is the one to send to until
    // releaseResources. The sender is there from the first time, device or not: a START or STOP
    // while no device is taken says where the clock stands for the first one taken.
    if (wrapperType == wrapperType_Standalone)
    {
        const std::lock_guard<std::mutex> lock (standaloneOutputMutex);
        standaloneOutputWanted = true;

        if (standaloneOutputMade == nullptr)
        {
            standaloneOutputMade = std::make_unique<tarvelo::StandaloneOutput>();
            standaloneOutput.store (standaloneOutputMade.get(), std::memory_order_release);
        }

        stopStandaloneOutput();
        startStandaloneOutput();
    }
}

void TarveloAudioProcessor::startStandaloneOutput()
{
    // The framework finds the device manager through the program's window, which is not on the
    // desktop yet when the audio device first starts: the timer tries again until it is.
    auto send = tarvelo::standaloneMidiOutput();
    if (send == nullptr || standaloneOutputMade == nullptr)
        return;

    const auto port = tarvelo::standaloneMidiOutputPort();
    standaloneOutputMade->sender.start (knownForItsEcho (std::move (send), port), port);
}

void TarveloAudioProcessor::stopStandaloneOutput()
{
    if (standaloneOutputMade != nullptr)
        standaloneOutputMade->sender.stop();
}

void TarveloAudioProcessor::startWantedStandaloneOutput()
{
    const std::lock_guard<std::mutex> lock (standaloneOutputMutex);

    if (standaloneOutputWanted && (standaloneOutputMade == nullptr || ! standaloneOutputMade->sender.active()))
        startStandaloneOutput();
}

bool TarveloAudioProcessor::standaloneOutputInUse() const noexcept
{
    const auto* output = standaloneOutput.load (std::memory_order_acquire);
    return output != nullptr && output->sender.active();
}

void TarveloAudioProcessor::releaseResources()
{
    // The framework may call this on a thread of the audio device's (JACK's, when its server goes)
    // while the timer starts the output on the message thread: one at a time, and the output stays
    // let go of until the next prepareToPlay.
    const std::lock_guard<std::mutex> lock (standaloneOutputMutex);
    standaloneOutputWanted = false;
    // While the device exists: what waits leaves now, and what still sounds there ends. The
    // sequences' own note-offs of those notes, made later, never reach the next device.
    stopStandaloneOutput();
}

//==============================================================================================
// Parameters

float TarveloAudioProcessor::parameterValue (int key, float fallback) const noexcept
{
    if (const auto* p = parameterForKey (key))
        return p->get();
    return fallback;
}

bool TarveloAudioProcessor::parameterHolds (int key, float value) const noexcept
{
    const auto* parameter = parameterForKey (key);
    return parameter != nullptr && ! std::isnan (value) && approximatelyEqualPlainValues (parameter->get(), value);
}

bool TarveloAudioProcessor::assignParameter (int key, float value)
{
    auto* parameter = parameterForKey (key);

    if (parameter == nullptr)
        return false;

    if (! std::isnan (value) && ! approximatelyEqualPlainValues (parameter->get(), value))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

    countEdit();
    return true;
}

void TarveloAudioProcessor::countEdit() noexcept
{
    mModifiedCount.fetch_add (1);

    // Counts made elsewhere are not the user's: the host's tempo followed and the sequences' own
    // switching (audio thread), a MIDI clock's tempo (the MIDI services' thread), and a state the
    // host restores, whose hand-over may run on any thread (its parts on the message thread say so).
    if (onMessageThread() && ! isInAudioBlock())
        stateChangeNotice.changed();
}

void TarveloAudioProcessor::parameterChanged (const juce::String& id, float value)
{
    const int key = keyForParameterId (id);

    if (key >= 0)
        applyParameter (key, value);
    else
        triggerUI();
}

void TarveloAudioProcessor::applyParameter (int key, float v)
{
    if (! std::isnan (v))
    {
        if (key >= kFirstSeqKey)
        {
            const int seq = seqOfKey (key);
            if (seq < kNumSequences)
                applySequenceParameter (seq, rowOfKey (key), v);
        }
        else
        {
            switch (key)
            {
                case kSelCurLayer:
                    curSequence.store (juce::jlimit (0, kNumSequences - 1, roundedUp (v)), std::memory_order_relaxed);
                    break;
                case kSeqMasterOn:
                    if (switchTurns (startSwitch, v))
                        startStopRequest = switchOn (v) ? 1 : 0;
                    break;
                case kSeqBPM:
                    if (v > 0.0f)
                        requestedBpm = v;
                    break;
                case kSeqStartMode:
                    for (auto& seq : sequencers)
                        seq.startMode = roundedUp (v);
                    break;
                case kUserScale:
                    userScale = roundedUp (v);
                    for (auto& seq : sequencers)
                        seq.userScaleMask = roundedUp (v);
                    break;
                case kEnableSendMidiRTClock:
                    if (clockOutputMode.exchange (roundedUp (v)) == 0 && roundedUp (v) != 0)
                        wakeClockThread();
                    break;
                default: // OutGain, SeqModeDispAbs, GlobMidiOutChan, EnableSendMidiRTPlay and
                         // common_var_switching are read from the parameter where they are used
                    break;
            }
        }
    }

    triggerUI();
}

void TarveloAudioProcessor::applySequenceParameter (int s, int row, float v)
{
    auto& seq = sequencers[(size_t) s];

    switch (row)
    {
        case SEQ_on:
            if (! switchTurns (seq.seqOn, v))
                break;
            if (! switchOn (v))
            {
                seq.noteOnGate = 0;
                releaseSequencerNote (s);
            }
            else if (seq.stopGotoStep1 != 0)
            {
                seq.resetRequest = 0;
            }
            break;
        case SEQ_nrnotes: seq.nSteps = roundedUp (v); break;
        case StartMode: seq.startMode = roundedUp (v); break;
        case SeqVari: seq.curVariation = roundedUp (v); break;
        case MidiChan: seq.midiChan = nearest (v); break;
        case MidiV2Grp: seq.midiV2Group = nearest (v); break;
        case SEQ_barfrac: seq.beatFracIdx = roundedUp (v); break;
        case LimitScale: seq.scaleIdx = roundedUp (v); break;
        case RandomStep: seq.randomStepProb = v; break;
        case Feel: seq.feel = v / 100.0f; break;
        case Resync: seq.resyncBars = (int) v; break;
        case NoteOnMode: seq.noteOnMode = roundedUp (v); break;
        case AudioThreshStart: seq.audioThreshDb = v; break;
        case AudioHystStop: seq.audioHystDb = v; break;
        case StopGotoStep1: seq.stopGotoStep1 = roundedUp (v); break;
        case KeepDeltaTotalTime: seq.keepDeltaTotalTime = roundedUp (v); break;
        default: // StopMode, SeqModeAbs, SkipOrMute, SeqRecOn: read from the parameter, or by nobody
            break;
    }
}

//==============================================================================================
// Setters

void TarveloAudioProcessor::triggerUI()
{
    uiRefreshRequests.fetch_add (1);

    // Not through the message manager, whose thread check locks: the audio thread calls this.
    if (onMessageThread())
        postEditorUpdate();
    else
        uiRefreshPending = 1;
}

bool TarveloAudioProcessor::onMessageThread() const noexcept
{
    return messageThread.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
}

EditorRefreshHook TarveloAudioProcessor::setEditorRefresh (std::function<void()> refresh)
{
    if (refresh == nullptr)
        return {};

    editorRefresh = std::move (refresh);
    editorRefreshId = ++lastEditorRefreshId;
    return { *this, editorRefreshId };
}

void TarveloAudioProcessor::removeEditorRefresh (std::uint64_t id) noexcept
{
    if (id != 0 && id == editorRefreshId)
    {
        editorRefresh = nullptr;
        editorRefreshId = 0;
    }
}

EditorRefreshHook::EditorRefreshHook (EditorRefreshHook&& other) noexcept
    : processor (std::exchange (other.processor, nullptr)), id (std::exchange (other.id, 0))
{
}

EditorRefreshHook& EditorRefreshHook::operator= (EditorRefreshHook&& other) noexcept
{
    if (this != &other)
    {
        reset();
        processor = std::exchange (other.processor, nullptr);
        id = std::exchange (other.id, 0);
    }
    return *this;
}

void EditorRefreshHook::reset() noexcept
{
    if (auto* p = std::exchange (processor, nullptr))
        p->removeEditorRefresh (std::exchange (id, 0));
}

void TarveloAudioProcessor::postEditorUpdate()
{
    if (editorRefresh != nullptr)
        editorRefresh();
}

int TarveloAudioProcessor::currentSequence() const noexcept
{
    return juce::jlimit (0, kNumSequences - 1, curSequence.load (std::memory_order_relaxed));
}

void TarveloAudioProcessor::selectSequence (int seq)
{
    if (seq < 0 || seq >= kNumSequences)
        return;

    // The sequence shown already is no edit; the parameter may hold it while curSequence does not
    // (or the reverse), and then they are brought together as for any other sequence.
    if (curSequence.load (std::memory_order_relaxed) == seq && parameterHolds (kSelCurLayer, (float) seq))
        return;

    // Stored directly too: the parameter may hold this value already while curSequence does not,
    // and then setting it changes nothing.
    curSequence.store (seq, std::memory_order_relaxed);
    setParameterValue (kSelCurLayer, (float) seq);
}

void TarveloAudioProcessor::setSeqRootNote (int seq, int root)
{
    if (seq < 0 || seq >= kNumSequences)
        return;

    // The root is held to a note: compared as it is held.
    auto& root0 = sequencers[(size_t) seq].AbsSemitNote0;
    const int before = root0;
    root0 = root;
    const bool moved = root0 != before;
    stepstore::store (*this, seq, 0, stepstore::semit, 0, moved ? stepstore::Count::edit : stepstore::Count::change);
}

bool TarveloAudioProcessor::setSeqNextStep (int seq, int step)
{
    if (seq < 0 || seq >= kNumSequences || step < 0)
        return false;

    auto& s = sequencers[(size_t) seq];

    if ((s.seqOn != 0 && s.running != 0) || step > s.nSteps)
        return false;

    s.curStep = step;
    return true;
}

void TarveloAudioProcessor::setParameterValue (int key, float value, int)
{
    if (key >= 0 && key < kFirstSeqKey)
        assignParameter (key, value);
}

TarveloAudioProcessor::SeqParameterKeys TarveloAudioProcessor::seqParameterKeys (int row, int seq) const noexcept
{
    SeqParameterKeys written;

    if (seq < 0)
        seq = currentSequence();

    if (seq >= kNumSequences || row < 0 || row >= kSeqKeyStride)
        return written;

    if (row == SeqVari && switchOn (parameterValue (kCommonVarSwitching)))
    {
        for (int s = 0; s < kNumSequences; ++s)
            written.keys[(size_t) written.count++] = seqKey (s, SeqVari);
        return written;
    }

    written.keys[(size_t) written.count++] = seqKey (seq, row);
    return written;
}

void TarveloAudioProcessor::setSeqParameterValue (int row, float value, int seq, int, int)
{
    const auto written = seqParameterKeys (row, seq);

    for (int i = 0; i < written.count; ++i)
        assignParameter (written.keys[(size_t) i], value);
}

bool TarveloAudioProcessor::parametersHold (const SeqParameterKeys& written, float value) const noexcept
{
    for (int i = 0; i < written.count; ++i)
        if (! parameterHolds (written.keys[(size_t) i], value))
            return false;

    return written.count > 0;
}

void TarveloAudioProcessor::chooseSeqParameterValue (int row, float value, int seq)
{
    // With common variation switching a variation is kept only where every sequence plays it.
    if (! parametersHold (seqParameterKeys (row, seq), value))
        setSeqParameterValue (row, value, seq);
}

void TarveloAudioProcessor::setBPMbyUser (float bpm, int)
{
    syncTempoToHost = 0;
    syncTempoToMidiClock = 0;
    assignParameter (kSeqBPM, bpm);
}

void TarveloAudioProcessor::resetAllSeqNotes()
{
    for (int s = 0; s < kNumSequences; ++s)
        releaseSequencerNote (s);
}

void TarveloAudioProcessor::do_single_step()
{
    for (auto& seq : sequencers)
        seq.incrCurStep (true);
}

void TarveloAudioProcessor::setMidiV2On (int on)
{
    if (on == midi_v2_on)
        return;

    destroyMidiCtrl();
    midi_v2_on = on;
    enableMidiReceive();
    platform::userDefaults().setInteger (prefkeys::kAppPrefMidiV2On, on);

    for (auto& seq : sequencers)
        seq.midiV2On = on;
}

void TarveloAudioProcessor::setMidiOverBT (int on)
{
    midiOverBluetooth = on;
    MIDI_WRAPPER::setBluetoothMidiAdvertiser (on != 0);
}

namespace
{
    constexpr int kSendToAll = 1;
    constexpr int kSendToDestination = 4;
}

std::pair<int, juce::String> TarveloAudioProcessor::midiSendTargetFor (int mode, const juce::String& destName)
{
    mode = juce::jlimit (0, kSendToDestination, mode);

    if (mode != kSendToDestination)
        return { mode, {} };

    // One destination without a name: the transport would send to every destination.
    return destName.isEmpty() ? std::pair<int, juce::String> { kSendToAll, {} } : std::pair { mode, destName };
}

void TarveloAudioProcessor::setMidiSendTarget (int requestedMode, const juce::String& destName)
{
    const auto [mode, name] = midiSendTargetFor (requestedMode, destName);

    {
        const std::lock_guard<std::mutex> lock (sendTargetMutex);
        midiSendDestName = name;
        midiSendMode = mode;
    }

    if (auto transport = midiWrapper.acquire())
        transport->setSendModeAndDestName (mode, name.toStdString());

    wakeClockThread(); // whom the services reach may have changed
}

juce::String TarveloAudioProcessor::getMidiSendDestName() const
{
    const std::lock_guard<std::mutex> lock (sendTargetMutex);
    return midiSendDestName;
}

void TarveloAudioProcessor::setSeqSemitDisplay (int mode, int)
{
    sequencers[(size_t) currentSequence()].semitDisplay = mode;
    triggerUI();
}

void TarveloAudioProcessor::setSeqStepSemitoneVal (int step, int semit, int, int)
{
    stepstore::store (*this, -1, step, stepstore::semit, semit, stepstore::Count::none);
}

void TarveloAudioProcessor::setSeqStepVolumeVal (int step, float db, int)
{
    stepstore::store (*this, -1, step, stepstore::volDb, db);
}

void TarveloAudioProcessor::setSeqStepTimeDelta (int step, float delta, int)
{
    if (stepstore::store (*this, -1, step, stepstore::timeDelta, delta) && editAllSteps != 0)
        triggerUI();
}

void TarveloAudioProcessor::setSeqStepMidiData2 (int step, int row, float value, int)
{
    if (row >= 0 && row < MidiSequencer::kNumRows)
        stepstore::store (*this, -1, step, stepstore::data2 (row), value);
}

void TarveloAudioProcessor::setSeqSkipStep (int step, int value, int seq)
{
    stepstore::store (*this, seq, step, stepstore::skipVal, value);
}

void TarveloAudioProcessor::resetAllParams2Default()
{
    {
        // The audio thread is kept out while the sequencers are replaced; other threads never call
        // a sequencer's output callback (they release notes through releaseSequencerNote). The
        // sounding notes are released first, so none is left hanging.
        const juce::ScopedLock audioLock (getCallbackLock());

        for (int s = 0; s < kNumSequences; ++s)
        {
            releaseSequencerNote (s);

            MidiSequencer fresh;
            fresh.midiOutput = sequencers[(size_t) s].midiOutput;
            // What comes from the host and the processor rather than from parameters carries over.
            fresh.sampleRate = sampleRate.load();
            fresh.bpm = appliedBpm.load();
            fresh.midiV2On = midi_v2_on.load();
            fresh.hostPlaying = prevHostPlaying > 0 ? 1 : 0;
            sequencers[(size_t) s] = fresh;
        }

        sampleRateChanged = 1; // the next block applies the tempo to the new sequencers
    }

    for (int s = 0; s < kNumSequences; ++s)
        assignParameter (seqKey (s, SEQ_on), 0.0f);

    for (const auto& [key, def] : sParameterDefs)
        assignParameter (key, def.defaultValue);

    assignParameter (seqKey (0, SEQ_on), 1.0f);

    // A parameter already at its default notified nobody; the fresh sequencers still take its value.
    for (const auto& [key, def] : sParameterDefs)
        applyParameter (key, parameterValue (key, def.defaultValue));

    // Defaults are no preset: nothing is current, so SAVE has nothing to write and the last
    // preset's author and comment go with it.
    setCurPresetName ({});
    mCurPresetIndex.store (-1);
    setPresetMadeBy ({});
    setPresetComment ({});
    stateEdited();
    triggerUI();
}

namespace
{
    // What a sequence's saved state is made of: steps, root note, row commands and data 1.
    void copySequenceState (const MidiSequencer& from, MidiSequencer& into)
    {
        for (int v = 0; v < MidiSequencer::kNumVariations; ++v)
            for (int s = 0; s < MidiSequencer::kMaxSteps; ++s)
                into.steps[v][s] = from.steps[v][s];

        into.AbsSemitNote0 = from.AbsSemitNote0.load();
        for (int r = 0; r < MidiSequencer::kNumRows; ++r)
        {
            into.cmd_[r] = from.cmd_[r].load();
            into.data1_[r] = from.data1_[r].load();
        }
    }
}

void TarveloAudioProcessor::copySequenceRecords (int seq, MidiSequencer& into)
{
    if (seq < 0 || seq >= kNumSequences)
        return;

    const juce::ScopedLock audioLock (getCallbackLock());
    copySequenceState (sequencers[(size_t) seq], into);
}

void TarveloAudioProcessor::pasteSequenceRecords (int seq, const MidiSequencer& from)
{
    if (seq < 0 || seq >= kNumSequences)
        return;

    {
        const juce::ScopedLock audioLock (getCallbackLock());
        copySequenceState (from, sequencers[(size_t) seq]);
    }

    stateEdited();
}

void TarveloAudioProcessor::copyVariation (int seq, int variation)
{
    if (seq < 0 || seq >= kNumSequences || variation < 0 || variation >= MidiSequencer::kNumVariations)
        return;

    auto& sequence = sequencers[(size_t) seq];
    const juce::ScopedLock audioLock (getCallbackLock());

    for (int s = 0; s < MidiSequencer::kMaxSteps; ++s)
        sequence.variationClipboard[s] = sequence.steps[variation][s];

    sequence.copiedVariation = variation;
}

bool TarveloAudioProcessor::pasteVariation (int seq, int variation)
{
    if (seq < 0 || seq >= kNumSequences || variation < 0 || variation >= MidiSequencer::kNumVariations)
        return false;

    auto& sequence = sequencers[(size_t) seq];

    if (sequence.copiedVariation.load() < 0)
        return false;

    {
        const juce::ScopedLock audioLock (getCallbackLock());

        for (int s = 0; s < MidiSequencer::kMaxSteps; ++s)
            sequence.steps[variation][s] = sequence.variationClipboard[s];
    }

    stateEdited();
    triggerUI();
    return true;
}

//==============================================================================================
// Message thread

bool TarveloAudioProcessor::postToMessageThread (std::function<void()> work)
{
    return platform::runOnMessageThread ([token = aliveToken, work = std::move (work)]
    {
        const std::lock_guard<std::mutex> lock (token->mutex);
        if (token->alive)
            work();
    });
}

void TarveloAudioProcessor::recordingCompleted()
{
    stepRecordOn = 0;

    // No sequence keeps recording once REC shows off.
    for (auto& s : sequencers)
        s.recordOn = 0;

    auto& seq = sequencers[(size_t) currentSequence()];
    seq.recordIdx = seq.curStep.load();

    // The notes recorded are steps the state keeps.
    stateEdited();
    triggerUI();
}

void TarveloAudioProcessor::timerCallback()
{
    messageThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    reportCountedFaults (juce::Time::getMillisecondCounter());

    if (uiRefreshPending.exchange (0) != 0)
        postEditorUpdate();

    if (recordingCompletedPending.exchange (0) != 0)
        recordingCompleted();

    if (transportOutputWanted.exchange (0) != 0)
        openTransportOutput();

    stopClockLedWithoutBlocks (juce::Time::getMillisecondCounter());

    if (wrapperType == wrapperType_Standalone)
        startWantedStandaloneOutput();

    if (auto transport = midiWrapper.acquire())
    {
        const int watchdog = transport->mClockWatchdog.fetch_add (1, std::memory_order_relaxed);
        midiClockPresent = watchdog < 25 ? 1 : 0;
    }

    for (auto& counter : midiOutActivity)
        if (const int c = counter.load(); c > 0)
            counter = c - 1;

    // Last: what this pass changed (a recording completed) goes with it.
    stateChangeNotice.deliver (*this);
}

namespace
{
    std::atomic<TarveloAudioProcessor*> newestInstance { nullptr };
}

TarveloAudioProcessor* TarveloAudioProcessor::takeNewestInstance() noexcept
{
    return newestInstance.exchange (nullptr);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new TarveloAudioProcessor();
    newestInstance.store (processor);
    return processor;
}

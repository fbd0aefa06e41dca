#include "ProcessorTestSupport.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"

using namespace proctest;

TEST (Setters, StepSettersAndEditCount)
{
    TarveloAudioProcessor p;
    setParam (p, "SelCurLayer", 1.0f);
    setParam (p, "SeqVari_S1", 2.0f);
    auto& steps = p.sequencers[1].steps[2];
    p.mModifiedCount = 0;

    p.setSeqStepSemitoneVal (3, 7);
    EXPECT_EQ (steps[3].semit, 7);
    EXPECT_EQ (p.mModifiedCount.load(), 0); // the note setter counts no edit

    p.setSeqStepVolumeVal (4, -6.0f);
    p.setSeqStepTimeDelta (5, 30.0f);
    p.setSeqStepMidiData2 (6, 2, 55.0f);
    p.setSeqSkipStep (7, STEP_Skip);
    p.setSeqSkipStep (8, STEP_Mute, 3);
    EXPECT_EQ (steps[4].vol_db, -6.0f);
    EXPECT_EQ (steps[5].steptimedelta, 30.0f);
    EXPECT_EQ (steps[6].data2_[2], 55.0f);
    EXPECT_EQ (steps[7].skipval, (int) STEP_Skip);
    EXPECT_EQ (p.sequencers[3].steps[0][8].skipval, (int) STEP_Mute);
    EXPECT_EQ (p.mModifiedCount.load(), 5);

    // Out of range: nothing written, nothing counted.
    p.setSeqStepVolumeVal (64, -1.0f);
    p.setSeqStepVolumeVal (-1, -1.0f);
    p.setSeqStepMidiData2 (1, 4, 1.0f);
    p.setSeqSkipStep (1, 1, 4);
    EXPECT_EQ (p.mModifiedCount.load(), 5);

    // All steps at once, counted once.
    p.editAllSteps = 1;
    p.setSeqStepVolumeVal (0, -12.0f);
    for (const auto& s : steps)
        EXPECT_EQ (s.vol_db, -12.0f);
    EXPECT_EQ (p.sequencers[1].steps[1][0].vol_db, 0.0f);
    EXPECT_EQ (p.mModifiedCount.load(), 6);
}

TEST (Setters, SequenceParametersTempoAndNotes)
{
    TarveloAudioProcessor p;
    p.setSeqParameterValue (StartMode, 4.0f, 2);
    EXPECT_EQ (p.sequencers[2].startMode.load(), 4);
    setParam (p, "SelCurLayer", 3.0f);
    p.setSeqParameterValue (SEQ_nrnotes, 9.0f);
    EXPECT_EQ (p.sequencers[3].nSteps.load(), 9);
    p.mModifiedCount = 0;
    p.setSeqParameterValue (SEQ_nrnotes, 9.0f, 7);  // no such sequence
    p.setSeqParameterValue (40, 9.0f, 0);           // no such row
    p.setSeqParameterValue (4, 9.0f, 0);            // a row value without a parameter
    EXPECT_EQ (p.mModifiedCount.load(), 0);

    setParam (p, "common_var_switching", 1.0f);
    p.setSeqParameterValue (SeqVari, 2.0f, 0);
    for (const auto& seq : p.sequencers)
        EXPECT_EQ (seq.curVariation.load(), 2);
    EXPECT_EQ (p.mModifiedCount.load(), 4);

    p.syncTempoToHost = 1;
    p.syncTempoToMidiClock = 1;
    p.setBPMbyUser (133.0f);
    EXPECT_EQ (p.syncTempoToHost.load(), 0);
    EXPECT_EQ (p.syncTempoToMidiClock.load(), 0);
    EXPECT_EQ (p.requestedBpm.load(), 133.0f);

    p.setSeqSemitDisplay (1);
    EXPECT_EQ (p.sequencers[3].semitDisplay.load(), 1);

    // Switching a sequence off releases its note and closes its note gate; on with "stop jumps to
    // step 1" restarts it.
    Host host (p);
    p.sendMidiToExternal = 0;
    setParam (p, "SEQ_on_S3", 1.0f);
    start (p);
    host.block();
    p.sequencers[3].noteOnGate = 5;
    host.out.clear();
    setParam (p, "SEQ_on_S3", 0.0f);
    host.block();
    EXPECT_EQ (host.withStatus (0x80).size(), 1u);
    EXPECT_EQ (p.sequencers[3].noteOnGate.load(), 0);
    setParam (p, "StopGotoStep1_S3", 1.0f);
    setParam (p, "SEQ_on_S3", 1.0f);
    EXPECT_EQ (p.sequencers[3].resetRequest.load(), 0);

    // STOP ALL NOTES and the single step.
    host.out.clear();
    host.block();
    EXPECT_EQ (host.withStatus (0x90).size(), 1u); // sequence 3 restarted
    host.out.clear();
    p.resetAllSeqNotes();
    host.block();
    EXPECT_EQ (host.withStatus (0x80).size(), 2u);
    EXPECT_TRUE (host.withStatus (0x90).empty());
    const int step = p.sequencers[0].curStep;
    p.do_single_step();
    EXPECT_EQ (p.sequencers[0].curStep.load(), step + 1);
}

TEST (Setters, SingleStepOnAFreshOrResetInstancePlaysStepOne)
{
    // Variation 0's step i plays root + i: the notes tell the steps.
    struct Case { const char* what; bool reset; };
    for (const auto& c : { Case { "fresh", false }, Case { "after a reset", true } })
    {
        TarveloAudioProcessor p;
        p.sendMidiToExternal = 0;
        Host host (p, 48000.0, 512);

        if (c.reset)
        {
            p.do_single_step();
            p.do_single_step();
            p.resetAllParams2Default();
        }
        host.block();
        host.out.clear();

        std::vector<int> notes;
        for (int k = 0; k < 3; ++k)
        {
            p.do_single_step();
            host.block();
        }
        for (const auto& e : host.withStatus (0x90))
            if (e.bytes.size() >= 3 && e.bytes[2] > 0)
                notes.push_back (e.bytes[1]);

        EXPECT_EQ (notes, (std::vector<int> { 60, 61, 62 })) << c.what;
        EXPECT_EQ (p.sequencers[0].curStep.load(), 2) << c.what;
    }
}

TEST (Setters, MidiTwoSwitch)
{
    platform::InMemoryUserDefaults defaults;
    platform::ScopedUserDefaults scoped (defaults);
    TarveloAudioProcessor p;
    p.createMidiCtrl();

    p.setMidiV2On (1); // unchanged: nothing happens
    EXPECT_TRUE (p.midiWrapper.exists());
    EXPECT_TRUE (defaults.writes().empty());

    p.setMidiV2On (0);
    EXPECT_FALSE (p.midiWrapper.exists()); // re-made by the next send (MIDI comes from the host)
    EXPECT_EQ (defaults.integerForKey ("kAppPrefMidiV2On"), 0);
    for (const auto& seq : p.sequencers)
        EXPECT_EQ (seq.midiV2On.load(), 0);
}

TEST (Setters, ResetToDefault)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;
    Host host (p, 44100.0, 512);
    setParam (p, "SEQ_on_S2", 1.0f);
    setParam (p, "SEQ_barfrac_S2", 14.0f);
    setParam (p, "Seq_BPM", 100.0f);
    setParam (p, "MidiChan_S2", 4.0f);
    p.sequencers[2].steps[0][0].semit = 12;
    p.setCurPresetName ("Something");
    start (p);
    host.block();
    ASSERT_EQ (host.withStatus (0x90).size(), 2u);

    host.out.clear();
    const int edits = p.mModifiedCount;
    p.resetAllParams2Default();
    EXPECT_GT (p.mModifiedCount.load(), edits);
    EXPECT_EQ (p.getCurPresetName(), "");

    // The note-offs went out before the sequencers were replaced.
    host.block();
    EXPECT_EQ (host.withStatus (0x80).size(), 2u);
    EXPECT_TRUE (host.withStatus (0x90).empty()); // START went back to 0: the block stopped

    for (const auto& [key, def] : sParameterDefs)
        EXPECT_EQ (p.parameterValue (key), key == seqKey (0, SEQ_on) ? 1.0f : def.defaultValue) << def.id;
    EXPECT_EQ (paramValue (p, "SEQ_on_S0"), 1.0f);
    EXPECT_EQ (p.sequencers[0].seqOn.load(), 1);
    EXPECT_EQ (p.sequencers[2].seqOn.load(), 0);
    EXPECT_EQ (p.sequencers[2].steps[0][0].semit, 0);

    // The fresh sequencers follow the parameters, the host's sample rate and the tempo.
    for (const auto& seq : p.sequencers)
    {
        EXPECT_EQ (seq.beatFracIdx.load(), 11);
        EXPECT_EQ (seq.noteOnMode.load(), 0);
        EXPECT_EQ (seq.audioHystDb.load(), 20.0f);
        EXPECT_EQ (seq.midiChan.load(), 0);
        EXPECT_EQ (seq.sampleRate.load(), 44100.0f);
        EXPECT_EQ (seq.samplesPerStep.load(), 11025);
        EXPECT_TRUE (seq.midiOutput != nullptr);
    }

    start (p);
    host.block();
    ASSERT_EQ (host.withStatus (0x90).size(), 1u);
    EXPECT_EQ (host.withStatus (0x90)[0].bytes, (std::vector<std::uint8_t> { 0x90, 60, 127 }));
}

TEST (Processor, CopyingASequenceForItsState)
{
    TarveloAudioProcessor p;
    p.sequencers[1].steps[3][9].semit = 17;
    p.sequencers[1].AbsSemitNote0 = 48;
    p.sequencers[1].cmd_[2] = PRC_ControlChange;
    p.sequencers[1].data1_[2] = 74;

    MidiSequencer copy;
    p.copySequenceRecords (1, copy);
    auto* object = new juce::DynamicObject();
    copy.getState (object, "S");
    const juce::var state (object);
    EXPECT_EQ ((int) state["SVar3_Stp9_semit"], 17);
    EXPECT_EQ ((int) state["SAbsSemitNote0"], 48);
    EXPECT_EQ ((int) state["Scmd_2"], (int) PRC_ControlChange);
    EXPECT_EQ ((int) state["Sdata1_2"], 74);
}

TEST (Processor, PostedWorkSkipsADestroyedProcessor)
{
    int ran = 0;
    {
        TarveloAudioProcessor p;
        p.postToMessageThread ([&] { ++ran; });
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        EXPECT_EQ (ran, 1);
        p.postToMessageThread ([&] { ++ran; });
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (ran, 1);
}

// A switch parameter is on from 0.5 up, for every reader: the sequencer's own switches (SEQ_on,
// START), variation switching for all four and MIDI start with START.
TEST (Setters, SwitchParametersAreOnFromOneHalf)
{
    const struct { float value; bool on; } cases[] = {
        { 0.0f, false }, { 0.3f, false }, { 0.49f, false }, { 0.5f, true }, { 0.51f, true }, { 1.0f, true },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (tarvelo_params::switchOn (c.value), c.on) << c.value;

        TarveloAudioProcessor p;
        p.sendMidiToExternal = 0;
        Host host (p);

        setParam (p, "SEQ_on_S2", c.value);
        EXPECT_EQ (p.sequencers[2].seqOn.load(), c.on ? 1 : 0) << c.value;

        setParam (p, "common_var_switching", c.value);
        p.setSeqParameterValue (SeqVari, 2.0f, 0);
        EXPECT_EQ (p.sequencers[3].curVariation.load(), c.on ? 2 : 0) << c.value;

        setParam (p, "EnableSendMidiRTPlay", c.value);
        setParam (p, "Seq_MasterOn", c.value);
        EXPECT_EQ (p.startStopRequest.load(), c.on ? 1 : 0) << c.value;
        host.block();
        EXPECT_EQ (host.withStatus (0xFA).size(), c.on ? 1u : 0u) << c.value; // MIDI start
    }
}

TEST (Setters, RootNoteNextStepAndTheSequenceShown)
{
    TarveloAudioProcessor p;
    p.sequencers[1].steps[0][0].semit = 5;
    p.mModifiedCount = 0;

    // The root moves and step 1 goes back onto it, as one edit.
    p.setSeqRootNote (1, 67);
    EXPECT_EQ (p.sequencers[1].AbsSemitNote0.load(), 67);
    EXPECT_EQ (p.sequencers[1].steps[0][0].semit, 0);
    EXPECT_EQ (p.mModifiedCount.load(), 1);
    p.setSeqRootNote (4, 10);
    p.setSeqRootNote (-1, 10);
    EXPECT_EQ (p.mModifiedCount.load(), 1);

    // Only a sequence that does not play moves to another step, and not past its length.
    auto& seq = p.sequencers[2];
    seq.nSteps = 8;
    EXPECT_TRUE (p.setSeqNextStep (2, 5));
    EXPECT_EQ (seq.curStep.load(), 5);
    EXPECT_FALSE (p.setSeqNextStep (2, 9));
    EXPECT_FALSE (p.setSeqNextStep (2, -1));
    EXPECT_FALSE (p.setSeqNextStep (7, 1));
    seq.seqOn = 1;
    seq.running = 1;
    EXPECT_FALSE (p.setSeqNextStep (2, 3));
    EXPECT_EQ (seq.curStep.load(), 5);
    seq.running = 0;
    EXPECT_TRUE (p.setSeqNextStep (2, 3));
    EXPECT_EQ (seq.curStep.load(), 3);

    // The sequence shown and the parameter the host sees agree, also after they had drifted apart.
    p.selectSequence (2);
    EXPECT_EQ (p.currentSequence(), 2);
    EXPECT_EQ (paramValue (p, "SelCurLayer"), 2.0f);
    p.curSequence = 0;
    p.selectSequence (2);
    EXPECT_EQ (p.currentSequence(), 2);
    p.selectSequence (4);
    p.selectSequence (-1);
    EXPECT_EQ (p.currentSequence(), 2);
    EXPECT_EQ (paramValue (p, "SelCurLayer"), 2.0f);
}

TEST (Processor, VariationCopyAndPaste)
{
    TarveloAudioProcessor p;
    auto& seq = p.sequencers[1];

    // Nothing copied yet: nothing to paste.
    EXPECT_FALSE (p.pasteVariation (1, 2));

    for (int s = 0; s < MidiSequencer::kMaxSteps; ++s)
        seq.steps[0][s].semit = s % 12;
    p.copyVariation (1, 0);
    EXPECT_EQ (seq.copiedVariation.load(), 0);
    seq.steps[0][3].semit = 11; // the clipboard keeps what was copied

    const int requests = p.uiRefreshRequests;
    const int otherSequence = p.sequencers[0].steps[2][3].semit;
    EXPECT_TRUE (p.pasteVariation (1, 2));
    for (int s = 0; s < MidiSequencer::kMaxSteps; ++s)
        EXPECT_EQ (seq.steps[2][s].semit, s % 12) << s;
    EXPECT_GT (p.uiRefreshRequests - requests, 0);
    EXPECT_EQ (p.sequencers[0].steps[2][3].semit, otherSequence); // another sequence's clipboard is its own
    EXPECT_FALSE (p.pasteVariation (0, 2));

    // Out of range: nothing happens.
    p.copyVariation (1, 4);
    p.copyVariation (4, 0);
    EXPECT_FALSE (p.pasteVariation (1, -1));
    EXPECT_FALSE (p.pasteVariation (-1, 1));
    EXPECT_EQ (seq.copiedVariation.load(), 0);
}

// The editor's refresh hook lives as long as the handle the processor gave for it.
TEST (Processor, TheEditorRefreshHookLivesWithItsHandle)
{
    TarveloAudioProcessor p;
    int first = 0, second = 0;
    EXPECT_FALSE (p.hasEditorRefresh());

    {
        auto hook = p.setEditorRefresh ([&] { ++first; });
        EXPECT_TRUE (p.hasEditorRefresh());
        p.triggerUI(); // on the message thread: at once
        EXPECT_EQ (first, 1);

        // Moved on, it is still the one hook.
        EditorRefreshHook moved (std::move (hook));
        hook.reset();
        p.triggerUI();
        EXPECT_EQ (first, 2);
    }
    EXPECT_FALSE (p.hasEditorRefresh());
    p.triggerUI();
    EXPECT_EQ (first, 2);

    // A newer editor's hook outlives the end of an older one's handle.
    auto older = p.setEditorRefresh ([&] { ++first; });
    auto newer = p.setEditorRefresh ([&] { ++second; });
    older.reset();
    p.triggerUI();
    EXPECT_EQ (first, 2);
    EXPECT_EQ (second, 1);
    newer = EditorRefreshHook();
    EXPECT_FALSE (p.hasEditorRefresh());
}

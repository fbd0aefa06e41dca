// What the host hears of the plug-in's state: an edit tells it once a pass of the message thread
// (the processor's timer), what the host did itself tells it nothing.

#include "ProcessorTestSupport.h"

#include "../presets/PresetTestSupport.h"
#include "common/StateChangeEar.h"
#include "processor/StepStore.h"

#include <functional>
#include <thread>

using namespace proctest;

namespace
{
using Action = std::function<void (TarveloAudioProcessor&)>;

struct Case
{
    const char* what;
    Action action;
};

// One pass of the message thread: the processor's timer.
void pass (TarveloAudioProcessor& p) { p.timerCallback(); }

bool settle (TarveloAudioProcessor& p)
{
    return presets_test::pumpUntil ([&p] { return p.pendingStateRestores() == 0; });
}

std::string stateOf (TarveloAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block.toString().toStdString();
}

// A session's state unlike a fresh instance's: steps, parameters, the modified mark, the host's
// tempo followed (restoring it sets the tempo on the message thread).
std::string editedState()
{
    TarveloAudioProcessor source;
    source.setSeqStepVolumeVal (2, -12.0f);
    source.setSeqStepMidiData2 (3, 1, 40.0f);
    source.setSeqParameterValue (Feel, -25.0f, 1);
    source.setBPMbyUser (133.0f);
    source.syncTempoToHost = 1;
    const auto text = stateOf (source);
    EXPECT_NE (text.find ("\"tempoSource\": 1"), std::string::npos);
    return text;
}

// Sequence 1 switches sequence 2 on at every step it plays (a row of "start sequence" commands).
void sequenceSwitchingAnother (TarveloAudioProcessor& p)
{
    auto& seq = p.sequencers[0];
    seq.cmd_[0] = PRC_StartSeq;
    for (auto& step : seq.steps[0])
        step.data2_[0] = 2.0f;
}
} // namespace

TEST (HostNotice, AFreshInstanceHasNothingToTell)
{
    TarveloAudioProcessor p;
    StateChangeEar ear (p);
    pass (p);
    pass (p);
    EXPECT_EQ (ear.heard(), 0);
}

// Each edit as the editor makes it, on the message thread: the host hears of it once, at the next
// pass, never from inside the edit.
TEST (HostNotice, AnEditIsToldOnceAtTheNextPass)
{
    const juce::File presetFile = juce::File::createTempFile (".json");
    {
        TarveloAudioProcessor source;
        source.setSeqStepVolumeVal (0, -3.0f);
        ASSERT_TRUE (source.writeStateFile (presetFile));
    }

    const Case cases[] = {
        { "a step's volume", [] (auto& p) { p.setSeqStepVolumeVal (1, -6.0f); } },
        { "a step's controller value", [] (auto& p) { p.setSeqStepMidiData2 (1, 0, 50.0f); } },
        { "a step skipped", [] (auto& p) { p.setSeqSkipStep (1, STEP_Skip); } },
        { "a step's timing", [] (auto& p) { p.setSeqStepTimeDelta (1, 20.0f); } },
        { "a step's note, as the grid stores it",
          [] (auto& p) { stepstore::store (p, -1, 1, stepstore::semit, 7, stepstore::Count::change); } },
        { "the tempo knob", [] (auto& p) { p.setBPMbyUser (133.0f); } },
        { "START", [] (auto& p) { p.setParameterValue (kSeqMasterOn, 1.0f); } },
        { "a sequence's setting", [] (auto& p) { p.setSeqParameterValue (Feel, -25.0f, 2); } },
        { "another sequence shown", [] (auto& p) { p.selectSequence (2); } },
        { "a root note", [] (auto& p) { p.setSeqRootNote (1, 62); } },
        { "Reset to Default", [] (auto& p) { p.resetAllParams2Default(); } },
        { "a preset loaded", [&] (auto& p) { ASSERT_EQ (p.loadUserPreset (presetFile.getFullPathName()), 1); } },
        { "a preset saved (its name and mark are the session's)", [] (auto& p) { ASSERT_TRUE (p.writeUserPreset ("Saved")); } },
        { "a setting the preset's count does not see", [] (auto& p) { p.stateEdited(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TarveloAudioProcessor p;
        StateChangeEar ear (p);
        pass (p);

        c.action (p);
        EXPECT_EQ (ear.heard(), 0) << "told from inside the edit";
        pass (p);
        EXPECT_EQ (ear.heard(), 1);
        ASSERT_TRUE (settle (p)); // a preset's state lands: the plug-in's own doing, not told again
        pass (p);
        EXPECT_EQ (ear.heard(), 1);
        EXPECT_EQ (ear.heardOffMessageThread(), 0);
    }

    presetFile.deleteFile();
}

// A knob dragged makes an edit at every move: the host hears once a pass, however many came.
TEST (HostNotice, ADraggedKnobIsToldOncePerPass)
{
    TarveloAudioProcessor p;
    StateChangeEar ear (p);

    for (int round = 1; round <= 3; ++round)
    {
        for (int move = 0; move < 100; ++move)
            p.setBPMbyUser (100.0f + (float) move + (float) round);
        pass (p);
        EXPECT_EQ (ear.heard(), round);
    }

    pass (p);
    EXPECT_EQ (ear.heard(), 3);
}

// An edit reported from another thread reaches the host from the message thread.
TEST (HostNotice, TheHostIsToldFromTheMessageThread)
{
    TarveloAudioProcessor p;
    StateChangeEar ear (p);

    std::thread ([&p] { p.stateEdited(); }).join();
    EXPECT_EQ (ear.heard(), 0);
    pass (p);
    EXPECT_EQ (ear.heard(), 1);
    EXPECT_EQ (ear.heardOffMessageThread(), 0);
}

// A state the host restores, parameters it sets, the tempo it plays at, and what the sequences and
// the MIDI services change as they run: the host does not hear any of it back as an edit, though
// some of it counts in the preset's modified count (`counts`).
TEST (HostNotice, WhatTheHostAndTheMusicDoIsNotToldBack)
{
    const auto restored = editedState();

    struct HostCase
    {
        const char* what;
        bool counts;
        Action action;
    };
    const HostCase cases[] = {
        { "a state restored on the message thread", false,
          [&] (auto& p) { p.setStateInformation (restored.data(), (int) restored.size()); } },
        { "a state restored from the host's thread", false,
          [&] (auto& p) { std::thread ([&] { p.setStateInformation (restored.data(), (int) restored.size()); }).join(); } },
        { "parameters the host sets on the message thread", false,
          [] (auto& p)
          {
              setParam (p, "Seq_BPM", 97.0f);
              setParam (p, "SEQ_on_S2", 1.0f);
              setParam (p, "SelCurLayer", 3.0f);
          } },
        { "parameters the host automates", false,
          [] (auto& p)
          {
              Host host (p);
              setParam (p, "Feel_S1", 30.0f);
              host.run (2);
          } },
        { "the host's tempo followed on the host's audio thread", true,
          [] (auto& p)
          {
              Host host (p);
              p.syncTempoToHost = 1;
              host.head.bpm = 90.0;
              std::thread ([&host] { host.run (2); }).join();
              EXPECT_FLOAT_EQ (p.parameterValue (kSeqBPM), 90.0f);
          } },
        // Here the blocks run on the message thread: the processor tells its own blocks apart.
        { "a sequence switching another on as it plays", true,
          [] (auto& p)
          {
              Host host (p);
              sequenceSwitchingAnother (p);
              start (p);
              host.run (200);
              EXPECT_EQ (p.sequencers[1].seqOn.load(), 1);
          } },
        { "a tempo taken from another thread (a MIDI clock's)", true,
          [] (auto& p) { std::thread ([&p] { p.assignParameter (kSeqBPM, 97.0f); }).join(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TarveloAudioProcessor p;
        StateChangeEar ear (p);
        pass (p);
        p.mModifiedCount = 0;

        c.action (p);
        ASSERT_TRUE (settle (p));
        pass (p);
        EXPECT_EQ (ear.heard(), 0);
        if (c.counts)
        {
            EXPECT_GT (p.mModifiedCount.load(), 0) << "counted as the preset's edit";
        }
    }
}

// An edit made while a state the host restored is on its way is still the user's.
TEST (HostNotice, AnEditAfterTheHandOverOfARestoreIsTold)
{
    const auto restored = editedState();
    TarveloAudioProcessor p;
    StateChangeEar ear (p);
    pass (p);

    std::thread ([&] { p.setStateInformation (restored.data(), (int) restored.size()); }).join();
    ASSERT_EQ (p.pendingStateRestores(), 1);
    p.setBPMbyUser (140.0f);
    ASSERT_TRUE (settle (p));
    pass (p);
    EXPECT_EQ (ear.heard(), 1);
}

// Notes recorded into the steps (REC, a note for every step) are steps the state keeps: the pass
// that ends the recording tells the host.
TEST (HostNotice, ARecordingThatFillsTheStepsIsTold)
{
    TarveloAudioProcessor p;
    StateChangeEar ear (p);
    Host host (p);
    pass (p);

    setParam (p, "SEQ_nrnotes_S0", 4.0f);
    p.stepRecordOn = 1;
    p.sequencers[0].recordIdx = 0;
    p.sequencers[0].recordOn = 1;

    for (int note = 60; note < 64; ++note)
        host.block ({}, { { 0, { 0x90, (std::uint8_t) note, 100 } }, { 10, { 0x80, (std::uint8_t) note, 0 } } });

    EXPECT_EQ (relaxed_load (p.sequencers[0].steps[0][3].semit), 3);
    pass (p);
    EXPECT_EQ (p.sequencers[0].recordOn.load(), 0);
    EXPECT_EQ (ear.heard(), 1);
}

// The control panel's refresh and indicators: what update_UI shows, when it rebuilds the preset
// lists, and the 20 ms tick of the LEDs.

#include "EditorFixture.h"

#include "common/StateChangeEar.h"
#include "ui/theme/radioSelectionPanel.h"

using namespace uitest;

namespace
{
// Ticks until the tempo LED changes state, starting right after a toggle.
int ticksPerTempoLedState (ControlPanel& p)
{
    // Zeroing the countdown makes the next tick toggle at once, so every measurement starts from
    // the same phase whatever the previous BPM left behind.
    p.tempoLedCountdown = 0;
    p.tick(); // toggles
    const int state = p.tempoLed->ledState;
    int ticks = 0;
    // The cap of 1000 ends the loop if the LED never changes again; 1000 then fails the
    // expectation instead of hanging the test.
    while (p.tempoLed->ledState == state && ticks < 1000)
    {
        p.tick();
        ++ticks;
    }
    return ticks;
}
} // namespace

TEST_F (EditorFixture, TempoLedTogglesAboutEveryHalfBeat)
{
    struct Case { float bpm; int ticks; };
    // The figures fit half a beat in 20 ms ticks, rounded down, plus one, because the counted tick
    // is the one that toggles: 120 bpm gives 250 ms = 12.5 ticks, so 12 + 1 = 13, and 900 bpm
    // gives 33 ms = 1.67 ticks, so 1 + 1 = 2.
    const Case cases[] = { { 120.0f, 13 }, { 900.0f, 2 }, { 10.0f, 151 }, { 60.0f, 26 } };

    for (const auto& c : cases)
    {
        setParameter (kSeqBPM, c.bpm);
        EXPECT_EQ (ticksPerTempoLedState (panel()), c.ticks) << c.bpm;
    }
}

TEST_F (EditorFixture, StartLedFollowsPlayingAndWaiting)
{
    auto& p = panel();
    p.tick();
    // With the master switch off, the LED is dark.
    EXPECT_EQ (p.startLed->ledState, BlinkingLed::LedOff);

    setParameter (kSeqMasterOn, 1.0f);
    p.tick();
    // Master on, but no sequencer is playing yet, so the LED blinks while it waits.
    EXPECT_EQ (p.startLed->ledState, BlinkingLed::LedBlink);

    // Setting one sequencer (index 2) to playing turns the blink steady on the next tick.
    processor->sequencers[2].isPlaying = 1;
    p.tick();
    EXPECT_EQ (p.startLed->ledState, BlinkingLed::LedOn);
}

TEST_F (EditorFixture, MidiLedsFollowTransportClockAndActivity)
{
    auto& p = panel();
    struct Case { int transport; int colour; int state; };
    const Case cases[] = {
        { -1, BlinkingLed::LedRed, BlinkingLed::LedOff },
        { 1, BlinkingLed::LedGreen, BlinkingLed::LedOn },
        { 0, BlinkingLed::LedAmber, BlinkingLed::LedOn },
        { 2, BlinkingLed::LedGreen, BlinkingLed::LedOn },
    };

    // Each case gets one tick, and the LED must show that case's transport state, not one left
    // over from the case before.
    for (const auto& c : cases)
    {
        processor->midiTransportState = c.transport;
        p.tick();
        EXPECT_EQ (p.midiPlayLed->ledColor, c.colour) << c.transport;
        EXPECT_EQ (p.midiPlayLed->ledState, c.state) << c.transport;
    }

    // Activity on index 9 must light only that LED. Its label reads "10" because the labels count
    // channels from one, and every other label dims to 0.6 alpha.
    processor->midiOutActivity[9] = 50;
    processor->midiClockPresent = 1;
    processor->midiClockTickCount = 7;
    p.tick();

    for (int ch = 0; ch < 16; ++ch)
    {
        EXPECT_EQ (p.midiOutLeds[(size_t) ch]->ledState, ch == 9 ? BlinkingLed::LedOn : BlinkingLed::LedOff) << ch;
        EXPECT_FLOAT_EQ (p.midiOutLabels[(size_t) ch]->getAlpha(), ch == 9 ? 1.0f : 0.6f) << ch;
    }
    EXPECT_EQ (p.midiOutLabels[9]->getText(), "10");
    EXPECT_EQ (p.midiClockInLed->ledState, BlinkingLed::LedOn);
    EXPECT_EQ (p.midiClockOutLed->ledState, BlinkingLed::LedOn);

    // Zeroing the same fields must darken everything on the next tick, so the LEDs follow the
    // current values and hold no state.
    processor->midiOutActivity[9] = 0;
    processor->midiClockPresent = 0;
    processor->midiClockTickCount = 0;
    p.tick();
    EXPECT_EQ (p.midiOutLeds[9]->ledState, BlinkingLed::LedOff);
    EXPECT_FLOAT_EQ (p.midiOutLabels[9]->getAlpha(), 0.6f);
    EXPECT_EQ (p.midiClockInLed->ledState, BlinkingLed::LedOff);
    EXPECT_EQ (p.midiClockOutLed->ledState, BlinkingLed::LedOff);
}

TEST_F (EditorFixture, SwitchingSequenceChangesLookColoursAndVariation)
{
    auto& p = panel();
    // The variation is set on sequence index 2 before it is selected, so the panel has to show the
    // stored variation, not the one of the previous sequence.
    processor->setSeqParameterValue (SeqVari, 2.0f, 2);
    setParameter (kSelCurLayer, 2.0f);
    p.update_UI();
    // The tick is what sets the variation LEDs; update_UI alone sets the buttons and the colours.
    p.tick();

    EXPECT_EQ (&p.getLookAndFeel(), static_cast<juce::LookAndFeel*> (&p.cyanLnf));
    EXPECT_EQ (&p.startButton->getLookAndFeel(), static_cast<juce::LookAndFeel*> (&p.cyanLnf));
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (p.varLeds[(size_t) k]->ledColor, BlinkingLed::LedCyan);
        EXPECT_EQ (p.varLeds[(size_t) k]->ledState, k == 2 ? BlinkingLed::LedOn : BlinkingLed::LedOff) << k;
        EXPECT_EQ (p.varButtons[(size_t) k]->getToggleState(), k == 2) << k;
    }
    EXPECT_TRUE (p.seqSelector->seqButtons[2]->getToggleState());
    EXPECT_EQ (&p.seqSelector->getLookAndFeel(), static_cast<juce::LookAndFeel*> (&p.seqSelector->looks.cyan));

    // Back to sequence 1 and its own variation 1.
    setParameter (kSelCurLayer, 0.0f);
    p.update_UI();
    // Sequence 1 goes back to forcePopupsLnf, not a colour look-and-feel of its own.
    EXPECT_EQ (&p.getLookAndFeel(), static_cast<juce::LookAndFeel*> (&p.forcePopupsLnf));
    EXPECT_TRUE (p.varButtons[0]->getToggleState());
    EXPECT_EQ (p.varLeds[0]->ledColor, BlinkingLed::LedBlue);
}

TEST_F (EditorFixture, TogglesShowTheProcessorWithoutRunningHandlers)
{
    auto& p = panel();
    processor->syncTempoToHost = 1;
    processor->editAllSteps = 1;
    processor->stepRecordOn = 1;
    processor->altMode = 1;
    processor->midi_receive_from_DAW = 0;
    setParameter (kSeqMasterOn, 1.0f);
    setParameter (kSeqModeDispAbs, 1.0f);
    setParameter (kSeqBPM, 133.0f);
    // The edit counter is taken after the setup's own edits, so only an edit made by update_UI
    // itself could move it.
    const int edits = processor->mModifiedCount;

    p.update_UI();

    EXPECT_TRUE (p.startButton->getToggleState());
    EXPECT_TRUE (p.dawButton->getToggleState());
    EXPECT_TRUE (p.allStepsButton->getToggleState());
    EXPECT_TRUE (p.recButton->getToggleState());
    EXPECT_TRUE (p.absButton->getToggleState());
    EXPECT_TRUE (p.altButton->getToggleState());
    EXPECT_TRUE (p.altLed->isVisible());
    EXPECT_EQ (p.altLed->ledState, BlinkingLed::LedBlink);
    EXPECT_TRUE (p.midiButton->isEnabled());
    EXPECT_FALSE (p.dawLed->isVisible());
    EXPECT_NEAR (p.tempoKnob->getValue(), 133.0, 0.05);
    // Nothing was edited by showing it.
    EXPECT_EQ ((int) processor->mModifiedCount, edits);
    EXPECT_EQ ((int) processor->syncTempoToHost, 1);

    // Flipping the two flags and refreshing again must disable the MIDI button and hide the alt
    // LED, so update_UI applies both states, not just the on state.
    processor->midi_receive_from_DAW = 1;
    processor->altMode = 0;
    p.update_UI();
    EXPECT_FALSE (p.midiButton->isEnabled());
    EXPECT_FALSE (p.altLed->isVisible());
}

// A state the host restores and parameters it sets, shown by the open editor and its settings
// panels: showing them edits nothing, so the host hears nothing back.
TEST_F (EditorFixture, WhatTheHostChangesIsShownWithoutAnEdit)
{
    auto& p = panel();
    // StateChangeEar counts the change notifications the host would receive.
    StateChangeEar host (*processor);

    std::string restored;
    {
        // The state comes from a separate processor, so the processor under test receives it only
        // through setStateInformation.
        TarveloAudioProcessor source;
        source.setSeqStepVolumeVal (2, -12.0f);
        source.setSeqParameterValue (SEQ_nrnotes, 32.0f, 0);
        source.setSeqParameterValue (SkipOrMute, 1.0f, 0);
        source.setParameterValue (kCommonVarSwitching, 1.0f);
        source.setParameterValue (kEnableSendMidiRTClock, 2.0f);
        source.selectSequence (2);
        source.midi_progr_change_channel = 5;
        source.midi_v2_grp = 3;
        source.syncTempoToHost = 1;
        juce::MemoryBlock block;
        source.getStateInformation (block);
        // The state is kept as a string so that it outlives the source processor at the end of
        // this scope.
        restored = block.toString().toStdString();
    }

    // The whole check runs twice, once with each settings panel open, because an open panel
    // refreshes with the rest.
    for (auto* settings : { p.advButton.get(), p.setButton.get() })
    {
        click (*settings); // the panel that shows refreshes with the rest
        // Flushing the click's own notifications first makes heard the baseline before any host
        // change.
        processor->timerCallback();
        const int heard = host.heard();

        processor->setStateInformation (restored.data(), (int) restored.size());
        // A restore lands later on the message thread, so the test pumps messages until none is
        // pending before it reads the counter.
        ASSERT_TRUE (pumpUntil ([this] { return processor->pendingStateRestores() == 0; }));
        const int edits = processor->mModifiedCount;
        p.update_UI();

        for (const auto& [id, value] : { std::pair<const char*, float> { "Seq_BPM", 97.0f }, { "SelCurLayer", 1.0f },
                                         { "SEQ_on_S3", 1.0f }, { "SeqVari_S1", 2.0f }, { "userscale", 4095.0f } })
        {
            // Parameters are found by their string id and set with normalised values, the same way
            // a host sets them.
            auto* parameter = processor->parameterForKey (processor->keyForParameterId (id));
            ASSERT_NE (parameter, nullptr) << id;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        p.update_UI();
        // settle lets any queued message run, so a deferred handler that edits something would
        // fire before the checks.
        EXPECT_TRUE (settle());

        // One more timer run sends out anything still queued, so a hidden edit would show up in
        // heard.
        processor->timerCallback();
        EXPECT_EQ (host.heard(), heard);
        EXPECT_EQ ((int) processor->mModifiedCount, edits);
    }
}

TEST_F (EditorFixture, PageArrowsShowForLongSequencesInTheGrid)
{
    auto& p = panel();
    const int lengthKey = seqKey (0, SEQ_nrnotes);

    processor->setSeqParameterValue (SEQ_nrnotes, 17.0f, 0);
    // At 17 steps the grid has a second page, so both arrows show.
    p.update_UI();
    EXPECT_TRUE (p.pageLeftButton->isVisible());
    EXPECT_TRUE (p.pageRightButton->isVisible());

    setParameter (lengthKey, 16.0f);
    p.update_UI();
    EXPECT_FALSE (p.pageLeftButton->isVisible());

    // The arrows go by the whole length the grid pages by: 16.4 plays 16 steps, 16.6 plays 17.
    setParameter (lengthKey, 16.4f);
    p.update_UI();
    EXPECT_FALSE (p.pageRightButton->isVisible());
    setParameter (lengthKey, 16.6f);
    p.update_UI();
    EXPECT_TRUE (p.pageRightButton->isVisible());

    setParameter (lengthKey, 40.0f);
    // The Run view hides the page arrows even for a 40-step sequence.
    click (*p.runButton);
    EXPECT_TRUE (p.runView->isVisible());
    EXPECT_FALSE (p.pageRightButton->isVisible());
}

TEST_F (EditorFixture, TheGridNeverStaysOnAPagePastTheLastStep)
{
    auto& p = panel();
    auto& grid = *p.stepGrid;
    // The four sequences get different lengths: 64, 16, 33 and 20 steps.
    const float lengths[] = { 64.0f, 16.0f, 33.0f, 20.0f };
    for (int s = 0; s < 4; ++s)
        setParameter (seqKey (s, SEQ_nrnotes), lengths[s]);

    struct Case { const char* what; int sequence; float length; int page; int expected; };
    const Case cases[] = {
        { "to a 16-step sequence", 1, 0.0f, 48, 0 },
        { "to a 33-step sequence", 2, 0.0f, 48, 32 },
        { "to a 20-step sequence", 3, 0.0f, 32, 16 },
        { "to a longer sequence", 0, 0.0f, 16, 16 },   // the page holds steps: it stays
        { "shortened to 20", 0, 20.0f, 48, 16 },
        { "shortened to 16.4", 0, 16.4f, 16, 0 },
        { "shortened to 1", 0, 1.0f, 48, 0 },
        { "lengthened", 0, 64.0f, 32, 32 },
    };

    for (const auto& c : cases)
    {
        // Every case starts on sequence 1 at 64 steps, where pages up to 48 exist.
        setParameter (seqKey (0, SEQ_nrnotes), 64.0f);
        setParameter (kSelCurLayer, 0.0f);
        p.update_UI();
        grid.startCol = 0;
        // Each incrStartCol call moves one page of 16 steps, so page 48 takes 3 calls.
        for (int k = 0; k < c.page / 16; ++k)
            grid.incrStartCol (0);
        ASSERT_EQ (grid.startCol, c.page) << c.what;

        setParameter (kSelCurLayer, (float) c.sequence);
        if (c.length > 0.0f)
            setParameter (seqKey (c.sequence, SEQ_nrnotes), c.length);
        p.update_UI();

        // The page is clamped to the last page that still holds a step: 33 steps end on step index
        // 32, giving page 32; 20 steps give page 16; 16 or 16.4 steps give page 0.
        EXPECT_EQ (grid.startCol, c.expected) << c.what;
        EXPECT_TRUE (grid.columns[(size_t) c.expected]->isVisible()) << c.what;
        EXPECT_EQ (p.pageRightButton->isVisible(), grid.sequenceLength() > 16) << c.what;
    }
}

TEST_F (EditorFixture, PresetListsRebuildOnlyWhenWhatTheyShowChanged)
{
    auto& p = panel();
    // start is the baseline; every later check counts rebuilds from it.
    const int start = p.presetListRebuilds;
    EXPECT_GE (start, 1); // the first refresh of a new panel builds them

    p.update_UI();
    p.update_UI();
    EXPECT_EQ (p.presetListRebuilds, start);

    // The first edit marks the preset modified; more edits change nothing shown.
    setParameter (kSeqBPM, 121.0f);
    // The modified mark shows up on the next tick, which rebuilds the lists once.
    p.tick();
    EXPECT_EQ (p.presetListRebuilds, start + 1);
    for (int i = 0; i < 20; ++i)
    {
        setParameter (kSeqBPM, 122.0f + (float) i);
        p.tick();
        p.update_UI();
    }
    EXPECT_EQ (p.presetListRebuilds, start + 1);

    // Saving or loading returns the counter to 0: one more rebuild.
    processor->mModifiedCount = 0;
    p.update_UI();
    EXPECT_EQ (p.presetListRebuilds, start + 2);

    // A new filter category, a new external path and a new preset name each change what the lists
    // show, so each one costs exactly one rebuild.
    processor->mFilterCategory = "Bass";
    p.update_UI();
    EXPECT_EQ (p.presetListRebuilds, start + 3);

    processor->mExtPresetPath = "/tmp/some.json";
    p.update_UI();
    EXPECT_EQ (p.presetListRebuilds, start + 4);

    processor->setCurPresetName ("Live/Lead");
    p.update_UI();
    EXPECT_EQ (p.presetListRebuilds, start + 5);
    // Refreshing with the same name again must not rebuild.
    p.update_UI();
    EXPECT_EQ (p.presetListRebuilds, start + 5);
}

TEST_F (EditorFixture, DeferredRefreshAndBrowseFireOnce)
{
    auto& p = panel();
    p.updateUICountdown = 3;
    const int before = p.updateCount;
    p.tick();
    p.tick();
    // The countdown of 3 fires on the third tick: two ticks pass with no refresh.
    EXPECT_EQ (p.updateCount, before);
    p.tick();
    EXPECT_EQ (p.updateCount, before + 1);
    p.tick();
    // After firing, the countdown stays at 0 and does not refresh again.
    EXPECT_EQ (p.updateCount, before + 1);
    EXPECT_EQ (p.updateUICountdown, 0);

    // Two browse requests before a tick open one chooser, inside the editor, at that tick.
    const auto choosersInEditor = [this]
    {
        int n = 0;
        for (auto* child : editor->getChildren())
            n += dynamic_cast<juce::FileChooserDialogBox*> (child) != nullptr ? 1 : 0;
        return n;
    };
    ASSERT_EQ (p.presetChooser, nullptr);
    // A count of 2 stands for two requests. One tick consumes both and opens a single chooser.
    p.deferredBrowse = 2;
    EXPECT_EQ (choosersInEditor(), 0);
    p.tick();
    EXPECT_EQ (p.deferredBrowse, 0);
    ASSERT_NE (p.presetChooser, nullptr);
    EXPECT_EQ (choosersInEditor(), 1);
    // The raw pointer lets the next tick check that the chooser is kept, not replaced.
    const auto* chooser = p.presetChooser.get();
    p.tick();
    EXPECT_EQ (p.presetChooser.get(), chooser);
    EXPECT_EQ (choosersInEditor(), 1);
}

// Every switch the editor shows is on from 0.5 up, as the processor takes it; at exactly 0.5 the
// editor and the processor agree.
TEST_F (EditorFixture, SwitchesShowOnFromOneHalfAsTheProcessorTakesThem)
{
    auto& p = panel();

    // 0.49 is just below the threshold and 0.5 is exactly on it. The final 0.0 checks that every
    // switch turns off again.
    for (const float value : { 0.49f, 0.5f, 1.0f, 0.0f })
    {
        const bool on = value >= 0.5f;
        for (const int key : { (int) kSeqMasterOn, (int) kSeqModeDispAbs, (int) kEnableSendMidiRTPlay,
                               (int) kCommonVarSwitching, seqKey (1, SEQ_on), seqKey (0, SeqModeAbs) })
            setParameter (key, value);

        // Each panel shown here displays different switches, so each one is refreshed before the
        // checks.
        p.update_UI();
        p.advancedPanel->update_UI();
        p.seqSettings->update_UI();
        p.runView->rows[1].margin->update_UI();

        EXPECT_EQ (p.startButton->getToggleState(), on) << value;
        // The processor side is checked with the same value, so the editor and the processor must
        // agree at 0.5.
        EXPECT_EQ (processor->startStopRequest.load(), on ? 1 : 0) << value;
        EXPECT_EQ (p.absButton->getToggleState(), on) << value;
        // With SeqModeAbs on, the column shows a note name; with it off, it shows "1".
        EXPECT_EQ (p.stepGrid->columns[1]->noteButton->getButtonText(), on ? "C#4" : "1") << value;
        EXPECT_EQ (p.advancedPanel->rtStartStopToggle->getToggleState(), on) << value;
        EXPECT_EQ (p.advancedPanel->commonVarToggle->getToggleState(), on) << value;
        EXPECT_EQ (p.runView->rows[1].margin->onSwitch->getToggleState(), on) << value;
        EXPECT_EQ (processor->sequencers[1].seqOn.load(), on ? 1 : 0) << value;
        EXPECT_EQ (p.seqSettings->notesAbsoluteToggle->getToggleState(), on) << value;
    }
}

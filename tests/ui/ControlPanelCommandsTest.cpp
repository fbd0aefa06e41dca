// What the header's transport, tempo and edit controls do.

#include "EditorFixture.h"

#include "common/ParameterChangeCounter.h"
#include "common/StateChangeEar.h"

#include "platform/BuildInfo.h"
#include "platform/DesktopOpener.h"
#include "platform/Log.h"
#include "presets/PresetFolders.h"
#include "ui/grid/SeqPanelRun.h"
#include "ui/panels/AdvPanel1.h"
#include "ui/panels/SeqSettings.h"

using namespace uitest;
using namespace std::chrono_literals;

namespace
{
using Clock = std::chrono::steady_clock;
} // namespace

TEST_F (EditorFixture, TapTempoAveragesTheLastTapsWithTheNewestTwice)
{
    auto& p = panel();
    auto now = Clock::time_point {} + 100s;
    p.tapClock = [&now] { return now; };

    struct Tap { std::chrono::milliseconds after; float bpm; };
    const Tap taps[] = {
        { 0ms, 120.0f },      // the first tap only starts a measurement
        { 500ms, 120.0f },
        { 250ms, 200.0f },
        { 250ms, 210.0f },
        { 250ms, 240.0f },    // the oldest value drops out
        { 2000ms, 240.0f },   // exactly 2 s: a new measurement, tempo unchanged
        { 60ms, 900.0f },     // 1000 asked, the parameter's limit
        { 10ms, 900.0f },     // 10 ms: too close, a new measurement
        { 3000ms, 900.0f },
    };

    setParameter (kSeqBPM, 100.0f);
    processor->tapLastTime = {};
    now = Clock::time_point {} + 100s;
    bool first = true;

    for (const auto& t : taps)
    {
        now += t.after;
        click (*p.tapButton);

        if (first)
        {
            EXPECT_FLOAT_EQ (processor->parameterValue (kSeqBPM), 100.0f);
            setParameter (kSeqBPM, 120.0f);
            first = false;
            continue;
        }
        EXPECT_NEAR (processor->parameterValue (kSeqBPM), t.bpm, 0.01f) << t.after.count();
    }
}

TEST_F (EditorFixture, TapAndKnobSwitchTheTempoSourcesOff)
{
    auto& p = panel();
    auto now = Clock::time_point {} + 50s;
    p.tapClock = [&now] { return now; };

    processor->syncTempoToHost = 1;
    processor->syncTempoToMidiClock = 1;
    p.tapTempo (now);
    EXPECT_EQ ((int) processor->syncTempoToHost, 1); // the first tap only measures
    now += 400ms;
    const int edits = processor->mModifiedCount;
    p.tapTempo (now);
    EXPECT_EQ ((int) processor->syncTempoToHost, 0);
    EXPECT_EQ ((int) processor->syncTempoToMidiClock, 0);
    EXPECT_EQ ((int) processor->mModifiedCount, edits + 1);

    processor->syncTempoToHost = 1;
    p.tempoKnob->setValue (140.0, juce::sendNotificationSync);
    EXPECT_EQ ((int) processor->syncTempoToHost, 0);
    EXPECT_NEAR (processor->parameterValue (kSeqBPM), 140.0f, 0.01f);

    // The knob's ends are the tempo parameter's: its top end is a tempo the sequences play.
    EXPECT_DOUBLE_EQ (p.tempoKnob->getMinimum(), 10.0);
    EXPECT_DOUBLE_EQ (p.tempoKnob->getMaximum(), 900.0);
    p.tempoKnob->setValue (p.tempoKnob->getMaximum(), juce::sendNotificationSync);
    p.update_UI();
    EXPECT_FLOAT_EQ (processor->parameterValue (kSeqBPM), 900.0f);
    EXPECT_DOUBLE_EQ (p.tempoKnob->getValue(), 900.0);
}

TEST_F (EditorFixture, TempoSourceToggles)
{
    auto& p = panel();

    // DAW before the host has reported a tempo: 120.
    setParameter (kSeqBPM, 99.0f);
    processor->syncTempoToMidiClock = 1;
    click (*p.dawButton);
    EXPECT_EQ ((int) processor->syncTempoToHost, 1);
    EXPECT_EQ ((int) processor->syncTempoToMidiClock, 0);
    EXPECT_FLOAT_EQ (processor->parameterValue (kSeqBPM), 120.0f);
    EXPECT_TRUE (p.dawButton->getToggleState());

    // MIDI without a measured clock only changes the flags.
    processor->midi_receive_from_DAW = 0;
    p.update_UI();
    click (*p.midiButton);
    EXPECT_EQ ((int) processor->syncTempoToMidiClock, 1);
    EXPECT_EQ ((int) processor->syncTempoToHost, 0);
    EXPECT_FLOAT_EQ (processor->parameterValue (kSeqBPM), 120.0f);
}

// Where the tempo comes from is kept by the session's state, and a recording writes steps: the
// host hears that its project changed, also where the preset counts no edit.
TEST_F (EditorFixture, TheTempoSourceAndARecordingTellTheHost)
{
    auto& p = panel();
    processor->midi_receive_from_DAW = 0; // MIDI clock can be followed
    p.update_UI();

    const struct
    {
        const char* what;
        juce::Button* button;
        bool told;
    } cases[] = {
        { "DAW on", p.dawButton.get(), true },
        { "DAW off", p.dawButton.get(), true },
        { "MIDI on", p.midiButton.get(), true },
        { "MIDI off", p.midiButton.get(), true },
        { "REC on", p.recButton.get(), false },
        { "REC off", p.recButton.get(), true },
    };

    StateChangeEar host (*processor);
    processor->timerCallback();

    for (const auto& c : cases)
    {
        const int before = host.heard();
        click (*c.button);
        processor->timerCallback();
        EXPECT_EQ (host.heard() - before, c.told ? 1 : 0) << c.what;
    }
}

TEST_F (EditorFixture, TransportAndEditButtons)
{
    auto& p = panel();

    click (*p.startButton);
    EXPECT_FLOAT_EQ (processor->parameterValue (kSeqMasterOn), 1.0f);
    click (*p.startButton);
    EXPECT_FLOAT_EQ (processor->parameterValue (kSeqMasterOn), 0.0f);

    click (*p.absButton);
    EXPECT_FLOAT_EQ (processor->parameterValue (kSeqModeDispAbs), 1.0f);

    click (*p.allStepsButton);
    EXPECT_EQ ((int) processor->editAllSteps, 1);

    click (*p.altButton);
    EXPECT_EQ ((int) processor->altMode, 1);
    EXPECT_TRUE (p.altLed->isVisible());
    EXPECT_EQ (p.altLed->ledState, BlinkingLed::LedBlink);

    // VAR 3 of the current sequence; clicking it again chooses the variation it has: no edit.
    setParameter (kSelCurLayer, 1.0f);
    click (*p.varButtons[2]);
    EXPECT_FLOAT_EQ (processor->parameterValue (seqKey (1, SeqVari)), 2.0f);
    EXPECT_FLOAT_EQ (processor->parameterValue (seqKey (0, SeqVari)), 0.0f);
    const int edits = processor->mModifiedCount;
    click (*p.varButtons[2]);
    EXPECT_EQ ((int) processor->mModifiedCount, edits);

    // With common variation switching, all four sequences.
    setParameter (kCommonVarSwitching, 1.0f);
    click (*p.varButtons[3]);
    for (int s = 0; s < 4; ++s)
        EXPECT_FLOAT_EQ (processor->parameterValue (seqKey (s, SeqVari)), 3.0f) << s;

    // The button already on still switches a sequence that plays another variation: an edit.
    setParameter (seqKey (2, SeqVari), 0.0f);
    processor->mModifiedCount = 0;
    click (*p.varButtons[3]);
    EXPECT_FLOAT_EQ (processor->parameterValue (seqKey (2, SeqVari)), 3.0f);
    EXPECT_EQ ((int) processor->mModifiedCount, 4);
    click (*p.varButtons[3]);
    EXPECT_EQ ((int) processor->mModifiedCount, 4);
}

TEST (VarButtons, OneClickMakesOneChangeWithAndWithoutCommonSwitching)
{
    // The radio group also reports the button it turns off; only the button turned on chooses.
    struct Case { bool common; int from, to; int edits; int changesOfOldOnes; };
    const Case cases[] = {
        { false, 0, 1, 1, 0 },
        { false, 2, 0, 1, 0 },
        { true, 1, 2, 4, 0 }, // one write per sequence, none of the old variation first
        { true, 3, 0, 4, 0 },
    };

    for (const auto& c : cases)
    {
        withEditor ([&c] (TarveloAudioProcessor& processor, TarveloAudioProcessorEditor& editor)
        {
            auto& p = *editor.controlPanel;
            processor.assignParameter (kCommonVarSwitching, c.common ? 1.0f : 0.0f);
            for (int s = 0; s < 4; ++s)
                processor.assignParameter (seqKey (s, SeqVari), (float) c.from);
            p.update_UI();
            processor.mModifiedCount = 0;

            // A host records every value a parameter takes: the old variation must not be among them.
            std::vector<std::unique_ptr<ParameterChangeCounter>> counters;
            for (int s = 0; s < 4; ++s)
                counters.push_back (std::make_unique<ParameterChangeCounter> (*processor.parameterForKey (seqKey (s, SeqVari))));

            click (*p.varButtons[(size_t) c.to]);

            const auto label = juce::String (c.common ? "common " : "") + juce::String (c.from + 1) + " -> " + juce::String (c.to + 1);
            EXPECT_EQ ((int) processor.mModifiedCount, c.edits) << label;
            for (int s = 0; s < 4; ++s)
            {
                const bool follows = c.common || s == 0;
                EXPECT_FLOAT_EQ (processor.parameterValue (seqKey (s, SeqVari)), (float) (follows ? c.to : c.from)) << label << " seq " << s;
                EXPECT_EQ (counters[(size_t) s]->changes, follows ? 1 : 0) << label << " seq " << s;
            }
            EXPECT_TRUE (p.varButtons[(size_t) c.to]->getToggleState()) << label;
            EXPECT_FALSE (p.varButtons[(size_t) c.from]->getToggleState()) << label;
        });
    }
}

TEST_F (EditorFixture, PanelsAndViews)
{
    auto& p = panel();

    click (*p.advButton);
    EXPECT_TRUE (p.advancedPanel->isVisible());
    click (*p.advButton);
    EXPECT_FALSE (p.advancedPanel->isVisible());

    click (*p.setButton);
    EXPECT_TRUE (p.seqSettings->isVisible());
    click (*p.setButton);
    EXPECT_FALSE (p.seqSettings->isVisible());

    processor->setSeqParameterValue (SEQ_nrnotes, 32.0f, 0);
    p.update_UI();
    click (*p.runButton);
    EXPECT_TRUE (p.runView->isVisible());
    EXPECT_FALSE (p.stepGridViewport->isVisible());
    EXPECT_FALSE (p.rowLabelViewport->isVisible());
    EXPECT_FALSE (p.pageLeftButton->isVisible());
    click (*p.runButton);
    EXPECT_FALSE (p.runView->isVisible());
    EXPECT_TRUE (p.stepGridViewport->isVisible());
    EXPECT_TRUE (p.rowLabelViewport->isVisible());
    EXPECT_TRUE (p.pageLeftButton->isVisible());

    // RUN hides neither settings panel, nor they the Run view.
    click (*p.setButton);
    click (*p.runButton);
    EXPECT_TRUE (p.seqSettings->isVisible());
    EXPECT_TRUE (p.runView->isVisible());
    click (*p.advButton);
    EXPECT_TRUE (p.advancedPanel->isVisible());
    EXPECT_TRUE (p.runView->isVisible());
}

// One settings panel at a time: SET, then ADV, shows ADV alone (SET goes off), and the other way
// round; so each Escape closes the panel that shows, and nothing is left behind it.
TEST_F (EditorFixture, OneSettingsPanelAtATime)
{
    auto& p = panel();
    const struct
    {
        const char* what;
        juce::Button* first;
        juce::Button* second;
        juce::Component* shown;
        juce::Component* hidden;
    } cases[] = {
        { "SET, then ADV", p.setButton.get(), p.advButton.get(), p.advancedPanel.get(), p.seqSettings.get() },
        { "ADV, then SET", p.advButton.get(), p.setButton.get(), p.seqSettings.get(), p.advancedPanel.get() },
    };

    for (const auto& c : cases)
    {
        click (*c.first);
        click (*c.second);
        EXPECT_TRUE (c.shown->isVisible()) << c.what;
        EXPECT_TRUE (c.second->getToggleState()) << c.what;
        EXPECT_FALSE (c.hidden->isVisible()) << c.what;
        EXPECT_FALSE (c.first->getToggleState()) << c.what;

        EXPECT_TRUE (c.shown->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << c.what;
        EXPECT_FALSE (p.seqSettings->isVisible()) << c.what;
        EXPECT_FALSE (p.advancedPanel->isVisible()) << c.what;
        EXPECT_FALSE (p.setButton->getToggleState()) << c.what;
        EXPECT_FALSE (p.advButton->getToggleState()) << c.what;
    }
}

// SET, ADV and the browser take the keyboard (a click on their background gives it, and they take
// it when shown); while they have it, Escape closes them, their button goes off, and other keys
// (the arrows) travel on to the panel.
TEST_F (EditorFixture, EscapeClosesAFloatingPanel)
{
    auto& p = panel();
    const struct
    {
        const char* what;
        juce::Component* floating;
        juce::Button* toggle; // none for the browser
        std::function<void()> open;
    } cases[] = {
        { "SET", p.seqSettings.get(), p.setButton.get(), [&p] { click (*p.setButton); } },
        { "ADV", p.advancedPanel.get(), p.advButton.get(), [&p] { click (*p.advButton); } },
        { "browser", p.presetPanel.get(), nullptr, [&p] { p.toggleBrowser(); } },
    };

    for (const auto& c : cases)
    {
        c.open();
        ASSERT_TRUE (c.floating->isVisible()) << c.what;
        EXPECT_TRUE (c.floating->getWantsKeyboardFocus()) << c.what;

        EXPECT_FALSE (c.floating->keyPressed (juce::KeyPress (juce::KeyPress::rightKey))) << c.what;
        EXPECT_TRUE (c.floating->isVisible()) << c.what;

        EXPECT_TRUE (c.floating->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << c.what;
        EXPECT_FALSE (c.floating->isVisible()) << c.what;
        if (c.toggle != nullptr)
        {
            EXPECT_FALSE (c.toggle->getToggleState()) << c.what;
        }
    }
}

TEST_F (EditorFixture, RecordingStaysWithTheCurrentSequence)
{
    auto& p = panel();
    auto& seqs = processor->sequencers;

    // A sequence that has not played records from its first step.
    seqs[0].curStep = -1;
    click (*p.recButton);
    EXPECT_EQ ((int) processor->stepRecordOn, 1);
    EXPECT_EQ ((int) seqs[0].recordOn, 1);
    EXPECT_EQ ((int) seqs[0].recordIdx, 0);

    // REC on in another sequence: only that one records.
    ASSERT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    seqs[1].curStep = 5;
    p.setStepRecording (true);
    EXPECT_EQ ((int) seqs[0].recordOn, 0);
    EXPECT_EQ ((int) seqs[1].recordOn, 1);
    EXPECT_EQ ((int) seqs[1].recordIdx, 5);

    // REC off after a switch: no sequence keeps recording.
    ASSERT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_TRUE (settle());
    EXPECT_TRUE (p.recButton->getToggleState());
    click (*p.recButton);
    EXPECT_EQ ((int) processor->stepRecordOn, 0);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ ((int) seqs[(size_t) s].recordOn, 0) << s;
}

TEST_F (EditorFixture, ACompletedRecordingStopsEverySequence)
{
    auto& seqs = processor->sequencers;
    processor->setSeqParameterValue (SEQ_nrnotes, 2.0f, 0);
    panel().setStepRecording (true);
    seqs[3].recordOn = 1; // left behind by any road

    processor->midiReceiveCallback (0x90, 0, 60, 100);
    processor->midiReceiveCallback (0x80, 0, 60, 0);
    processor->midiReceiveCallback (0x90, 0, 62, 100);
    // The panel hears of the end of the recording through the message queue.
    EXPECT_TRUE (pumpUntil ([this, &seqs]
    {
        return processor->stepRecordOn == 0 && ! panel().recButton->getToggleState()
               && std::all_of (seqs.begin(), seqs.end(), [] (const auto& s) { return s.recordOn == 0; });
    }));

    EXPECT_EQ ((int) processor->stepRecordOn, 0);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ ((int) seqs[(size_t) s].recordOn, 0) << s;
    EXPECT_FALSE (panel().recButton->getToggleState());
}

TEST_F (EditorFixture, KnobDragOpensOneHostGesture)
{
    auto& p = panel();
    platform::log::CaptureSink sink;

    p.sliderDragStarted (p.tempoKnob.get());
    EXPECT_EQ ((int) processor->gestureParamKey, kSeqBPM);
    p.sliderDragStarted (p.tempoKnob.get()); // the earlier one was never closed
    EXPECT_EQ (sink.count ("startBeingDragged was DRAGGING: param  : 5"), 1);
    p.sliderDragEnded (p.tempoKnob.get());
    EXPECT_EQ ((int) processor->gestureParamKey, -1);
    p.sliderDragEnded (p.tempoKnob.get());
    EXPECT_EQ ((int) processor->gestureParamKey, -1);
}

TEST_F (EditorFixture, HelpOpensTheFormatsDocumentAndTheLogoNoAddress)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarvelo-help", "");
    const auto resources = folder.getChildFile ("Resources");
    resources.createDirectory();

    // An opener that writes down each launch (its argument, one line) and exits.
    const auto launches = folder.getChildFile ("launches");
    const auto opener = folder.getChildFile ("opener.sh");
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + launches.getFullPathName() + "'\n", false, false, "\n");
    opener.setExecutePermission (true);
    auto& desktop = platform::DesktopOpener::shared();
    const auto kept = desktop.program;
    desktop.program = opener.getFullPathName();

    const auto help = resources.getChildFile ("TarveloHelp.pdf");
    {
        presets::ScopedPresetFolderRoots roots ({ resources, {} });
        EXPECT_EQ (panel().helpDocument(), help);

        // A missing document, or a folder of that name, opens nothing; the document opens.
        click (*panel().helpButton);
        help.createDirectory();
        click (*panel().helpButton);
        help.deleteRecursively();
        help.replaceWithText ("%PDF-1.4");
        click (*panel().helpButton);
    }
    click (*panel().logoButton);

    // Every opener started has finished: the list of launches is complete.
    EXPECT_TRUE (pumpUntil ([&desktop] { return desktop.running() == 0; }));
    desktop.program = kept;
    auto launched = juce::StringArray::fromLines (launches.loadFileAsString().trimEnd());
    launched.sort (false);
    // Only the help document: the logo links to no address (there is none that exists).
    EXPECT_EQ (launched, juce::StringArray { help.getFullPathName() });
    folder.deleteRecursively();
}

// The logo shows an About notice: the name and version, when the program was built, and where the
// presets and the manual are. With Shift held it does nothing.
TEST_F (EditorFixture, TheLogoSaysWhatTarveloIsAndWhereItsFilesAre)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarvelo-about", "");
    const auto resources = folder.getChildFile ("Resources");
    resources.getChildFile ("factory").createDirectory();
    const presets::ScopedPresetFolderRoots roots ({ resources, folder.getChildFile ("user") });

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    click (*panel().logoButton);
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_EQ (panel().noticeBox, nullptr);

    click (*panel().logoButton);
    ASSERT_NE (panel().noticeBox, nullptr);
    auto& box = *panel().noticeBox;
    EXPECT_TRUE (box.isVisible());
    EXPECT_EQ (box.getParentComponent(), editor.get());
    EXPECT_EQ (box.getTitle(), "About Tarvelo");

    const auto message = box.getMessage();
    for (const auto& expected : { juce::String ("Tarvelo ") + buildinfo::versionText(), juce::String (buildinfo::buildDate()),
                                  "Your presets: " + processor->getPresetDir (0).getFullPathName(),
                                  "Factory presets: " + resources.getChildFile ("factory").getFullPathName(),
                                  "Manual: " + resources.getChildFile ("TarveloHelp.pdf").getFullPathName() })
        EXPECT_TRUE (message.contains (expected)) << expected << "\nin\n" << message;

    folder.deleteRecursively();
}

TEST_F (EditorFixture, HelpWithoutAnOpenerSaysWhereTheDocumentIs)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarvelo-help", "");
    const auto help = folder.getChildFile ("Resources").getChildFile ("TarveloHelp.pdf");
    help.create();
    auto& desktop = platform::DesktopOpener::shared();
    const auto kept = desktop.program;
    desktop.program = folder.getChildFile ("no-such-opener").getFullPathName();

    {
        presets::ScopedPresetFolderRoots roots ({ help.getParentDirectory(), {} });
        click (*panel().helpButton);
    }
    desktop.program = kept;

    ASSERT_NE (panel().noticeBox, nullptr);
    EXPECT_TRUE (panel().noticeBox->isVisible());
    EXPECT_EQ (panel().noticeBox->getParentComponent(), editor.get());
    EXPECT_TRUE (panel().noticeBox->getMessage().contains (help.getFullPathName())) << panel().noticeBox->getMessage();

    // OK closes it.
    panel().noticeBox->okButton.triggerClick();
    EXPECT_TRUE (settle());
    EXPECT_FALSE (panel().noticeBox->isVisible());
    folder.deleteRecursively();
}

TEST_F (EditorFixture, TheTempoKnobMovesInWholeBpmAndInTenthsWithShift)
{
    // Two pixels a BPM; with Shift a tenth of a BPM a pixel; the exact position adds up.
    struct Case { const char* what; double pixels; bool fine; double exactBefore; double shown; };
    const Case cases[] = {
        { "ten pixels up", 10.0, false, 120.0, 125.0 },
        { "one pixel", 1.0, false, 120.0, 120.0 },
        { "one pixel after another", 1.0, false, 120.5, 121.0 },
        { "one pixel down", -1.0, false, 120.0, 120.0 },
        { "two pixels down", -2.0, false, 120.0, 119.0 },
        { "from a tapped tempo", 2.0, false, 148.2, 149.0 },
        { "fine, ten pixels", 10.0, true, 120.0, 121.0 },
        { "fine, three pixels down", -3.0, true, 120.0, 119.7 },
    };
    for (const auto& c : cases)
    {
        double exact = c.exactBefore;
        EXPECT_DOUBLE_EQ (TempoKnob::dragTo (exact, c.pixels, c.fine), c.shown) << c.what;
    }

    // A drag through the knob: 20 pixels up, then 5 more with Shift, then 4 without (whole BPM
    // again, the last one not yet reached).
    auto& knob = *panel().tempoKnob;
    knob.setValue (120.0, juce::sendNotificationSync);
    const juce::Point<float> down { 30.0f, 40.0f };
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const auto withShift = left.withFlags (juce::ModifierKeys::shiftModifier);
    knob.mouseDown (mouseEvent (knob, down, down, left));
    knob.mouseDrag (mouseEvent (knob, down.translated (0.0f, -20.0f), down, left));
    EXPECT_DOUBLE_EQ (knob.getValue(), 130.0);
    knob.mouseDrag (mouseEvent (knob, down.translated (0.0f, -25.0f), down, withShift));
    EXPECT_DOUBLE_EQ (knob.getValue(), 130.5);
    knob.mouseDrag (mouseEvent (knob, down.translated (0.0f, -29.0f), down, left));
    EXPECT_DOUBLE_EQ (knob.getValue(), 132.0);
    knob.mouseUp (mouseEvent (knob, down.translated (0.0f, -29.0f), down, {}));
    EXPECT_FLOAT_EQ (processor->parameterValue (kSeqBPM), 132.0f);
}

TEST_F (EditorFixture, TheArrowKeysPassThroughTheGridToThePanel)
{
    // A key goes to the component with the keyboard, then to each parent in turn until one takes
    // it. A click into the grid, a chosen note or a menu closed by Escape leaves the keyboard with
    // the grid's viewport or a control in it: the arrows still reach the panel.
    const auto takerOf = [] (juce::Component& focused, int keyCode) -> juce::Component*
    {
        for (auto* c = &focused; c != nullptr; c = c->getParentComponent())
            if (c->keyPressed (juce::KeyPress (keyCode)))
                return c;
        return nullptr;
    };

    auto& viewport = *panel().stepGridViewport;
    auto& noteButton = *panel().stepGrid->columns[0]->noteButton;
    ASSERT_TRUE (viewport.getWantsKeyboardFocus());

    for (auto* focused : { (juce::Component*) &viewport, (juce::Component*) &noteButton })
        for (const int key : { juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::leftKey, juce::KeyPress::rightKey })
            EXPECT_EQ (takerOf (*focused, key), &panel()) << key;

    const int before = processor->currentSequence();
    takerOf (viewport, juce::KeyPress::rightKey);
    EXPECT_EQ (processor->currentSequence(), before + 1);
}

TEST_F (EditorFixture, TheEditorHasOneTooltipWindowAtMost)
{
    auto windows = [this]
    {
        int n = 0;
        for (auto* child : editor->getChildren())
            n += dynamic_cast<juce::TooltipWindow*> (child) != nullptr ? 1 : 0;
        return n;
    };

    // None before the pointer comes (no window here), one once asked for, however often.
    EXPECT_EQ (windows(), 0);
    auto& tips = editor->tooltips.window();
    EXPECT_EQ (&editor->tooltips.window(), &tips);
    EXPECT_EQ (windows(), 1);
}

// What the header's transport, tempo and edit controls do, and the help and logo buttons.

#include "ui/ControlPanel.h"

#include "platform/DesktopOpener.h"
#include "platform/Log.h"
#include "processor/PluginProcessor.h"
#include "ui/AboutNotice.h"
#include "ui/grid/SeqColMargin.h"
#include "ui/grid/SeqPanelB.h"
#include "ui/grid/SeqPanelRun.h"
#include "ui/panels/AdvPanel1.h"
#include "ui/panels/SeqSettings.h"

using namespace tarvelo_params;

//==============================================================================================
// Dispatch

void ControlPanel::buttonClicked (juce::Button* b)
{
    const bool on = b->getToggleState();
    const int state = on ? 1 : 0;

    if (b == startButton.get())
        processor.setParameterValue (kSeqMasterOn, (float) state);
    else if (b == stopAllNotesButton.get())
        processor.resetAllSeqNotes();
    else if (b == stepButton.get())
        processor.do_single_step();
    else if (b == recButton.get())
        setStepRecording (on);
    else if (b == absButton.get())
        processor.setParameterValue (kSeqModeDispAbs, (float) state);
    else if (b == allStepsButton.get())
        processor.editAllSteps = state;
    else if (b == altButton.get())
    {
        processor.altMode = state;
        update_dependant_UI();
        updateUserPresets();
    }
    else if (b == tapButton.get())
        tapTempo (tapClock());
    else if (b == dawButton.get())
        setTempoFromHost (on);
    else if (b == midiButton.get())
        setTempoFromMidiClock (on);
    else if (b == advButton.get())
    {
        // One settings panel at a time: the two stand in the same place, and each Escape closes
        // the one that shows.
        if (on)
            hidePanel (seqSettings.get());
        advancedPanel->setVisible (on);
        if (on)
            advancedPanel->toFront (true);
        update_UI();
    }
    else if (b == setButton.get())
    {
        if (on)
            hidePanel (advancedPanel.get());
        seqSettings->setVisible (on);
        seqSettings->update_UI();
        // Shown, it takes the keyboard (Escape closes it), as ADV does.
        if (on)
            seqSettings->toFront (true);
    }
    else if (b == runButton.get())
        toggleRunView();
    else if (b == pageLeftButton.get())
        stepGrid->decrStartCol (0);
    else if (b == pageRightButton.get())
        stepGrid->incrStartCol (0);
    else if (b == helpButton.get())
        openHelp();
    else if (b == logoButton.get())
    {
        if (! juce::ModifierKeys::getCurrentModifiers().isShiftDown())
            showAbout();
    }
    else if (b == copyPasteButton.get())
        showCopyPasteMenu();
    else if (b == btButton.get())
        processor.setMidiOverBT (state);
    else if (b == nextButton.get())
        nextPreset();
    else if (b == prevButton.get())
        prevPreset();
    else if (b == browseButton.get())
        toggleBrowser();
    else if (b == addButton.get())
        add_preset();
    else if (b == saveButton.get())
        save_preset();
    else
    {
        // The radio group also reports the button it turned off: only the one turned on chooses,
        // so one click makes one change (and no write of the old variation goes first). A click
        // on the button already on chooses the variation there, which is no edit (with common
        // switching, only where every sequence plays it).
        for (int n = 0; n < (int) varButtons.size(); ++n)
            if (b == varButtons[(size_t) n].get() && on)
                processor.chooseSeqParameterValue (SeqVari, (float) n, -1);
    }
}

//==============================================================================================
// Sequences and recording

void ControlPanel::stepSequence (int delta)
{
    // From the sequence in effect, so the result is always one of the four whatever was stored.
    processor.selectSequence ((processor.currentSequence() + delta % kNumSequences + kNumSequences) % kNumSequences);
    processor.triggerUI();
}

void ControlPanel::setStepRecording (bool on)
{
    const int current = processor.currentSequence();
    processor.stepRecordOn = on ? 1 : 0;

    // Only the current sequence records: a recording left on in another sequence would keep
    // writing steps there while REC shows off.
    for (int s = 0; s < kNumSequences; ++s)
    {
        auto& seq = processor.sequencers[(size_t) s];

        if (s != current)
        {
            seq.recordOn = 0;
            continue;
        }

        // A sequence that has not played yet records from its first step.
        seq.recordIdx = juce::jmax (0, (int) seq.curStep);
        seq.recordOn = on ? 1 : 0;
    }

    // A recording switched off may have written steps.
    if (! on)
        processor.stateEdited();

    processor.triggerUI();
}

//==============================================================================================
// Tempo

void ControlPanel::sliderValueChanged (juce::Slider* slider)
{
    if (slider == tempoKnob.get())
        processor.setBPMbyUser ((float) tempoKnob->getValue());
}

void ControlPanel::sliderDragStarted (juce::Slider* slider)
{
    if (slider != tempoKnob.get())
        return;

    // A gesture left open by an earlier drag is closed first, so the host sees matched pairs.
    if (const int open = processor.gestureParamKey; open >= 0)
    {
        platform::log::notice ("\nstartBeingDragged was DRAGGING: param  : %d  ", open);
        if (auto* p = processor.parameterForKey (open))
            p->endChangeGesture();
    }

    processor.gestureParamKey = kSeqBPM;
    if (auto* p = processor.parameterForKey (kSeqBPM))
        p->beginChangeGesture();
}

void ControlPanel::sliderDragEnded (juce::Slider* slider)
{
    if (slider != tempoKnob.get())
        return;

    if (const int open = processor.gestureParamKey; open >= 0)
        if (auto* p = processor.parameterForKey (open))
            p->endChangeGesture();

    processor.gestureParamKey = -1;
}

void ControlPanel::tapTempo (std::chrono::steady_clock::time_point now)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds> (now - processor.tapLastTime).count();
    processor.tapLastTime = now;

    auto& history = processor.tapBpmHistory;

    // Taps closer than 10 ms or 2 s apart or more start a new measurement.
    if (micros <= 10000 || micros >= 2000000)
    {
        history.clear();
        return;
    }

    const float newest = 60000000.0f / (float) micros;
    history.push_back (newest);

    if (history.size() >= 4)
        history.pop_front();

    // The newest tap counts twice.
    float sum = newest;
    for (const auto bpm : history)
        sum += bpm;

    const float tempo = sum / (float) (history.size() + 1);

    processor.syncTempoToHost = 0;
    processor.syncTempoToMidiClock = 0;
    processor.assignParameter (kSeqBPM, tempo);
}

void ControlPanel::setTempoFromHost (bool on)
{
    // Where the tempo comes from is state the host keeps; the tempo itself is a parameter.
    processor.syncTempoToHost = on ? 1 : 0;
    processor.stateEdited();

    if (on)
    {
        processor.syncTempoToMidiClock = 0;
        processor.assignParameter (kSeqBPM, processor.hostBpm);
    }

    update_UI();
}

void ControlPanel::setTempoFromMidiClock (bool on)
{
    processor.syncTempoToMidiClock = on ? 1 : 0;
    processor.stateEdited();

    if (on)
    {
        processor.syncTempoToHost = 0;
        processor.setSeqBPM2MidiClk();
    }
}

//==============================================================================================
// Views

void ControlPanel::toggleRunView()
{
    if (runView->isVisible())
    {
        runView->setVisible (false);
        stepGridViewport->setVisible (true);
        rowLabelViewport->setVisible (true);
        stepGrid->update_UI();
        rowMargin->update_UI();
    }
    else
    {
        stepGridViewport->setVisible (false);
        rowLabelViewport->setVisible (false);
        runView->setVisible (true);
        runView->update_UI();
    }

    update_dependant_UI();
}

//==============================================================================================
// Help and web page

juce::File ControlPanel::helpDocument() const
{
    const auto resources = processor.formatResourcesFolder();
    return resources == juce::File() ? juce::File() : resources.getChildFile (helpFileName);
}

void ControlPanel::openHelp()
{
    const auto help = helpDocument();

    // Without a program to open it (no xdg-open on the desktop) the box says where the document is,
    // so it can be opened by hand.
    if (! help.existsAsFile())
        showNotice (TRANS ("Help"), TRANS ("The help document is missing:") + "\n" + help.getFullPathName());
    else if (! platform::DesktopOpener::shared().open (help.getFullPathName()))
        showNotice (TRANS ("Help"), TRANS ("No program to open the help document was found. It is at") + "\n"
                                        + help.getFullPathName());
}

void ControlPanel::showAbout()
{
    // No web page: Tarvelo has none to link to. The notice says what a user asks a program's
    // About for, and where its files are.
    showNotice (about::title(), about::text (processor, helpDocument()));
}

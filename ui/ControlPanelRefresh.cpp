// The control panel's refresh: the full refresh from the processor, the controls that depend on
// other settings, and the 20 ms tick of the indicators.

#include "ui/ControlPanel.h"

#include "processor/EditorReads.h"
#include "processor/PluginProcessor.h"
#include "ui/grid/SeqColMargin.h"
#include "ui/grid/SeqPanelB.h"
#include "ui/grid/SeqPanelRun.h"
#include "ui/panels/AdvPanel1.h"
#include "ui/panels/Playlist.h"
#include "ui/panels/SeqSettings.h"
#include "ui/theme/SeqColours.h"
#include "ui/theme/radioSelectionPanel.h"

using namespace tarvelo_params;

namespace
{
void setToggle (juce::Button& b, bool on)
{
    b.setToggleState (on, juce::dontSendNotification);
}

void setVisibleIfChanged (juce::Component& c, bool visible)
{
    if (c.isVisible() != visible)
        c.setVisible (visible);
}
} // namespace

//==============================================================================================
// Full refresh

void ControlPanel::update_UI()
{
    ++updateCount;

    const int rawSequence = processor.curSequence.load (std::memory_order_relaxed);
    const int seq = processor.currentSequence();

    tempoKnob->setValue (processor.parameterValue (kSeqBPM), juce::dontSendNotification);

    showCurrentSequence (rawSequence);

    if (const auto* vari = processor.parameterForKey (seqKey (seq, SeqVari)))
    {
        const int v = (int) vari->get();

        if (v >= 0 && v < (int) varButtons.size())
            setToggle (*varButtons[(size_t) v], true);
    }
    else
    {
        setToggle (*varButtons[0], true);
    }

    setToggle (*startButton, reads::parameterOn (processor, kSeqMasterOn));
    setToggle (*dawButton, processor.syncTempoToHost != 0);
    setVisibleIfChanged (*dawLed, false);
    setToggle (*midiButton, processor.syncTempoToMidiClock != 0);
    // External clock can only arrive while MIDI does not come from the host.
    midiButton->setEnabled (processor.midi_receive_from_DAW == 0);
    setToggle (*allStepsButton, processor.editAllSteps != 0);
    setToggle (*recButton, processor.stepRecordOn != 0);
    setToggle (*absButton, reads::parameterOn (processor, kSeqModeDispAbs));
    setToggle (*btButton, processor.midiOverBluetooth != 0);

    seqSelector->update_UI();

    update_dependant_UI();

    // Sub-panels refresh only while they show (the panel itself refreshes only while it shows).
    if (advancedPanel->isVisible())
        advancedPanel->update_UI();
    if (seqSettings->isVisible())
        seqSettings->update_UI();
    if (stepGridViewport->isVisible())
    {
        stepGrid->update_UI();
        rowMargin->update_UI();
    }
    if (runView->isVisible())
        runView->update_UI();

    if (presetListsChanged())
    {
        rebuildPresetLists();
        timerTicks = 0;
    }
    else
    {
        showPresetAuthor();
    }
}

void ControlPanel::showCurrentSequence (int rawSequence)
{
    const auto* entry = SeqColours::find (rawSequence);

    // A sequence below 0 leaves the looks and colours as they are.
    if (entry == nullptr)
        return;

    const int index = juce::jmin (rawSequence, SeqColours::numSequences - 1);
    TarvLNF* looks[SeqColours::numSequences] = { &forcePopupsLnf, &greenLnf, &cyanLnf, &magentaLnf };
    auto* look = looks[index];

    setLookAndFeel (look);

    for (auto& led : varLeds)
        led->setLedColor (entry->ledColour);

    // The playlist never shows; it follows the colour all the same.
    const auto colour = entry->colour();

    if (playlist->listColour != colour)
    {
        playlist->listColour = colour;
        playlist->listBox->setColour (juce::ListBox::backgroundColourId, colour.withAlpha ((juce::uint8) 0x0d));
    }

    if (index <= 1)
        playlist->setLookAndFeel (look);
}

//==============================================================================================
// Preset lists

bool ControlPanel::presetListsChanged()
{
    const int c = processor.mModifiedCount.load (std::memory_order_relaxed);
    lastSeenModifiedCount = c;

    // The lists show whether the preset is modified, not how often: the counter itself may change
    // fifty times a second while the tempo follows MIDI clock.
    const bool modified = c != 0;
    const int index = processor.mCurPresetIndex.load (std::memory_order_relaxed);
    const int userCount = (int) processor.mUserPresets.size();
    const int factoryCount = (int) processor.mFactoryPresets.size();
    const auto name = processor.getCurPresetName();

    if (modified == lastShownModified && index == lastShownPresetIndex && userCount == lastShownUserPresetCount
        && factoryCount == lastShownFactoryPresetCount && name == lastShownPresetName
        && processor.mFilterCategory == lastShownFilterCategory && processor.mExtPresetPath == lastShownExtPath)
        return false;

    lastShownModified = modified;
    lastShownPresetIndex = index;
    lastShownUserPresetCount = userCount;
    lastShownFactoryPresetCount = factoryCount;
    lastShownPresetName = name;
    lastShownExtPath = processor.mExtPresetPath;
    return true;
}

void ControlPanel::rebuildPresetLists()
{
    ++presetListRebuilds;
    updateUserPresets();
    lastShownFilterCategory = processor.mFilterCategory;
}

//==============================================================================================
// Dependent controls

void ControlPanel::update_dependant_UI()
{
    if (presetComboChanges != 0)
    {
        processor.getUserPresetNames (1);
        presetComboChanges = 0;
    }

    // The whole length the grid pages by: at 16.4 there is no second page to go to.
    const bool paging = stepGridViewport->isVisible() && stepGrid->sequenceLength() > SeqPanelB::shownColumns;
    setVisibleIfChanged (*pageLeftButton, paging);
    setVisibleIfChanged (*pageRightButton, paging);

    const bool alt = processor.altMode != 0;
    setToggle (*altButton, alt);
    altLed->setLedState (alt ? BlinkingLed::LedBlink : BlinkingLed::LedOff);
    setVisibleIfChanged (*altLed, alt);

    if (advancedPanel->isVisible())
        advancedPanel->update_dependant_UI (1);
}

//==============================================================================================
// The 20 ms tick

void ControlPanel::tick()
{
    ++timerTicks;

    if (! keyFocusTaken && isShowing())
    {
        // In a host the keyboard stays the host's (its space bar, its shortcuts) until the user
        // clicks into the editor; the standalone's window is the program, so there the arrow keys
        // work from the start. Only from nobody or from the window that holds the panel, and again
        // at the next tick while the window could not take it yet (not mapped yet).
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (takesFocusWhenShown() && (focused == nullptr || focused->isParentOf (this)))
            grabKeyboardFocus();

        keyFocusTaken = ! takesFocusWhenShown() || KeyboardHolder::windowHoldsKeyboard (*this);
    }

    // Every tenth tick, look whether presets arrived or went (a rescan, the cloud folder): the lists
    // are refreshed only when the store holds something else than the browser shows.
    if (presetComboBusy == 0 && timerTicks % 10 == 0 && browserFeedChanged())
        updateUserPresets();

    if (const int c = processor.mModifiedCount.load (std::memory_order_relaxed); c != 0 && c != lastSeenModifiedCount)
        if (presetListsChanged())
            rebuildPresetLists();

    if (updateUICountdown > 0 && --updateUICountdown == 0)
        update_UI();

    tickTempoLed();
    tickActivityLeds();

    if (deferredBrowse != 0)
    {
        deferredBrowse = 0;
        browse_presets();
    }
}

void ControlPanel::tickTempoLed()
{
    const float bps = processor.parameterValue (kSeqBPM) / 60.0f;

    if (bps <= 0.0f)
    {
        tempoLed->setLedState (BlinkingLed::LedOff);
        return;
    }

    if (tempoLedCountdown > 0)
    {
        --tempoLedCountdown;
        return;
    }

    tempoLed->setLedState (tempoLed->ledState == BlinkingLed::LedOff ? BlinkingLed::LedOn : BlinkingLed::LedOff);
    // About half a beat per state, free-running.
    tempoLedCountdown = (int) ((float) (int) (1000.0f / bps) * 0.5f / (float) timerIntervalMs);
}

void ControlPanel::tickActivityLeds()
{
    for (size_t i = 0; i < midiOutLeds.size(); ++i)
    {
        const bool active = processor.midiOutActivity[i] != 0;
        midiOutLeds[i]->setLedState (active ? BlinkingLed::LedOn : BlinkingLed::LedOff);

        const float alpha = active ? 1.0f : 0.6f;
        if (midiOutLabels[i]->getAlpha() != alpha)
            midiOutLabels[i]->setAlpha (alpha);
    }

    midiClockInLed->setLedState (processor.midiClockPresent != 0 ? BlinkingLed::LedOn : BlinkingLed::LedOff);

    switch ((int) processor.midiTransportState)
    {
        case 1:
        case 2:
            midiPlayLed->setLedColor (BlinkingLed::LedGreen);
            midiPlayLed->setLedState (BlinkingLed::LedOn);
            break;
        case 0:
            midiPlayLed->setLedColor (BlinkingLed::LedAmber);
            midiPlayLed->setLedState (BlinkingLed::LedOn);
            break;
        default:
            midiPlayLed->setLedColor (BlinkingLed::LedRed);
            midiPlayLed->setLedState (BlinkingLed::LedOff);
            break;
    }

    bool playing = false;
    for (const auto& s : processor.sequencers)
        playing = playing || s.isPlaying != 0;

    if (playing)
        startLed->setLedState (BlinkingLed::LedOn);
    else if (reads::parameterOn (processor, kSeqMasterOn))
        startLed->setLedState (BlinkingLed::LedBlink); // START is on, every sequence still waits
    else
        startLed->setLedState (BlinkingLed::LedOff);

    const int v = (int) processor.parameterValue (seqKey (processor.currentSequence(), SeqVari));
    for (int k = 0; k < (int) varLeds.size(); ++k)
        varLeds[(size_t) k]->setLedState (v == k ? BlinkingLed::LedOn : BlinkingLed::LedOff);

    // The count of ticks that leave, to the host or through the MIDI services: it falls to 0 when a
    // period passes without one, when clock output goes off and when blocks stop with nothing sending.
    midiClockOutLed->setLedState (processor.midiClockTickCount != 0 ? BlinkingLed::LedOn : BlinkingLed::LedOff);
}

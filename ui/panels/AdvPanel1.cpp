/*
 * Builds the MIDI settings panel's controls, places them by fractions of the panel's size, and
 * keeps them in step with the processor in both directions. update_UI reads the processor, its
 * parameters and the live transport's destination names into the controls without notifications.
 * comboBoxChanged and buttonClicked write user changes back through parameters, processor fields,
 * user defaults and stateEdited. The "TO" box is filled from a snapshot of destination names taken
 * in update_UI, and a choice is resolved against the names as they were shown. update_dependant_UI
 * then enables or disables the controls that depend on the output switches and asks the host panel
 * to refresh its own.
 */
#include "ui/panels/AdvPanel1.h"

#include "platform/AppPrefKeys.h"
#include "platform/BuildInfo.h"
#include "platform/MidiServices.h"
#include "platform/UserDefaults.h"
#include "processor/EditorReads.h"
#include "processor/PluginProcessor.h"
#include "ui/PanelHost.h"

using namespace tarvelo_params;
namespace comboid = panel::comboid;

namespace
{
    // Captions live in separate labels, so the toggle gets no text; a click flips its state before
    // buttonClicked reads it with getToggleState.
    std::unique_ptr<juce::ToggleButton> makeToggle (AdvancedPanel1& panel)
    {
        auto toggle = std::make_unique<juce::ToggleButton>();
        toggle->setButtonText ({});
        toggle->setClickingTogglesState (true);
        toggle->addListener (&panel);
        panel.addAndMakeVisible (*toggle);
        return toggle;
    }

    // Defaults to a plain ComboBox, and the "TO" box passes ChoiceCombo. Every box reports to the
    // panel's comboBoxChanged.
    template <typename Combo = juce::ComboBox>
    std::unique_ptr<Combo> makeCombo (AdvancedPanel1& panel)
    {
        auto combo = std::make_unique<Combo>();
        panel::setUpCombo (*combo, TRANS ("Type"));
        combo->addListener (&panel);
        panel.addAndMakeVisible (*combo);
        return combo;
    }

    // Adds items "1" to "16" with ids firstId to firstId + 15. With firstId 2, item "1" has id 2
    // and "16" has id 17.
    void addNumberItems (juce::ComboBox& combo, int firstId)
    {
        for (int n = 1; n <= 16; ++n)
            combo.addItem (juce::String (n), firstId + n - 1);
    }

    // What the "TO" box says about its reach, in its list and as its tooltip: the system's MIDI
    // ports when the MIDI services are the ALSA sequencer, else only this process.
    struct Reach
    {
        const char* heading;
        const char* tooltip;
    };

    // Picks the texts by which MIDI services are in use at the moment of the call. The tooltip is
    // set once in the constructor, and the heading is set again on every refill of the box.
    Reach sendToReach()
    {
        if (platform::midi::servicesInUse() == platform::midi::Services::system)
            return { "Ports of the ALSA sequencer",
                     "MIDI goes out through the ALSA sequencer, as MIDI 1.0 (MIDI 2.0 messages are translated). "
                     "All: every port listed here (synths, MIDI hardware, other programs). From Source Only: "
                     "only the programs connected to TarveloSource0. All + Source: both. A port chosen here: "
                     "that port alone." };

        return { "Destinations in this process",
                 "MIDI goes out through the in-process MIDI services (the ALSA sequencer is not available): "
                 "it reaches other plug-in instances and tools in the same process, not the system's MIDI ports." };
    }

    const auto left = juce::Justification::centredLeft;
}

AdvancedPanel1::AdvancedPanel1 (TarveloAudioProcessor& p)
    : processor (p)
{
    // Reset to nullptr in the destructor, so no child is left pointing at the member look after it
    // is destroyed.
    setLookAndFeel (&look);

    versionLabel = panel::makeLabel (*this, {}, 12.0f, juce::Justification::centredRight);
    madeWithLabel = panel::makeLabel (*this, TRANS ("made with Juce"), 12.0f, juce::Justification::centredRight);
    midiInChanLabel = panel::makeLabel (*this, TRANS ("MIDI IN CHAN"), 14.0f, left);
    midiInChanCombo = makeCombo (*this);
    // Id 1 is "All" and channels 1 to 16 take ids 2 to 17, the range comboBoxChanged checks before
    // storing.
    midiInChanCombo->addItem (TRANS ("All"), 1);
    addNumberItems (*midiInChanCombo, 2);
    receiveFromDawToggle = makeToggle (*this);
    receiveLabel = panel::makeLabel (*this, TRANS ("RECEIVE MIDI :\n\n"), 14.0f, left);

    for (int n = 0; n < 12; ++n)
        userScaleToggles[(size_t) n] = makeToggle (*this);

    userScaleLabel = panel::makeLabel (*this, TRANS ("USER SCALE"), 14.0f, left);

    const char* const intervalTexts[] = { "UNISON", "OCTAVE", "MAJ 3D", "FIFTH", "MAJ 6TH", "MAJ 2ND", "4TH" };

    for (int i = 0; i < 4; ++i)
        intervalLabels[(size_t) i] = panel::makeLabel (*this, TRANS (intervalTexts[i]), 12.0f, juce::Justification::centred);

    // The thirteenth switch is made between the fourth and fifth caption, and each switch index
    // still matches its bit in the user-scale value.
    userScaleToggles[12] = makeToggle (*this);

    for (int i = 4; i < 7; ++i)
        intervalLabels[(size_t) i] = panel::makeLabel (*this, TRANS (intervalTexts[i]), 12.0f, juce::Justification::centred);

    // The captions of the scale's switches show in one size.
    for (auto& caption : intervalLabels)
    {
        // Each caption is sized to the text "MAJ 6TH", whatever its own text is.
        panel::fitAs (*caption, { "MAJ 6TH" });
        caption->setBorderSize ({ 1, 0, 1, 0 });
    }

    sendToDawToggle = makeToggle (*this);
    sendExtLabel = panel::makeLabel (*this, TRANS ("SEND : EXT\n"), 14.0f, left);
    sendExtToggle = makeToggle (*this);
    sendToDawLabel = panel::makeLabel (*this, TRANS ("DAW"), 14.0f, left);
    receiveFromDawLabel = panel::makeLabel (*this, TRANS ("DAW"), 14.0f, left);
    closeLabel = panel::makeLabel (*this, TRANS ("X\n"), 12.0f, left);

    closeButton = std::make_unique<juce::ImageButton>();
    closeButton->addListener (this);
    addAndMakeVisible (*closeButton);

    midiOutChanLabel = panel::makeLabel (*this, TRANS ("MIDI OUT CHAN"), 14.0f, left);
    midiOutChanCombo = makeCombo (*this);
    addNumberItems (*midiOutChanCombo, 1);
    midiV2GroupCombo = makeCombo (*this);
    addNumberItems (*midiV2GroupCombo, 1);

    midiV2Button = std::make_unique<juce::TextButton> (TRANS ("MIDI V2"));
    midiV2Button->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    midiV2Button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x19000000));
    midiV2Button->addListener (this);
    addAndMakeVisible (*midiV2Button);

    midiV2GroupLabel = panel::makeLabel (*this, TRANS ("GRP"), 12.0f, left);
    sendToCombo = makeCombo<ChoiceCombo> (*this);
    // When the list opens, the box gets a callback holding a copy of shownDestList as it is then.
    // A pick is therefore resolved against the names that list showed, even if a refill has
    // replaced them since. The SafePointer makes the callback do nothing if the panel was deleted
    // while the list was open. After a choice, the box is refilled to show the new target.
    sendToCombo->onListOpening = [this]() -> ChoiceCombo::Choice
    {
        return [safe = juce::Component::SafePointer<AdvancedPanel1> (this), shown = shownDestList] (int id)
        {
            if (safe != nullptr)
            {
                safe->chooseSendTarget (id, shown);
                safe->fillSendToCombo();
            }
        };
    };
    sendToCombo->setTooltip (TRANS (sendToReach().tooltip));
    rtStartStopToggle = makeToggle (*this);
    rtStartStopLabel = panel::makeLabel (*this, TRANS ("SEND MIDI RT START/STOP"), 14.0f, left);
    rtClockLabel = panel::makeLabel (*this, TRANS ("SEND MIDI RT CLOCK"), 14.0f, left);
    commonVarLabel = panel::makeLabel (*this, TRANS ("Common Var Switching\n"), 14.0f, left);
    commonVarToggle = makeToggle (*this);
    rtClockCombo = makeCombo (*this);
    rtClockCombo->addItem (TRANS ("Off"), 1);
    rtClockCombo->addItem (TRANS ("On"), 2);
    rtClockCombo->addItem (TRANS ("On Play"), 3);
    sendToLabel = panel::makeLabel (*this, TRANS ("TO"), 14.0f, left);

    midiV2Button->setClickingTogglesState (true);

    // Needed for keyPressed to receive Escape.
    setWantsKeyboardFocus (true);
    setSize (designWidth, designHeight);
    // Called after setSize, so the fonts are recorded at the design size that resized passes back
    // to labelFonts.apply.
    labelFonts.record (*this);
    versionLabel->setText (versionText(), juce::dontSendNotification);
    // Fills every control and the "TO" box from the processor's current state.
    update_UI();
}

AdvancedPanel1::~AdvancedPanel1()
{
    setLookAndFeel (nullptr);
}

juce::String AdvancedPanel1::versionText()
{
    return "version " + juce::String (buildinfo::versionMajor) + "." + juce::String (buildinfo::versionMinor) + "."
           + juce::String (buildinfo::versionPatch) + " - " + buildinfo::buildDate() + " - " + buildinfo::buildTime();
}

void AdvancedPanel1::mouseDrag (const juce::MouseEvent& e)
{
    // drag keeps its state across calls until mouseUp releases it.
    drag.drag (*this, e);
}

void AdvancedPanel1::mouseUp (const juce::MouseEvent&)
{
    drag.release();
}

void AdvancedPanel1::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1c20));
    g.setColour (juce::Colour (0xff4b4b4b));
    g.drawRect (getLocalBounds().toFloat(), 2.0f);
}

bool AdvancedPanel1::keyPressed (const juce::KeyPress& key)
{
    return PanelHost::closeOnEscape (*this, key);
}

void AdvancedPanel1::modifierKeysChanged (const juce::ModifierKeys&) {}

void AdvancedPanel1::timerCallback() {}

void AdvancedPanel1::resized()
{
    // Each bound is given as x, y, width and height in fractions of the panel's current size, so
    // the layout scales with the panel.
    const panel::Placer place { getWidth(), getHeight() };

    place (*versionLabel, 0.5943f, 0.9542f, 0.3743f, 0.0375f);
    place (*madeWithLabel, 0.0114f, 0.9542f, 0.1543f, 0.0375f);
    place (*midiInChanLabel, 0.5171f, 0.0750f, 0.1400f, 0.0458f);
    place (*midiInChanCombo, 0.6600f, 0.0667f, 0.0943f, 0.0563f);
    place (*receiveFromDawToggle, 0.7143f, 0.1583f, 0.0457f, 0.0667f);
    place (*receiveLabel, 0.5143f, 0.1708f, 0.1429f, 0.0458f);

    // One x per scale switch, indexed by the switch's bit in the user-scale value. Each switch is
    // 0.0457 wide.
    static constexpr float scaleX[numScaleToggles] = { 0.1343f, 0.1800f, 0.2257f, 0.2714f, 0.3200f, 0.3657f, 0.4114f,
                                                       0.4571f, 0.5029f, 0.5486f, 0.5943f, 0.6400f, 0.6857f };
    for (int n = 0; n < numScaleToggles; ++n)
        place (*userScaleToggles[(size_t) n], scaleX[n], 0.8417f, 0.0457f, 0.0667f);

    place (*userScaleLabel, 0.0143f, 0.8542f, 0.1086f, 0.0438f);

    // UNISON, OCTAVE, MAJ 3D, FIFTH, MAJ 6TH, MAJ 2ND, 4TH: each centred under its switch, as wide
    // as the switches without a caption beside it leave, two lines high (MAJ 3D and 4TH stand on
    // neighbouring switches and take two lines).
    static constexpr int intervalSwitch[7] = { 0, 12, 4, 7, 9, 2, 5 };
    // intervalSwitch gives the switch each caption stands under, and that index is the interval's
    // semitone count (MAJ 3D 4, FIFTH 7, OCTAVE 12).
    static constexpr float intervalW[7] = { 0.0914f, 0.0914f, 0.0457f, 0.0914f, 0.0914f, 0.0914f, 0.0457f };
    // The x centres the caption on its switch, since 0.0229 is half a switch's width. For UNISON
    // on switch 0: 0.1343 + 0.0229 − 0.0914 / 2 = 0.1115, so the 0.0914-wide caption spans 0.1115
    // to 0.2029, centred at 0.1572 like the switch.
    for (int i = 0; i < 7; ++i)
        place (*intervalLabels[(size_t) i], scaleX[intervalSwitch[i]] + 0.0229f - intervalW[i] / 2.0f, 0.9000f, intervalW[i], 0.0542f);

    place (*sendExtLabel, 0.0257f, 0.1708f, 0.1057f, 0.0458f);
    place (*sendExtToggle, 0.1457f, 0.1625f, 0.0457f, 0.0667f);
    place (*sendToDawLabel, 0.2114f, 0.1708f, 0.0543f, 0.0458f);
    place (*sendToDawToggle, 0.2629f, 0.1625f, 0.0457f, 0.0667f);
    place (*receiveFromDawLabel, 0.6629f, 0.1708f, 0.0543f, 0.0458f);
    place (*closeLabel, 0.9686f, 0.0083f, 0.0229f, 0.0333f);
    // The close label and button share one corner; the button, added after the label, lies over it
    // and takes the clicks.
    place (*closeButton, 0.9686f, 0.0083f, 0.0243f, 0.0417f);
    place (*midiOutChanLabel, 0.0257f, 0.0750f, 0.1500f, 0.0458f);
    place (*midiOutChanCombo, 0.2114f, 0.0667f, 0.0943f, 0.0563f);
    place (*sendToLabel, 0.0257f, 0.2792f, 0.0457f, 0.0458f);
    place (*sendToCombo, 0.0800f, 0.2708f, 0.2229f, 0.0563f);
    place (*midiV2Button, 0.0257f, 0.3708f, 0.1143f, 0.0583f);
    place (*midiV2GroupLabel, 0.1800f, 0.3792f, 0.0457f, 0.0375f);
    place (*midiV2GroupCombo, 0.2200f, 0.3667f, 0.0829f, 0.0583f);
    place (*commonVarLabel, 0.4914f, 0.3729f, 0.2143f, 0.0458f);
    place (*commonVarToggle, 0.7114f, 0.3646f, 0.0457f, 0.0667f);
    place (*rtStartStopLabel, 0.0257f, 0.5292f, 0.1914f, 0.0458f);
    place (*rtStartStopToggle, 0.2629f, 0.5167f, 0.0457f, 0.0667f);
    place (*rtClockLabel, 0.0257f, 0.6167f, 0.1914f, 0.0458f);
    place (*rtClockCombo, 0.2686f, 0.6083f, 0.1743f, 0.0563f);

    // Runs after placing, so label fonts scale to the new size against the design size.
    labelFonts.apply (*this, getWidth(), getHeight(), designWidth, designHeight);
}

void AdvancedPanel1::update_UI()
{
    // Without notification, so setting the controls does not call comboBoxChanged or buttonClicked
    // and write the same values back to the processor.
    const auto n = juce::dontSendNotification;

    // Called with true, as comboBoxChanged calls toValue for this box, whose id 1 is "All".
    midiInChanCombo->setSelectedId (comboid::fromValue (processor.midi_progr_change_channel, true), n);
    receiveFromDawToggle->setToggleState (processor.midi_receive_from_DAW != 0, n);
    rtStartStopToggle->setToggleState (reads::parameterOn (processor, kEnableSendMidiRTPlay), n);
    rtClockCombo->setSelectedId (comboid::fromValue (wholeValue (processor.parameterValue (kEnableSendMidiRTClock))), n);
    sendToDawToggle->setToggleState (processor.sendMidiToHost != 0, n);
    sendExtToggle->setToggleState (processor.sendMidiToExternal != 0, n);
    midiOutChanCombo->setSelectedId (comboid::fromValue (wholeValue (processor.parameterValue (kGlobMidiOutChan))), n);
    midiV2GroupCombo->setSelectedId (comboid::fromValue (processor.midi_v2_grp), n);
    commonVarToggle->setToggleState (reads::parameterOn (processor, kCommonVarSwitching), n);
    midiV2Button->setToggleState (processor.midi_v2_on != 0, n);

    // Bit n of the parameter's whole value drives switch n. For example, 145 (bits 0, 4 and 7)
    // turns on UNISON, MAJ 3D and FIFTH.
    const int scale = wholeValue (processor.parameterValue (kUserScale));

    for (int bit = 0; bit < numScaleToggles; ++bit)
        userScaleToggles[(size_t) bit]->setToggleState ((scale & (1 << bit)) != 0, n);

    // The snapshot must come first, because fillSendToCombo builds its entries from shownDestList.
    takeDestinationSnapshot();
    fillSendToCombo();
    update_dependant_UI (0);
}

void AdvancedPanel1::takeDestinationSnapshot()
{
    // Only through the holder: the transport may not exist, or may be a new one.
    if (auto transport = processor.midiWrapper.acquire())
    {
        // copy_dest_names_for_ui runs before mDestNamesForUI is read, so the copy taken is of its
        // latest result.
        transport->copy_dest_names_for_ui();
        shownDestNames = transport->mDestNamesForUI;
    }
    else
    {
        // With no transport, the box lists only the three fixed modes.
        shownDestNames.clear();
    }

    shownDestList.clear();

    // std::map iterates in ascending key order, so positions follow ascending endpoint ids, and
    // entry i gets id firstDestinationId + i.
    for (const auto& [id, name] : shownDestNames)
        shownDestList.push_back (name);
}

void AdvancedPanel1::fillSendToCombo()
{
    auto& combo = *sendToCombo;
    // Cleared without notification, so a refill does not reach comboBoxChanged and reset the send
    // target.
    combo.clear (juce::dontSendNotification);
    combo.addItem (TRANS ("All"), sendAllId);
    combo.addItem (TRANS ("From Source Only"), sendSourceOnlyId);
    combo.addItem (TRANS ("All + Source"), sendAllAndSourceId);
    combo.addSectionHeading (TRANS (sendToReach().heading));

    const auto storedDestName = processor.getMidiSendDestName();
    const auto storedName = storedDestName.toStdString();
    // 0 means no name matched; no item uses id 0.
    int match = 0;

    for (int i = 0; i < (int) shownDestList.size(); ++i)
    {
        const auto& name = shownDestList[(size_t) i];
        combo.addItem (juce::String::fromUTF8 (name.c_str()), firstDestinationId + i);

        // Of several destinations of the stored name, the one with the highest endpoint id.
        if (name == storedName)
            match = firstDestinationId + i;
    }

    const int mode = processor.midiSendMode;
    // Reset on each fill, because the last branch below replaces it.
    combo.setTextWhenNothingSelected (TRANS ("Type"));

    // A fixed mode 1 to 3 wins, selected through the comboid mapping that chooseSendTarget
    // reverses. Otherwise the destination with the stored name is selected. Otherwise nothing is
    // selected and the box reads "pending : " with the stored name, as for a port absent from the
    // current list.
    if (mode >= 1 && mode <= 3)
        combo.setSelectedId (comboid::fromValue (mode), juce::dontSendNotification);
    else if (match != 0)
        combo.setSelectedId (match, juce::dontSendNotification);
    else
        combo.setTextWhenNothingSelected ("pending : " + storedDestName);
}

void AdvancedPanel1::update_dependant_UI (int noParent)
{
    // The first group of controls depends only on external sending.
    const bool e = processor.sendMidiToExternal != 0;

    for (auto* c : std::initializer_list<juce::Component*> { sendToCombo.get(), sendToLabel.get(), midiV2Button.get(),
                                                             midiV2GroupLabel.get(), midiV2GroupCombo.get() })
        c->setEnabled (e);

    // Clock, start and stop go out on both roads: the host's MIDI output carries them too.
    const bool anyRoad = e || processor.sendMidiToHost != 0;

    for (auto* c : std::initializer_list<juce::Component*> { rtStartStopToggle.get(), rtStartStopLabel.get(),
                                                             rtClockCombo.get(), rtClockLabel.get() })
        c->setEnabled (anyRoad);

    // update_UI and the toggles pass 0; any other value limits the call to this panel's own
    // enabling.
    if (noParent == 0)
        if (auto* host = PanelHost::of (*this))
            host->update_dependant_UI();
}

void AdvancedPanel1::comboBoxChanged (juce::ComboBox* combo)
{
    const int id = combo->getSelectedId();

    if (combo == midiInChanCombo.get())
    {
        // Ids outside 1..17, such as 0 when nothing is selected, change nothing.
        if (id < 1 || id > 17)
            return;

        const int channel = comboid::toValue (id, true);
        processor.midi_progr_change_channel = channel;
        platform::userDefaults().setInteger (prefkeys::kAppPrefMidiChannel, channel);
        processor.stateEdited();
    }
    else if (combo == midiOutChanCombo.get())
    {
        processor.setParameterValue (kGlobMidiOutChan, (float) comboid::toValue (id));
    }
    else if (combo == midiV2GroupCombo.get())
    {
        // Clamped to 0..15 before it reaches the processor, the defaults and the transport.
        const int g = juce::jlimit (0, 15, comboid::toValue (id));
        processor.midi_v2_grp = g;
        platform::userDefaults().setInteger (prefkeys::kAppPrefMidiV2Grp, g);

        // Only a transport present now gets the group; without one, the processor field and the
        // defaults hold it.
        if (auto transport = processor.midiWrapper.acquire())
            transport->mMidiV2Group = g;

        processor.stateEdited();
    }
    else if (combo == sendToCombo.get())
    {
        // Resolved against shownDestList, the names the box was last filled with.
        chooseSendTarget (id, shownDestList);
    }
    else if (combo == rtClockCombo.get())
    {
        processor.setParameterValue (kEnableSendMidiRTClock, (float) comboid::toValue (id));
    }
}

void AdvancedPanel1::chooseSendTarget (int id, const std::vector<std::string>& destinations)
{
    int mode = 0;
    juce::String name;

    // Ids sendAllId to sendAllAndSourceId are the fixed modes, and ids from firstDestinationId are
    // positions in destinations. With three names, id 7 picks destinations[2], while id 8 is out
    // of range and returns without change.
    if (id >= sendAllId && id <= sendAllAndSourceId)
    {
        mode = comboid::toValue (id);
    }
    else if (id >= firstDestinationId && id - firstDestinationId < (int) destinations.size())
    {
        // The name of the entry as shown, not what a (possibly new) transport holds now.
        mode = sendModeDestination;
        name = juce::String::fromUTF8 (destinations[(size_t) (id - firstDestinationId)].c_str());
    }
    else
    {
        return; // nothing selected
    }

    processor.setMidiSendTarget (mode, name);
    processor.stateEdited();
}

void AdvancedPanel1::buttonClicked (juce::Button* b)
{
    // Read after the click, since the toggles flip their own state before this runs.
    const bool state = b->getToggleState();

    // Scale switches are tested first; each writes only its own bit and returns.
    for (int bit = 0; bit < numScaleToggles; ++bit)
        if (b == userScaleToggles[(size_t) bit].get())
            return setUserScaleBit (bit, state);

    if (b == receiveFromDawToggle.get())
    {
        setReceiveFromHost (state);
    }
    else if (b == sendToDawToggle.get())
    {
        processor.sendMidiToHost = state ? 1 : 0;
        // The output switches change which controls are enabled, so both refresh the dependent
        // ones.
        update_dependant_UI (0);
    }
    else if (b == sendExtToggle.get())
    {
        processor.setSendMidiToExternal (state);
        update_dependant_UI (0);
    }
    else if (b == closeButton.get())
    {
        if (auto* host = PanelHost::of (*this))
            host->hidePanel (this);
    }
    else if (b == midiV2Button.get())
    {
        processor.setMidiV2On (state ? 1 : 0);
        processor.stateEdited();
        // update_UI re-reads every control after the change, including the "TO" box and the
        // enabling.
        update_UI();
    }
    else if (b == rtStartStopToggle.get())
    {
        processor.setParameterValue (kEnableSendMidiRTPlay, state ? 1.0f : 0.0f);
    }
    else if (b == commonVarToggle.get())
    {
        processor.setParameterValue (kCommonVarSwitching, state ? 1.0f : 0.0f);
    }
}

void AdvancedPanel1::setReceiveFromHost (bool fromHost)
{
    // Marked edited before either branch, so both paths count as a change of state.
    processor.stateEdited();

    // The processor's setter disconnects the services' sources under its own lock, or opens the
    // input from the services.
    if (fromHost || processor.midi_v2_on != 0 || processor.midi_progr_change_mode != 0
        || processor.midi_CC_receive_mode != 0)
    {
        processor.setMidiReceiveFromDAW (fromHost ? 1 : 0);
        return;
    }

    // Nothing asks for input from the services: MIDI no longer comes from the host, and the
    // services' input stays closed.
    processor.midi_receive_from_DAW = 0;
    // Held notes are cleared because input from the host stops here.
    processor.clearHeldNotes();
}

void AdvancedPanel1::setUserScaleBit (int bit, bool on)
{
    const int current = wholeValue (processor.parameterValue (kUserScale));
    // Sets or clears one bit. With current 17 (bits 0 and 4), turning bit 7 on gives 145, and
    // turning bit 4 off gives 1.
    const int updated = on ? (current | (1 << bit)) : (current & ~(1 << bit));
    processor.setParameterValue (kUserScale, (float) updated);
}

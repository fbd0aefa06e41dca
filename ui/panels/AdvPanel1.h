#pragma once

#include "ui/ChoiceCombo.h"
#include "ui/PanelHelpers.h"
#include "ui/theme/TarvLNF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TarveloAudioProcessor;

// The floating MIDI settings panel: the output and input channels, where incoming MIDI comes
// from, where the sequencers' output goes (the host, and the in-process MIDI services with their
// send target), MIDI 2.0 and its group, MIDI start/stop and clock output, common variation
// switching and the user scale, with the product version and build time. It keeps no settings
// of its own: every control shows and sets the processor, its parameters and user defaults.
class AdvancedPanel1 : public juce::Component,
                       public juce::Timer,
                       public juce::ComboBox::Listener,
                       public juce::Button::Listener
{
public:
    explicit AdvancedPanel1 (TarveloAudioProcessor& processor);
    ~AdvancedPanel1() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    // Escape closes the panel while it has the keyboard (a click on its background gives it);
    // other keys travel on.
    bool keyPressed (const juce::KeyPress&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void resized() override;
    void timerCallback() override;
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;

    // Sets every control from the processor without notification, refills the "TO" box from the
    // transport's destinations, then update_dependant_UI (0).
    void update_UI();
    // Enables the controls that matter only while output goes out through the MIDI services;
    // with 0 also refreshes the host's dependent controls.
    void update_dependant_UI (int noParent);

    // "version 1.0.4 - Nov  2 2025 - 10:46:13".
    static juce::String versionText();

    static constexpr int designWidth = 700;
    static constexpr int designHeight = 480;
    static constexpr int numScaleToggles = 13;

    // Item ids of the "TO" box: the three fixed send modes, then the destinations by position in
    // the list shown (never by their endpoint ids, which may be any 32-bit value).
    static constexpr int sendAllId = 2;
    static constexpr int sendSourceOnlyId = 3;
    static constexpr int sendAllAndSourceId = 4;
    static constexpr int firstDestinationId = 5;
    static constexpr int sendModeDestination = 4;

    TarveloAudioProcessor& processor;
    ForcePopupsInParentWindow look;
    panel::LabelFonts labelFonts;
    panel::PanelDrag drag;
    // The destinations (endpoint id → name) the "TO" box was last filled from, and their names by
    // position, which give the entries their ids.
    std::map<int, std::string> shownDestNames;
    std::vector<std::string> shownDestList;

    std::unique_ptr<juce::Label> versionLabel, madeWithLabel, midiInChanLabel;
    std::unique_ptr<juce::ComboBox> midiInChanCombo;
    std::unique_ptr<juce::ToggleButton> receiveFromDawToggle;
    std::unique_ptr<juce::Label> receiveLabel;
    std::array<std::unique_ptr<juce::ToggleButton>, numScaleToggles> userScaleToggles;
    std::unique_ptr<juce::Label> userScaleLabel;
    // UNISON, OCTAVE, MAJ 3D, FIFTH, MAJ 6TH, MAJ 2ND, 4TH (creation order).
    std::array<std::unique_ptr<juce::Label>, 7> intervalLabels;
    std::unique_ptr<juce::ToggleButton> sendToDawToggle;
    std::unique_ptr<juce::Label> sendExtLabel;
    std::unique_ptr<juce::ToggleButton> sendExtToggle;
    std::unique_ptr<juce::Label> sendToDawLabel, receiveFromDawLabel, closeLabel;
    std::unique_ptr<juce::ImageButton> closeButton;
    std::unique_ptr<juce::Label> midiOutChanLabel;
    std::unique_ptr<juce::ComboBox> midiOutChanCombo, midiV2GroupCombo;
    std::unique_ptr<juce::TextButton> midiV2Button;
    std::unique_ptr<juce::Label> midiV2GroupLabel;
    // Its list resolves a choice against the entries it showed, however the destinations have
    // changed since it opened.
    std::unique_ptr<ChoiceCombo> sendToCombo;
    std::unique_ptr<juce::ToggleButton> rtStartStopToggle;
    std::unique_ptr<juce::Label> rtStartStopLabel, rtClockLabel, commonVarLabel;
    std::unique_ptr<juce::ToggleButton> commonVarToggle;
    std::unique_ptr<juce::ComboBox> rtClockCombo;
    std::unique_ptr<juce::Label> sendToLabel;

private:
    void takeDestinationSnapshot();
    void fillSendToCombo();
    // The send mode or destination of item `id` of the "TO" box filled from `destinations`.
    void chooseSendTarget (int id, const std::vector<std::string>& destinations);
    void setReceiveFromHost (bool fromHost);
    void setUserScaleBit (int bit, bool on);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedPanel1)
};

#pragma once

#include "processor/PluginParams.h"
#include "ui/ComboBox_IgnoreKeys.h"
#include "ui/PanelHelpers.h"
#include "ui/theme/radioSelectionPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TarveloAudioProcessor;

// The floating panel of the current sequence's settings: length, step time, scale, start
// condition, resynchronisation, note-on handling, swing, random steps, audio trigger levels,
// channel and group. With "ALL" on, every edit goes to all four sequences. Each control writes one
// per-sequence parameter and shows it again at the next refresh.
class SeqSettings : public juce::Component,
                    public juce::Timer,
                    public juce::ComboBox::Listener,
                    public juce::Slider::Listener,
                    public juce::Button::Listener
{
public:
    explicit SeqSettings (TarveloAudioProcessor& processor);
    ~SeqSettings() override;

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
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    // Shows the current sequence's settings without notification, brings the sequence selector
    // to it, and refreshes the host's dependent controls.
    void update_UI();

    // RESYNC: the bars each item names ("Off" 0) by item id 1 to 16; the parameter stores the bars.
    static int resyncBarsForId (int id) noexcept;
    // The item that names a number of bars, 0 when none does.
    static int resyncIdForBars (int bars) noexcept;

    static constexpr int designWidth = 700;
    static constexpr int designHeight = 480;
    // Label fonts are scaled against this size, not the design size.
    // The design height of every label: its first layout at the design size, against the fonts'
    // reference size, makes it 11.93, capitals of 7 pixels, where SET shows at its design size.
    static constexpr float labelHeight = 16.0f;
    static constexpr int fontRefWidth = 980;
    static constexpr int fontRefHeight = 500;

    TarveloAudioProcessor& processor;
    panel::LabelFonts labelFonts;
    panel::PanelDrag drag;
    int applyToAll = 0;

    std::unique_ptr<juce::Label> seqNrLabel;
    std::unique_ptr<juce::ComboBox> nrNotesCombo;
    std::unique_ptr<juce::Label> nrNotesLabel;
    std::unique_ptr<ComboBox_IgnoreKeys> startCombo, resyncCombo;
    std::unique_ptr<juce::Label> barsLabel, startLabel, resyncLabel;
    std::unique_ptr<ComboBox_IgnoreKeys> timeCombo;
    std::unique_ptr<juce::Label> timeLabel;
    std::unique_ptr<ComboBox_IgnoreKeys> limitScaleCombo;
    std::unique_ptr<juce::Label> limitScaleLabel, feelLabel;
    std::unique_ptr<juce::Slider> feelKnob, randomStepKnob;
    std::unique_ptr<juce::Label> randomStepLabel, notesAbsoluteLabel;
    std::unique_ptr<juce::ToggleButton> notesAbsoluteToggle;
    std::unique_ptr<juce::Label> midiChannelLabel;
    std::unique_ptr<juce::ComboBox> midiChannelCombo, midiV2GroupCombo;
    std::unique_ptr<juce::Label> midiV2GroupLabel, closeLabel;
    std::unique_ptr<juce::ImageButton> closeButton;
    std::unique_ptr<radioSelectionPanel> seqSelector;
    std::unique_ptr<ComboBox_IgnoreKeys> noteOnCombo;
    std::unique_ptr<juce::Label> noteOnLabel;
    std::unique_ptr<juce::TextButton> allButton;
    std::unique_ptr<juce::ToggleButton> keepTimeToggle;
    std::unique_ptr<juce::Label> keepTimeLabel;
    std::unique_ptr<juce::Slider> audioThreshKnob;
    std::unique_ptr<juce::Label> audioThreshLabel;
    std::unique_ptr<juce::Slider> audioHystKnob;
    std::unique_ptr<juce::Label> audioHystLabel;
    std::unique_ptr<juce::ToggleButton> stopGotoStep1Toggle;
    std::unique_ptr<juce::Label> stopGotoStep1Label;

private:
    // Writes one per-sequence parameter: of the current sequence, or of all four with ALL on.
    void write (SEQ_PARAMS row, float value);
    float currentValue (SEQ_PARAMS row) const;
    void fillLists();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqSettings)
};

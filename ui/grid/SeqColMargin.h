#pragma once

#include "ui/ChoiceCombo.h"
#include "ui/PanelHelpers.h"
#include "ui/grid/GridLooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class TarveloAudioProcessor;

// The row margin at the left of the step grid: names the rows of the step columns, holds the
// current sequence's SKIP or MUTE choice (what a click on a skip LED sets) and NOTE or RANGE
// choice (what the note row shows and edits), and sets what each of the four controller rows
// sends, with its controller or bank number where the command takes one.
class SeqColMargin : public juce::Component,
                     public juce::Timer,
                     public juce::Button::Listener,
                     public juce::ComboBox::Listener
{
public:
    static constexpr int designWidth = 150;
    static constexpr int designHeight = 1024;
    static constexpr int fontReferenceWidth = 148;   // the width the row-label viewport shows
    static constexpr int numRows = 4;

    explicit SeqColMargin (TarveloAudioProcessor& processor);
    ~SeqColMargin() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    void update_UI();
    // Shows row r's number combo and caption when its command takes a number.
    void update_dependant_UI (int);

    // The commands offered, in menu order: text and ParRowCommand code (item id = code + 1).
    struct Command
    {
        const char* text;
        int code;
    };
    static const std::array<Command, 12> commands;

    // The number caption of a command: "CC", "Bank", or empty when it takes no number.
    static juce::String numberCaption (int cmd);

    // The top of a volume mark of `db` decibels for a margin height.
    static int volumeMarkY (float db, int height) noexcept;

    // Row r's command or number item chosen for sequence `sequence`: from a list, the sequence
    // current as it opened; with the keys, the current one. A choice for a sequence that is no
    // longer current (host automation switched it while the list was open) is dropped, and the
    // value the row has already, chosen again, is no edit.
    void chooseCommand (int sequence, int row, int itemId);
    void chooseNumber (int sequence, int row, int itemId);

    TarveloAudioProcessor& processor;
    std::shared_ptr<GridLooks> looks;
    panel::LabelFonts labelDesignHeights;

    std::unique_ptr<juce::Label> stepProbLabel, noteCaption, noteProbLabel, volumeLabel, timeDeltaLabel, ratchetLabel;
    std::unique_ptr<juce::ToggleButton> skipToggle;
    std::unique_ptr<juce::Label> skipCaption;
    std::unique_ptr<juce::ToggleButton> muteToggle;
    std::unique_ptr<juce::Label> muteCaption;
    std::array<std::unique_ptr<ChoiceCombo>, numRows> commandCombos;
    std::unique_ptr<juce::ToggleButton> noteToggle;
    std::unique_ptr<juce::Label> rangeCaption;
    std::unique_ptr<juce::ToggleButton> rangeToggle;
    std::array<std::unique_ptr<juce::Label>, 5> volumeMarks;
    std::array<std::unique_ptr<ChoiceCombo>, numRows> numberCombos;
    std::unique_ptr<juce::Label> ratchetProbLabel;
    std::array<std::unique_ptr<juce::Label>, numRows> numberCaptions;

private:
    std::unique_ptr<juce::Label> makeLabel (const juce::String& text, float height, juce::Justification);
    std::unique_ptr<juce::ToggleButton> makeToggle (int radioGroup);
    std::unique_ptr<ChoiceCombo> makeCombo (int row, bool number);
    // Stores a row's command or number; a value the row holds already is no edit. Whether it changed.
    template <typename Field>
    bool storeIfChanged (Field& field, int value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqColMargin)
};

#pragma once

#include "ui/ChoiceCombo.h"
#include "ui/PanelHelpers.h"
#include "ui/grid/GridLooks.h"
#include "ui/theme/BlinkingLed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class TarveloAudioProcessor;
class SeqPanelB;
struct sequencer_step;

// One column of the step grid: every value of one step of the current sequence's current
// variation, top to bottom: step number, skip LED, step-on probability, note (or random-note
// range), random-note probability, volume bar, ratchet icon, time shift, ratchet probability and
// the four controller rows. It keeps no copy of step data: each refresh reads the step record,
// and each edit writes it (through the processor's step setters or the step store).
class SeqColumn : public juce::Component,
                  public juce::Timer,
                  public juce::Button::Listener,
                  public juce::Slider::Listener,
                  public juce::ComboBox::Listener
{
public:
    explicit SeqColumn (TarveloAudioProcessor& processor);
    ~SeqColumn() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    // Step number, look and colours, then every value of the step (this column only).
    void update_UI();
    // Every value of the step and the controller-row controls. With 0 every column of the grid
    // holding this one is refreshed (once each); with any other value, or outside a grid, this
    // column only.
    void update_dependant_UI (int noOwnerRefresh);

    // Makes the column wear `look` for life instead of the current sequence's look: the grid
    // gives all its columns one look that it recolours when the sequence changes, which spares
    // every column's controls a look change (each knob rebuilds its value box on one).
    void wearLook (TarvLNF& look);

    // ---- display rules ---------------------------------------------------------------------------
    // The note button's text in the NOTE display.
    static juce::String noteText (int semit, int stepIndex, bool noteNames, int root);
    // The note button's text in the RANGE display.
    static juce::String rangeText (int range);
    // Volume bar position (0 to 100) for a level in dB, and the level a position writes.
    static double barForVolume (float db) noexcept;
    static float volumeForBar (float bar) noexcept;
    // The level a bar position stands for, as the bar shows it while dragged ("-6.0 dB").
    static juce::String volumeText (double bar);
    // The skip LED of a skip value.
    static BlinkingLed::LedColors skipLedColour (int skipval) noexcept;
    static BlinkingLed::LedStates skipLedState (int skipval) noexcept;

    // The item list a controller-row combo holds.
    enum class RowList
    {
        none,       // not filled yet
        numbers,    // "-", "0" to "127" (program numbers)
        targets     // "-", "1" to "4" (sequences or variations)
    };
    // Whether controller-row command `cmd` is shown as a combo, and with which list; a knob
    // otherwise (RowList::none).
    static RowList rowListFor (int cmd) noexcept;

    // ---- edits -----------------------------------------------------------------------------------
    // What a menu or a row combo's list was opened for. A choice made after the current sequence,
    // its variation or the column's step has changed (host automation, a state restore, a length
    // change moving the page) is dropped: it would edit another step than the one it was meant for.
    struct MenuTarget
    {
        int sequence = -1;
        int variation = -1;
        int step = -1;
        int root = 60;
        bool range = false;       // the RANGE menu
        bool absoluteStep1 = false; // step 1 of a sequence whose notes are absolute
        int value = 0;            // the step's note offset (its range in the RANGE menu) when it opened
    };

    MenuTarget menuTarget() const;
    bool targetStillCurrent (const MenuTarget&) const;

    // The note or range menu and the ratchet menu; their items carry the actions of the choice.
    juce::PopupMenu buildNoteMenu (const MenuTarget&);
    juce::PopupMenu buildRatchetMenu (const MenuTarget&);
    // The step record a menu was opened for, and the note or range menu's item of its value: one
    // of the listed values, or an item of its own for a value the menu does not list (an offset
    // beyond ±12, which ALT and Shift reach, a range of 20).
    const sequencer_step& targetStep (const MenuTarget&) const;
    int currentNoteItem (const MenuTarget&) const;
    // A ratchet glyph with the lit frame that marks the step's value.
    static juce::Image markedIcon (const juce::Image& icon);
    // The ratchet menu's rows: the glyphs drawn at about 30 pixels, large enough to read.
    static constexpr int ratchetItemHeight = 40;
    // Where a column's menu opens: its item `currentItem` (rows `itemHeight` high) under `pointer`
    // (screen coordinates) when the pointer is on `target`, else over the target's centre, in a
    // parent area `parentArea` (menuonvalue). Always in one column: in a window too low for the
    // list a second column would put another item there.
    static juce::PopupMenu::Options menuOverPointer (juce::Component& target, int itemHeight, int currentItem,
                                                     juce::Point<int> pointer, juce::Rectangle<int> parentArea);

    // A note-menu item chosen with the modifier keys held at that moment. The item of the step's own
    // value, which a click where the menu opened chooses, keeps the value whatever the modifiers.
    // These choices, and the two below, edit only where they change a value: the value the step
    // has already, chosen again, marks nothing.
    void chooseNote (const MenuTarget&, int itemId, juce::ModifierKeys mods);
    void chooseRatchet (const MenuTarget&, int itemId);
    // A row combo's item chosen from its list (bound as the list opened) or with the keys.
    void chooseRowValue (const MenuTarget&, int row, int itemId);
    void clickSkipLed();
    // A click on the column's background: moves the playing position while the sequence stands.
    void clickBackground();

    static constexpr int offItemId = 257;
    static constexpr int noteItemBase = 128;
    // The item of a step's value that the note or range menu does not list.
    static constexpr int unlistedValueItemId = 258;

    // ---- state -----------------------------------------------------------------------------------
    int stepIndex = -1;
    TarveloAudioProcessor& processor;
    panel::LabelFonts labelDesignHeights;
    std::shared_ptr<GridLooks> looks;

    std::unique_ptr<juce::TextButton> noteButton;
    std::unique_ptr<juce::Slider> volumeSlider;
    std::unique_ptr<juce::Slider> parKnob0;
    std::unique_ptr<juce::Slider> parKnob1;
    std::unique_ptr<BlinkingLed> skipLed;
    std::unique_ptr<juce::ImageButton> skipLedButton;
    std::unique_ptr<juce::Slider> noteProbKnob;
    std::unique_ptr<juce::Slider> stepProbKnob;
    std::unique_ptr<juce::Slider> ratchetProbKnob;
    std::unique_ptr<juce::ImageButton> ratchetButton;
    std::unique_ptr<juce::Label> stepLabel;
    std::unique_ptr<juce::Slider> timeDeltaKnob;
    std::unique_ptr<juce::Slider> parKnob2;
    std::unique_ptr<juce::Slider> parKnob3;
    std::unique_ptr<ChoiceCombo> parCombo3;
    std::unique_ptr<ChoiceCombo> parCombo2;
    std::unique_ptr<ChoiceCombo> parCombo1;
    std::unique_ptr<ChoiceCombo> parCombo0;

    // Row r's controls.
    juce::Slider& parKnob (int row) const;
    ChoiceCombo& parCombo (int row) const;

    // Counters for tests and benchmarks: refreshes of this column's values, and combo fills.
    int refreshCount = 0;
    int comboFillCount = 0;

private:
    void openNoteMenu();
    void openRatchetMenu();
    void showMenu (juce::PopupMenu menu, juce::Component& target, int itemHeight, int currentItem);
    void refreshValues();
    void fillRowCombo (int row, RowList list);
    // What follows an edit: the whole grid when the edit wrote other steps too (or moved the
    // root), else this column when `ownDisplay` (its display shows more than the control moved).
    void afterEdit (bool othersChanged, bool ownDisplay);
    SeqPanelB* grid() const;
    bool hasStep() const noexcept { return stepIndex >= 0 && stepIndex < 64; }

    std::array<RowList, 4> rowList {};
    TarvLNF* ownLook = nullptr;
    int shownSequence = -1;
    juce::uint32 shownNoteBackground = 1;   // none shown yet
    int shownRatchetIcon = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqColumn)
};

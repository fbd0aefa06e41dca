#pragma once

#include "ui/PanelHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A small editor of a list of entries, each a variation (or a rest) played for a number of cycles.
// "+" inserts the variation and cycle count chosen above the list, "-" removes the selected entry,
// and each row has its own count buttons. The entries live in memory only; the owner may listen to
// the edits through the change callback.
class Playlist : public juce::Component,
                 public juce::ListBoxModel,
                 public juce::TextEditor::Listener,
                 public juce::ComboBox::Listener,
                 public juce::Button::Listener
{
public:
    static constexpr int designWidth = 240;
    static constexpr int designHeight = 400;
    // Labels keep their design heights down to this size and shrink below it.
    static constexpr int fontReferenceWidth = 240;
    static constexpr int fontReferenceHeight = 300;
    // The variation value of a rest.
    static constexpr int restVariation = 256;

    // (row, variation, cycles, insert, remove, clear)
    using ChangeCallback = std::function<void (int, int, int, bool, bool, bool)>;

    // A transparent cover that hands presses and releases on to its parent.
    class passMouseComp : public juce::Component
    {
    public:
        passMouseComp() = default;
        ~passMouseComp() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
    };

    // One row: its text, a cover that passes clicks on to the list's row, and the count buttons.
    class groupField2 : public juce::Component, private juce::Button::Listener
    {
    public:
        explicit groupField2 (Playlist& owner);
        ~groupField2() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void resized() override;

        int row = -1;
        juce::Label label;
        passMouseComp cover;
        juce::TextButton upButton { "+" };
        juce::TextButton downButton { "-" };
        Playlist& owner;

    private:
        void buttonClicked (juce::Button*) override;
    };

    Playlist();
    ~Playlist() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void resized() override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;

    void cnt_up_clicked (int row);
    void cnt_down_clicked (int row);

    // What "+" (before the selected row while Shift is held) and "-" do.
    void insertEntry (bool beforeSelected);
    void removeSelectedEntry();

    // The text of a row of the list.
    juce::String rowText (int row) const;

    // The integer at the start of a text, after blanks and a sign; 0 when there is none. Held
    // within the range of int.
    static int leadingInteger (const juce::String& text);

    juce::Colour listColour { 0xff32323c };
    panel::LabelFonts labelFonts;
    ChangeCallback onEntryChanged;
    ChangeCallback onListChanged; // no edit reports through it
    std::vector<std::pair<int, int>> entries;
    int curVar = 0;
    int curCycles = 4;
    int selectedRow = -1;

    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::ComboBox> varCombo;
    std::unique_ptr<juce::TextButton> addButton;
    std::unique_ptr<juce::TextButton> removeButton;
    std::unique_ptr<juce::Label> varLabel;
    std::unique_ptr<juce::Label> cntLabel;
    std::unique_ptr<juce::TextEditor> cyclesField;
    std::unique_ptr<juce::ListBox> listBox;

private:
    void showCurrent();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Playlist)
};

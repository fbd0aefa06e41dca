#pragma once

#include "ui/PanelHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

// The preset save dialog: name, author and comment fields with OK and Cancel. It knows nothing
// of presets: both buttons (and Return in the name or author field, Escape) hand the texts to the
// owner's onResult, which saves, refreshes and hides the dialog.
class TextEditPanel : public juce::Component, public juce::TextEditor::Listener, public juce::Button::Listener
{
public:
    TextEditPanel();
    ~TextEditPanel() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    static constexpr int designWidth = 350;
    static constexpr int designHeight = 300;

    // Design font height of each label, recorded at construction.
    panel::LabelFonts labelFonts;

    // (the dialog, 1 for OK or 0 for Cancel, name, author, comment). Installed by the owner
    // before the dialog is shown; without one, OK and Cancel just hide the dialog.
    std::function<void (TextEditPanel*, int, juce::String, juce::String, juce::String)> onResult;

    juce::Colour backgroundColour { 0xff1c1c1c };

    std::unique_ptr<juce::TextEditor> nameEditor;
    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<juce::Label> iCloudLabel;
    std::unique_ptr<juce::TextEditor> madeByEditor;
    std::unique_ptr<juce::Label> madeByLabel;
    std::unique_ptr<juce::TextEditor> commentEditor;
    std::unique_ptr<juce::Label> commentLabel;

    // Shows why the last OK saved nothing, under the name; an empty text clears it.
    void showProblem (const juce::String& text);

    // Shows the line on where OK writes ("Saved in" and a folder). A folder too long for the line
    // at its size loses its first parts ("…/Tarvelo/userPresets"): a path never breaks inside a
    // name, and the label's tooltip keeps the whole of it.
    void setFolderLine (const juce::String& line);
    const juce::String& getProblem() const noexcept { return problem; }

private:
    juce::String folderLine;
    void showFolderLine();

    juce::Rectangle<int> problemArea() const;

    juce::String problem;

    void report (int ok, const juce::String& name);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextEditPanel)
};

#include "ui/theme/TextEditPanel.h"

#include "ui/theme/TarvLNF.h"

namespace
{
std::unique_ptr<juce::TextEditor> makeEditor (juce::Component& parent, bool multiLine)
{
    auto editor = std::make_unique<juce::TextEditor> ("text editor");
    parent.addAndMakeVisible (*editor);
    editor->setMultiLine (multiLine, multiLine);
    editor->setReturnKeyStartsNewLine (multiLine);
    editor->setReadOnly (false);
    editor->setScrollbarsShown (true);
    editor->setCaretVisible (true);
    editor->setPopupMenuEnabled (true);
    editor->setText ({});
    return editor;
}

std::unique_ptr<juce::TextButton> makeButton (juce::Component& parent, const char* text)
{
    auto button = std::make_unique<juce::TextButton> ("new button");
    parent.addAndMakeVisible (*button);
    button->setButtonText (TRANS (text));
    button->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00ffffff));
    return button;
}

std::unique_ptr<juce::Label> makeLabel (juce::Component& parent, const char* text)
{
    auto label = panel::makeLabel (parent, TRANS (text), 14.0f, juce::Justification::centredLeft);
    label->setName ("new label");
    return label;
}
} // namespace

TextEditPanel::TextEditPanel()
{
    nameEditor = makeEditor (*this, false);
    okButton = makeButton (*this, "OK");
    cancelButton = makeButton (*this, "Cancel");
    iCloudLabel = makeLabel (*this, "iCloud enabled");
    madeByEditor = makeEditor (*this, false);
    madeByLabel = makeLabel (*this, "Made By :");
    commentEditor = makeEditor (*this, true);
    commentLabel = makeLabel (*this, "Comment :");

    okButton->addListener (this);
    cancelButton->addListener (this);

    // The keys of a dialog: Return in the name or author field does what OK does (the comment
    // takes line breaks), Escape in a field what Cancel does; Tab goes round the fields, then OK
    // and Cancel, each showing that it has the keyboard.
    for (auto* field : { nameEditor.get(), madeByEditor.get() })
        field->onReturnKey = [this] { report (1, nameEditor->getText()); };
    for (auto* field : { nameEditor.get(), madeByEditor.get(), commentEditor.get() })
        field->onEscapeKey = [this] { report (0, {}); };

    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    int order = 0;
    for (auto* c : std::initializer_list<juce::Component*> { nameEditor.get(), madeByEditor.get(), commentEditor.get(),
                                                             okButton.get(), cancelButton.get() })
        c->setExplicitFocusOrder (++order);
    okButton->setHasFocusOutline (true);
    cancelButton->setHasFocusOutline (true);

    setSize (designWidth, designHeight);

    labelFonts.record (*this);
}

TextEditPanel::~TextEditPanel()
{
    // Children go in member order, before the handler and the recorded heights.
    nameEditor.reset();
    okButton.reset();
    cancelButton.reset();
    iCloudLabel.reset();
    madeByEditor.reset();
    madeByLabel.reset();
    commentEditor.reset();
    commentLabel.reset();
}

void TextEditPanel::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    if (problem.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffff6060));
        g.setFont (panel::labelFont (juce::jmin (12.0f, (float) problemArea().getHeight())));
        g.drawFittedText (problem, problemArea(), juce::Justification::centredLeft, 1, 0.5f);
    }
}

juce::Rectangle<int> TextEditPanel::problemArea() const
{
    return panel::proportional (getWidth(), getHeight(), 0.0457f, 0.2934f, 0.8914f, 0.0533f);
}

void TextEditPanel::showProblem (const juce::String& text)
{
    if (text == problem)
        return;

    problem = text;
    repaint (problemArea());
}

bool TextEditPanel::keyPressed (const juce::KeyPress& key)
{
    // Escape where no field took it (a button has the keyboard): Cancel. Other keys travel on.
    if (key == juce::KeyPress::escapeKey)
    {
        report (0, {});
        return true;
    }

    return false;
}

void TextEditPanel::modifierKeysChanged (const juce::ModifierKeys&) {}

void TextEditPanel::resized()
{
    const panel::Placer place { getWidth(), getHeight() };

    place (*nameEditor, 0.0457f, 0.0267f, 0.8914f, 0.1133f);
    place (*okButton, 0.7314f, 0.1867f, 0.2057f, 0.1067f);
    place (*cancelButton, 0.48f, 0.1867f, 0.2057f, 0.1067f);
    place (*iCloudLabel, 0.0686f, 0.1867f, 0.3657f, 0.1067f);
    place (*madeByEditor, 0.0457f, 0.4267f, 0.8914f, 0.12f);
    place (*madeByLabel, 0.0686f, 0.3467f, 0.2514f, 0.08f);
    place (*commentEditor, 0.0457f, 0.6667f, 0.8914f, 0.24f);
    place (*commentLabel, 0.0686f, 0.5867f, 0.2743f, 0.08f);

    // Labels shrink with a dialog smaller than its design size and never grow past their design
    // height; before the heights are recorded they shrink from their current height.
    labelFonts.apply (*this, getWidth(), getHeight(), designWidth, designHeight, true);
    showFolderLine();
}

void TextEditPanel::setFolderLine (const juce::String& line)
{
    folderLine = line;
    showFolderLine();
}

void TextEditPanel::showFolderLine()
{
    if (folderLine.isEmpty())
        return;

    auto& label = *iCloudLabel;
    const int pathStart = folderLine.indexOfAnyOf ("~/");
    auto shown = folderLine;

    if (pathStart >= 0)
    {
        const auto prefix = folderLine.substring (0, pathStart);
        auto parts = juce::StringArray::fromTokens (folderLine.substring (pathStart), "/", {});
        const auto font = juce::Font (TarvLNF::getRobotoMediumTypeface()).withHeight (label.getFont().getHeight());
        const auto bounds = label.getLocalBounds();
        const auto area = getLookAndFeel().getLabelBorderSize (label).subtractedFrom (bounds);

        // The first parts go one by one until the line fits at the label's own height (the last
        // part stays, however long).
        for (int dropped = 0; parts.size() - dropped > 1; ++dropped)
        {
            if (TarvLNF::textFits (font, shown, area, bounds, label.getJustificationType(), 0, label.getMinimumHorizontalScale()))
                break;

            juce::StringArray kept;
            kept.addArray (parts, dropped + 1);
            shown = prefix + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6/")) + kept.joinIntoString ("/");
        }
    }

    label.setText (shown, juce::dontSendNotification);
}

void TextEditPanel::report (int ok, const juce::String& name)
{
    if (onResult)
        onResult (this, ok, name, madeByEditor->getText(), commentEditor->getText());
    else
        setVisible (false);
}

void TextEditPanel::buttonClicked (juce::Button* b)
{
    if (b == okButton.get())
        report (1, nameEditor->getText());
    else if (b == cancelButton.get())
        report (0, {});
}

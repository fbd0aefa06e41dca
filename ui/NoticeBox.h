#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A short message with OK, drawn inside the editor over the panel: what a command did, or why it
// could not. It is a component of the editor, never a window of its own, so it shows in every host
// and on every desktop; OK, Return or Escape closes it. A line too long for the box (a path) breaks
// only after a "/" or at a space, never inside a name, and the box grows to hold the lines.
class NoticeBox : public juce::Component
{
public:
    NoticeBox();
    ~NoticeBox() override;

    // Shows `title` and `message` centred in `holder` (added to it when it is not there yet).
    void show (juce::Component& holder, const juce::String& title, const juce::String& message);

    juce::String getTitle() const { return title.getText(); }
    // The message as given, and as shown (broken into lines that fit).
    juce::String getMessage() const { return messageText; }
    juce::String getShownMessage() const { return message.getText(); }

    // `text` with its lines broken where they would be wider than `width` in `font`: after a "/" or
    // at a space (which goes), never elsewhere; a part without either longer than the width keeps
    // a line of its own.
    static juce::String wrapAtSeparators (const juce::String& text, const juce::Font& font, float width);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    juce::Label title;
    juce::Label message;
    juce::TextButton okButton { "OK" };

    static constexpr int boxWidth = 480;
    static constexpr int boxHeight = 170;

private:
    juce::String messageText;

    // The message's area in a box `width` wide, and the box height that shows its lines.
    juce::Rectangle<int> messageArea (juce::Rectangle<int> box) const;
    int heightFor (int width, int maxHeight);
};

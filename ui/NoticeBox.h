#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A short message with OK, drawn inside the editor over the panel: what a command did, or why it
// could not. It is a component of the editor, never a window of its own, so it shows in every host
// and on every desktop; OK, Return or Escape closes it. Its lines break as the line breaks of the
// look say (after a "/" or at a space; a name wider than the box is the one place that breaks
// inside a word), and the box grows to show every line; where the window is too low for them, the
// message scrolls (wheel, scroll bar, arrow and page keys).
class NoticeBox : public juce::Component
{
public:
    NoticeBox();
    ~NoticeBox() override;

    // Shows `title` and `message` centred in `holder` (added to it when it is not there yet).
    void show (juce::Component& holder, const juce::String& title, const juce::String& message);

    juce::String getTitle() const { return title.getText(); }
    // The message as given, and the lines it shows.
    juce::String getMessage() const { return messageText; }
    const juce::StringArray& getShownLines() const { return lines.lines; }
    // Whether the message is taller than its place and scrolls.
    bool scrolls() const { return lines.getHeight() > scroller.getHeight(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    // The lines of the message, as drawn.
    struct Lines : public juce::Component
    {
        juce::StringArray lines;
        juce::Font font { 15.0f };
        static constexpr int inset = 5;

        int lineHeight() const;
        void paint (juce::Graphics&) override;
    };

    juce::Label title;
    juce::Viewport scroller;
    Lines lines;
    juce::TextButton okButton { "OK" };

    // The box is this wide in a window wide enough, and at least this high.
    static constexpr int boxWidth = 480;
    static constexpr int boxHeight = 170;

private:
    juce::String messageText;

    // Breaks the message for a box `width` wide and sizes the box: as high as its lines need, but
    // never higher than `maxHeight`.
    void layOut (int width, int maxHeight);
};

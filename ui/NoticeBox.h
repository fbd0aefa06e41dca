#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A short message with OK, drawn inside the editor over the panel: what a command did, or why it
// could not; or a question with OK and Cancel. It is a component of the editor, never a window of
// its own, so it shows in every host and on every desktop; OK, Return or Escape closes a message,
// and a question answers OK on Return and Cancel on Escape. Its lines break as the line breaks of
// the look say (after a "/" or at a space; a name wider than the box is the one place that breaks
// inside a word), and the box grows to show every line; where the window is too low for them, the
// message scrolls (wheel, scroll bar, arrow and page keys). It lays itself out again, centred,
// whenever the window it is in changes its size: never larger than the window, its buttons always
// inside.
class NoticeBox : public juce::Component
{
public:
    NoticeBox();

    // Shows `title` and `message` centred in `holder` (added to it when it is not there yet).
    void show (juce::Component& holder, const juce::String& title, const juce::String& message);
    // Asks: shows `title` and `message` with OK and Cancel, modal in `holder` (clicks elsewhere in
    // the window wait), and hands `answered` 1 for OK, 0 for Cancel (also when the box goes
    // unanswered: hidden, deleted).
    void ask (juce::Component& holder, const juce::String& title, const juce::String& message,
              std::function<void (int)> answered);
    // Whether the box asks (OK and Cancel) rather than tells (OK).
    bool asks() const { return cancelButton.isVisible(); }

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
    juce::TextButton cancelButton { "Cancel" };

    // The box is this wide in a window wide enough, and at least this high.
    static constexpr int boxWidth = 480;
    static constexpr int boxHeight = 170;
    // The room it leaves to the window's edges, where the window has room for it.
    static constexpr int edgeGap = 10;

private:
    juce::String messageText;
    // Each show and question counts one.
    int showings = 0;

    // Puts the box into `newHolder`, whose size it follows (parentSizeChanged).
    void holdIn (juce::Component& newHolder, const juce::String& titleText, const juce::String& text);
    // Lays the box out for the size of its holder (the component it is in), centred in it.
    void place();
    // Breaks the message for a box `width` wide and sizes the box: as high as its lines need, but
    // never higher than `maxHeight`.
    void layOut (int width, int maxHeight);
    // Closes the box: a question answers `result`.
    void close (int result);

    void parentSizeChanged() override;
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A short message with OK, drawn inside the editor over the panel: what a command did, or why it
// could not. It is a component of the editor, never a window of its own, so it shows in every host
// and on every desktop; OK, Return or Escape closes it.
class NoticeBox : public juce::Component
{
public:
    NoticeBox();
    ~NoticeBox() override;

    // Shows `title` and `message` centred in `holder` (added to it when it is not there yet).
    void show (juce::Component& holder, const juce::String& title, const juce::String& message);

    juce::String getTitle() const { return title.getText(); }
    juce::String getMessage() const { return message.getText(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    juce::Label title;
    juce::Label message;
    juce::TextButton okButton { "OK" };

    static constexpr int boxWidth = 480;
    static constexpr int boxHeight = 170;
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The playlist editor, built hidden.
// Stand-in until the panel itself arrives: its design size and the members the control panel
// colours.
class Playlist : public juce::Component
{
public:
    Playlist();
    ~Playlist() override;

    juce::Colour listColour { 0xff32323c };
    std::unique_ptr<juce::ListBox> listBox;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Playlist)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A combo box that passes every key on, so that the arrow keys reach the panel that holds it
// even while the combo has the keyboard focus.
class ComboBox_IgnoreKeys : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;
    ~ComboBox_IgnoreKeys() override;

    bool keyPressed (const juce::KeyPress&) override;
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TarveloAudioProcessor;

// The MIDI settings panel.
// Stand-in until the panel itself arrives: its design size and the operations the control
// panel calls.
class AdvancedPanel1 : public juce::Component
{
public:
    explicit AdvancedPanel1 (TarveloAudioProcessor& processor);
    ~AdvancedPanel1() override;

    void update_UI();
    void update_dependant_UI (int);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedPanel1)
};

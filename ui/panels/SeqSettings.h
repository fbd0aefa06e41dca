#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TarveloAudioProcessor;

// The settings of the current sequence.
// Stand-in until the panel itself arrives: its design size and the operations the control
// panel calls.
class SeqSettings : public juce::Component
{
public:
    explicit SeqSettings (TarveloAudioProcessor& processor);
    ~SeqSettings() override;

    void update_UI();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqSettings)
};

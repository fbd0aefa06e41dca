#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TarveloAudioProcessor;

// The row labels beside the step grid.
// Stand-in until the panel itself arrives: its design size and the operations the control
// panel calls.
class SeqColMargin : public juce::Component
{
public:
    explicit SeqColMargin (TarveloAudioProcessor& processor);
    ~SeqColMargin() override;

    void update_UI();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqColMargin)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TarveloAudioProcessor;

// The step grid of the current sequence. Stand-in until the grid itself arrives: a component of
// the grid's design size with the operations the control panel calls.
class SeqPanelB : public juce::Component
{
public:
    explicit SeqPanelB (TarveloAudioProcessor& processor);
    ~SeqPanelB() override;

    void update_UI();
    void update_dependant_UI (int);
    void decrStartCol (int);
    void incrStartCol (int);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqPanelB)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TarveloAudioProcessor;

// The Run view of all four sequences.
// Stand-in until the panel itself arrives: its design size and the operations the control
// panel calls.
class SeqPanelRun : public juce::Component
{
public:
    explicit SeqPanelRun (TarveloAudioProcessor& processor);
    ~SeqPanelRun() override;

    void update_UI();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqPanelRun)
};

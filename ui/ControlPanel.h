#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TarveloAudioProcessor;

// The editor's main panel. For now a component of the panel's design size whose refresh does
// nothing; the panels, controls and their refresh come with it later.
class ControlPanel : public juce::Component
{
public:
    static constexpr int designWidth = 1182;
    static constexpr int designHeight = 886;

    explicit ControlPanel (TarveloAudioProcessor& processor);
    ~ControlPanel() override = default;

    // Refreshes the controls from the processor (message thread).
    void update_UI();

    // Refreshes since construction.
    int updateCount = 0;

private:
    TarveloAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlPanel)
};

#pragma once

#include "ui/PanelHelpers.h"
#include "ui/theme/BlinkingLed.h"
#include "ui/theme/SeqColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TarveloAudioProcessor;

// The margin at the left of a Run view row: the switch that turns its sequence on or off, the
// bars the sequence has counted, and an LED that lights for a second when the count returns to 0.
class SeqColMarginRun : public juce::Component, public juce::Timer, public juce::Button::Listener
{
public:
    SeqColMarginRun (TarveloAudioProcessor& processor, int seq);
    ~SeqColMarginRun() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;

    // The look, the switch, the bar count and its LED; called at every Run view tick (50 ms).
    void update_UI();

    static constexpr int designSize = 124;
    // Ticks the bar LED stays lit after the count returned to 0: one second of 50 ms ticks.
    static constexpr int ledHoldTicks = 20;

    TarveloAudioProcessor& processor;
    const int seq;
    int ledHold = 0;
    int lastBarCount = -1;

    // Shared with the Run view's cells (declared first: the children go before it).
    std::shared_ptr<SeqLookSet> looks;
    panel::LabelFonts labelFonts;

    std::unique_ptr<juce::Label> onLabel;
    std::unique_ptr<juce::ToggleButton> onSwitch;
    std::unique_ptr<juce::Label> barCountLabel;
    std::unique_ptr<juce::Label> barLabel;
    std::unique_ptr<BlinkingLed> barLed;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqColMarginRun)
};

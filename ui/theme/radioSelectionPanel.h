#pragma once

#include "ui/theme/SeqColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class TarveloAudioProcessor;

// The sequence selector: four radio toggles, one per sequence, each in its sequence's look.
// A click makes the sequence current through the global parameter SelCurLayer (a click on the
// sequence current already is no edit) and asks the editor to refresh; the owner's refresh calls
// update_UI to follow changes made elsewhere.
class radioSelectionPanel : public juce::Component, public juce::Button::Listener
{
public:
    explicit radioSelectionPanel (TarveloAudioProcessor& processor);
    ~radioSelectionPanel() override;

    // Shows the processor's current sequence without notifying anyone.
    void update_UI();

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    static constexpr int numButtons = SeqColours::numSequences;

    TarveloAudioProcessor& processor;
    SeqLookSet looks;
    std::array<std::unique_ptr<juce::ToggleButton>, numButtons> seqButtons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (radioSelectionPanel)
};

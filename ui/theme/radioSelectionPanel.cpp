/*
 * Shows and sets the processor's current sequence with one radio toggle per sequence. The
 * constructor wires the buttons and shows the current sequence. buttonClicked selects a sequence
 * on the processor. update_UI mirrors the processor back without notifying, so the two never loop.
 */
#include "ui/theme/radioSelectionPanel.h"

#include "processor/PluginProcessor.h"

radioSelectionPanel::radioSelectionPanel (TarveloAudioProcessor& p)
    : processor (p)
{
    for (auto& button : seqButtons)
    {
        button = std::make_unique<juce::ToggleButton> ("new toggle button");
        addAndMakeVisible (*button);
        button->setButtonText ({});
        // One radio group, so the framework turns the other toggles off when one is turned on.
        button->setRadioGroupId (1);
        button->addListener (this);
    }

    for (int i = 0; i < numButtons; ++i)
        seqButtons[(size_t) i]->setLookAndFeel (looks.forSequence (i));

    setSize (140, 32);
    update_UI();
}

radioSelectionPanel::~radioSelectionPanel()
{
    setLookAndFeel (nullptr);

    // Buttons go before the looks they wear, in index order.
    for (auto& button : seqButtons)
        button.reset();
}

void radioSelectionPanel::update_UI()
{
    auto k = processor.curSequence.load (std::memory_order_relaxed);

    if (k < 0)
        return;

    // A value past the last button shows the last one: with four buttons, 5 shows button 3.
    k = juce::jmin (k, numButtons - 1);
    // The panel's own look follows the current sequence.
    setLookAndFeel (looks.forSequence (k));
    // No notification, so showing the state never reaches buttonClicked or selects anything.
    seqButtons[(size_t) k]->setToggleState (true, juce::dontSendNotification);
}

void radioSelectionPanel::paint (juce::Graphics&) {}

bool radioSelectionPanel::keyPressed (const juce::KeyPress&)
{
    return false;
}

void radioSelectionPanel::modifierKeysChanged (const juce::ModifierKeys&) {}

void radioSelectionPanel::resized()
{
    // At width 140 the buttons start at 0, 36, 73 and 109, each 31 wide.
    static constexpr float lefts[numButtons] = { 0.0f, 0.26f, 0.52f, 0.78f };
    const auto w = (float) getWidth();

    for (int i = 0; i < numButtons; ++i)
        seqButtons[(size_t) i]->setBounds (juce::roundToInt (w * lefts[i]), 0, juce::roundToInt (w * 0.22f), getHeight());
}

void radioSelectionPanel::buttonClicked (juce::Button* b)
{
    const bool on = b->getToggleState();

    // Only the clicked button that ended up on selects; the editor is asked to refresh either way.
    for (int k = 0; k < numButtons; ++k)
        if (b == seqButtons[(size_t) k].get() && on)
            processor.selectSequence (k);

    processor.triggerUI();
}

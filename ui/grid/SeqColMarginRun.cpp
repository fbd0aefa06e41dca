/*
 * Builds a Run view row's margin (on switch, bar count, bar LED) and refreshes it from the
 * processor on each update_UI call; the switch writes SEQ_on for the one sequence fixed at
 * construction.
 */
#include "ui/grid/SeqColMarginRun.h"

#include "processor/EditorReads.h"
#include "processor/PluginProcessor.h"

// The sequence is clamped into 0 to numSequences − 1: an argument of -1 shows sequence 0.
SeqColMarginRun::SeqColMarginRun (TarveloAudioProcessor& p, int sequence)
    : processor (p),
      seq (juce::jlimit (0, SeqColours::numSequences - 1, sequence)),
      looks (SeqLookSet::shared())
{
    onLabel = panel::makeLabel (*this, TRANS ("ON"), 14.0f, juce::Justification::centred);

    onSwitch = std::make_unique<juce::ToggleButton>();
    onSwitch->setButtonText ({});
    onSwitch->setClickingTogglesState (true);
    onSwitch->addListener (this);
    addAndMakeVisible (*onSwitch);

    barCountLabel = panel::makeLabel (*this, "0", 14.0f, juce::Justification::centredLeft);
    barLabel = panel::makeLabel (*this, TRANS ("BAR"), 12.0f, juce::Justification::centredRight);

    barLed = std::make_unique<BlinkingLed>();
    addAndMakeVisible (*barLed);
    barLed->setLedState (BlinkingLed::LedOff);

    setSize (designSize, designSize);
    labelFonts.record (*this);

    setOpaque (true);
    update_UI();
}

// The look is cleared first, then the children are destroyed in reverse order of creation.
SeqColMarginRun::~SeqColMarginRun()
{
    setLookAndFeel (nullptr);
    barLed.reset();
    barLabel.reset();
    barCountLabel.reset();
    onSwitch.reset();
    onLabel.reset();
}

void SeqColMarginRun::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff222222));
}

bool SeqColMarginRun::keyPressed (const juce::KeyPress&)
{
    return false;
}

void SeqColMarginRun::modifierKeysChanged (const juce::ModifierKeys&) {}

void SeqColMarginRun::resized()
{
    const panel::Placer place { getWidth(), getHeight() };
    // The captions' boxes hold the readable height in a small Run view.
    place (*onLabel, 0.2f, 0.5323f, 0.6242f, 0.1209f);
    place (*onSwitch, 0.2984f, 0.1129f, 0.4194f, 0.4194f);
    place (*barCountLabel, 0.5f, 0.7016f, 0.3952f, 0.1452f);
    place (*barLabel, 0.1f, 0.7137f, 0.4f, 0.1209f);
    place (*barLed, 0.7742f, 0.7177f, 0.1129f, 0.1129f);

    labelFonts.apply (*this, getWidth(), getHeight(), designSize, designSize);
}

void SeqColMarginRun::timerCallback() {}

void SeqColMarginRun::buttonClicked (juce::Button* b)
{
    if (b == onSwitch.get())
        processor.setSeqParameterValue (SEQ_on, onSwitch->getToggleState() ? 1.0f : 0.0f, seq);
}

void SeqColMarginRun::update_UI()
{
    auto* look = looks->forSequence (seq);

    // Set only when it differs, since update_UI runs on every tick and a new look repaints the
    // margin.
    if (&getLookAndFeel() != look)
        setLookAndFeel (look);

    const bool on = reads::parameterOn (processor, tarvelo_params::seqKey (seq, SEQ_on));
    onSwitch->setToggleState (on, juce::dontSendNotification);

    const int c = processor.sequencers[(size_t) seq].barCount.load();
    barCountLabel->setText (juce::String (c), juce::dontSendNotification);

    // With the count unchanged each tick spends one tick of the hold: after a return to 0 the LED
    // stays on for ledHoldTicks calls, then goes off.
    if (c == lastBarCount)
    {
        if (ledHold > 0 && --ledHold == 0)
            barLed->setLedState (BlinkingLed::LedOff);
        return;
    }

    // A count of 0 lights the LED, even at the first call, where lastBarCount starts at -1; any
    // other new count, such as 0 moving to 1, turns it off at once and ends the hold.
    if (c == 0)
    {
        barLed->setLedState (BlinkingLed::LedOn);
        ledHold = ledHoldTicks;
    }
    else
    {
        barLed->setLedState (BlinkingLed::LedOff);
        ledHold = 0;
    }

    lastBarCount = c;
}

/*
 * Drives one Run-view cell for a fixed sequence and step. The constructor builds an LED, an empty
 * image button over it as the click area, and a hidden note label. SeqPanelRun then calls
 * setIsCurrentStep on each tick and update_dependant_UI when values change. Both read the step
 * record through reads::shownStep, and a click writes a new skip state to the processor. The
 * shown* fields cache the last LED colour, state and alphas, so ticks with the same result leave
 * the children alone.
 */
#include "ui/grid/SeqColumnRun.h"

#include "processor/EditorReads.h"
#include "processor/PluginProcessor.h"
#include "sequencer/TarvAudio.h"
#include "ui/grid/SeqColumn.h"

// Out-of-range sequence or step indices are clamped to the nearest valid one, so every later
// lookup by seq or step stays in range.
SeqColumnRun::SeqColumnRun (TarveloAudioProcessor& p, int sequence, int stepIndex)
    : processor (p),
      seq (juce::jlimit (0, SeqColours::numSequences - 1, sequence)),
      step (juce::jlimit (0, MidiSequencer::kMaxSteps - 1, stepIndex)),
      looks (SeqLookSet::shared())
{
    led = std::make_unique<BlinkingLed>();
    addAndMakeVisible (*led);

    clickArea = std::make_unique<juce::ImageButton>();
    clickArea->setButtonText ({});
    clickArea->addListener (this);
    addAndMakeVisible (*clickArea);

    noteLabel = std::make_unique<juce::Label>();
    noteLabel->setFont (panel::labelFont (noteDesignHeight));
    noteLabel->setJustificationType (juce::Justification::centred);
    noteLabel->setEditable (false, false, false);
    // Added hidden and sent behind the LED and click area; only the Run panel's note line makes it
    // visible.
    addChildComponent (*noteLabel);
    noteLabel->toBack();

    setSize (designSize, designSize);
    // Records the fonts at the 80-pixel design size set just above, so resized can scale them to
    // the real size.
    labelFonts.record (*this);

    // Each sequence gets its own look from the shared set, and the LED's lit colour comes from the
    // sequence's colour entry.
    setLookAndFeel (looks->forSequence (seq));
    ledColour = SeqColours::find (seq)->ledColour;

    setOpaque (true);
    // Fills the note text at once, so a note-line cell has text before the first value change.
    update_dependant_UI (0);
}

SeqColumnRun::~SeqColumnRun()
{
    // The look belongs to the shared set, so the cell detaches from it before its children are
    // destroyed.
    setLookAndFeel (nullptr);
    noteLabel.reset();
    clickArea.reset();
    led.reset();
}

void SeqColumnRun::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0a0a));

    // Beat lines in the first line of a row only: before step 1 and after steps 4, 8, 12 and 16.
    if (step >= 16)
        return;

    const auto h = (float) getHeight();
    g.setColour (juce::Colour (0xff4b4b4b));

    // Steps are 0-based: steps 3, 7, 11 and 15 draw the line at the right edge, and step 0 draws
    // it at the left.
    if (step % 4 == 3)
        g.drawLine ((float) getWidth() - 1.0f, 0.0f, (float) getWidth() - 1.0f, h, 2.0f);
    else if (step == 0)
        g.drawLine (0.0f, 0.0f, 0.0f, h, 2.0f);
}

bool SeqColumnRun::keyPressed (const juce::KeyPress&)
{
    return false;
}

void SeqColumnRun::modifierKeysChanged (const juce::ModifierKeys&) {}

void SeqColumnRun::resized()
{
    const panel::Placer place { getWidth(), getHeight() };
    place (*led, 0.175f, 0.1625f, 0.65f, 0.65f);
    place (*clickArea, 0.075f, 0.0625f, 0.8375f, 0.7125f);
    noteLabel->setBounds (getLocalBounds());
    labelFonts.apply (*this, getWidth(), getHeight(), designSize, designSize);
}

void SeqColumnRun::timerCallback() {}

void SeqColumnRun::buttonClicked (juce::Button* b)
{
    if (b != clickArea.get())
        return;

    // A step that is on becomes muted; a muted or skipped one becomes on.
    const int v = relaxed_load (reads::shownStep (processor, seq, step).skipval);
    // The state comes from the shown step, so the toggle acts on what the cell displays; the
    // refresh below then updates the note text.
    processor.setSeqSkipStep (step, v <= STEP_On ? STEP_Mute : STEP_On, seq);
    update_dependant_UI (0);
}

void SeqColumnRun::update_dependant_UI (int)
{
    // The text depends on the sequence's root note, on whether absolute names are on, and on the
    // step's semitone offset.
    const int root = processor.sequencers[(size_t) seq].AbsSemitNote0.load();
    const bool names = reads::parameterOn (processor, tarvelo_params::kSeqModeDispAbs);
    const int d = relaxed_load (reads::shownStep (processor, seq, step).semit);

    noteLabel->setText (SeqColumn::noteText (d, step, names, root), juce::dontSendNotification);
}

void SeqColumnRun::setIsCurrentStep (int isCurrent)
{
    const int v = relaxed_load (reads::shownStep (processor, seq, step).skipval);

    int colour = ledColour, state = BlinkingLed::LedOff;

    // Skip shows a steady red LED whether the step plays or not. On lights the sequence colour
    // only while it is the current step. Any other value shows amber in the alternating state.
    if (v == STEP_Skip)
    {
        colour = BlinkingLed::LedRed;
        state = BlinkingLed::LedOn;
    }
    else if (v == STEP_On)
    {
        state = isCurrent != 0 ? BlinkingLed::LedOn : BlinkingLed::LedOff;
    }
    else
    {
        colour = BlinkingLed::LedAmber;
        state = BlinkingLed::LedAlt;
    }

    // The current step is shown brighter: the LED at 1.0 against 0.7, and the note at 0.9 against
    // 0.4.
    const float ledAlpha = isCurrent != 0 ? 1.0f : 0.7f;
    const float noteAlpha = isCurrent != 0 ? 0.9f : 0.4f;

    // The cached values start at -1, which none of these values can be, so the first call applies
    // all four.
    if (colour == shownColour && state == shownState && ledAlpha == shownLedAlpha && noteAlpha == shownNoteAlpha)
        return;

    ++displayChanges;

    if (colour != shownColour)
        led->setLedColor ((BlinkingLed::LedColors) colour);
    if (state != shownState)
        led->setLedState ((BlinkingLed::LedStates) state);
    if (ledAlpha != shownLedAlpha)
        led->setAlpha (ledAlpha);
    if (noteAlpha != shownNoteAlpha)
        noteLabel->setAlpha (noteAlpha);

    shownColour = colour;
    shownState = state;
    shownLedAlpha = ledAlpha;
    shownNoteAlpha = noteAlpha;
}

#pragma once

#include "ui/PanelHelpers.h"
#include "ui/theme/BlinkingLed.h"
#include "ui/theme/SeqColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TarveloAudioProcessor;

// One step of one sequence in the Run view: an LED telling the step's skip state and whether it
// plays, or (in the note line) the step's note text. A click mutes or unmutes the step. The cell
// keeps its sequence and step for life.
class SeqColumnRun : public juce::Component, public juce::Timer, public juce::Button::Listener
{
public:
    SeqColumnRun (TarveloAudioProcessor& processor, int seq, int step);
    ~SeqColumnRun() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;

    // Sets the note text from the step record; the argument is not used.
    void update_dependant_UI (int);
    // Shows the step's skip state and whether it is the playing step (non-zero: it is). Changes
    // the LED and the alphas only where they differ from what is shown, so an unchanged cell
    // repaints nothing.
    void setIsCurrentStep (int isCurrent);

    static constexpr int designSize = 80;
    static constexpr float noteDesignHeight = 60.0f;

    TarveloAudioProcessor& processor;
    const int seq;
    const int step;
    BlinkingLed::LedColors ledColour = BlinkingLed::LedBlue;

    // Shared by every cell (declared first: the children go before it).
    std::shared_ptr<SeqLookSet> looks;
    panel::LabelFonts labelFonts;

    std::unique_ptr<BlinkingLed> led;
    std::unique_ptr<juce::ImageButton> clickArea;
    std::unique_ptr<juce::Label> noteLabel;

    // How often setIsCurrentStep changed what the cell shows (each change repaints the cell).
    int displayChanges = 0;

private:
    // What the cell shows now, so a tick that changes nothing touches nothing.
    int shownColour = -1, shownState = -1;
    float shownLedAlpha = -1.0f, shownNoteAlpha = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqColumnRun)
};

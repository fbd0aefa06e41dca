/*
 * Builds the row margin's labels, radio toggles and command and number combos, fills the combos
 * once, and keeps them in step with the current sequence through update_UI and
 * update_dependant_UI. A toggle click writes the processor's skip-or-mute choice or note display;
 * a combo choice reaches chooseCommand or chooseNumber, which store into the sequencer and count
 * an edit only when the value changes. resized places every child by fractions of the margin's
 * size and rescales the label fonts.
 */
#include "ui/grid/SeqColMargin.h"

#include "processor/EditorReads.h"
#include "processor/PluginProcessor.h"

using namespace tarvelo_params;

namespace
{
// Radio group ids: toggles in one group turn each other off, SKIP with MUTE and NOTE with RANGE.
constexpr int skipMuteGroup = 1;
constexpr int noteRangeGroup = 2;

struct VolumeMark
{
    const char* text;
    float db;
};

// Marks beside the volume bar, each placed by volumeMarkY at its decibel level; the order here is
// the order of volumeMarks.
constexpr VolumeMark volumeMarkTable[] = {
    { "-3dB -", -3.0f }, { "-6dB -", -6.0f }, { "-12dB -", -12.0f }, { "-18dB -", -18.0f }, { "-36dB -", -36.0f },
};
} // namespace

// Every command combo lists these in this order; a selected id maps back to its code through
// panel::comboid::toValue.
const std::array<SeqColMargin::Command, 12> SeqColMargin::commands { {
    { "Off", PRC_Off },
    { "Control Change", PRC_ControlChange },
    { "Pitch", PRC_Pitch },
    { "Pressure", PRC_Pressure },
    { "AfterTouch", PRC_AfterTouch },
    { "Program Change", PRC_ProgramChange },
    { "V2 Pitch Per Note", PRC_PitchPerNote },
    { "V2 RPN Control", PRC_RPNControl },
    { "V2 APN Control", PRC_APNControl },
    { "Start Seq", PRC_StartSeq },
    { "Stop Seq", PRC_StopSeq },
    { "Goto Var", PRC_GotoVar },
} };

// Only commands that send a controller or bank number get a caption; every other one, Pitch and
// the sequence commands included, hides the row's number combo.
juce::String SeqColMargin::numberCaption (int cmd)
{
    switch (cmd)
    {
        case PRC_ControlChange:
        case PRC_RPNControl:
        case PRC_APNControl: return "CC";
        case PRC_ProgramChange: return "Bank";
        default: return {};
    }
}

int SeqColMargin::volumeMarkY (float db, int height) noexcept
{
    // On the scale of the step column's volume bar, which fills ((L + 60) / 60)² of its height.
    const float a = (float) panel::scaled (0.2998f, height);
    // a and b are the volume bar's top and height, the same fractions SeqColumn::resized places
    // the bar with; m is one mark's height.
    const float b = (float) panel::scaled (0.1455f, height);
    const float m = (float) panel::scaled (0.016f, height);
    // Example: -6 dB gives f = 54 / 60 = 0.9, filling 0.81 of the bar, so the mark's top lies 0.19
    // of the bar height below the bar's top, plus half a mark's height.
    const float f = (db + 60.0f) / 60.0f;
    return (int) (a + b - f * f * b + m / 2.0f);
}

//==============================================================================================
SeqColMargin::SeqColMargin (TarveloAudioProcessor& p)
    : processor (p), looks (GridLooks::acquire())
{
    using J = juce::Justification;

    stepProbLabel = makeLabel ("On/Skip Probability", 16.0f, J::centredRight);
    noteCaption = makeLabel ("NOTE", 16.0f, J::centred);
    noteProbLabel = makeLabel ("Random Note Prob", 16.0f, J::centredRight);
    volumeLabel = makeLabel ("Volume", 16.0f, J::centredRight);
    timeDeltaLabel = makeLabel ("Step Time Delta\n\n", 16.0f, J::centredRight);
    ratchetLabel = makeLabel ("Ratcheting / Step Time", 16.0f, J::centredRight);
    skipToggle = makeToggle (skipMuteGroup);
    skipCaption = makeLabel ("SKIP", 14.0f, J::centred);
    muteToggle = makeToggle (skipMuteGroup);
    muteCaption = makeLabel ("MUTE", 14.0f, J::centred);
    commandCombos[0] = makeCombo (0, false);
    commandCombos[3] = makeCombo (3, false);
    noteToggle = makeToggle (noteRangeGroup);
    rangeCaption = makeLabel ("RANGE", 16.0f, J::centred);
    rangeToggle = makeToggle (noteRangeGroup);

    // volumeMarks and volumeMarkTable are indexed alike, so both must hold the same count (five).
    for (size_t i = 0; i < volumeMarks.size(); ++i)
        volumeMarks[i] = makeLabel (volumeMarkTable[i].text, 12.0f, J::centredRight);

    numberCombos[0] = makeCombo (0, true);
    numberCombos[3] = makeCombo (3, true);
    ratchetProbLabel = makeLabel ("Ratcheting Prob", 16.0f, J::centredRight);
    commandCombos[1] = makeCombo (1, false);
    commandCombos[2] = makeCombo (2, false);
    numberCombos[1] = makeCombo (1, true);
    numberCombos[2] = makeCombo (2, true);

    // Every caption starts as CC; update_dependant_UI sets its text and visibility by the row's
    // command.
    for (auto& caption : numberCaptions)
        caption = makeLabel ("CC", 14.0f, J::centred);

    // Cleared and filled without notification, so building the lists makes no edit.
    for (auto& combo : commandCombos)
    {
        combo->clear (juce::dontSendNotification);
        for (const auto& c : commands)
            combo->addItem (TRANS (c.text), panel::comboid::fromValue (c.code));
    }

    // A dash item comes first, then the numbers 0 to 127: 129 items per combo.
    for (auto& combo : numberCombos)
    {
        combo->clear (juce::dontSendNotification);
        combo->addItem ("-", panel::comboid::dashId);
        for (int n = 0; n <= 127; ++n)
            combo->addItem (juce::String (n), panel::comboid::fromValue (n, true));
    }

    // The font heights are recorded at the design size, which apply later scales against.
    setSize (designWidth, designHeight);
    labelDesignHeights.record (*this);
    setOpaque (true);
    update_UI();
}

SeqColMargin::~SeqColMargin()
{
    // The look comes from the shared GridLooks, so the margin lets go of it before it is
    // destroyed.
    setLookAndFeel (nullptr);
}

std::unique_ptr<juce::Label> SeqColMargin::makeLabel (const juce::String& text, float height, juce::Justification j)
{
    return panel::makeLabel (*this, TRANS (text), height, j);
}

std::unique_ptr<juce::ToggleButton> SeqColMargin::makeToggle (int radioGroup)
{
    auto toggle = std::make_unique<juce::ToggleButton>();
    // Set without notification; the margin listens to each toggle through buttonClicked.
    toggle->setRadioGroupId (radioGroup, juce::dontSendNotification);
    toggle->addListener (this);
    addAndMakeVisible (*toggle);
    return toggle;
}

std::unique_ptr<ChoiceCombo> SeqColMargin::makeCombo (int row, bool number)
{
    auto combo = std::make_unique<ChoiceCombo>();
    combo->setEditableText (false);
    combo->groupsByTens = true;
    combo->setJustificationType (juce::Justification::centredLeft);
    combo->setTextWhenNothingSelected ({});
    combo->addListener (this);
    // A choice from the list is for the sequence shown as it opened.
    combo->onListOpening = [this, row, number]() -> ChoiceCombo::Choice
    {
        // The sequence is captured when the list opens, not when an item is chosen, and the
        // SafePointer drops the choice if the margin is gone by then.
        return [safe = juce::Component::SafePointer<SeqColMargin> (this), s = processor.currentSequence(), row, number] (int id)
        {
            if (safe == nullptr)
                return;
            if (number)
                safe->chooseNumber (s, row, id);
            else
                safe->chooseCommand (s, row, id);
        };
    };
    addAndMakeVisible (*combo);
    return combo;
}

//==============================================================================================
void SeqColMargin::update_UI()
{
    // Switches the margin's look to the current sequence, then shows that sequence's row commands
    // and numbers, its skip or mute choice and its note or range choice, all without notification
    // so no listener writes back.
    const int s = processor.currentSequence();
    const auto& seq = processor.sequencers[(size_t) s];

    setLookAndFeel (looks->sequenceLooks.forSequence (s));

    for (int r = 0; r < numRows; ++r)
        commandCombos[(size_t) r]->setSelectedId (panel::comboid::fromValue (seq.cmd_[r]), juce::dontSendNotification);

    for (int r = 0; r < numRows; ++r)
        numberCombos[(size_t) r]->setSelectedId (panel::comboid::fromValue (seq.data1_[r], true), juce::dontSendNotification);

    // SKIP and MUTE are one choice shown on two toggles, so they are set as opposites; NOTE and
    // RANGE below likewise.
    const bool skip = reads::skipChosen (processor, s);
    skipToggle->setToggleState (skip, juce::dontSendNotification);
    muteToggle->setToggleState (! skip, juce::dontSendNotification);

    const bool range = seq.semitDisplay != 0;
    rangeToggle->setToggleState (range, juce::dontSendNotification);
    noteToggle->setToggleState (! range, juce::dontSendNotification);

    // The captions and number combos depend on the commands just shown.
    update_dependant_UI (0);
}

void SeqColMargin::update_dependant_UI (int)
{
    const auto& seq = reads::currentSequencer (processor);

    for (int r = 0; r < numRows; ++r)
    {
        // For each row the command decides: Control Change shows the number combo with the caption
        // CC, Program Change with Bank, Pitch hides both.
        const auto caption = numberCaption (seq.cmd_[r]);
        const bool shown = caption.isNotEmpty();

        numberCombos[(size_t) r]->setVisible (shown);
        numberCaptions[(size_t) r]->setVisible (shown);

        if (shown)
            numberCaptions[(size_t) r]->setText (TRANS (caption), juce::dontSendNotification);
    }
}

void SeqColMargin::buttonClicked (juce::Button* b)
{
    // A click reports the toggle it turned on (or left on) and, through the radio group, the one
    // it turned off; only the first is the user's choice.
    if (! b->getToggleState())
        return;

    // The toggle already on, clicked again, chooses what the sequence has: no edit.
    if (b == skipToggle.get())
        processor.chooseSeqParameterValue (SkipOrMute, 1.0f, -1);
    else if (b == muteToggle.get())
        processor.chooseSeqParameterValue (SkipOrMute, 0.0f, -1);
    else if (b == noteToggle.get())
        processor.setSeqSemitDisplay (0);
    else if (b == rangeToggle.get())
        processor.setSeqSemitDisplay (1);
}

void SeqColMargin::comboBoxChanged (juce::ComboBox* combo)
{
    const int s = processor.currentSequence();

    // Finds which row's combo sent the change and passes its id on; a combo in neither array
    // changes nothing.
    for (int r = 0; r < numRows; ++r)
    {
        if (combo == commandCombos[(size_t) r].get())
            return chooseCommand (s, r, combo->getSelectedId());

        if (combo == numberCombos[(size_t) r].get())
            return chooseNumber (s, r, combo->getSelectedId());
    }
}

void SeqColMargin::chooseCommand (int sequence, int row, int id)
{
    // Id 0 (nothing selected), a row out of range and a sequence no longer current are all dropped
    // before the sequencer is touched.
    if (id <= 0 || row < 0 || row >= numRows || sequence != processor.currentSequence())
        return;

    // Set without notification, so this does not come back through comboBoxChanged.
    commandCombos[(size_t) row]->setSelectedId (id, juce::dontSendNotification);

    // The command the row has already, chosen again, is no edit.
    if (! storeIfChanged (processor.sequencers[(size_t) sequence].cmd_[row], panel::comboid::toValue (id)))
        return;

    // triggerUI asks for a refresh, and update_dependant_UI shows or hides this row's number combo
    // at once.
    processor.triggerUI();
    update_dependant_UI (0);
}

void SeqColMargin::chooseNumber (int sequence, int row, int id)
{
    if (id <= 0 || row < 0 || row >= numRows || sequence != processor.currentSequence())
        return;

    numberCombos[(size_t) row]->setSelectedId (id, juce::dontSendNotification);
    // A number changes nothing else the margin shows, so no refresh follows.
    storeIfChanged (processor.sequencers[(size_t) sequence].data1_[row], panel::comboid::toValue (id, true));
}

template <typename Field>
bool SeqColMargin::storeIfChanged (Field& field, int value)
{
    // Compared as the field holds it (a number is held to its range).
    const int before = field;
    field = value;

    if (field == before)
        return false;

    // Counted only on a real change, once per stored value.
    processor.countEdit();
    return true;
}

//==============================================================================================
void SeqColMargin::paint (juce::Graphics& g)
{
    // A full fill, which setOpaque (true) in the constructor relies on, with a 2-pixel frame.
    g.fillAll (juce::Colour (0xff222222));
    g.setColour (juce::Colour (0xff787878));
    g.drawRect (getLocalBounds(), 2);
}

void SeqColMargin::resized()
{
    // Each child is placed by fractions of the margin's width and height through panel::Placer.
    const int w = getWidth();
    const int h = getHeight();
    const panel::Placer place { w, h };

    place (*stepProbLabel, 0.0333f, 0.0986f, 0.94f, 0.0303f);
    place (*noteCaption, 0.5867f, 0.1914f, 0.3067f, 0.0166f);
    place (*noteProbLabel, 0.04f, 0.2305f, 0.94f, 0.0303f);
    place (*volumeLabel, 0.0133f, 0.3633f, 0.54f, 0.0303f);
    place (*timeDeltaLabel, 0.04f, 0.5498f, 0.94f, 0.0303f);
    place (*ratchetLabel, 0.0133f, 0.4873f, 0.94f, 0.0303f);
    // The SKIP toggle keeps a fixed height of 36 pixels while its MUTE partner scales with the
    // margin.
    skipToggle->setBounds (panel::scaled (0.16f, w), panel::scaled (0.0195f, h), panel::scaled (0.2533f, w), 36);
    place (*skipCaption, 0.1133f, 0.0576f, 0.34f, 0.0166f);
    place (*muteToggle, 0.6133f, 0.0195f, 0.2533f, 0.0352f);
    place (*muteCaption, 0.58f, 0.0576f, 0.34f, 0.0166f);
    place (*commandCombos[0], 0.0133f, 0.7002f, 0.9467f, 0.0273f);
    place (*commandCombos[3], 0.02f, 0.9365f, 0.9467f, 0.0273f);
    place (*noteToggle, 0.6133f, 0.1582f, 0.2533f, 0.0352f);
    place (*rangeCaption, 0.1067f, 0.1914f, 0.3533f, 0.0166f);
    place (*rangeToggle, 0.16f, 0.1582f, 0.2533f, 0.0352f);

    // The marks follow the volume bar's curve at any margin height, since volumeMarkY works from
    // the same height.
    for (size_t i = 0; i < volumeMarks.size(); ++i)
        volumeMarks[i]->setBounds (panel::scaled (0.6539f, w), volumeMarkY (volumeMarkTable[i].db, h),
                                   panel::scaled (0.3154f, w), panel::scaled (0.016f, h));

    place (*numberCombos[0], 0.3933f, 0.7324f, 0.5667f, 0.0273f);
    place (*numberCombos[3], 0.4f, 0.9688f, 0.5667f, 0.0273f);
    place (*ratchetProbLabel, 0.06f, 0.625f, 0.94f, 0.0303f);
    place (*commandCombos[1], 0.0133f, 0.7793f, 0.9467f, 0.0273f);
    place (*commandCombos[2], 0.0133f, 0.8594f, 0.9467f, 0.0273f);
    place (*numberCombos[1], 0.3933f, 0.8115f, 0.5667f, 0.0273f);
    place (*numberCombos[2], 0.3933f, 0.8906f, 0.5667f, 0.0273f);

    // Each row's caption sits left of its number combo, at almost the same height.
    static constexpr float captionY[numRows] = { 0.7373f, 0.8164f, 0.8955f, 0.9746f };
    for (int r = 0; r < numRows; ++r)
        place (*numberCaptions[(size_t) r], 0.1133f, captionY[r], 0.2533f, 0.0166f);

    // Fonts scale against fontReferenceWidth rather than designWidth.
    labelDesignHeights.apply (*this, w, h, fontReferenceWidth, designHeight);
}

// No key is taken here, so keys travel on to the parent.
bool SeqColMargin::keyPressed (const juce::KeyPress&)
{
    return false;
}

// Empty: the margin reacts to no modifier change or timer tick.
void SeqColMargin::modifierKeysChanged (const juce::ModifierKeys&) {}
void SeqColMargin::timerCallback() {}

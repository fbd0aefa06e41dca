/*
 * Holds one step of the grid: builds its knobs, volume bar, note and ratchet buttons, skip LED and
 * four controller rows, refreshes them from the processor's shown step, and turns user actions
 * into stores. Edits go through stepstore::store or processor setters, then afterEdit refreshes
 * either the whole grid, when an ALL STEPS edit reached other columns or the root moved, or this
 * column alone. Note, ratchet and row-list choices come from asynchronous menus whose actions
 * carry a MenuTarget snapshot and a SafePointer, and are dropped once the column is gone or the
 * step, sequence or variation shown has changed.
 */
#include "ui/grid/SeqColumn.h"

#include "processor/EditorReads.h"
#include "processor/PluginProcessor.h"
#include "processor/StepStore.h"
#include "sequencer/TarvAudio.h"
#include "ui/grid/SeqPanelB.h"
#include "ui/theme/MenuOnValue.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace tarvelo_params;

namespace
{
constexpr int designWidth = 62;
constexpr int designHeight = 1024;

// Background of a note not yet recorded while step recording is on.
constexpr juce::uint32 recordPendingColour = 0x30ff0000;
// The range menu's items in order; a step's range outside this list gets an item of its own in
// buildNoteMenu.
constexpr int rangeMenuValues[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 24, 36, 48 };
} // namespace

//==============================================================================================
SeqColumn::SeqColumn (TarveloAudioProcessor& p)
    : processor (p), looks (GridLooks::acquire())
{
    // Every rotary knob shares this setup: steps of 0.1, a double-click or Alt-click returns it to
    // doubleClickValue, and the wheel is off so that mouseWheelMove decides.
    auto knob = [this] (double min, double max, double doubleClickValue)
    {
        auto s = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        // The name decides how GridColumnLook draws the knob; "mid_is_zero_slider" marks one drawn
        // centred on zero.
        s->setName ("slider");
        s->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 16);
        s->setRange (min, max, 0.1);
        s->setDoubleClickReturnValue (true, doubleClickValue, juce::ModifierKeys::altModifier);
        s->setScrollWheelEnabled (false); // the wheel scrolls the grid (mouseWheelMove)
        s->addListener (this);
        addAndMakeVisible (*s);
        return s;
    };

    noteButton = std::make_unique<juce::TextButton>();
    // The note button wears the shared looks' note font; the destructor clears it before the looks
    // can go.
    noteButton->setLookAndFeel (&looks->noteButtonLook);
    noteButton->addListener (this);
    // The row of notes shows in one size: that of the widest it usually holds.
    panel::fitAs (*noteButton, { "-12", "Off", "C#4" });
    addAndMakeVisible (*noteButton);

    // The bar runs 0 to 100 on a squared decibel scale; barForVolume and volumeForBar convert
    // between the two.
    volumeSlider = std::make_unique<juce::Slider> (juce::Slider::LinearBarVertical, juce::Slider::NoTextBox);
    volumeSlider->setRange (0.0, 100.0, 0.1);
    volumeSlider->setColour (juce::Slider::backgroundColourId, juce::Colour (0xff0f3041));
    volumeSlider->setColour (juce::Slider::thumbColourId, juce::Colour (0xffd0dee4));
    volumeSlider->setColour (juce::Slider::trackColourId, juce::Colour (0xff1a4266));
    volumeSlider->setScrollWheelEnabled (false);
    // While dragged the bar shows its level beside the pointer (parentHierarchyChanged).
    volumeSlider->textFromValueFunction = [] (double bar) { return volumeText (bar); };
    volumeSlider->addListener (this);
    addAndMakeVisible (*volumeSlider);

    parKnob0 = knob (0.0, 100.0, 0.0);
    parKnob1 = knob (0.0, 100.0, 0.0);

    skipLed = std::make_unique<BlinkingLed>();
    addAndMakeVisible (*skipLed);

    skipLedButton = std::make_unique<juce::ImageButton>();
    skipLedButton->addListener (this);
    addAndMakeVisible (*skipLedButton);

    noteProbKnob = knob (0.0, 100.0, 0.0);
    // Step and ratchet probability return to 100 on reset, the other knobs to 0.
    stepProbKnob = knob (0.0, 100.0, 100.0);
    ratchetProbKnob = knob (0.0, 100.0, 100.0);

    ratchetButton = std::make_unique<juce::ImageButton>();
    ratchetButton->addListener (this);
    addAndMakeVisible (*ratchetButton);

    stepLabel = std::make_unique<juce::Label>();
    stepLabel->setFont (panel::labelFont (14.0f));
    stepLabel->setJustificationType (juce::Justification::centred);
    stepLabel->setEditable (false, false, false);
    panel::fitAs (*stepLabel, { "64" });
    addAndMakeVisible (*stepLabel);

    timeDeltaKnob = knob (-100.0, 100.0, 0.0);
    // Renamed after the knob lambda, so the time delta knob draws centred on zero over its range
    // of -100 to 100.
    timeDeltaKnob->setName ("mid_is_zero_slider");
    parKnob2 = knob (0.0, 100.0, 0.0);
    parKnob3 = knob (0.0, 100.0, 0.0);

    // The four rows' combos are made hidden; refreshValues shows one only where the row's command
    // takes a list.
    for (int row = 0; row < 4; ++row)
    {
        auto& combo = row == 0 ? parCombo0 : row == 1 ? parCombo1 : row == 2 ? parCombo2 : parCombo3;
        combo = std::make_unique<ChoiceCombo>();
        combo->setEditableText (false);
        combo->groupsByTens = true;
        combo->setJustificationType (juce::Justification::centredLeft);
        combo->addListener (this);
        // A choice from the list edits the step, sequence and variation shown as it opened, and
        // only while the row still holds the list it showed.
        combo->onListOpening = [this, row]() -> ChoiceCombo::Choice
        {
            // The captured rowList value lets the action see that the row was refilled for another
            // command while its list was open.
            return [safe = juce::Component::SafePointer<SeqColumn> (this), t = menuTarget(), row, list = rowList[(size_t) row]] (int id)
            {
                if (safe != nullptr && safe->rowList[(size_t) row] == list)
                    safe->chooseRowValue (t, row, id);
            };
        };
        addChildComponent (*combo);
    }

    // Icon 0 shows until refreshValues reads the step's mode; without an icon 0 in the shared
    // looks the button stays blank.
    const auto icon = looks->ratchetIcons.find (0);
    if (icon != looks->ratchetIcons.end())
        ratchetButton->setImages (false, true, true, icon->second, 1.0f, {}, {}, 1.0f, {}, {}, 1.0f, {});

    skipLed->setLedColor (BlinkingLed::LedGreen);

    // The row combos are filled when a row first shows one (most rows never do): 256 combos of
    // 129 items would be a third of the grid's construction.

    setSize (64, designHeight);
    labelDesignHeights.record (*this);
    setOpaque (true);
    update_UI();
}

SeqColumn::~SeqColumn()
{
    // Both looks belong to the shared GridLooks or to the grid (wearLook), so they are detached
    // before the column goes.
    setLookAndFeel (nullptr);
    noteButton->setLookAndFeel (nullptr);
}

// Any row other than 0, 1 or 2 gives row 3's knob.
juce::Slider& SeqColumn::parKnob (int row) const
{
    switch (row)
    {
        case 0: return *parKnob0;
        case 1: return *parKnob1;
        case 2: return *parKnob2;
        default: return *parKnob3;
    }
}

// As parKnob: any row other than 0, 1 or 2 gives row 3's combo.
ChoiceCombo& SeqColumn::parCombo (int row) const
{
    switch (row)
    {
        case 0: return *parCombo0;
        case 1: return *parCombo1;
        case 2: return *parCombo2;
        default: return *parCombo3;
    }
}

void SeqColumn::wearLook (TarvLNF& look)
{
    // A look set here stays: update_UI switches the look with the sequence only while ownLook is
    // null.
    ownLook = &look;
    setLookAndFeel (&look);
}

SeqPanelB* SeqColumn::grid() const
{
    // Null when the column is not inside a SeqPanelB; callers then refresh the column alone.
    return dynamic_cast<SeqPanelB*> (getParentComponent());
}

//==============================================================================================
// Display rules

juce::String SeqColumn::noteText (int semit, int index, bool noteNames, int root)
{
    // A rest (kRest or above) shows Off; step 1, or any step with note names on, shows the name of
    // root + offset, the others the offset: with root 60, an offset of 7 shows 7, or the name of
    // note 67 with names on.
    if (semit >= sequencer_step::kRest)
        return "Off";

    if (index == 0 || noteNames)
        return juce::String (audio_util::midi_note_to_text (semit + root));

    return juce::String (semit);
}

juce::String SeqColumn::rangeText (int range)
{
    return range >= sequencer_step::kRest ? juce::String ("Off") : juce::String (range);
}

double SeqColumn::barForVolume (float db) noexcept
{
    // The negated comparison sends NaN, like -60 dB and below, to an empty bar.
    if (! (db > -60.0f))
        return 0.0;

    // The squared fraction of the 60 dB range: -6 dB gives (54 / 60)² = 0.81, a bar of 81; above 0
    // dB the bar stops at 100.
    const double f = (db + 60.0) / 60.0;
    return juce::jmin (100.0, f * f * 100.0);
}

float SeqColumn::volumeForBar (float bar) noexcept
{
    // The inverse of barForVolume: a bar of 81 gives 60 × 0.9 − 60 = −6 dB, and 0 gives −60 dB.
    return 60.0f * std::sqrt (juce::jmax (0.0f, bar) / 100.0f) - 60.0f;
}

juce::String SeqColumn::volumeText (double bar)
{
    // An empty bar reads -inf rather than the −60 dB volumeForBar would give.
    return bar <= 0.0 ? juce::String ("-inf dB") : juce::String (volumeForBar ((float) bar), 1) + " dB";
}

void SeqColumn::parentHierarchyChanged()
{
    // The value's bubble goes inside the window that holds the grid, as the menus do.
    auto* window = getTopLevelComponent();
    // Until the column sits in a window its top-level component is itself, and the bubble stays
    // off.
    volumeSlider->setPopupDisplayEnabled (window != this, false, window != this ? window : nullptr);
}

BlinkingLed::LedColors SeqColumn::skipLedColour (int skipval) noexcept
{
    switch (skipval)
    {
        // On and Skip get their own colours; any other value shows amber.
        case STEP_On: return BlinkingLed::LedGreen;
        case STEP_Skip: return BlinkingLed::LedRed;
        default: return BlinkingLed::LedAmber;
    }
}

BlinkingLed::LedStates SeqColumn::skipLedState (int skipval) noexcept
{
    // On and Skip stay lit; any other value shows the LedAlt state.
    return skipval == STEP_On || skipval == STEP_Skip ? BlinkingLed::LedOn : BlinkingLed::LedAlt;
}

SeqColumn::RowList SeqColumn::rowListFor (int cmd) noexcept
{
    // The sequence commands choose among targets 1 to 4 and Program Change among numbers 0 to 127;
    // every other command keeps its knob.
    switch (cmd)
    {
        case PRC_StartSeq:
        case PRC_StopSeq:
        case PRC_GotoVar: return RowList::targets;
        case PRC_ProgramChange: return RowList::numbers;
        default: return RowList::none;
    }
}

//==============================================================================================
// Refresh

void SeqColumn::update_UI()
{
    // Nothing is shown until the column has a step.
    if (! hasStep())
        return;

    // The label shows the step one-based: index 0 reads 1.
    stepLabel->setText (juce::String (stepIndex + 1), juce::dontSendNotification);

    const int s = processor.currentSequence();
    const auto& step = reads::shownStep (processor, s, stepIndex);

    // The bar fades with the step's on-probability: 0 gives alpha 0.2, 50 gives 0.6, 100 full
    // strength.
    volumeSlider->setAlpha (0.2f + 0.8f * relaxed_load (step.step_on_prob) / 100.0f);

    // Look and bar colour change only when the shown sequence changes, not on every refresh.
    if (s != shownSequence)
    {
        shownSequence = s;
        if (ownLook == nullptr)
            setLookAndFeel (looks->sequenceLooks.forSequence (s));
        volumeSlider->setColour (juce::Slider::trackColourId, SeqColours::find (s)->colour());
    }

    // Set here and not in refreshValues, so only a full update moves the time delta knob.
    timeDeltaKnob->setValue (relaxed_load (step.steptimedelta), juce::dontSendNotification);

    refreshValues();
}

void SeqColumn::update_dependant_UI (int noOwnerRefresh)
{
    // With 0 the request goes up to the grid with 1 and the column itself refreshes nothing; with
    // 1, or outside a grid, only this column's values refresh.
    if (noOwnerRefresh == 0)
    {
        if (auto* g = grid())
        {
            g->update_dependant_UI (1);
            return;
        }
    }

    refreshValues();
}

void SeqColumn::refreshValues()
{
    ++refreshCount;

    const auto& seq = reads::currentSequencer (processor);
    // Without a step the rows still follow their commands; only the step's values are left out.
    const sequencer_step* step = hasStep() ? &reads::shownSteps (seq)[stepIndex] : nullptr;

    if (step != nullptr)
    {
        const bool recording = processor.stepRecordOn != 0;

        // While recording the button shows the note even in range display.
        if (recording || seq.semitDisplay == 0)
        {
            noteButton->setButtonText (noteText (relaxed_load (step->semit), stepIndex,
                                                 reads::parameterOn (processor, kSeqModeDispAbs), seq.AbsSemitNote0));
            // Steps at or after recordIdx are marked as not yet recorded; the colour is set only
            // when it changes.
            const juce::uint32 background = recording && stepIndex >= seq.recordIdx ? recordPendingColour : 0u;
            if (background != shownNoteBackground)
            {
                shownNoteBackground = background;
                noteButton->setColour (juce::TextButton::buttonColourId, juce::Colour (background));
            }
        }
        else
        {
            noteButton->setButtonText (rangeText (relaxed_load (step->note_rand_range)));
        }

        volumeSlider->setValue (barForVolume (relaxed_load (step->vol_db)), juce::dontSendNotification);
        stepProbKnob->setValue (relaxed_load (step->step_on_prob), juce::dontSendNotification);
        noteProbKnob->setValue (relaxed_load (step->note_rand_prob), juce::dontSendNotification);

        const int skip = relaxed_load (step->skipval);
        skipLed->setLedColor (skipLedColour (skip));
        skipLed->setLedState (skipLedState (skip));

        const int mode = relaxed_load (step->ratchet_mode);
        // The icon is swapped only when the mode changes; a mode with no icon leaves the old one
        // showing and is tried again at the next refresh.
        if (mode != shownRatchetIcon)
        {
            const auto icon = looks->ratchetIcons.find (mode);
            if (icon != looks->ratchetIcons.end())
            {
                ratchetButton->setImages (false, true, true, icon->second, 1.0f, {}, {}, 1.0f, {}, {}, 1.0f, {});
                shownRatchetIcon = mode;
            }
        }

        ratchetProbKnob->setValue (relaxed_load (step->ratchet_rand_prob), juce::dontSendNotification);
    }

    // Each row shows either a list combo or a knob, by the sequence's command for that row.
    for (int r = 0; r < 4; ++r)
    {
        const int cmd = seq.cmd_[r];
        const auto list = rowListFor (cmd);
        auto& knob = parKnob (r);
        auto& combo = parCombo (r);

        if (list != RowList::none)
        {
            fillRowCombo (r, list);
            combo.setVisible (true);
            knob.setVisible (false);
        }
        else
        {
            // Pitch commands get a knob from -100 to 100 drawn centred on zero; range and name are
            // set only when they differ, so a refresh that changes nothing does not reset or
            // repaint the knob.
            const bool pitch = cmd == PRC_Pitch || cmd == PRC_PitchPerNote;
            const double min = pitch ? -100.0 : 0.0;
            const juce::String name (pitch ? "mid_is_zero_slider" : "slider");

            if (knob.getMinimum() != min)
                knob.setRange (min, 100.0, 0.1);
            if (knob.getName() != name)
            {
                knob.setName (name);
                knob.repaint();
            }

            knob.setVisible (true);
            combo.setVisible (false);
        }

        if (step != nullptr)
        {
            // Knob and combo both get the stored value; the combo takes it rounded, 3.6 selecting
            // the item for 4.
            const float d = relaxed_load (step->data2_[r]);
            knob.setValue (d, juce::dontSendNotification);
            combo.setSelectedId (panel::comboid::fromValue ((int) (d + 0.5f)), juce::dontSendNotification);
        }
    }
}

void SeqColumn::fillRowCombo (int row, RowList list)
{
    // Refilled only when the row's list kind changes; rowList records what each combo holds, and
    // the list actions compare against it.
    if (rowList[(size_t) row] == list)
        return;

    auto& combo = parCombo (row);
    combo.clear (juce::dontSendNotification);
    // The row stores id − 1: "-" stores 0 (nothing), a target 1 to 4 itself, a program its
    // number + 1.
    combo.addItem ("-", panel::comboid::fromValue (0));

    if (list == RowList::targets)
        for (int n = 1; n <= 4; ++n)
            combo.addItem (juce::String (n), panel::comboid::fromValue (n));
    else
        for (int n = 0; n <= 127; ++n)
            combo.addItem (juce::String (n), panel::comboid::fromValue (n + 1));

    rowList[(size_t) row] = list;
    ++comboFillCount;
}

//==============================================================================================
// Edits

void SeqColumn::afterEdit (bool othersChanged, bool ownDisplay)
{
    // When the edit reached other columns the grid refreshes instead of this column; otherwise, or
    // outside a grid, the column refreshes only if its own display needs it.
    if (othersChanged)
    {
        if (auto* g = grid())
        {
            g->update_UI();
            return;
        }
    }

    if (othersChanged || ownDisplay)
        update_UI();
}

void SeqColumn::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The wheel scrolls the grid, so that scrolling down to the controller rows edits nothing on
    // the way; with Ctrl held it turns the knob or bar under the pointer instead.
    auto* slider = dynamic_cast<juce::Slider*> (e.originalComponent);
    // A wheel over a knob's text box starts at the box, so the knob is found as its parent.
    if (slider == nullptr && e.originalComponent != nullptr)
        slider = e.originalComponent->findParentComponentOfClass<juce::Slider>();

    // Only for a slider of this column: the wheel is turned on for this one event, then off again
    // so plain scrolling stays with the grid.
    if (slider != nullptr && slider->getParentComponent() == this && e.mods.isCtrlDown())
    {
        slider->setScrollWheelEnabled (true);
        slider->mouseWheelMove (e.getEventRelativeTo (slider), wheel);
        slider->setScrollWheelEnabled (false);
        return;
    }

    // Without Ctrl the base class passes the wheel up to the parent, which scrolls.
    juce::Component::mouseWheelMove (e, wheel);
}

void SeqColumn::buttonClicked (juce::Button* b)
{
    if (b == noteButton.get())
        openNoteMenu();
    else if (b == skipLedButton.get())
        clickSkipLed();
    else if (b == ratchetButton.get())
        openRatchetMenu();
}

SeqColumn::MenuTarget SeqColumn::menuTarget() const
{
    // A snapshot of what a menu edits, taken as it opens: sequence, variation, step, root, display
    // and the step's value.
    MenuTarget t;
    t.sequence = processor.currentSequence();
    const auto& seq = processor.sequencers[(size_t) t.sequence];
    t.variation = seq.curVariation;
    t.step = stepIndex;
    t.root = seq.AbsSemitNote0;
    t.range = seq.semitDisplay != 0;
    // True only for step 1 with SeqModeAbs on; chooseNote then stores step 1 instead of moving the
    // root.
    t.absoluteStep1 = stepIndex == 0 && reads::parameterOn (processor, seqKey (t.sequence, SeqModeAbs));

    if (hasStep())
    {
        const auto& step = targetStep (t);
        // In range display the value is the step's range, else its note offset.
        t.value = t.range ? relaxed_load (step.note_rand_range) : relaxed_load (step.semit);
    }

    return t;
}

bool SeqColumn::targetStillCurrent (const MenuTarget& t) const
{
    // A menu action is dropped once the shown sequence, variation or step differs from the
    // snapshot.
    return t.sequence == processor.currentSequence()
        && t.variation == processor.sequencers[(size_t) t.sequence].curVariation
        && t.step == stepIndex;
}

const sequencer_step& SeqColumn::targetStep (const MenuTarget& t) const
{
    // Indexes are clamped: sequence 0 to 3, variation up to kNumVariations − 1, step 0 to 63; the
    // step read is the column's own, not t.step.
    const auto& seq = processor.sequencers[(size_t) juce::jlimit (0, 3, t.sequence)];
    return seq.steps[juce::jlimit (0, MidiSequencer::kNumVariations - 1, t.variation)][juce::jlimit (0, 63, stepIndex)];
}

namespace
{
// The values a note or range menu lists, in order.
std::vector<int> listedValues (bool range)
{
    // Range menus list rangeMenuValues; note menus list the offsets -12 to 12, 25 items.
    if (range)
        return { std::begin (rangeMenuValues), std::end (rangeMenuValues) };

    std::vector<int> offsets;
    for (int k = -12; k <= 12; ++k)
        offsets.push_back (k);
    return offsets;
}
} // namespace

int SeqColumn::currentNoteItem (const MenuTarget& t) const
{
    // Maps the step's value to the item that shows it: Off for a note value above 128, the
    // unlisted item when the menu lacks the value, else range + 1 or noteItemBase + offset; offset
    // -3 gives noteItemBase − 3, offset 19 the unlisted item.
    if (! t.range && t.value > 128)
        return offItemId;

    const auto listed = listedValues (t.range);
    if (std::find (listed.begin(), listed.end(), t.value) == listed.end())
        return unlistedValueItemId;

    return t.range ? t.value + 1 : noteItemBase + t.value;
}

juce::PopupMenu SeqColumn::buildNoteMenu (const MenuTarget& t)
{
    juce::PopupMenu menu;
    const juce::Component::SafePointer<SeqColumn> safe (this);
    // Without a step nothing is ticked, since 0 is no item id.
    const int current = hasStep() ? currentNoteItem (t) : 0;

    // The step's value is ticked.
    auto add = [&menu, safe, t, current] (int id, const juce::String& text)
    {
        juce::PopupMenu::Item item (text);
        item.itemID = id;
        item.isTicked = id == current;
        // Each action carries the snapshot and reads the modifier keys held when it runs.
        item.action = [safe, t, id]
        {
            if (safe != nullptr)
                safe->chooseNote (t, id, juce::ModifierKeys::currentModifiers);
        };
        menu.addItem (std::move (item));
    };

    // Note names only in note display with kSeqModeDispAbs on; ranges always show numbers.
    const bool names = ! t.range && reads::parameterOn (processor, kSeqModeDispAbs);
    const auto textOf = [names, &t] (int value)
    {
        return names ? juce::String (audio_util::midi_note_to_text (t.root + value)) : juce::String (value);
    };

    if (! t.range)
        add (offItemId, "Off");

    // A value the menu does not list gets an item of its own in its place, so that the item
    // placed under the pointer is the step's value.
    bool unlistedAdded = current != unlistedValueItemId;

    // The unlisted item goes before the first listed value above it, keeping the menu in order: a
    // range of 30 lands between 24 and 36, and a note offset of 19, above every item, lands last.
    for (const int v : listedValues (t.range))
    {
        if (! unlistedAdded && t.value < v)
        {
            add (unlistedValueItemId, textOf (t.value));
            unlistedAdded = true;
        }

        add (t.range ? v + 1 : noteItemBase + v, textOf (v));
    }

    if (! unlistedAdded)
        add (unlistedValueItemId, textOf (t.value));

    return menu;
}

juce::PopupMenu SeqColumn::buildRatchetMenu (const MenuTarget& t)
{
    juce::PopupMenu menu;
    const juce::Component::SafePointer<SeqColumn> safe (this);

    // -1 matches no key, so without a step nothing is marked.
    const int current = hasStep() ? relaxed_load (targetStep (t).ratchet_mode) : -1;

    // One item per ratchet icon, in key order, with id key + 1; a separator goes before RM_Half.
    for (const auto& [key, icon] : looks->ratchetIcons)
    {
        if (key == RM_Half)
            menu.addSeparator();

        juce::PopupMenu::Item item;
        item.itemID = key + 1;
        // A picture takes the place of the tick: the step's value is marked by a lit frame.
        item.image = std::make_unique<juce::DrawableImage> (key == current ? markedIcon (icon) : icon);
        item.isTicked = key == current;
        item.action = [safe, t, id = key + 1]
        {
            if (safe != nullptr)
                safe->chooseRatchet (t, id);
        };
        menu.addItem (std::move (item));
    }

    return menu;
}

void SeqColumn::openNoteMenu()
{
    if (! hasStep())
        return;

    const auto t = menuTarget();
    // The step's own item goes with the menu, so that it opens under the pointer.
    showMenu (buildNoteMenu (t), *noteButton, 0, currentNoteItem (t));
}

void SeqColumn::openRatchetMenu()
{
    if (! hasStep())
        return;

    const auto t = menuTarget();
    // A fixed item height for the picture items; the current mode's item id is the mode + 1.
    showMenu (buildRatchetMenu (t), *ratchetButton, ratchetItemHeight, relaxed_load (targetStep (t).ratchet_mode) + 1);
}

juce::Image SeqColumn::markedIcon (const juce::Image& icon)
{
    // A translucent white rounded box with a white frame, at the icon's size, drawn behind the
    // icon.
    juce::Image marked (juce::Image::ARGB, icon.getWidth(), icon.getHeight(), true);
    juce::Graphics g (marked);
    const auto area = marked.getBounds().toFloat().reduced (4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.25f));
    g.fillRoundedRectangle (area, 16.0f);
    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (area, 16.0f, 8.0f);
    g.drawImageAt (icon, 0, 0);
    return marked;
}

juce::PopupMenu::Options SeqColumn::menuOverPointer (juce::Component& target, int itemHeight, int currentItem,
                                                    juce::Point<int> pointer, juce::Rectangle<int> parentArea)
{
    // The menu opens with the step's value under the pointer (over the target's middle when the
    // pointer is elsewhere, as after a key press): a click on the spot, or the second click of a
    // double-click, chooses the value the step already has instead of a neighbour. At least as
    // wide as the target, it covers the pointer wherever on the target it rests.
    const auto area = target.getScreenBounds();

    return juce::PopupMenu::Options()
        .withTargetComponent (&target)
        .withTargetScreenArea (menuonvalue::targetArea (area, pointer, itemHeight, parentArea))
        .withItemThatMustBeVisible (currentItem)
        .withInitiallySelectedItem (currentItem)
        .withStandardItemHeight (itemHeight)
        .withMinimumWidth (area.getWidth())
        .withMaximumNumColumns (1);
}

void SeqColumn::showMenu (juce::PopupMenu menu, juce::Component& target, int itemHeight, int currentItem)
{
    // The chosen item's own action makes the edit; it holds the column through a SafePointer.
    auto* look = looks->sequenceLooks.forSequence (0);
    // Every menu wears sequence 0's look, whatever sequence is shown.
    menu.setLookAndFeel (look);

    // With no height given, the look measures a row holding "-12".
    if (itemHeight <= 0)
    {
        // The look's own row height, stated so that the row placed under the pointer is one item.
        int width = 0;
        look->getIdealPopupMenuItemSize ("-12", false, -1, width, itemHeight);
    }

    // Where the look opens the menu: inside the editor's window.
    const auto inTarget = juce::PopupMenu::Options().withTargetComponent (&target);
    auto* parent = look->getParentComponentForMenuOptions (inTarget);
    // When the look gives no parent, the menu is bounded by the target's screen area.
    const auto parentArea = parent != nullptr ? menuonvalue::parentArea (*parent, look->getPopupMenuBorderSizeWithOptions (inTarget))
                                              : target.getScreenBounds();

    // Shown asynchronously: this returns at once and the chosen item's action runs later.
    menu.showMenuAsync (menuOverPointer (target, itemHeight, currentItem, juce::Desktop::getMousePosition(), parentArea));
}

void SeqColumn::chooseNote (const MenuTarget& t, int id, juce::ModifierKeys mods)
{
    if (id <= 0 || ! hasStep() || ! targetStillCurrent (t))
        return;

    bool rootMoved = false;

    // Choosing the value the step has is no edit: it stores and marks nothing (with ALL STEPS on,
    // only where another step holds another value).
    constexpr auto count = stepstore::Count::change;
    // For the ticked item the step's own value is stored back, since the unlisted item's id
    // carries no value of its own.
    const bool ownValue = id == currentNoteItem (t);

    if (t.range)
    {
        // A range item's id is its value + 1.
        stepstore::store (processor, t.sequence, stepIndex, stepstore::noteRandRange, ownValue ? t.value : id - 1, count);
    }
    else if (id == offItemId)
    {
        stepstore::store (processor, t.sequence, stepIndex, stepstore::semit, sequencer_step::kRest, count);
    }
    else
    {
        // Shift adds 24 away from zero, Alt or altMode 12: with Shift 5 becomes 29 and -5 becomes
        // -29; with Alt -5 becomes -17.
        const int k = id - noteItemBase;
        int v = k;

        // A click where the menu opened (a double-click habit, a click to dismiss) meets the
        // step's own value: it stays, with ALT or a modifier key as without.
        if (ownValue)
            v = t.value;
        else if (mods.isShiftDown())
            v = k >= 0 ? k + 24 : k - 24;
        else if (mods.isAltDown() || processor.altMode != 0)
            v = k >= 0 ? k + 12 : k - 12;

        // Example: with root 60, choosing offset 4 with no keys held sets the root to 64.
        if (stepIndex == 0 && ! t.absoluteStep1 && t.variation == 0)
        {
            // Step 1 of variation 0 stays on the root: the choice moves the root, and every other
            // step, whose note is root + offset, moves with it.
            processor.setSeqRootNote (t.sequence, v + t.root);
            rootMoved = true;
        }
        else
        {
            stepstore::store (processor, t.sequence, stepIndex, stepstore::semit, v, count);
        }
    }

    // A moved root changes every step's note, so the whole grid refreshes as for ALL STEPS.
    afterEdit (processor.editAllSteps != 0 || rootMoved, true);
}

void SeqColumn::chooseRatchet (const MenuTarget& t, int id)
{
    if (id <= 0 || ! hasStep() || ! targetStillCurrent (t))
        return;

    // The item id is the mode + 1, so id − 1 stores the mode.
    stepstore::store (processor, t.sequence, stepIndex, stepstore::ratchetMode, id - 1, stepstore::Count::change);
    afterEdit (processor.editAllSteps != 0, true);
}

void SeqColumn::clickSkipLed()
{
    if (! hasStep())
        return;

    const int s = processor.currentSequence();
    const int skip = relaxed_load (reads::shownStep (processor, s, stepIndex).skipval);

    // A skipval of 0 or below becomes STEP_Skip or STEP_Mute, by the margin's SKIP or MUTE choice;
    // any other value returns to STEP_On.
    int next = STEP_On;
    if (skip <= 0)
        next = reads::skipChosen (processor, s) ? STEP_Skip : STEP_Mute;

    processor.setSeqSkipStep (stepIndex, next, -1);
    afterEdit (processor.editAllSteps != 0, true);
}

void SeqColumn::sliderValueChanged (juce::Slider* slider)
{
    if (! hasStep())
        return;

    // Slider values are stored as they are, except the volume, which converts from bar to decibels
    // first: a bar of 81 stores -6 dB.
    const float v = (float) slider->getValue();
    bool ownDisplay = false;

    if (slider == volumeSlider.get())
        processor.setSeqStepVolumeVal (stepIndex, volumeForBar (v));
    else if (slider == noteProbKnob.get())
        stepstore::store (processor, -1, stepIndex, stepstore::noteRandProb, v);
    else if (slider == stepProbKnob.get())
    {
        stepstore::store (processor, -1, stepIndex, stepstore::stepOnProb, v);
        ownDisplay = true;   // the volume bar's strength follows
    }
    else if (slider == ratchetProbKnob.get())
        stepstore::store (processor, -1, stepIndex, stepstore::ratchetRandProb, v);
    else if (slider == timeDeltaKnob.get())
        processor.setSeqStepTimeDelta (stepIndex, v);
    else
    {
        // Any other slider must be a row knob; one that is none of them changes nothing.
        int row = 0;
        while (row < 4 && slider != &parKnob (row))
            ++row;
        if (row == 4)
            return;
        processor.setSeqStepMidiData2 (stepIndex, row, v);
    }

    // The dragged control already shows its value, so this column refreshes only for the bar's
    // strength after a step probability change.
    afterEdit (processor.editAllSteps != 0, ownDisplay);
}

void SeqColumn::comboBoxChanged (juce::ComboBox* combo)
{
    // A keyboard change acts on what is shown now, with a fresh snapshot.
    for (int row = 0; row < 4; ++row)
        if (combo == &parCombo (row))
            return chooseRowValue (menuTarget(), row, combo->getSelectedId());
}

void SeqColumn::chooseRowValue (const MenuTarget& t, int row, int id)
{
    if (id <= 0 || row < 0 || row > 3 || ! hasStep() || ! targetStillCurrent (t))
        return;

    // The combo's id maps back to the stored value as fillRowCombo lays out.
    stepstore::store (processor, t.sequence, stepIndex, stepstore::data2 (row), (float) panel::comboid::toValue (id),
                      stepstore::Count::change);
    parCombo (row).setSelectedId (id, juce::dontSendNotification);
    // The combo already shows the value, so only other columns may need a refresh.
    afterEdit (processor.editAllSteps != 0, false);
}

void SeqColumn::clickBackground()
{
    if (! hasStep())
        return;

    // A click on the column's background makes this step the sequence's next step.
    processor.setSeqNextStep (processor.currentSequence(), stepIndex);
}

void SeqColumn::mouseUp (const juce::MouseEvent&)
{
    // Any mouse-up that reaches the column, including the end of a drag, counts as a background
    // click.
    clickBackground();
}

void SeqColumn::mouseDrag (const juce::MouseEvent& e)
{
    // Drags pass up to the parent in its coordinates, so a drag across columns belongs to the
    // grid.
    if (auto* parent = getParentComponent())
        parent->mouseDrag (e.getEventRelativeTo (parent));
}

// Keys, modifier changes and timer ticks are not handled by the column.
bool SeqColumn::keyPressed (const juce::KeyPress&)
{
    return false;
}

void SeqColumn::modifierKeysChanged (const juce::ModifierKeys&) {}

void SeqColumn::timerCallback() {}

//==============================================================================================
// Drawing and layout

void SeqColumn::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff222222));

    // Separators only for steps 1 to 16: a line left of step 1, and one right of steps 4, 8, 12
    // and 16.
    if (stepIndex < 0 || stepIndex > 15)
        return;

    g.setColour (juce::Colour (0xff4b4b4b));
    const auto h = (float) getHeight();

    if (stepIndex == 0)
        g.drawLine (0.0f, 0.0f, 0.0f, h, 2.0f);

    if (stepIndex % 4 == 3)
    {
        const auto x = (float) (getWidth() - 1);
        g.drawLine (x, 0.0f, x, h, 2.0f);
    }
}

void SeqColumn::resized()
{
    // Children are placed by fractions of the column's size through panel::Placer.
    const panel::Placer place { getWidth(), getHeight() };

    place (*stepLabel, 0.0f, 0.0f, 1.0f, 0.0225f);
    place (*skipLedButton, 0.0f, 0.0225f, 0.9844f, 0.04f);
    place (*skipLed, 0.3594f, 0.0332f, 0.2969f, 0.0186f);
    place (*stepProbKnob, 0.1563f, 0.0703f, 0.7031f, 0.0566f);
    // Placed by fraction first: in a column 40 wide, 0.6875 gives about 27, which the next lines
    // widen to 38 (40 − 2) and centre.
    place (*noteButton, 0.1563f, 0.1397f, 0.6875f, 0.043f);

    // In a narrow column the note takes nearly the column's width: its text keeps a readable size.
    if (const int w = getWidth(); noteButton->getWidth() < juce::jmin (w - 2, 42))
        noteButton->setBounds (noteButton->getBounds().withWidth (juce::jmin (w - 2, 42)).withCentre ({ w / 2, noteButton->getBounds().getCentreY() }));
    place (*noteProbKnob, 0.1563f, 0.2002f, 0.7031f, 0.0566f);
    place (*volumeSlider, 0.1406f, 0.2998f, 0.7031f, 0.1455f);
    place (*ratchetButton, 0.1875f, 0.4697f, 0.6563f, 0.0273f);
    place (*timeDeltaKnob, 0.1563f, 0.5195f, 0.7031f, 0.0566f);
    place (*ratchetProbKnob, 0.1563f, 0.5996f, 0.7031f, 0.0566f);

    // A row's knob and combo share one place; refreshValues shows one or the other.
    static constexpr float knobY[4] = { 0.6797f, 0.7598f, 0.8398f, 0.919f };
    static constexpr float comboY[4] = { 0.6846f, 0.7647f, 0.8438f, 0.9229f };

    for (int r = 0; r < 4; ++r)
    {
        place (parKnob (r), 0.1563f, knobY[r], 0.7031f, 0.0566f);
        place (parCombo (r), 0.0156f, comboY[r], 0.9688f, 0.0264f);
    }

    // Label fonts scale from the design size of 62 by 1024.
    labelDesignHeights.apply (*this, getWidth(), getHeight(), designWidth, designHeight);
}

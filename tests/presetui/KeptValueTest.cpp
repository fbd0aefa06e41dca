// Choosing the value a control has already, from its menu or its list, or with a click on the
// button of a radio group that is on already, is no edit: the preset loaded stays unmarked (no
// " *", SAVE off, the modified count untouched); any other choice marks it as before. Every menu,
// list and radio group of the control panel, the step grid, its margin and the settings panels.

#include "PanelPresetsFixture.h"

#include "ui/grid/SeqColumn.h"
#include "ui/theme/radioSelectionPanel.h"

#include <functional>

using namespace presetui_test;
using namespace tarvelo_params;

namespace
{
// Chooses from a control: its own value when `kept`, another one otherwise.
using Choice = std::function<void (ControlPanel&, TarveloAudioProcessor&, bool kept)>;

MidiSequencer& current (TarveloAudioProcessor& p)
{
    return p.sequencers[(size_t) p.currentSequence()];
}

// An item of a column's menu chosen as a click on it chooses it, with `mods` held.
void chooseItem (const juce::PopupMenu& menu, int id, juce::ModifierKeys mods = {})
{
    const auto* item = findItem (menu, id);
    ASSERT_NE (item, nullptr) << id;
    ASSERT_NE (item->action, nullptr) << id;
    juce::ModifierKeys::currentModifiers = mods;
    item->action();
    juce::ModifierKeys::currentModifiers = {};
}

// Step `index`'s note (or range) menu: the item of its value, or another.
Choice noteMenu (int index, juce::ModifierKeys mods = {})
{
    return [index, mods] (ControlPanel& cp, TarveloAudioProcessor&, bool kept)
    {
        auto& column = *cp.stepGrid->columns[(size_t) index];
        const auto t = column.menuTarget();
        const int own = column.currentNoteItem (t);
        const int other = t.range ? (own == 1 ? 2 : 1) : (own == SeqColumn::offItemId ? SeqColumn::noteItemBase : SeqColumn::offItemId);
        chooseItem (column.buildNoteMenu (t), kept ? own : other, mods);
    };
}

Choice ratchetMenu (int index)
{
    return [index] (ControlPanel& cp, TarveloAudioProcessor&, bool kept)
    {
        auto& column = *cp.stepGrid->columns[(size_t) index];
        const auto t = column.menuTarget();
        const int own = column.targetStep (t).ratchet_mode + 1;
        chooseItem (column.buildRatchetMenu (t), kept ? own : (own == 1 ? 2 : 1));
    };
}

// A list chosen from as its popup answers: through the binding its list makes as it opens (the
// lists of the grid, the margin and TO), or as a plain combo's popup does (setSelectedId).
void chooseFromList (juce::ComboBox& combo, bool kept)
{
    int id = combo.getSelectedId();
    ASSERT_NE (id, 0) << "the list shows no value";

    if (! kept)
        for (int i = 0; i < combo.getNumItems() && id == combo.getSelectedId(); ++i)
            id = combo.getItemId (i);

    if (auto* choice = dynamic_cast<ChoiceCombo*> (&combo); choice != nullptr && choice->onListOpening)
        choice->bindChoice() (id);
    else
        combo.setSelectedId (id, juce::sendNotificationSync);
}

Choice list (std::function<juce::ComboBox& (ControlPanel&)> combo)
{
    return [combo] (ControlPanel& cp, TarveloAudioProcessor&, bool kept) { chooseFromList (combo (cp), kept); };
}

// A list of a settings panel, refreshed as when the panel opens.
template <typename Combo>
Choice setList (std::unique_ptr<Combo> SeqSettings::* member)
{
    return [member] (ControlPanel& cp, TarveloAudioProcessor&, bool kept)
    {
        cp.seqSettings->update_UI();
        chooseFromList (*(cp.seqSettings.get()->*member), kept);
    };
}

template <typename Combo>
Choice advList (std::unique_ptr<Combo> AdvancedPanel1::* member)
{
    return [member] (ControlPanel& cp, TarveloAudioProcessor&, bool kept)
    {
        cp.advancedPanel->update_UI();
        chooseFromList (*(cp.advancedPanel.get()->*member), kept);
    };
}

// Row `row` of the grid's step 5, which shows a list while the row sends a program change, a
// sequence or a variation.
Choice rowList (int row)
{
    return [row] (ControlPanel& cp, TarveloAudioProcessor&, bool kept)
    {
        auto& column = *cp.stepGrid->columns[4];
        column.update_UI();
        ASSERT_TRUE (column.parCombo (row).isVisible());
        chooseFromList (column.parCombo (row), kept);
    };
}

// A radio group's buttons, shown as the panels show the processor: a click on the one that is
// on, or on another.
Choice radio (std::function<std::vector<juce::Button*> (ControlPanel&)> group)
{
    return [group] (ControlPanel& cp, TarveloAudioProcessor&, bool kept)
    {
        cp.update_UI();
        cp.seqSettings->update_UI();

        juce::Button* own = nullptr;
        juce::Button* other = nullptr;
        for (auto* b : group (cp))
            (b->getToggleState() ? own : other) = b;

        ASSERT_NE (own, nullptr) << "no button is on";
        ASSERT_NE (other, nullptr);
        uitest::click (kept ? *own : *other);
    };
}

template <typename Buttons>
std::vector<juce::Button*> buttonsOf (Buttons& buttons)
{
    std::vector<juce::Button*> all;
    for (auto& b : buttons)
        all.push_back (b.get());
    return all;
}

// The first line of state `a` that differs from `b`'s ("" when none does).
juce::String firstDifference (const std::string& a, const std::string& b)
{
    const auto linesA = juce::StringArray::fromLines (a), linesB = juce::StringArray::fromLines (b);
    for (int i = 0; i < juce::jmax (linesA.size(), linesB.size()); ++i)
        if (linesA[i] != linesB[i])
            return linesA[i] + " (was " + linesB[i] + ")";
    return {};
}

// What a case sets before it chooses.
using Prepare = std::function<void (ControlPanel&, TarveloAudioProcessor&)>;
} // namespace

TEST_F (PanelPresets, ChoosingTheValueAControlHasIsNoEdit)
{
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);

    const Prepare nothing = [] (ControlPanel&, TarveloAudioProcessor&) {};

    const struct
    {
        const char* what;
        Prepare prepare;
        Choice choose;
        bool otherMarks; // whether another value marks the preset (settings kept outside presets do not)
    } cases[] = {
        { "step 5's note menu", nothing, noteMenu (4), true },
        { "step 5's note menu with Shift", nothing, noteMenu (4, shift), true },
        { "step 5's note menu with ALT", [] (ControlPanel&, TarveloAudioProcessor& p) { p.altMode = 1; }, noteMenu (4), true },
        { "step 1's note menu (the root)", nothing, noteMenu (0), true },
        { "a rest's Off", [] (ControlPanel&, TarveloAudioProcessor& p) { current (p).steps[current (p).curVariation][6].semit = sequencer_step::kRest; },
          noteMenu (6), true },
        { "step 5's range menu", [] (ControlPanel&, TarveloAudioProcessor& p) { current (p).semitDisplay = 1; }, noteMenu (4), true },
        { "step 5's ratchet menu", nothing, ratchetMenu (4), true },
        // ALL STEPS writes every step: step 5's value is kept only where every step holds it (and
        // chosen while the others hold another it is an edit of them).
        { "step 5's note menu, ALL STEPS, every step on it",
          [] (ControlPanel&, TarveloAudioProcessor& p)
          {
              p.editAllSteps = 1;
              for (auto& s : current (p).steps[current (p).curVariation])
                  s.semit = 4;
          },
          noteMenu (4), true },
        { "a Program Change row's list", [] (ControlPanel&, TarveloAudioProcessor& p) { current (p).cmd_[3] = 192; }, rowList (3), true },
        { "a Goto Var row's list", [] (ControlPanel&, TarveloAudioProcessor& p) { current (p).cmd_[1] = 264; }, rowList (1), true },
        { "the margin's command list", nothing, list ([] (ControlPanel& cp) -> juce::ComboBox& { return *cp.rowMargin->commandCombos[2]; }), true },
        { "the margin's number list",
          [] (ControlPanel& cp, TarveloAudioProcessor& p)
          {
              current (p).cmd_[0] = 176;
              cp.rowMargin->update_UI();
          },
          list ([] (ControlPanel& cp) -> juce::ComboBox& { return *cp.rowMargin->numberCombos[0]; }), true },
        { "SET's NR NOTES", nothing, setList (&SeqSettings::nrNotesCombo), true },
        { "SET's TIME", nothing, setList (&SeqSettings::timeCombo), true },
        { "SET's LIMIT SCALE", nothing, setList (&SeqSettings::limitScaleCombo), true },
        { "SET's START", nothing, setList (&SeqSettings::startCombo), true },
        { "SET's RESYNC", nothing, setList (&SeqSettings::resyncCombo), true },
        { "SET's RECEIVE NOTE ON", nothing, setList (&SeqSettings::noteOnCombo), true },
        { "SET's MIDI CHANNEL OUT", nothing, setList (&SeqSettings::midiChannelCombo), true },
        { "SET's MIDI V2 GROUP", nothing, setList (&SeqSettings::midiV2GroupCombo), true },
        { "SET's TIME with ALL on", [] (ControlPanel& cp, TarveloAudioProcessor&) { cp.seqSettings->allButton->setToggleState (true, juce::sendNotificationSync); },
          setList (&SeqSettings::timeCombo), true },
        { "ADV's MIDI OUT CHAN", nothing, advList (&AdvancedPanel1::midiOutChanCombo), true },
        { "ADV's SEND MIDI RT CLOCK", nothing, advList (&AdvancedPanel1::rtClockCombo), true },
        { "ADV's MIDI IN CHAN", nothing, advList (&AdvancedPanel1::midiInChanCombo), false },
        { "ADV's GRP", nothing, advList (&AdvancedPanel1::midiV2GroupCombo), false },
        { "ADV's TO", nothing, advList (&AdvancedPanel1::sendToCombo), false },
        { "the VAR buttons", [] (ControlPanel&, TarveloAudioProcessor& p) { p.assignParameter (seqKey (p.currentSequence(), SeqVari), 2.0f); },
          radio ([] (ControlPanel& cp) { return buttonsOf (cp.varButtons); }), true },
        // With common switching a VAR button sets all four: kept only where every sequence plays it.
        { "the VAR buttons with Common Var Switching, every sequence on it",
          [] (ControlPanel&, TarveloAudioProcessor& p)
          {
              p.assignParameter (kCommonVarSwitching, 1.0f);
              for (int s = 0; s < kNumSequences; ++s)
                  p.assignParameter (seqKey (s, SeqVari), 1.0f);
          },
          radio ([] (ControlPanel& cp) { return buttonsOf (cp.varButtons); }), true },
        { "the margin's MUTE", nothing,
          radio ([] (ControlPanel& cp) { return std::vector<juce::Button*> { cp.rowMargin->skipToggle.get(), cp.rowMargin->muteToggle.get() }; }), true },
        { "the margin's SKIP", [] (ControlPanel&, TarveloAudioProcessor& p) { p.assignParameter (seqKey (p.currentSequence(), SkipOrMute), 1.0f); },
          radio ([] (ControlPanel& cp) { return std::vector<juce::Button*> { cp.rowMargin->skipToggle.get(), cp.rowMargin->muteToggle.get() }; }), true },
        // NOTE and RANGE change only the view: never an edit.
        { "the margin's NOTE", nothing,
          radio ([] (ControlPanel& cp) { return std::vector<juce::Button*> { cp.rowMargin->noteToggle.get(), cp.rowMargin->rangeToggle.get() }; }), false },
        { "the margin's RANGE", [] (ControlPanel&, TarveloAudioProcessor& p) { current (p).semitDisplay = 1; },
          radio ([] (ControlPanel& cp) { return std::vector<juce::Button*> { cp.rowMargin->noteToggle.get(), cp.rowMargin->rangeToggle.get() }; }), false },
        { "the sequence selector", [] (ControlPanel&, TarveloAudioProcessor& p) { p.selectSequence (2); },
          radio ([] (ControlPanel& cp) { return buttonsOf (cp.seqSelector->seqButtons); }), true },
        { "SET's sequence selector", [] (ControlPanel&, TarveloAudioProcessor& p) { p.selectSequence (1); },
          radio ([] (ControlPanel& cp) { return buttonsOf (cp.seqSettings->seqSelector->seqButtons); }), true },
    };

    for (const auto& c : cases)
    {
        for (const bool kept : { true, false })
        {
            const auto where = juce::String (c.what) + (kept ? ", its value" : ", another value");
            p().loadUserPreset ("Lead");
            settle();
            ASSERT_EQ (p().getCurPresetName(), "Lead");
            c.prepare (panel(), p());
            p().mModifiedCount = 0;
            panel().updateUserPresets();
            const auto before = p().getStateText (true);

            c.choose (panel(), p(), kept);
            panel().update_UI();
            panel().updateUserPresets();

            const bool marked = ! kept && c.otherMarks;
            EXPECT_EQ (p().mModifiedCount.load() != 0, marked) << where;
            EXPECT_EQ (combo().getText(), marked ? "Lead *" : "Lead") << where;
            EXPECT_EQ (panel().saveButton->isEnabled(), marked) << where;
            if (kept)
            {
                EXPECT_EQ (firstDifference (p().getStateText (true), before), "") << where << ": the state changed";
            }

            p().editAllSteps = 0;
            p().altMode = 0;
            for (auto& s : p().sequencers)
                s.semitDisplay = 0;
            // An empty preset leaves the parameters it does not hold as they are.
            p().assignParameter (kCommonVarSwitching, 0.0f);
            for (int s = 0; s < kNumSequences; ++s)
            {
                p().assignParameter (seqKey (s, SeqVari), 0.0f);
                p().assignParameter (seqKey (s, SkipOrMute), 0.0f);
            }
            p().selectSequence (0);
            panel().seqSettings->allButton->setToggleState (false, juce::sendNotificationSync);
        }
    }
}

// The row margin: controller-row commands and numbers, SKIP or MUTE, NOTE or RANGE, its layout.

#include "GridTestSupport.h"

#include "common/StateChangeEar.h"

using namespace gridtest;

namespace
{
// Returns a command's combo id, its code + 1, because a juce ComboBox uses id 0 for no selection;
// returns 0 when no entry has the text. For example, "Program Change" with code 192 gives 193.
int commandId (const char* text)
{
    for (const auto& c : SeqColMargin::commands)
        if (juce::String (c.text) == text)
            return c.code + 1;
    return 0;
}
} // namespace

TEST (Margin, FreshSequenceShowsOffAndNoNumbers)
{
    TarveloAudioProcessor p;
    SeqColMargin margin (p);

    for (int r = 0; r < 4; ++r)
    {
        EXPECT_EQ (margin.commandCombos[(size_t) r]->getText(), "Off");
        EXPECT_EQ (margin.commandCombos[(size_t) r]->getNumItems(), 12);
        // 129 number items are "-" plus 0 to 127; NumberChoicesStoreTheNumber… maps id 1 to -1 and
        // id 129 to 127.
        EXPECT_EQ (margin.numberCombos[(size_t) r]->getNumItems(), 129);
        EXPECT_FALSE (margin.numberCombos[(size_t) r]->isVisible());
        EXPECT_FALSE (margin.numberCaptions[(size_t) r]->isVisible());
    }
    // A fresh sequence starts on MUTE and NOTE; each pair acts as one choice of two.
    EXPECT_TRUE (margin.muteToggle->getToggleState());
    EXPECT_FALSE (margin.skipToggle->getToggleState());
    EXPECT_TRUE (margin.noteToggle->getToggleState());
    EXPECT_FALSE (margin.rangeToggle->getToggleState());
    EXPECT_EQ (margin.getWidth(), 150);
    EXPECT_EQ (margin.getHeight(), 1024);
}

TEST (Margin, CommandChoicesStoreTheCodeAndShowTheNumber)
{
    // Control Change and both V2 controls caption their number "CC", and Program Change captions
    // it "Bank". The other commands take no number, so their number combo and caption are hidden.
    const struct { int row; const char* text; int code; const char* caption; } cases[] = {
        { 0, "Control Change", 176, "CC" },
        { 2, "Program Change", 192, "Bank" },
        { 1, "V2 RPN Control", 265, "CC" },
        { 3, "V2 APN Control", 1, "CC" },
        { 1, "Pitch", 224, "" },
        { 2, "Pressure", 208, "" },
        { 0, "AfterTouch", 160, "" },
        { 3, "V2 Pitch Per Note", 96, "" },
        { 0, "Start Seq", 262, "" },
        { 1, "Stop Seq", 263, "" },
        { 2, "Goto Var", 264, "" },
        { 3, "Off", 0, "" },
    };

    TarveloAudioProcessor p;
    SeqPanelB grid (p);
    SeqColMargin margin (p);

    for (const auto& c : cases)
    {
        // The row is first set to a different code (176 for the Off case, 0 for the rest), so
        // every choice below is a change and counts.
        current (p).cmd_[c.row] = c.code == 0 ? 176 : 0;   // every choice a change
        margin.update_UI();
        p.mModifiedCount = 0;
        // A command change must ask for exactly one UI refresh, because the columns' rows depend
        // on the command.
        const int refreshes = p.uiRefreshRequests;

        margin.commandCombos[(size_t) c.row]->setSelectedId (commandId (c.text), juce::sendNotificationSync);

        EXPECT_EQ (current (p).cmd_[c.row].load(), c.code) << c.text;
        EXPECT_EQ (p.mModifiedCount.load(), 1) << c.text;
        EXPECT_EQ (p.uiRefreshRequests - refreshes, 1) << c.text;
        const bool shown = juce::String (c.caption).isNotEmpty();
        EXPECT_EQ (margin.numberCombos[(size_t) c.row]->isVisible(), shown) << c.text;
        EXPECT_EQ (margin.numberCaptions[(size_t) c.row]->isVisible(), shown) << c.text;
        if (shown)
        {
            EXPECT_EQ (margin.numberCaptions[(size_t) c.row]->getText(), c.caption) << c.text;
        }

        // The columns follow the new command at the next full refresh.
        grid.update_UI();
        // Program Change and the three sequence commands (262, 263, 264) show a list in each
        // column; every other command, Off included, shows a knob.
        const bool combo = c.code == 192 || c.code == 262 || c.code == 263 || c.code == 264;
        EXPECT_EQ (grid.columns[7]->parCombo (c.row).isVisible(), combo) << c.text;
        EXPECT_EQ (grid.columns[7]->parKnob (c.row).isVisible(), ! combo) << c.text;
    }
}

TEST (Margin, NumberChoicesStoreTheNumberAndSurviveOtherCommands)
{
    TarveloAudioProcessor p;
    SeqColMargin margin (p);
    StateChangeEar host (p);
    auto& seq = current (p);
    margin.commandCombos[1]->setSelectedId (commandId ("Control Change"), juce::sendNotificationSync);

    // The stored number is id - 2: id 1 is "-" and stores -1, id 2 stores 0, and id 129 stores
    // 127.
    const struct { int id; int stored; } cases[] = { { 9, 7 }, { 1, -1 }, { 2, 0 }, { 129, 127 } };
    for (const auto& c : cases)
    {
        p.mModifiedCount = 0;
        const int refreshes = p.uiRefreshRequests;
        const int heard = host.heard();
        margin.numberCombos[1]->setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (seq.data1_[1].load(), c.stored);
        EXPECT_EQ (p.mModifiedCount.load(), 1);
        // A number change counts as an edit but asks for no UI refresh. The host hears of it only
        // at the processor's next timer callback.
        EXPECT_EQ (p.uiRefreshRequests.load(), refreshes);
        p.timerCallback();
        EXPECT_EQ (host.heard(), heard + 1) << "the host's project changed too";
    }

    margin.numberCombos[1]->setSelectedId (9, juce::sendNotificationSync);
    // Switching to a command that takes no number hides the number but leaves data1_ at 7. A
    // command that takes one shows 7 again.
    margin.commandCombos[1]->setSelectedId (commandId ("Pitch"), juce::sendNotificationSync);
    EXPECT_FALSE (margin.numberCombos[1]->isVisible());
    EXPECT_EQ (seq.data1_[1].load(), 7);
    margin.commandCombos[1]->setSelectedId (commandId ("V2 RPN Control"), juce::sendNotificationSync);
    EXPECT_TRUE (margin.numberCombos[1]->isVisible());
    EXPECT_EQ (margin.numberCombos[1]->getText(), "7");
}

TEST (Margin, SkipMuteAndNoteRangeToggles)
{
    TarveloAudioProcessor p;
    SeqColMargin margin (p);
    const int key = seqKey (0, SkipOrMute);

    p.mModifiedCount = 0;
    // SKIP and MUTE both write the SkipOrMute parameter: SKIP stores 1 and MUTE 0. A click on the
    // one already on stores nothing and counts nothing.
    uitest::click (*margin.skipToggle);
    EXPECT_EQ (p.parameterValue (key), 1.0f);
    EXPECT_EQ (p.mModifiedCount.load(), 1);
    uitest::click (*margin.skipToggle);   // already on: the sequence has it, no edit
    EXPECT_EQ (p.parameterValue (key), 1.0f);
    EXPECT_EQ (p.mModifiedCount.load(), 1);
    uitest::click (*margin.muteToggle);
    EXPECT_EQ (p.parameterValue (key), 0.0f);
    EXPECT_EQ (p.mModifiedCount.load(), 2);

    // NOTE and RANGE write only the sequence's semitDisplay (0 or 1) and are not counted as
    // modifications.
    uitest::click (*margin.rangeToggle);
    EXPECT_EQ (current (p).semitDisplay.load(), 1);
    uitest::click (*margin.noteToggle);
    EXPECT_EQ (current (p).semitDisplay.load(), 0);
    EXPECT_EQ (p.mModifiedCount.load(), 2);   // NOTE and RANGE never count

    // Any non-zero value, fractional too, shows SKIP; a click on SKIP then stores 1, an edit.
    setParameter (p, key, 0.3f);
    margin.update_UI();
    EXPECT_TRUE (margin.skipToggle->getToggleState());
    EXPECT_FALSE (margin.muteToggle->getToggleState());
    p.mModifiedCount = 0;
    uitest::click (*margin.skipToggle);
    EXPECT_EQ (p.parameterValue (key), 1.0f);
    EXPECT_EQ (p.mModifiedCount.load(), 1);
}

TEST (Margin, FollowsTheCurrentSequence)
{
    TarveloAudioProcessor p;
    SeqColMargin margin (p);
    auto& s2 = p.sequencers[2];
    s2.cmd_[0] = 192;
    s2.data1_[0] = 5;
    s2.cmd_[1] = 999;      // not a command of the list
    s2.semitDisplay = 1;
    // Sequence 2 is given settings that differ from every default, so each check shows the margin
    // read sequence 2 rather than sequence 0.
    setParameter (p, seqKey (2, SkipOrMute), 1.0f);

    p.curSequence = 2;
    margin.update_UI();
    EXPECT_EQ (&margin.getLookAndFeel(), margin.looks->sequenceLooks.forSequence (2));
    EXPECT_EQ (margin.commandCombos[0]->getText(), "Program Change");
    EXPECT_EQ (margin.numberCombos[0]->getText(), "5");
    EXPECT_EQ (margin.numberCaptions[0]->getText(), "Bank");
    // A stored command missing from the list leaves the combo with no selection and empty text,
    // and its number hidden.
    EXPECT_EQ (margin.commandCombos[1]->getSelectedId(), 0);
    EXPECT_EQ (margin.commandCombos[1]->getText(), "");
    EXPECT_FALSE (margin.numberCombos[1]->isVisible());
    EXPECT_TRUE (margin.rangeToggle->getToggleState());
    EXPECT_TRUE (margin.skipToggle->getToggleState());
}

TEST (Margin, LayoutAtItsDesignSize)
{
    TarveloAudioProcessor p;
    SeqColMargin m (p);

    // The bounds expected at the margin's design size of 150×1024.
    const struct { juce::Component* c; juce::Rectangle<int> r; } table[] = {
        { m.stepProbLabel.get(), { 5, 101, 141, 31 } },
        { m.noteCaption.get(), { 88, 196, 46, 17 } },
        { m.noteProbLabel.get(), { 6, 236, 141, 31 } },
        { m.volumeLabel.get(), { 2, 372, 81, 31 } },
        { m.timeDeltaLabel.get(), { 6, 563, 141, 31 } },
        { m.ratchetLabel.get(), { 2, 499, 141, 31 } },
        { m.skipToggle.get(), { 24, 20, 38, 36 } },
        { m.skipCaption.get(), { 17, 59, 51, 17 } },
        { m.muteToggle.get(), { 92, 20, 38, 36 } },
        { m.muteCaption.get(), { 87, 59, 51, 17 } },
        { m.commandCombos[0].get(), { 2, 717, 142, 28 } },
        { m.commandCombos[3].get(), { 3, 959, 142, 28 } },
        { m.noteToggle.get(), { 92, 162, 38, 36 } },
        { m.rangeCaption.get(), { 16, 196, 53, 17 } },
        { m.rangeToggle.get(), { 24, 162, 38, 36 } },
        { m.numberCombos[0].get(), { 59, 750, 85, 28 } },
        { m.numberCombos[3].get(), { 60, 992, 85, 28 } },
        { m.ratchetProbLabel.get(), { 9, 640, 141, 31 } },
        { m.commandCombos[1].get(), { 2, 798, 142, 28 } },
        { m.commandCombos[2].get(), { 2, 880, 142, 28 } },
        { m.numberCombos[1].get(), { 59, 831, 85, 28 } },
        { m.numberCombos[2].get(), { 59, 912, 85, 28 } },
        { m.numberCaptions[0].get(), { 17, 755, 38, 17 } },
        { m.numberCaptions[1].get(), { 17, 836, 38, 17 } },
        { m.numberCaptions[2].get(), { 17, 917, 38, 17 } },
        { m.numberCaptions[3].get(), { 17, 998, 38, 17 } },
    };
    for (const auto& row : table)
        EXPECT_EQ (row.c->getBounds(), row.r) << row.c->getBounds().toString();

    const struct { const char* text; int y; } marks[] = {
        { "-3dB -", 329 }, { "-6dB -", 343 }, { "-12dB -", 368 }, { "-18dB -", 390 }, { "-36dB -", 440 },
    };
    // The marks all sit at x = 98, each 47×16, and only their y changes.
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (m.volumeMarks[i]->getText(), marks[i].text);
        EXPECT_EQ (m.volumeMarks[i]->getBounds(), juce::Rectangle<int> (98, marks[i].y, 47, 16)) << marks[i].text;
    }

    // Each mark's middle sits within a pixel of the level on a column's volume bar, which stands
    // 16 pixels lower in the grid.
    TarveloAudioProcessor q;
    SeqColumn column (q);
    column.setSize (62, 1024);
    const auto bar = column.volumeSlider->getBounds();
    const float dbs[] = { -3.0f, -6.0f, -12.0f, -18.0f, -36.0f };
    for (size_t i = 0; i < 5; ++i)
    {
        // barForVolume gives a bar level from 0 to 100, so the level's y is the bar's bottom minus
        // that fraction of its height. Each mark's middle (y + 8) must fall within a pixel of that
        // level shifted down by columnTop. For example, the -6 dB mark at 343 has its middle at
        // 351.
        const float level = (float) bar.getBottom() - (float) SeqColumn::barForVolume (dbs[i]) / 100.0f * (float) bar.getHeight();
        EXPECT_NEAR ((float) (marks[i].y + 8), level + (float) SeqPanelB::columnTop, 1.0f) << dbs[i];
    }

    const float fonts[] = { 16.0f, 16.0f, 16.0f, 16.0f, 16.0f, 16.0f };
    const juce::Label* rowLabels[] = { m.stepProbLabel.get(), m.noteCaption.get(), m.noteProbLabel.get(),
                                       m.volumeLabel.get(), m.timeDeltaLabel.get(), m.ratchetLabel.get() };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (rowLabels[i]->getFont().getHeight(), fonts[i]);
    // The SKIP caption uses a 14-pixel font and the dB marks a 12-pixel one, against 16 for every
    // row label.
    EXPECT_EQ (m.skipCaption->getFont().getHeight(), 14.0f);
    EXPECT_EQ (m.volumeMarks[0]->getFont().getHeight(), 12.0f);
}

// A list's choice is bound to the sequence that was current when the list opened. When the current
// sequence changes before the choice arrives, nothing is written and nothing counts. When it stays
// the same, only sequence 0 gets the new value, and only in the field of that list.
TEST (Margin, ListsActOnTheSequenceTheyWereOpenedFor)
{
    // Row 1 sends Control Change 7 in every sequence; its lists open on sequence 1.
    const struct { const char* name; bool number; bool switchSequence; } cases[] = {
        { "command", false, false },
        { "command, sequence switched", false, true },
        { "number", true, false },
        { "number, sequence switched", true, true },
    };

    for (const auto& c : cases)
    {
        TarveloAudioProcessor p;
        for (auto& seq : p.sequencers)
        {
            seq.cmd_[1] = 176;
            seq.data1_[1] = 7;
        }
        SeqColMargin margin (p);
        auto& combo = c.number ? *margin.numberCombos[1] : *margin.commandCombos[1];
        // bindChoice returns the callable that a choice from the opened list would run; it is
        // taken before the sequence switch.
        const auto choice = combo.bindChoice();
        ASSERT_TRUE (choice) << c.name;

        if (c.switchSequence)
            setParameter (p, kSelCurLayer, 1.0f);
        margin.update_UI();
        p.mModifiedCount = 0;

        // The number id comes from comboid::fromValue for 9, and the command id from commandId, so
        // the check at 861 can turn it back with toValue.
        const int id = c.number ? panel::comboid::fromValue (9, true) : commandId ("Pitch");
        choice (id);

        const bool written = ! c.switchSequence;
        for (int s = 0; s < 4; ++s)
        {
            const bool target = written && s == 0;
            EXPECT_EQ (p.sequencers[(size_t) s].cmd_[1].load(), target && ! c.number ? panel::comboid::toValue (id) : 176) << c.name << ", sequence " << s;
            EXPECT_EQ (p.sequencers[(size_t) s].data1_[1].load(), target && c.number ? 9 : 7) << c.name << ", sequence " << s;
        }
        EXPECT_EQ (p.mModifiedCount.load(), written ? 1 : 0) << c.name;
        if (written)
        {
            EXPECT_EQ (combo.getSelectedId(), id) << c.name;
        }
    }
}

TEST (Margin, AControllerNumberIsTwoMovesAwayInGroupsOfTen)
{
    TarveloAudioProcessor p;
    SeqColMargin margin (p);
    auto& combo = *margin.numberCombos[0];
    ASSERT_TRUE (combo.groupsByTens);
    const int cc74 = idOf (*combo.getRootMenu(), "74");
    ASSERT_NE (cc74, 0);

    // The second argument is the current id, whose group is ticked; 74 falls in "70 - 79".
    const auto grouped = ChoiceCombo::groupedByTens (*combo.getRootMenu(), cc74);

    // "-" first, then 13 groups "0 - 9" to "120 - 127", each captioned with the numbers it holds;
    // only the group of the current number ticked.
    std::vector<juce::String> top;
    const juce::PopupMenu* seventies = nullptr;
    for (juce::PopupMenu::MenuItemIterator it (grouped); it.next();)
    {
        const auto& item = it.getItem();
        top.push_back (item.text);
        EXPECT_EQ (item.isTicked, item.text == "70 - 79") << item.text;
        if (item.text == "70 - 79")
            seventies = item.subMenu.get();
    }
    // 14 top items are "-" plus the 13 groups that cover 0 to 127 in tens, the last of them
    // holding only 120 to 127.
    ASSERT_EQ (top.size(), 14u);
    EXPECT_EQ (top.front(), "-");
    EXPECT_EQ (top[1], "0 - 9");
    EXPECT_EQ (top.back(), "120 - 127");

    // Inside, the numbers keep their ids and texts.
    ASSERT_NE (seventies, nullptr);
    const auto inside = entries (*seventies);
    ASSERT_EQ (inside.size(), 10u);
    EXPECT_EQ (inside[4].text, "74");
    // Grouping moves items into submenus without renumbering them, so the chosen id still reaches
    // the same number.
    EXPECT_EQ (inside[4].id, cc74);

    // Lists that start or end inside a group: each caption names what its group holds.
    const struct { int first, last; const char* firstCaption; const char* lastCaption; } lists[] = {
        { 1, 121, "1 - 9", "120 - 121" },
        { 5, 120, "5 - 9", "120" },
    };
    // Captions name the numbers a group actually holds. A list from 5 to 120 starts with "5 - 9",
    // and its last group holds only 120, so it shows "120".
    for (const auto& l : lists)
    {
        juce::PopupMenu numbers;
        // Ids are n + 1, so no item takes id 0.
        for (int n = l.first; n <= l.last; ++n)
            numbers.addItem (n + 1, juce::String (n));
        const auto groups = entries (ChoiceCombo::groupedByTens (numbers, 0));
        ASSERT_FALSE (groups.empty());
        EXPECT_EQ (groups.front().text, l.firstCaption);
        EXPECT_EQ (groups.back().text, l.lastCaption);
    }

    // A short list opens as it is.
    juce::PopupMenu shortList;
    shortList.addItem (1, "-");
    for (int n = 1; n <= 4; ++n)
        shortList.addItem (n + 1, juce::String (n));
    // The five items come back ungrouped: "-" and 1 to 4.
    EXPECT_EQ (entries (ChoiceCombo::groupedByTens (shortList, 2)).size(), 5u);
}

// The playlist editor: its edits as a table of action → entries, the callback, the row texts and
// the cycle field's reading.

#include "common/UiTestSupport.h"
#include "ui/panels/Playlist.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace
{
using Entries = std::vector<std::pair<int, int>>;
using Report = std::tuple<int, int, int, bool, bool, bool>;

void choose (Playlist& p, int comboId, const char* cycles)
{
    // The combo change is sent synchronously so the editor handles it at once. The text is set
    // without notification and the change handler is then called directly, so the cycles field is
    // read before the next step. The table shows that combo id 3 stores variation 2 and id 257
    // stores a rest as 256.
    p.varCombo->setSelectedId (comboId, juce::sendNotificationSync);
    p.cyclesField->setText (cycles, false);
    p.textEditorTextChanged (*p.cyclesField);
}

void selectRow (Playlist& p, int row)
{
    // This goes through the list box, as a user's click would. Steps that need a selection beyond
    // the entries set selectedRow directly instead.
    p.listBox->selectRow (row);
}
} // namespace

TEST (Playlist, EditsAsATableOfActionAndEntries)
{
    Playlist p;
    std::vector<Report> reports;
    // The callback is installed only from the sixth step on. This lets the step before it show
    // that the count buttons do nothing without one.
    const auto listen = [&p, &reports]
    { p.onEntryChanged = [&reports] (int r, int v, int c, bool i, bool rm, bool cl) { reports.emplace_back (r, v, c, i, rm, cl); }; };

    // The steps share one editor and run in order, so each expected table is the previous one plus
    // that step's edit.
    struct Step { const char* what; std::function<void()> action; Entries entries; };
    const Step steps[] = {
        { "+ with nothing selected appends the chosen entry", [&] { p.insertEntry (false); }, { { 0, 4 } } },
        { "variation 3, 7 cycles, appended", [&] { choose (p, 3, "7"); p.insertEntry (false); }, { { 0, 4 }, { 2, 7 } } },
        { "a rest of 12 cycles", [&] { choose (p, 257, "  12 bars"); p.insertEntry (false); }, { { 0, 4 }, { 2, 7 }, { 256, 12 } } },
        { "+ goes after the selected row", [&] { selectRow (p, 0); p.insertEntry (false); },
          { { 0, 4 }, { 256, 12 }, { 2, 7 }, { 256, 12 } } },
        { "with Shift before it", [&] { choose (p, 2, "+3"); selectRow (p, 2); p.insertEntry (true); },
          { { 0, 4 }, { 256, 12 }, { 1, 3 }, { 2, 7 }, { 256, 12 } } },
        { "a selection beyond the entries appends", [&] { p.selectedRow = 9; p.insertEntry (true); },
          { { 0, 4 }, { 256, 12 }, { 1, 3 }, { 2, 7 }, { 256, 12 }, { 1, 3 } } },
        { "- removes the selected row", [&] { selectRow (p, 1); p.removeSelectedEntry(); },
          { { 0, 4 }, { 1, 3 }, { 2, 7 }, { 256, 12 }, { 1, 3 } } },
        { "- with a selection beyond the entries does nothing", [&] { p.selectedRow = 5; p.removeSelectedEntry(); },
          { { 0, 4 }, { 1, 3 }, { 2, 7 }, { 256, 12 }, { 1, 3 } } },
        { "count buttons do nothing without a callback", [&] { p.cnt_up_clicked (0); p.cnt_down_clicked (1); },
          { { 0, 4 }, { 1, 3 }, { 2, 7 }, { 256, 12 }, { 1, 3 } } },
        { "with one they count up and down", [&] { listen(); p.cnt_up_clicked (0); p.cnt_down_clicked (1); },
          { { 0, 5 }, { 1, 2 }, { 2, 7 }, { 256, 12 }, { 1, 3 } } },
        { "not below 1", [&] { p.cnt_down_clicked (1); p.cnt_down_clicked (1); },
          { { 0, 5 }, { 1, 1 }, { 2, 7 }, { 256, 12 }, { 1, 3 } } },
        { "a row beyond the entries is ignored", [&] { p.cnt_up_clicked (5); p.cnt_down_clicked (-1); },
          { { 0, 5 }, { 1, 1 }, { 2, 7 }, { 256, 12 }, { 1, 3 } } },
        { "the callback sees an insert and a removal", [&] { p.selectedRow = -1; p.insertEntry (false); selectRow (p, 0); p.removeSelectedEntry(); },
          { { 1, 1 }, { 2, 7 }, { 256, 12 }, { 1, 3 }, { 1, 3 } } },
    };

    for (const auto& step : steps)
    {
        // Every step checks the whole entry list and the row count.
        step.action();
        EXPECT_EQ (p.entries, step.entries) << step.what;
        EXPECT_EQ (p.getNumRows(), (int) step.entries.size()) << step.what;
    }

    // Each report is row, variation, cycles, insert, remove, clear. Row 1 at 1 cycle reports 1
    // twice: the change is reported even though the clamp leaves the count unchanged. Rows 5 and
    // -1 report nothing. The append with no selection reports row 5 with the last choice,
    // variation 1 and 3 cycles, as an insert. The removal of row 0 reports -1 for variation and
    // cycles.
    EXPECT_EQ (reports, (std::vector<Report> { { 0, 0, 5, false, false, false }, { 1, 1, 2, false, false, false },
                                               { 1, 1, 1, false, false, false }, { 1, 1, 1, false, false, false },
                                               { 5, 1, 3, true, false, false }, { 0, -1, -1, false, true, false } }));

    // After an edit the chosen entry shows again.
    EXPECT_EQ (p.cyclesField->getText(), "3");
    // Pending updates must run before the combo shows the chosen entry again: id 2 for curVar 1.
    EXPECT_TRUE (uitest::settle());
    EXPECT_EQ (p.varCombo->getSelectedId(), 2);
    EXPECT_EQ (p.curVar, 1);
}

TEST (Playlist, RowTextsAndTheCycleField)
{
    Playlist p;
    EXPECT_EQ (p.getWidth(), 240);
    EXPECT_EQ (p.listBox->getBounds(), juce::Rectangle<int> (0, 104, 240, 291));
    EXPECT_EQ (p.cyclesField->getText(), "4");
    EXPECT_TRUE (uitest::settle());
    EXPECT_EQ (p.varCombo->getSelectedId(), 1);

    p.entries = { { 0, 4 }, { 256, 12 } };
    // A rest is variation 256. Any row past the entries, such as row 2 here, reads as a dash.
    EXPECT_EQ (p.rowText (0), "VAR  1\t\t\t\t\t    CYCLES : 4");
    EXPECT_EQ (p.rowText (1), "REST \t\t\t\t\t    CYCLES : 12");
    EXPECT_EQ (p.rowText (2), "-");

    struct Case { const char* text; int value; };
    // Leading spaces are skipped and one sign is read, up to the first non-digit. Text without
    // digits gives 0, and values outside int are held at its limits.
    const Case cases[] = { { "", 0 }, { "  42x", 42 }, { "-3", -3 }, { "+8", 8 }, { "abc", 0 },
                           { "99999999999999", 2147483647 }, { "-99999999999999", -2147483647 - 1 } };
    for (const auto& c : cases)
        EXPECT_EQ (Playlist::leadingInteger (c.text), c.value) << c.text;

    // Rows below the last entry show a dash; their count buttons change nothing.
    p.onEntryChanged = [] (int, int, int, bool, bool, bool) {};
    p.listBox->updateContent();
    // Row 5 lies beyond both entries. Passing nullptr makes the editor build a new row component,
    // which this test then owns.
    std::unique_ptr<juce::Component> row (p.refreshComponentForRow (5, false, nullptr));
    auto* field = dynamic_cast<Playlist::groupField2*> (row.get());
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->label.getText(), "-");
    // A callback is set, yet the up button on a dash row still leaves the entries as they were.
    uitest::click (field->upButton);
    EXPECT_EQ (p.entries, (Entries { { 0, 4 }, { 256, 12 } }));
}

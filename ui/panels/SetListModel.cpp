/*
 * Adapts a vector of (preset index, path) pairs to a JUCE ListBox. Each row is drawn by a reusable
 * PresetItemField. Mouse actions come back through onItemClicked: a double-click reports the row's
 * entry, and a background click clears the selection and reports row -1.
 */
#include "ui/panels/SetListModel.h"

#include "platform/Log.h"
#include "ui/panels/PresetItemField.h"

SetListModel::~SetListModel() = default;

int SetListModel::getNumRows()
{
    return (int) entries.size();
}

void SetListModel::paintListBoxItem (int row, juce::Graphics& g, int, int, bool selected)
{
    PresetItemField::paintRow (g, row, selected);
}

juce::Component* SetListModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    auto* field = PresetItemField::reuseOrMake (existing, lnf);

    if (row >= 0 && row < (int) entries.size())
    {
        const auto& [index, name] = entries[(size_t) row];
        // Shows only the text after the last "/", so "Bank/Lead" shows "Lead"; a negative index is
        // flagged on the field.
        field->showEntry (name.fromLastOccurrenceOf ("/", false, false), index < 0);
    }
    else
    {
        // A reused field for a row beyond the entries is cleared.
        field->showEntry ({});
    }

    return field;
}

void SetListModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    // A single click only records the row; reporting waits for a double-click.
    selectedRow = row;
}

void SetListModel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    itemChosen (row);
}

void SetListModel::backgroundClicked (const juce::MouseEvent&)
{
    noneChosen();
}

void SetListModel::deleteKeyPressed (int) {}

void SetListModel::returnKeyPressed (int lastRowSelected)
{
    platform::log::notice ("\nrow %d : return pressed", lastRowSelected);
}

void SetListModel::itemChosen (int row)
{
    // Rows outside the entries, or no callback set, report nothing.
    if (row < 0 || row >= (int) entries.size() || ! onItemClicked)
        return;

    const auto entry = entries[(size_t) row];
    onItemClicked (0, row, entry.second, entry.first);
}

void SetListModel::noneChosen()
{
    selectedRow = -1;

    if (listBox != nullptr)
        listBox->deselectAllRows();

    if (onItemClicked)
        onItemClicked (0, -1, {}, -1);
}

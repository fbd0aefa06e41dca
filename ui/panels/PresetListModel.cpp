/*
 * Serves one browser column's entries to a juce::ListBox. The row count comes from items, each row
 * component comes from PresetItemField, and a mouse click becomes an onItemClicked call that
 * carries the column index the owner set.
 */
#include "ui/panels/PresetListModel.h"

#include "ui/panels/PresetItemField.h"

PresetListModel::~PresetListModel() = default;

int PresetListModel::getNumRows()
{
    return (int) items.size();
}

void PresetListModel::paintListBoxItem (int row, juce::Graphics& g, int, int, bool selected)
{
    PresetItemField::paintRow (g, row, selected);
}

juce::Component* PresetListModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    auto* field = PresetItemField::reuseOrMake (existing, lnf);
    // A row outside items gets an empty name.
    field->showEntry (row >= 0 && row < (int) items.size() ? items[(size_t) row].name : juce::String());
    return field;
}

void PresetListModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    itemClicked (row);
}

void PresetListModel::returnKeyPressed (int) {}

void PresetListModel::itemClicked (int row)
{
    // selectedRow is recorded even for a row out of range or when no handler is set; the ADD
    // button reads it from the set-list model.
    selectedRow = row;

    if (row < 0 || row >= (int) items.size() || ! onItemClicked)
        return;

    // A copy: the handler refills this very column.
    const auto item = items[(size_t) row];
    onItemClicked (column, row, item.name, item.kind);
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The model of one preset browser column: the folders and presets of one level, in the order the
// browser found them. A click reports the column, the row and the entry to the browser.
class PresetListModel : public juce::ListBoxModel
{
public:
    // kind 0 a folder (its name ends with "/"), 1 a factory preset, 2 a user preset.
    struct preset_item
    {
        juce::String name;
        int kind = 0;
    };

    PresetListModel() = default;
    ~PresetListModel() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;

    // What a click on a row does once the list has selected it: reports the row's entry.
    void itemClicked (int row);

    // (column, row, name, kind)
    std::function<void (int, int, juce::String, int)> onItemClicked;
    int column = 0;
    juce::LookAndFeel* lnf = nullptr;
    int selectedRow = -1;
    std::vector<preset_item> items;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetListModel)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

// The model of the browser's set-list column: the set list's entries by the name after their last
// "/", an entry whose preset is gone (index -1) marked so. A double-click reports an entry, a click
// on the background reports that none is chosen.
class SetListModel : public juce::ListBoxModel
{
public:
    using Entries = std::vector<std::pair<int, juce::String>>;

    SetListModel() = default;
    ~SetListModel() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;

    // What a double-click on a row and a click on the background do.
    void itemChosen (int row);
    void noneChosen();

    // (0, row, entry name, preset index); row -1 for none.
    std::function<void (int, int, juce::String, int)> onItemClicked;
    juce::ListBox* listBox = nullptr;
    juce::LookAndFeel* lnf = nullptr;
    int selectedRow = -1;
    Entries entries;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetListModel)
};

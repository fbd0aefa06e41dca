#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// The column browser of the factory and user presets.
// Stand-in until the browser itself arrives: its design size, the operations and the fields the
// control panel uses.
class PresetPanel : public juce::Component
{
public:
    PresetPanel();
    ~PresetPanel() override;

    void update_UI();
    void setListPresetNames (int column, int, std::set<juce::String>& names, juce::String prefix);
    void setSelectedPreset (juce::String fullPath, int setListRow);
    void setCurSetList (std::vector<std::pair<int, juce::String>>& setList);
    void setSetListVisible (int visible);

    // (full path without extension, kind 1 factory or 2 user, set-list row)
    std::function<void (juce::String, int, int)> onPresetSelected;
    // (name, action, row)
    std::function<void (juce::String, int, int)> onSetListEdit;

    juce::String factoryRoot, userRoot;
    std::set<juce::String> userPresetNames, factoryPresetNames, shownPresetNames;
    int firstLevel = 0;
    juce::String selectedPreset;
    std::array<std::unique_ptr<juce::ListBox>, 3> listBoxes;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};

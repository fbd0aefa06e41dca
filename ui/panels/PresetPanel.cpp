#include "ui/panels/PresetPanel.h"

PresetPanel::PresetPanel()
{
    for (auto& list : listBoxes)
        list = std::make_unique<juce::ListBox>();

    setSize (800, 600);
}

PresetPanel::~PresetPanel() = default;

void PresetPanel::update_UI() {}
void PresetPanel::setListPresetNames (int, int, std::set<juce::String>&, juce::String) {}
void PresetPanel::setSelectedPreset (juce::String, int) {}
void PresetPanel::setCurSetList (std::vector<std::pair<int, juce::String>>&) {}
void PresetPanel::setSetListVisible (int) {}

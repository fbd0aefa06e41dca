// The control panel's preset menu and preset commands.

#include "ui/ControlPanel.h"

#include "processor/PluginProcessor.h"
#include "ui/theme/TextEditPanel.h"

void ControlPanel::comboBoxChanged (juce::ComboBox*) {}

void ControlPanel::updateUserPresets() {}

void ControlPanel::add_groups_2_menu (int, juce::String, juce::PopupMenu*, juce::String, juce::String) {}

void ControlPanel::add_preset() {}

void ControlPanel::save_preset() {}

void ControlPanel::browse_presets() {}

void ControlPanel::saveDialogResult (TextEditPanel*, int, juce::String, juce::String, juce::String) {}

void ControlPanel::presetSelected (juce::String, int, int) {}

void ControlPanel::setListEdited (juce::String, int, int) {}

void ControlPanel::nextPreset() {}

void ControlPanel::prevPreset() {}

void ControlPanel::toggleBrowser() {}

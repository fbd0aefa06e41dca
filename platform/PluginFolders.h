#pragma once

#include <juce_core/juce_core.h>

// Where each plug-in format keeps the files it ships with, and where the user's data lives.
//
// Every format carries a "Resources" folder inside its own install, beside or above its binary:
//
//     VST3        Tarvelo.vst3/Contents/x86_64-linux/Tarvelo.so  ->  Tarvelo.vst3/Contents/Resources
//     LV2         Tarvelo.lv2/libTarvelo.so                      ->  Tarvelo.lv2/Resources
//     standalone  <folder>/Tarvelo                               ->  <folder>/Resources
//
// The build copies the shipped files (the factory presets under "factory") into each of them.
namespace platform::folders
{

// The binary the calling code was loaded from: the plug-in's shared object inside a host, the
// program itself for the standalone.
juce::File currentModuleFile();

// The Resources folder of each format, given its binary. Empty when the binary is empty.
juce::File vst3ResourcesFolder (const juce::File& moduleFile);
juce::File lv2ResourcesFolder (const juce::File& moduleFile);
juce::File standaloneResourcesFolder (const juce::File& executable);

// The per-user data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
juce::File userDataFolder();

// The user's settings folder: $XDG_CONFIG_HOME, or ~/.config.
juce::File userConfigFolder();

} // namespace platform::folders

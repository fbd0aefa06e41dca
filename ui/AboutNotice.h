#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PresetHandler;

// What the logo says about the program: its name and version, when it was built, and where the
// presets and the manual are.
namespace about
{
juce::String title();
// The text, for the preset store's folders and the manual at `manual`.
juce::String text (PresetHandler& store, const juce::File& manual);
}

#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Preset files the user picks from anywhere: whether one already lies in the user folder, and
// copying one in.
namespace presets
{

// The preset name of `file` when it lies inside `userFolder` (in it or in a folder below it): its
// path relative to the folder, without ".json". Nothing for a file anywhere else, a sibling folder
// whose name merely begins like the user folder's or a folder whose name differs only in case
// included.
std::optional<juce::String> userPresetNameOfFile (const juce::File& userFolder, const juce::File& file);

// Copies `source` into `userFolder` under its own file name, replacing a preset of that name. The
// copy is written to a temporary file first and renamed into place only when complete, so a failed
// copy leaves nothing behind (and an older preset of that name as it was). The copy's file, or
// nothing with `problem` saying why.
std::optional<juce::File> copyIntoUserFolder (const juce::File& source, const juce::File& userFolder,
                                              juce::String& problem);

} // namespace presets

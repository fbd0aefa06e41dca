#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// User preset names become file paths: <user folder>/<name>.json, with "/" separating group
// folders. Every name that reaches a path goes through these checks first, whoever typed or read it.
namespace presets
{

// Longest name, and longest single folder or file name (".json" included), in UTF-8 bytes.
inline constexpr int maxPresetNameBytes = 1024;
inline constexpr int maxPresetSegmentBytes = 255;

// Why `name` cannot name a user preset, or an empty string when it can. A name is refused when it
// is empty or blank, too long, holds a backslash or a control character (NUL included), begins with
// "/", or has an empty, blank, "." or ".." segment between its "/" separators; and when the user
// scan would never list its file (see skippedPresetReason), since such a preset would vanish.
juce::String userPresetNameProblem (const juce::String& name);

// Why the user scan leaves out any file at `below`, its path below the user folder from the "/"
// after the folder ("/Live/Lead.json"): the default preset "TarveloDefault.json", hidden files (a
// name beginning with "."), the trash (".Trash") and the set-list folder ("/setlists/"). Empty when
// the scan looks at the file.
juce::String skippedFileReason (const juce::String& below);

// The same for a preset (".json") file, which is also left out when its path holds "samples" (the
// sample folders' name, anywhere, case-sensitive).
juce::String skippedPresetReason (const juce::String& below);

// The file of user preset `name` inside `userFolder`, or nothing when the name is refused or the
// file would not lie inside the folder; `problem` then says why, in words a user can read. Nothing
// is written, created or removed in the user folder except through a file this returns.
std::optional<juce::File> userPresetFile (const juce::File& userFolder, const juce::String& name,
                                          juce::String& problem);

// The file to write user preset `name` into: as userPresetFile, and also refused when, with
// symbolic links followed, the file would lie outside the user folder (followed to where they
// lead: a group folder that is a link to elsewhere, or a preset file that is one). A preset read
// through such a link stays readable; only writing there is refused.
std::optional<juce::File> userPresetFileToWrite (const juce::File& userFolder, const juce::String& name,
                                                 juce::String& problem);

} // namespace presets

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The roots the preset store starts from, and the folder listing its scans use.
namespace presets
{

// Folders that replace the ones this system gives (for tests and benchmarks). An empty File keeps
// the system's folder.
struct PresetFolderRoots
{
    juce::File resources;        // in place of the plug-in format's Resources folder
    juce::File localUserPresets; // in place of <user data folder>/Tarvelo/userPresets
};

// Makes `roots` the roots of every preset store while it exists. One at a time; create it before
// the stores that should use it.
class ScopedPresetFolderRoots
{
public:
    explicit ScopedPresetFolderRoots (PresetFolderRoots roots);
    ~ScopedPresetFolderRoots();
    ScopedPresetFolderRoots (const ScopedPresetFolderRoots&) = delete;
    ScopedPresetFolderRoots& operator= (const ScopedPresetFolderRoots&) = delete;

private:
    PresetFolderRoots roots;
};

// The roots in effect (a default value when no override exists).
PresetFolderRoots presetFolderRootsOverride();

// Every file below `folder` whose name contains a ".", hidden ones included, at any depth, in name
// order folder by folder. Symbolic links are followed (a user folder may be synced or assembled from
// elsewhere), but every real folder is walked once only, by the first road to it, so a cycle of links
// can never make the walk run forever or list a folder twice; the walk also stops descending at
// `maxDepth` levels. Folders that cannot be read and dangling links are left out, and so are files
// and folders whose names are not UTF-8, with one log line per listing saying how many and where.
std::vector<juce::File> listPresetFolderFiles (const juce::File& folder, int maxDepth = 32);

} // namespace presets

// Full rescan of a user folder of 1,000 presets in 20 group folders, with a set list of 40 rows
// and a factory folder of 16 presets beside it: what the editor's rescan and every cloud folder
// change cost on the message thread. Goal: at most 50 ms.

#include "presets/PresetFolders.h"
#include "presets/PresetHandler.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr int groups = 20;
constexpr int presetsPerGroup = 50;

struct PresetTree
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("tarvelo-bench-presets", "", false);
    juce::File resources = root.getChildFile ("Resources");
    juce::File user = root.getChildFile ("userPresets");

    PresetTree()
    {
        // A preset file's size does not matter to a scan; a small object keeps the set-up quick.
        for (int g = 0; g < groups; ++g)
            for (int p = 0; p < presetsPerGroup; ++p)
                write (user.getChildFile (juce::String::formatted ("Group %02d/Preset %03d.json", g, p)), "{}");

        for (int f = 0; f < 16; ++f)
            write (resources.getChildFile (juce::String::formatted ("factory/Cat %d/Factory %02d.json", f % 4, f)), "{}");

        juce::String setlist ("{ \"setlist\": [ ");
        for (int r = 0; r < 40; ++r)
            setlist << (r > 0 ? ", " : "") << "\"" << juce::String::formatted ("Group %02d/Preset %03d", r % groups, r) << "\"";
        write (user.getChildFile ("setlists/setlist0.json"), setlist + " ] }");
    }

    ~PresetTree() { root.deleteRecursively(); }

    static void write (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }
};

void fullRescan (benchmark::State& state)
{
    PresetTree tree;
    presets::ScopedPresetFolderRoots roots ({ tree.resources, tree.user });
    PresetHandler store (nullptr);
    store.startPresetStore();
    store.setCurPresetName ("Group 19/Preset 049");

    for (auto _ : state)
        benchmark::DoNotOptimize (store.getUserPresetNames (1));

    if (store.mUserPresets.size() != (size_t) (groups * presetsPerGroup) || store.mSetList.size() != 40
        || store.mCurPresetIndex.load() != groups * presetsPerGroup - 1)
        state.SkipWithError ("the rescan did not find every preset");
}

} // namespace

BENCHMARK (fullRescan)->Unit (benchmark::kMillisecond);

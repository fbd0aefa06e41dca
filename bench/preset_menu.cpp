// Rebuilding the presets combo's menu with 2,000 user presets in 40 group folders and 16 factory
// presets, and installing it in a combo box, as the control panel does when what the menu shows
// changed; and the check that finds nothing changed, which every refresh makes. Goal for the
// rebuild: at most 2 ms.

#include "presets/PresetFolders.h"
#include "presets/PresetHandler.h"
#include "ui/PresetMenu.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr int groups = 40;
constexpr int presetsPerGroup = 50;

struct Store
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("tarvelo-bench-menu", "", false);
    juce::File resources = root.getChildFile ("Resources");
    presets::ScopedPresetFolderRoots roots { { resources, root.getChildFile ("userPresets") } };
    PresetHandler store { nullptr };

    Store()
    {
        resources.getChildFile ("factory").createDirectory();
        const auto factory = store.get_factory_fldr().getFullPathName();

        for (int g = 0; g < groups; ++g)
            for (int p = 0; p < presetsPerGroup; ++p)
                store.mUserPresets.insert (juce::String::formatted ("Group %02d/Preset %03d", g, p));

        for (int f = 0; f < 16; ++f)
            store.mFactoryPresets.insert (factory + juce::String::formatted ("/Cat %d/Factory %02d", f % 4, f));

        store.setCurPresetName ("Group 20/Preset 025");
        store.mCurPresetIndex = 20 * presetsPerGroup + 25;
    }

    ~Store() { root.deleteRecursively(); }
};

void menuRebuild (benchmark::State& state)
{
    Store s;
    PresetMenu menu;
    juce::ComboBox combo;
    juce::LookAndFeel_V4 look;
    int chosen = 0;

    for (auto _ : state)
    {
        auto built = menu.rebuild (s.store, [&chosen] (int id) { chosen = id; }, &look);
        combo.clear (juce::dontSendNotification);
        *combo.getRootMenu() = std::move (built.menu);
        combo.setSelectedId (built.selectedId, juce::dontSendNotification);
        s.store.mModifiedCount = s.store.mModifiedCount.load() == 0 ? 1 : 0; // what it shows changes every time
    }

    if (combo.getNumItems() != groups * presetsPerGroup + 16 + 3)
        state.SkipWithError ("the menu does not hold every preset");
}
BENCHMARK (menuRebuild)->Unit (benchmark::kMicrosecond);

void menuUnchangedCheck (benchmark::State& state)
{
    Store s;
    PresetMenu menu;
    menu.rebuild (s.store, [] (int) {}, nullptr);

    for (auto _ : state)
        benchmark::DoNotOptimize (menu.changedFrom (s.store));

    if (menu.changedFrom (s.store))
        state.SkipWithError ("nothing changed");
}
BENCHMARK (menuUnchangedCheck)->Unit (benchmark::kMicrosecond);

} // namespace

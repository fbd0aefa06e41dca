// The browser fed by the real preset store: a preset saved 150 folders deep becomes current and
// shows in the browser, which can walk all its levels and reports a path the store loads.

#include "BrowserTestSupport.h"

#include "presets/PresetTestSupport.h"
#include "processor/PluginProcessor.h"
#include "theme/ThemeTestSupport.h"

using namespace browsertest;

namespace
{
struct DeepPreset : BrowserTest, presets_test::PresetFolders
{
    // What the control panel hands the browser whenever it rebuilds its preset lists.
    static void feedFromStore (PresetPanel& p, TarveloAudioProcessor& store)
    {
        p.setSelectedPreset (store.mCurPresetIndex.load() >= 0 ? store.getCurPresetName() : juce::String(),
                             store.mSetListPos);
        p.feed (store.getPresetDir (0).getFullPathName(), store.mUserPresets,
                store.get_factory_fldr().getFullPathName(), store.mFactoryPresets, store.mSetList);
    }
};
} // namespace

TEST_F (DeepPreset, ANameOf150FoldersIsSavedShownAndWalked)
{
    addFactory ({ "Keys/Pad.json" });
    addUser ({ "Init.json" });

    juce::String name;
    for (int level = 0; level < 150; ++level)
        name << "f" << (level % 10) << "/";
    name << "Deep Pad";

    TarveloAudioProcessor store;
    ASSERT_TRUE (store.writeUserPreset (name));
    ASSERT_EQ (store.getCurPresetName(), name);

    PresetPanel p;
    std::vector<std::pair<juce::String, int>> reports;
    p.onPresetSelected = [&reports] (juce::String path, int kind, int) { reports.emplace_back (path, kind); };
    feedFromStore (p, store);

    // 150 folders and the preset: the last three levels fill the columns.
    ASSERT_EQ (p.levelPath.size(), 151u);
    EXPECT_EQ (p.firstLevel, 148);
    EXPECT_EQ (p.titleLabel->getText(), "User::" + name);
    EXPECT_EQ (columns (p), (Columns { { "f8/:0" }, { "f9/:0" }, { "Deep Pad:2" } }));
    EXPECT_EQ (selectedRow (p, 2), 0);
    EXPECT_TRUE (navigationEnabled (p));

    // Every level is reachable.
    uitest::click (*p.firstLevelButton);
    EXPECT_EQ (columns (p), (Columns { { "Keys/:0", "Init:2", "f0/:0" }, { "f1/:0" }, { "f2/:0" } }));
    for (int level = 1; level <= 148; ++level)
    {
        p.showNextLevel();
        ASSERT_EQ (p.firstLevel, level);
        ASSERT_EQ (column (p, 0), (std::vector<std::string> { "f" + std::to_string (level % 10) + "/:0" }));
    }
    uitest::click (*p.nextLevelButton);
    EXPECT_EQ (p.firstLevel, 148);

    // Clicking its way down from the top reaches the preset, and the path it reports loads.
    uitest::click (*p.firstLevelButton);
    for (int level = 0; level < 150; ++level)
        clickEntry (p, juce::jmin (level, 2), "f" + juce::String (level % 10) + "/");
    EXPECT_EQ (p.firstLevel, 148);
    p.selectedPreset = {};
    clickEntry (p, 2, "Deep Pad");
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0], std::make_pair (store.getPresetDir (0).getFullPathName() + "/" + name, 2));

    ASSERT_EQ (store.loadUserPreset ("Init"), 0);
    ASSERT_EQ (store.getCurPresetName(), "Init");
    EXPECT_EQ (store.loadUserPreset (reports[0].first), 0);
    EXPECT_EQ (store.getCurPresetName(), name);

    // The panel paints with such a path open.
    p.setVisible (true);
    const auto image = themetest::render (p);
    EXPECT_EQ (image.getWidth(), 800);
    themetest::writePng (image, "browser-deep-preset.png");
}

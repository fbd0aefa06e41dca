// The presets combo's menu: its tree for the cases a musician meets, the items' actions, and the
// rebuild only when what it shows changed.

#include "PresetUiTestSupport.h"

#include "ui/PresetCommands.h"
#include "ui/PresetMenu.h"

using namespace presetui_test;

namespace
{
// Factory presets are indexed from this base; the expected dumps give user index i the id i + 9
// and factory index i the id F + i + 9.
constexpr int F = PresetHandler::kFactoryPresetIndexBase;

// Builds menu content for a test case. The index picks curName by set order: at or above F it
// picks from the factory paths, from 0 up it picks from the user names, and -1 leaves curName
// empty. An index of 0 or more must lie inside the list it picks from.
PresetMenu::Content content (std::set<juce::String> user, std::set<juce::String> factory = {}, int index = -1,
                             bool modified = false, juce::String extPath = {})
{
    PresetMenu::Content c;
    c.userPresets = std::move (user);
    c.factoryPresets = std::move (factory);
    // The factory paths below start with this folder, which the menu drops, so
    // "/res/factory/Keys/Hard" shows as Factory, Keys, Hard.
    c.factoryFolder = "/res/factory";
    c.curIndex = index;
    c.modified = modified;
    c.extPath = std::move (extPath);

    if (index >= F)
        c.curName = *std::next (c.factoryPresets.begin(), index - F);
    else if (index >= 0)
        c.curName = *std::next (c.userPresets.begin(), index);

    return c;
}

// Builds with a callback that ignores every choice, for tests that only read the tree or the
// selected id.
PresetMenu::Built build (const PresetMenu::Content& c)
{
    return PresetMenu::build (c, [] (int) {}, nullptr);
}
} // namespace

TEST (PresetMenuTree, CasesAsText)
{
    // One menu situation: the id the combo should select, and the whole dump expected, where an
    // empty dump means the tree is not compared.
    struct Case
    {
        const char* what;
        PresetMenu::Content content;
        int selectedId;
        juce::String expected;
    };

    // Names split into groups at '/' and ':', so the sets order "Bass/Soft" before "Bass:Deep"
    // ('/' sorts below ':'). That gives Soft id 9 and Deep id 10. The current item has no action,
    // its enclosing sub-menus are ticked, and Remove (5) appears only for a current user preset.
    const Case cases[] = {
        { "no presets", content ({}), 0,
          lines ({ "Save as Default [3] (action)", "Reset to Default [4] (action)", "---" }) },

        { "Bass:Deep and Bass/Soft share one sub-menu", content ({ "Bass:Deep", "Bass/Soft" }), 0,
          lines ({ "Save as Default [3] (action)", "Reset to Default [4] (action)", "---", "Bass",
                   "  Soft [9] (action)", "  Deep [10] (action)" }) },

        { "a preset named like a group stays beside the group's one sub-menu",
          content ({ "Bass", "Bass/Deep", "Bass/Soft" }), 0,
          lines ({ "Save as Default [3] (action)", "Reset to Default [4] (action)", "---", "Bass [9] (action)", "Bass",
                   "  Deep [10] (action)", "  Soft [11] (action)" }) },

        { "same-named folders at different depths stay apart",
          content ({ "Bass/Mine" }, { "/res/factory/Bass/Low", "/res/factory/Synth/Bass/Wide" }), 0,
          lines ({ "Save as Default [3] (action)", "Reset to Default [4] (action)", "---", "Factory", "  Bass",
                   "    Low [10009] (action)", "  Synth", "    Bass", "      Wide [10010] (action)", "---", "Bass",
                   "  Mine [9] (action)" }) },

        { "a nested factory preset, current: the path to it ticked, no Remove",
          content ({}, { "/res/factory/Keys/Hard", "/res/factory/Keys/Soft/Pad" }, F + 1), F + 1 + 9,
          lines ({ "Save as Default [3] (action)", "Reset to Default [4] (action)", "---", "Factory (ticked)",
                   "  Keys (ticked)", "    Hard [10009] (action)", "    Soft (ticked)", "      Pad [10010]", "---" }) },

        { "a current user preset in a group", content ({ "Lead", "Pads/Warm" }, {}, 1), 10,
          lines ({ "Save as Default [3] (action)", "Reset to Default [4] (action)", "Remove \"Warm\" [5] (action)", "---",
                   "Lead [9] (action)", "Pads (ticked)", "  Warm [10]" }) },

        { "the modified mark", content ({ "Lead", "Pads:Warm" }, {}, 1, true), 10,
          lines ({ "Save as Default [3] (action)", "Reset to Default [4] (action)", "Remove \"Warm\" [5] (action)", "---",
                   "Lead [9] (action)", "Pads (ticked)", "  Warm * [10]" }) },

        { "a modified factory preset", content ({}, { "/res/factory/Keys/Pad" }, F, true), F + 9,
          lines ({ "Save as Default [3] (action)", "Reset to Default [4] (action)", "---", "Factory (ticked)",
                   "  Keys (ticked)", "    Pad * [10009]", "---" }) },

        { "an external preset", content ({ "Lead" }, {}, -1, false, "/home/me/Songs/My Song.v2.json"), 8,
          lines ({ "Save as Default [3] (action)", "Reset to Default [4] (action)", "---", "EXT: My Song.v2 [8]", "---",
                   "Lead [9] (action)" }) },

        { "an index the lists no longer hold selects nothing", content ({ "Lead" }, {}, 0), 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A copy, since the cases are const and the last one is changed before building.
        auto withIndex = c.content;

        // The last case clears the user list after content() has taken curName from it. Index 0
        // then names no preset, and selectedId must be 0.
        if (juce::String (c.what).startsWith ("an index"))
            withIndex.userPresets.clear();

        const auto built = build (withIndex);
        EXPECT_EQ (built.selectedId, c.selectedId);

        // An empty expected dump skips the tree comparison and checks only the selected id.
        if (c.expected.isNotEmpty())
        {
            EXPECT_EQ (dump (built.menu), c.expected);
        }
    }
}

TEST (PresetMenuTree, ItemsCarryTheirActions)
{
    std::vector<int> chosen;
    // User "A" (index 0, id 9) is current, so Remove exists. "G/B" gets id 10 and the single
    // factory preset gets id F + 9.
    const auto built = PresetMenu::build (content ({ "A", "G/B" }, { "/res/factory/C" }, 0),
                                          [&] (int id) { chosen.push_back (id); }, nullptr);

    // Each action must hand its own id to the callback, in the order the actions are invoked.
    for (int id : { 3, 4, 5, 10, F + 9 })
    {
        const auto* item = findItem (built.menu, id);
        ASSERT_NE (item, nullptr) << id;
        ASSERT_NE (item->action, nullptr) << id;
        item->action();
    }

    EXPECT_EQ (chosen, (std::vector<int> { 3, 4, 5, 10, F + 9 }));
    EXPECT_EQ (findItem (built.menu, 9)->action, nullptr); // the current preset: choosing it again does nothing
}

// A real processor over temporary folders. After SetUp, "Pads/Warm" is the current preset and the
// edit count is zero.
struct PresetMenuStore : ::testing::Test, WithPresetFolders
{
    TarveloAudioProcessor p;

    void SetUp() override
    {
        addUser ({ "Lead.json", "Pads/Warm.json" });
        p.getUserPresetNames (1);
        ASSERT_EQ (p.loadUserPreset ("Pads/Warm"), 0);
        // The load's state restore finishes asynchronously; the wait lets later checks see the
        // restored state rather than a pending one.
        EXPECT_TRUE (presets_test::pumpUntil ([this] { return p.pendingStateRestores() == 0; }));
        // Cleared so the menu starts without the modified mark.
        p.mModifiedCount = 0;
    }

    juce::String menuText() { return dump (PresetMenu::build (PresetMenu::Content::of (p), [] (int) {}, nullptr).menu); }
};

TEST_F (PresetMenuStore, SaveAsDefaultLeavesNothingSelectedAndNoRemove)
{
    ASSERT_TRUE (PresetCommands::saveAsDefault (p));

    EXPECT_TRUE (user.getChildFile ("TarveloDefault.json").existsAsFile());
    // The saved defaults name no current preset, which is why nothing is selected and id 5
    // (Remove) is gone from the menu.
    EXPECT_TRUE (user.getChildFile ("TarveloDefault.json").loadFileAsString().contains ("\"currentUserPreset\": \"\""));
    EXPECT_EQ (PresetMenu::build (PresetMenu::Content::of (p), [] (int) {}, nullptr).selectedId, 0);
    EXPECT_EQ (menuText(), lines ({ "Save as Default [3] (action)", "Reset to Default [4] (action)", "---",
                                    "Lead [9] (action)", "Pads", "  Warm [10] (action)" }));
}

TEST_F (PresetMenuStore, ResetToDefaultLeavesNoPresetCurrent)
{
    p.setPresetMadeBy ("Ann");
    p.setPresetComment ("warm");
    // The author and comment are set first so the reset can be seen to clear them.
    p.resetAllParams2Default();

    // Defaults are no preset: nothing selected, nothing to remove or save, no author.
    EXPECT_EQ (p.mCurPresetIndex.load(), -1);
    EXPECT_EQ (p.getPresetMadeBy(), "");
    EXPECT_EQ (p.getPresetComment(), "");
    EXPECT_EQ (PresetMenu::build (PresetMenu::Content::of (p), [] (int) {}, nullptr).selectedId, 0);
    EXPECT_EQ (menuText(), lines ({ "Save as Default [3] (action)", "Reset to Default [4] (action)", "---",
                                    "Lead [9] (action)", "Pads", "  Warm [10] (action)" }));
}

TEST_F (PresetMenuStore, RebuiltOnlyWhenWhatItShowsChanged)
{
    PresetMenu menu;
    const auto rebuild = [&] { menu.rebuild (p, [] (int) {}, nullptr); };

    // A menu never rebuilt differs from any processor state.
    EXPECT_TRUE (menu.changedFrom (p));
    rebuild();
    EXPECT_FALSE (menu.changedFrom (p));

    // Each change alters one thing the menu shows. "another preset" sets both index and name, as
    // the menu reads both.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        { "first edit", [&] { p.mModifiedCount = 1; } },
        { "saved", [&] { p.mModifiedCount = 0; } },
        { "another preset", [&] { p.mCurPresetIndex = 0; p.setCurPresetName ("Lead"); } },
        { "a new user preset", [&] { p.mUserPresets.insert ("New"); } },
        { "a factory preset", [&] { p.mFactoryPresets.insert (factoryName ("X")); } },
        { "an external file", [&] { p.mExtPresetPath = "/x/y.json"; } },
        { "no preset", [&] { p.mCurPresetIndex = -1; } },
    };

    for (const auto& [what, change] : changes)
    {
        SCOPED_TRACE (what);
        // After each change the menu must report a difference, and after a rebuild it must report
        // none, so the changes test one at a time.
        change();
        EXPECT_TRUE (menu.changedFrom (p));
        rebuild();
        EXPECT_FALSE (menu.changedFrom (p));
    }

    // The edit count matters only as zero versus nonzero. After rebuilding at 1, moving to 7 keeps
    // the same "*" mark, so no rebuild is needed.
    p.mModifiedCount = 1;
    rebuild();
    p.mModifiedCount = 7; // still just "modified"
    EXPECT_FALSE (menu.changedFrom (p));
}

// The control panel feeding the preset browser: what the store holds is what the browser lists,
// removals included; the 200 ms poll feeds only a change; a click in the browser loads the preset.

#include "PanelPresetsFixture.h"

#include "browser/BrowserTestSupport.h"
#include "ui/panels/PresetItemField.h"

using namespace presetui_test;
using browsertest::column;
using browsertest::clickEntry;

namespace
{

struct BrowserFeed : PanelPresets
{
    PresetPanel& browser() { return *panel().presetPanel; }

    // One poll: the control panel looks at the store every tenth tick.
    void poll()
    {
        for (int i = 0; i < 10; ++i)
            panel().tick();
    }

    // Changes the user folder behind the control panel's back and lets the store read it again.
    void rescan() { p().getUserPresetNames (1); }

    void removeUserFile (const char* relative) { ASSERT_TRUE (user.getChildFile (relative).deleteFile()) << relative; }
};

using Rows = std::vector<std::string>;

} // namespace

TEST_F (BrowserFeed, APresetGoneFromTheStoreLeavesTheBrowser)
{
    EXPECT_EQ (column (browser(), 0), (Rows { "Lead:2", "Pads/:0" }));

    // Removed by the command: the browser follows at once.
    choose (9);
    ASSERT_EQ (p().getCurPresetName(), "Lead");
    panel().removeAnswered (1, "Lead");
    EXPECT_EQ (column (browser(), 0), (Rows { "Pads/:0" }));
    EXPECT_FALSE (browser().isListed ("Lead"));

    // Gone from the folder and the store read again: the next poll takes it out of the browser,
    // and a preset that arrives meanwhile comes in.
    addUser ({ "Late.json" });
    removeUserFile ("Pads/Warm.json");
    rescan();
    EXPECT_EQ (column (browser(), 0), (Rows { "Pads/:0" }));
    poll();
    EXPECT_EQ (column (browser(), 0), (Rows { "Late:2" }));
    EXPECT_FALSE (browser().isListed ("Pads/Warm"));
    EXPECT_NE (findItem (*combo().getRootMenu(), PresetMenu::firstPresetId), nullptr);

    // The last one gone: an empty browser.
    removeUserFile ("Late.json");
    rescan();
    poll();
    EXPECT_TRUE (column (browser(), 0).empty());
}

TEST_F (BrowserFeed, ThePollFeedsOnlyAChange)
{
    // No user preset and no current preset, a factory tree deeper than the columns: the musician
    // has opened its last level, which moves the columns one level on.
    removeUserFile ("Lead.json");
    removeUserFile ("Pads/Warm.json");
    rescan();
    addFactory ({ "Deep/A/B/Pad.json" });
    p().scanFactoryPresets();
    panel().updateUserPresets();
    ASSERT_EQ (p().mCurPresetIndex.load(), -1);

    clickEntry (browser(), 0, "Deep/");
    clickEntry (browser(), 1, "A/");
    clickEntry (browser(), 2, "B/");
    ASSERT_EQ (browser().firstLevel, 1);
    const auto shown = browsertest::columns (browser());

    // Nothing changes in the store: the polls leave the lists and the open levels alone.
    const int updates = panel().presetListUpdates;
    for (int i = 0; i < 5; ++i)
        poll();
    EXPECT_EQ (panel().presetListUpdates, updates);
    EXPECT_EQ (browser().firstLevel, 1);
    EXPECT_EQ (browsertest::columns (browser()), shown);

    // A preset arrives: one poll feeds it, once.
    addUser ({ "New.json" });
    rescan();
    poll();
    poll();
    EXPECT_EQ (panel().presetListUpdates, updates + 1);
    EXPECT_TRUE (browser().isListed ("New"));
}

TEST_F (BrowserFeed, AClickInTheBrowserLoadsThePreset)
{
    addFactory ({ "Bass/Sub.json" });
    p().scanFactoryPresets();
    panel().updateUserPresets();

    uitest::click (*panel().browseButton);
    ASSERT_TRUE (browser().isVisible());

    clickEntry (browser(), 0, "Pads/");
    clickEntry (browser(), 1, "Warm");
    settle();
    EXPECT_EQ (p().getCurPresetName(), "Pads/Warm");

    clickEntry (browser(), 0, "Bass/");
    clickEntry (browser(), 1, "Sub");
    settle();
    EXPECT_EQ (p().getCurPresetName(), factoryName ("Bass/Sub"));
    EXPECT_EQ (p().mCurPresetIndex.load(), PresetHandler::kFactoryPresetIndexBase);
    EXPECT_EQ (combo().getSelectedId(), PresetHandler::kFactoryPresetIndexBase + PresetMenu::firstPresetId);
}

TEST_F (BrowserFeed, AFactoryPresetCurrentWhenTheEditorOpensIsShownInItsFolder)
{
    addFactory ({ "Bass/Sub.json" });
    p().scanFactoryPresets();
    uitest::closeEditor (*processor, editor);
    ASSERT_EQ (p().loadUserPreset (factoryName ("Bass/Sub")), 0);
    EXPECT_TRUE (presets_test::pumpUntil ([this] { return p().pendingStateRestores() == 0; }));

    editor = uitest::openEditor (*processor);
    EXPECT_EQ (browser().titleLabel->getText(), "Factory::Bass/Sub");
    EXPECT_EQ (column (browser(), 1), (Rows { "Sub:1" }));
    EXPECT_EQ (browsertest::selectedRow (browser(), 1), 0);
}

TEST_F (BrowserFeed, ASetListRowWhosePresetIsGoneShowsSo)
{
    presets_test::writeFile (user.getChildFile ("setlists/setlist0.json"), R"({ "setlist": [ "Lead", "Pads/Warm" ] })");
    rescan();
    poll();

    const auto shown = [this]
    {
        Rows rows;
        auto& model = browser().setListModel;
        for (int row = 0; row < model.getNumRows(); ++row)
        {
            std::unique_ptr<juce::Component> component (model.refreshComponentForRow (row, false, nullptr));
            auto* field = dynamic_cast<PresetItemField*> (component.get());
            rows.push_back (field != nullptr ? field->nameLabel.getText().toStdString() : "?");
        }
        return rows;
    };
    EXPECT_EQ (shown(), (Rows { "Lead", "Warm" }));

    // Removed by the command, the row shows its preset gone; saved again, it is back.
    choose (9);
    ASSERT_EQ (p().getCurPresetName(), "Lead");
    panel().removeAnswered (1, "Lead");
    EXPECT_EQ (shown(), (Rows { "Lead (missing)", "Warm" }));

    ASSERT_TRUE (p().writeUserPreset ("Lead"));
    poll();
    EXPECT_EQ (shown(), (Rows { "Lead", "Warm" }));
}

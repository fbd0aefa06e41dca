// The preset browser on its own: the columns of a tree of factory and user presets, the filters,
// the navigation, what a click reports, the feed, the row height and dragging.

#include "BrowserTestSupport.h"

#include "platform/AppPrefKeys.h"
#include "platform/Log.h"

using namespace browsertest;

namespace
{
using Reports = std::vector<std::tuple<juce::String, int, int>>;

struct Browser : BrowserTest
{
    PresetPanel p;
    Reports reports;

    Browser()
    {
        p.onPresetSelected = [this] (juce::String path, int kind, int row) { reports.emplace_back (path, kind, row); };
        feed (p);
    }

    juce::String title() const { return p.titleLabel->getText(); }
};

const Columns topLevel { { "Bass/:0", "Keys/:0", "A/:0", "Init:2", "SubBass/:0" }, {}, {} };
} // namespace

TEST_F (BrowserTest, AFreshPanelShowsNothingUntilItIsFed)
{
    PresetPanel p;
    EXPECT_EQ (p.getWidth(), 800);
    EXPECT_EQ (p.getHeight(), 600);
    EXPECT_EQ (p.titleLabel->getText(), "preset");
    EXPECT_EQ (columns (p), (Columns { {}, {}, {} }));
    EXPECT_TRUE (navigationDisabled (p));
    EXPECT_TRUE (p.factoryButton->getToggleState());
    EXPECT_TRUE (p.userButton->getToggleState());
    EXPECT_FALSE (p.setListAddButton->isVisible());
    EXPECT_FALSE (p.setListButton->isVisible());

    // The columns lie over wider placeholders, a strip of which shows at their right.
    EXPECT_EQ (p.listBoxes[1]->getBounds(), juce::Rectangle<int> (283, 94, 235, 484));
    EXPECT_EQ (p.placeholderLists[1]->getBounds(), juce::Rectangle<int> (282, 94, 246, 484));
    EXPECT_EQ (p.rowSlider->getBounds(), juce::Rectangle<int> (572, 10, 152, 24));

    // Below 174 × 202 the labels shrink: half the size, half the height plus a half point.
    p.setSize (87, 101);
    EXPECT_FLOAT_EQ (p.titleLabel->getFont().getHeight(), 8.0f);
    EXPECT_FLOAT_EQ (p.rowLabel->getFont().getHeight(), 6.5f);
    p.setSize (800, 600);
    EXPECT_FLOAT_EQ (p.titleLabel->getFont().getHeight(), 15.0f);

    // Keys go on to the owner.
    EXPECT_FALSE (p.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_FALSE (p.listBoxes[0]->getWantsKeyboardFocus());
}

TEST_F (Browser, OneLevelListsFoldersOnceFactoryFirstAndOpensThemInTheNextColumn)
{
    EXPECT_EQ (columns (p), topLevel);

    // Bass lists the factory and user presets in it; SubBass is an entry of its own.
    clickEntry (p, 0, "Bass/");
    EXPECT_EQ (columns (p), (Columns { topLevel[0], { "Sub:1", "Deep:2" }, {} }));

    // A factory and a user folder Keys are one entry, whose column lists both sides.
    clickEntry (p, 0, "Keys/");
    EXPECT_EQ (columns (p), (Columns { topLevel[0], { "Hard:1", "Soft/:0", "Mine:2" }, {} }));
    EXPECT_EQ (selectedRow (p, 0), 1);
    EXPECT_EQ (title(), "");
    EXPECT_TRUE (reports.empty());
}

TEST_F (Browser, ThreeLevelsFillTheColumnsAndAPresetClickReportsItsFullPathAndKind)
{
    clickEntry (p, 0, "Keys/");
    clickEntry (p, 1, "Soft/");
    EXPECT_EQ (columns (p), (Columns { topLevel[0], { "Hard:1", "Soft/:0", "Mine:2" }, { "Pad:1" } }));

    clickEntry (p, 2, "Pad");
    EXPECT_EQ (reports, (Reports { { factoryFolder + "/Keys/Soft/Pad", 1, -1 } }));
    EXPECT_EQ (title(), "Factory::Keys/Soft/Pad");
    EXPECT_EQ (p.selectedPreset, factoryFolder + "/Keys/Soft/Pad");
    EXPECT_TRUE (navigationDisabled (p));

    // The selected preset again reports nothing.
    clickEntry (p, 2, "Pad");
    EXPECT_EQ (reports.size(), 1u);

    // A preset higher up empties the columns after it; a user preset reports its full path.
    clickEntry (p, 1, "Mine");
    EXPECT_EQ (columns (p), (Columns { topLevel[0], { "Hard:1", "Soft/:0", "Mine:2" }, {} }));
    EXPECT_EQ (reports.back(), (std::tuple<juce::String, int, int> (userFolder + "/Keys/Mine", 2, -1)));
    EXPECT_EQ (title(), "User::Keys/Mine");

    // A folder click chooses nothing: the title keeps naming the current preset.
    clickEntry (p, 1, "Soft/");
    EXPECT_EQ (title(), "User::Keys/Mine");
}

TEST_F (Browser, ThePathLineNamesTheCurrentPresetOrNothing)
{
    // Folder clicks with no preset current, then with one, then no preset current any more.
    clickEntry (p, 0, "Keys/");
    EXPECT_EQ (title(), "");

    p.setSelectedPreset (factoryFolder + "/Keys/Soft/Pad", -1);
    clickEntry (p, 0, "Bass/");
    EXPECT_EQ (title(), "Factory::Keys/Soft/Pad");
    clickEntry (p, 1, "Deep");
    EXPECT_EQ (title(), "User::Bass/Deep");
    clickEntry (p, 0, "A/");
    EXPECT_EQ (title(), "User::Bass/Deep");

    p.setSelectedPreset ({}, -1);
    EXPECT_EQ (title(), "");
    clickEntry (p, 0, "Keys/");
    EXPECT_EQ (title(), "");
}

TEST_F (Browser, DeeperThanThreeColumnsTheNavigationButtonsShiftTheLevels)
{
    // A folder in the last column moves the columns one level to the left.
    clickEntry (p, 0, "A/");
    clickEntry (p, 1, "B/");
    clickEntry (p, 2, "C/");
    const Columns fromLevel1 { { "B/:0" }, { "C/:0" }, { "Pad:2" } };
    EXPECT_EQ (columns (p), fromLevel1);
    EXPECT_EQ (p.firstLevel, 1);
    EXPECT_EQ (p.maxLevel, 1);
    EXPECT_TRUE (navigationEnabled (p));

    uitest::click (*p.prevLevelButton);
    EXPECT_EQ (columns (p), (Columns { topLevel[0], { "B/:0" }, { "C/:0" } }));
    EXPECT_EQ (selectedRow (p, 0), 2);

    uitest::click (*p.prevLevelButton); // at level 0: nothing
    EXPECT_EQ (p.firstLevel, 0);
    uitest::click (*p.nextLevelButton);
    EXPECT_EQ (columns (p), fromLevel1);
    uitest::click (*p.nextLevelButton); // at the last level: nothing
    EXPECT_EQ (p.firstLevel, 1);
    uitest::click (*p.firstLevelButton);
    EXPECT_EQ (p.firstLevel, 0);
    uitest::click (*p.lastLevelButton);
    EXPECT_EQ (p.firstLevel, 1);

    clickEntry (p, 2, "Pad");
    EXPECT_EQ (reports, (Reports { { userFolder + "/A/B/C/Pad", 2, -1 } }));
    EXPECT_EQ (title(), "User::A/B/C/Pad");
}

TEST_F (Browser, TheCurrentPresetDeeperThanTheColumnsShowsInTheLastColumn)
{
    p.setSelectedPreset ("A/B/C/Pad", -1);
    EXPECT_EQ (p.firstLevel, 1);
    EXPECT_EQ (columns (p), (Columns { { "B/:0" }, { "C/:0" }, { "Pad:2" } }));
    EXPECT_EQ (selectedRow (p, 0), 0);
    EXPECT_EQ (selectedRow (p, 2), 0);
    EXPECT_EQ (title(), "User::A/B/C/Pad");
    EXPECT_TRUE (navigationEnabled (p));

    uitest::click (*p.firstLevelButton);
    EXPECT_EQ (column (p, 0), topLevel[0]);
    EXPECT_EQ (selectedRow (p, 0), 2);

    // The same path again changes nothing, even after the names changed.
    feed (p, { "A/B/C/Pad", "Zed" });
    p.setSelectedPreset ("A/B/C/Pad", -1);
    EXPECT_EQ (p.firstLevel, 0);

    // A factory preset by its full path.
    p.setSelectedPreset (factoryFolder + "/Keys/Soft/Pad", -1);
    EXPECT_EQ (title(), "Factory::Keys/Soft/Pad");
    EXPECT_EQ (p.firstLevel, 0);
    EXPECT_EQ (selectedRow (p, 2), 0);
}

TEST_F (Browser, AFolderClickHighUpKeepsTheHigherLevelsReachable)
{
    p.setSelectedPreset ("A/B/C/Pad", -1);
    clickEntry (p, 0, "B/"); // the first column shows level 1
    EXPECT_EQ (columns (p), (Columns { { "B/:0" }, { "C/:0" }, {} }));

    // The first column still shows level 1, so the way back up stays open.
    EXPECT_TRUE (navigationEnabled (p));
    uitest::click (*p.prevLevelButton);
    EXPECT_EQ (columns (p), (Columns { topLevel[0], { "B/:0" }, { "C/:0" } }));
}

TEST_F (Browser, ANameOnBothSidesIsListedTwiceAndTheLaterEntryIsSelected)
{
    feed (p, { "Keys/Hard" });
    p.setSelectedPreset ("Keys/Hard", -1);
    EXPECT_EQ (column (p, 1), (std::vector<std::string> { "Hard:1", "Soft/:0", "Hard:2" }));
    EXPECT_EQ (selectedRow (p, 1), 2);
}

TEST_F (Browser, APresetNamedLikeAFolderOpensNothingBelowIt)
{
    feed (p, { "Pad", "Pad/Soft" });
    p.setSelectedPreset ("Pad", -1);
    EXPECT_EQ (columns (p), (Columns { { "Bass/:0", "Keys/:0", "Pad:2", "Pad/:0" }, {}, {} }));
    EXPECT_EQ (selectedRow (p, 0), 2);
}

TEST_F (Browser, TheFiltersListFactoryUserBothOrNothing)
{
    clickEntry (p, 0, "Keys/");

    struct Case { const char* what; int factory, user; Columns expected; };
    const Case cases[] = {
        { "user only", 0, 1, { { "A/:0", "Bass/:0", "Init:2", "Keys/:0", "SubBass/:0" }, { "Mine:2" }, {} } },
        { "nothing", 0, 0, { {}, {}, {} } },
        { "factory only", 1, 0, { { "Bass/:0", "Keys/:0" }, { "Hard:1", "Soft/:0" }, {} } },
        { "both", 1, 1, { topLevel[0], { "Hard:1", "Soft/:0", "Mine:2" }, {} } },
    };

    for (const auto& c : cases)
    {
        if (p.showFactory != c.factory)
            uitest::click (*p.factoryButton);
        if (p.showUser != c.user)
            uitest::click (*p.userButton);

        EXPECT_EQ (p.factoryButton->getToggleState(), c.factory == 1) << c.what;
        EXPECT_EQ (p.userButton->getToggleState(), c.user == 1) << c.what;
        EXPECT_EQ (columns (p), c.expected) << c.what;
    }
}

TEST_F (Browser, AFeedThatChangesNothingLeavesTheViewAlone)
{
    // Browsing deep without a current preset: the owner's poll must not undo it.
    clickEntry (p, 0, "A/");
    clickEntry (p, 1, "B/");
    clickEntry (p, 2, "C/");
    ASSERT_EQ (p.firstLevel, 1);

    EXPECT_FALSE (p.feedChanges (userFolder, userNames(), factoryFolder + "/", factoryNames(), {}));
    EXPECT_FALSE (p.feed (userFolder + "/", userNames(), factoryFolder, factoryNames(), {}));
    EXPECT_EQ (p.firstLevel, 1);

    // Each part of the feed counts.
    auto fewer = userNames();
    fewer.erase ("Init");
    EXPECT_TRUE (p.feedChanges (userFolder, fewer, factoryFolder, factoryNames(), {}));
    EXPECT_TRUE (p.feedChanges (userFolder, userNames(), factoryFolder, {}, {}));
    EXPECT_TRUE (p.feedChanges ("/elsewhere", userNames(), factoryFolder, factoryNames(), {}));
    EXPECT_TRUE (p.feedChanges (userFolder, userNames(), factoryFolder, factoryNames(), { { 0, "A/B/C/Pad" } }));

    // A change: a removed preset leaves the columns, and with no listed selection the first
    // column goes back to the top level.
    EXPECT_TRUE (p.feed (userFolder, fewer, factoryFolder, factoryNames(), {}));
    EXPECT_EQ (p.firstLevel, 0);
    EXPECT_EQ (column (p, 0), (std::vector<std::string> { "Bass/:0", "Keys/:0", "A/:0", "SubBass/:0" }));
    EXPECT_EQ (column (p, 2), (std::vector<std::string> { "C/:0" }));
}

TEST_F (Browser, AFeedKeepsTheLevelsOfAListedSelection)
{
    p.setSelectedPreset ("A/B/C/Pad", -1);
    feed (p, { "A/B/C/Pad", "A/B/C/Pad 2" });
    EXPECT_EQ (p.firstLevel, 1);
    EXPECT_EQ (column (p, 2), (std::vector<std::string> { "Pad:2", "Pad 2:2" }));
    EXPECT_EQ (selectedRow (p, 2), 0);
}

TEST_F (Browser, AClickOnARowOfTheListSelectsItAndReportsIt)
{
    platform::log::CaptureSink log;
    auto* field = p.listBoxes[0]->getComponentForRowNumber (3);
    ASSERT_NE (field, nullptr);
    auto* row = field->getParentComponent();
    ASSERT_NE (row, nullptr);

    const auto e = uitest::mouseEvent (*row, { 10.0f, 5.0f }, { 10.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier);
    row->mouseDown (e);
    row->mouseUp (e.withNewPosition (juce::Point<float> (10.0f, 5.0f)));

    EXPECT_EQ (selectedRow (p, 0), 3);
    EXPECT_EQ (reports, (Reports { { userFolder + "/Init", 2, -1 } }));
    EXPECT_TRUE (log.contains ("Level 0 Row 3 Selected : Init"));
}

TEST_F (Browser, SetListEditsAndChoicesReachTheOwner)
{
    std::vector<std::tuple<juce::String, int, int>> edits;
    p.onSetListEdit = [&edits] (juce::String name, int action, int row) { edits.emplace_back (name, action, row); };
    p.setSelectedPreset ("Init", -1);

    uitest::click (*p.setListAddButton);
    uitest::click (*p.setListClearButton);
    uitest::click (*p.setListRemoveButton);
    EXPECT_EQ (edits, (decltype (edits) { { "Init", 1, -1 }, { "Init", 2, 0 }, { "Init", 3, 0 } }));

    p.setCurSetList ({ { 10000, "factory/Keys/Hard" }, { 2, "Init" } });
    p.setListModel.itemChosen (0);
    p.setListModel.itemChosen (1);
    p.setListModel.itemChosen (2); // no such row
    EXPECT_EQ (reports, (Reports { { factoryFolder + "/Keys/Hard", 1, 0 }, { userFolder + "/Init", 2, 1 } }));
    EXPECT_EQ (p.setListSelection, userFolder + "/Init");
    p.setListModel.noneChosen();
    EXPECT_EQ (p.setListSelection, "");

    // Switched on (no control does), the third column shows the set list.
    p.setSetListVisible (1);
    EXPECT_EQ (p.numColumns, 2);
    EXPECT_EQ (p.listBoxes[2]->getModel(), &p.setListModel);
    EXPECT_TRUE (p.setListAddButton->isVisible());
    p.setSetListVisible (0);
    EXPECT_EQ (p.listBoxes[2]->getModel(), &p.columnModels[2]);
    EXPECT_FALSE (p.setListAddButton->isVisible());
}

TEST_F (Browser, TheCloseButtonAsksTheHostToHideThePanel)
{
    FakeHost host;
    host.setSize (1182, 886);
    host.addAndMakeVisible (p);

    uitest::click (*p.closeButton);
    EXPECT_EQ (host.hidden, (std::vector<juce::Component*> { &p }));
    EXPECT_FALSE (p.isVisible());

    // Without a host nothing happens.
    host.removeChildComponent (&p);
    p.closePanel();
    EXPECT_EQ (host.hidden.size(), 1u);
}

TEST_F (BrowserTest, TheRowHeightFollowsTheSliderAndIsRememberedAcrossPanels)
{
    {
        PresetPanel p;
        EXPECT_EQ (p.baseRowHeight, 22);
        EXPECT_EQ (p.listBoxes[0]->getRowHeight(), 22);

        struct Case { double value; int stored, height; };
        const Case cases[] = { { -100.0, -100, 16 }, { 100.0, 100, 66 }, { -50.7, -50, 19 }, { 50.7, 50, 44 } };

        for (const auto& c : cases)
        {
            p.rowSlider->setValue (c.value, juce::sendNotificationSync);
            EXPECT_EQ (defaults.integerForKey (prefkeys::kAppPrefRelRowHeight), c.stored) << c.value;
            for (auto& list : p.listBoxes)
                EXPECT_EQ (list->getRowHeight(), c.height) << c.value;
        }
    }

    PresetPanel next;
    EXPECT_EQ (next.rowSlider->getValue(), 50.0);
    EXPECT_EQ (next.listBoxes[2]->getRowHeight(), 44);
}

TEST_F (BrowserTest, DraggingMovesThePanelAndTheCornerResizesItDownToTheMinimum)
{
    HostedPanel hosted ({ 21, 129, 800, 600 });
    auto& p = hosted.p;

    const auto dragFrom = [&p] (juce::Point<float> press, juce::Point<float> to)
    {
        p.mouseDown (uitest::mouseEvent (p, press, press));
        p.mouseDrag (uitest::mouseEvent (p, to, press));
        p.mouseUp (uitest::mouseEvent (p, to, press));
    };

    // The background moves the panel, held at 0 on the left and top.
    dragFrom ({ 100.0f, 100.0f }, { 130.0f, 90.0f });
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (51, 119, 800, 600));
    dragFrom ({ 100.0f, 100.0f }, { 0.0f, 0.0f });
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 19, 800, 600));

    struct Case { const char* what; juce::Point<float> press, to; juce::Rectangle<int> expected; };
    const Case cases[] = {
        { "the corner grows it", { 790.0f, 590.0f }, { 890.0f, 640.4f }, { 0, 19, 900, 650 } },
        { "it shrinks", { 890.0f, 640.0f }, { 790.0f, 590.0f }, { 0, 19, 800, 600 } },
        { "no smaller than the minimum", { 790.0f, 590.0f }, { 0.0f, 0.0f }, { 0, 19, 700, 420 } },
        { "not in the corner: a move", { 300.0f, 280.0f }, { 310.0f, 290.0f }, { 10, 29, 700, 420 } },
    };

    for (const auto& c : cases)
    {
        dragFrom (c.press, c.to);
        EXPECT_EQ (p.getBounds(), c.expected) << c.what;
        EXPECT_EQ (p.resizeDrag, 0) << c.what;
    }

    // At the minimum every button and the slider are still there to be hit.
    for (auto* c : std::initializer_list<juce::Component*> { p.firstLevelButton.get(), p.prevLevelButton.get(), p.nextLevelButton.get(),
                                                             p.lastLevelButton.get(), p.factoryButton.get(), p.userButton.get(),
                                                             p.closeButton.get(), p.rowSlider.get() })
    {
        EXPECT_GE (c->getWidth(), 30) << c->getName();
        EXPECT_GE (c->getHeight(), 16) << c->getName();
    }

    // A panel the owner made smaller than the minimum does not jump to it, and can grow.
    p.setBounds (0, 0, 300, 200);
    dragFrom ({ 290.0f, 195.0f }, { 280.0f, 190.0f });
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
    dragFrom ({ 290.0f, 195.0f }, { 390.0f, 205.0f });
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 400, 210));
}

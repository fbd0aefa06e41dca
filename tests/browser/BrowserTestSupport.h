#pragma once

#include "common/UiTestSupport.h"
#include "platform/UserDefaults.h"
#include "ui/PanelHost.h"
#include "ui/panels/PresetPanel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace browsertest
{

// A stand-in for the control panel: it holds the browser as its child and records what the browser
// asks of it.
struct FakeHost : juce::Component, PanelHost
{
    void hidePanel (juce::Component* panel) override
    {
        hidden.push_back (panel);
        if (panel != nullptr)
            panel->setVisible (false);
    }

    void update_dependant_UI() override {}

    std::vector<juce::Component*> hidden;
};

// A browser inside a stand-in control panel of the control panel's design size.
struct HostedPanel
{
    FakeHost host;
    PresetPanel p;

    explicit HostedPanel (juce::Rectangle<int> bounds)
    {
        host.setSize (1182, 886);
        host.addAndMakeVisible (p);
        p.setBounds (bounds);
    }
};

inline const juce::String factoryFolder = "/opt/tarvelo/factory";
inline const juce::String userFolder = "/home/ann/presets";

// The presets of the browser tests. Factory: Keys/Soft/Pad, Keys/Hard, Bass/Sub. User: Keys/Mine,
// Bass/Deep, SubBass/Soft, A/B/C/Pad, Init.
inline std::set<juce::String> factoryNames()
{
    return { factoryFolder + "/Keys/Soft/Pad", factoryFolder + "/Keys/Hard", factoryFolder + "/Bass/Sub" };
}

inline std::set<juce::String> userNames()
{
    return { "Keys/Mine", "Bass/Deep", "SubBass/Soft", "A/B/C/Pad", "Init" };
}

// What one column lists: "name:kind" per row, and the selected row.
inline std::vector<std::string> column (const PresetPanel& p, int c)
{
    std::vector<std::string> rows;
    for (const auto& item : p.columnModels[(size_t) c].items)
        rows.push_back (item.name.toStdString() + ":" + std::to_string (item.kind));
    return rows;
}

inline int selectedRow (const PresetPanel& p, int c)
{
    return p.listBoxes[(size_t) c]->getSelectedRow();
}

// The rows of a column named by their entries, selected or not: { "Keys/:0", ... }.
using Columns = std::vector<std::vector<std::string>>;

inline Columns columns (const PresetPanel& p)
{
    return { column (p, 0), column (p, 1), column (p, 2) };
}

// The row of an entry in a column, or -1.
inline int rowOf (const PresetPanel& p, int c, const juce::String& name)
{
    const auto& items = p.columnModels[(size_t) c].items;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].name == name)
            return (int) i;
    return -1;
}

// A click on an entry as the list delivers it: the list selects the row, then its model reports it.
inline void clickEntry (PresetPanel& p, int c, const juce::String& name)
{
    const auto row = rowOf (p, c, name);
    ASSERT_GE (row, 0) << "no entry " << name << " in column " << c;
    p.listBoxes[(size_t) c]->selectRow (row);
    p.columnModels[(size_t) c].itemClicked (row);
}

inline bool navigationEnabled (const PresetPanel& p)
{
    return p.firstLevelButton->isEnabled() && p.prevLevelButton->isEnabled() && p.nextLevelButton->isEnabled()
           && p.lastLevelButton->isEnabled();
}

inline bool navigationDisabled (const PresetPanel& p)
{
    return ! p.firstLevelButton->isEnabled() && ! p.prevLevelButton->isEnabled() && ! p.nextLevelButton->isEnabled()
           && ! p.lastLevelButton->isEnabled();
}

// Each test starts from user defaults of its own.
struct BrowserTest : ::testing::Test
{
    platform::InMemoryUserDefaults defaults;
    platform::ScopedUserDefaults scopedDefaults { defaults };

    static void feed (PresetPanel& p, const std::set<juce::String>& user = userNames(),
                      const std::set<juce::String>& factory = factoryNames())
    {
        p.feed (userFolder, user, factoryFolder, factory, {});
    }
};

} // namespace browsertest

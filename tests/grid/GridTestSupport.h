#pragma once

#include "common/UiTestSupport.h"
#include "processor/PluginProcessor.h"
#include "ui/grid/SeqColMargin.h"
#include "ui/grid/SeqColumn.h"
#include "ui/grid/SeqPanelB.h"

#include <gtest/gtest.h>

#include <vector>

// Helpers for the step grid's tests: a processor, the step records of its current sequence, and
// walking a menu's items as a user would choose them.
namespace gridtest
{

using namespace tarvelo_params;

inline MidiSequencer& current (TarveloAudioProcessor& p)
{
    return p.sequencers[(size_t) p.currentSequence()];
}

inline sequencer_step& stepOf (TarveloAudioProcessor& p, int step)
{
    auto& seq = current (p);
    return seq.steps[seq.curVariation.load()][step];
}

inline void setParameter (TarveloAudioProcessor& p, int key, float plain)
{
    auto* param = p.parameterForKey (key);
    ASSERT_NE (param, nullptr) << key;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

struct MenuEntry
{
    int id;
    juce::String text;
    bool separator;
    bool hasImage;
};

inline std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> r;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        r.push_back ({ item.itemID, item.text, item.isSeparator, item.image != nullptr });
    }
    return r;
}

// Runs the action of the item with `id`, as choosing it would; false when there is none.
inline bool choose (const juce::PopupMenu& menu, int id, juce::ModifierKeys mods = {})
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID == id && item.action)
        {
            const auto saved = juce::ModifierKeys::currentModifiers;
            juce::ModifierKeys::currentModifiers = mods;
            item.action();
            juce::ModifierKeys::currentModifiers = saved;
            return true;
        }
    }
    return false;
}

// The id of the menu item whose text is `text`, or 0.
inline int idOf (const juce::PopupMenu& menu, const juce::String& text)
{
    for (const auto& e : entries (menu))
        if (e.text == text)
            return e.id;
    return 0;
}

inline int totalRefreshes (const SeqPanelB& grid)
{
    int n = 0;
    for (const auto& c : grid.columns)
        n += c->refreshCount;
    return n;
}

inline int totalComboFills (const SeqPanelB& grid)
{
    int n = 0;
    for (const auto& c : grid.columns)
        n += c->comboFillCount;
    return n;
}

} // namespace gridtest

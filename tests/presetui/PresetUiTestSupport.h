#pragma once

#include "presets/PresetTestSupport.h"

#include "platform/UserDefaults.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace presetui_test
{

// A menu as indented text, one line per item: its text, "[id]" for an item with an id, "(ticked)",
// "(disabled)", "(action)" for an item that carries an action; "---" for a separator; a sub-menu's
// items one level deeper below it.
inline juce::String dump (const juce::PopupMenu& menu, int depth = 0)
{
    juce::String text;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        text << juce::String::repeatedString ("  ", depth);

        if (item.isSeparator)
        {
            text << "---\n";
            continue;
        }

        text << item.text;
        if (item.itemID != 0)
            text << " [" << item.itemID << "]";
        if (item.isTicked)
            text << " (ticked)";
        if (! item.isEnabled)
            text << " (disabled)";
        if (item.action != nullptr)
            text << " (action)";
        text << "\n";

        if (item.subMenu != nullptr)
            text << dump (*item.subMenu, depth + 1);
    }

    return text;
}

// The item of `id` anywhere in `menu`, or nullptr.
inline const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == id)
            return &it.getItem();

    return nullptr;
}

// Lines joined with "\n" and ended with one, for expected dumps.
inline juce::String lines (std::initializer_list<const char*> all)
{
    juce::String text;
    for (auto* line : all)
        text << line << "\n";
    return text;
}

// Temporary preset folders and user defaults, for tests with a real processor.
struct WithPresetFolders : presets_test::PresetFolders
{
    platform::InMemoryUserDefaults defaults;
    platform::ScopedUserDefaults scopedDefaults { defaults };
};

} // namespace presetui_test

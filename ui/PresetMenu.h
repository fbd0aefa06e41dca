#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>

class PresetHandler;

// The presets combo's menu: "Save as Default", "Reset to Default", "Remove" of the current user
// preset, the external preset last loaded, the factory presets in a "Factory" sub-menu nested by
// their folders, and the user presets nested by their groups (":" or "/"). Item ids: 3 save as
// default, 4 reset, 5 remove, 8 the external preset, 9 + preset index for every preset.
//
// Building the menu for thousands of presets is not free, so the panel keeps one PresetMenu and
// rebuilds only when what the menu shows changed (`changedFrom`). Message thread.
class PresetMenu
{
public:
    enum ItemId : int
    {
        saveAsDefaultId = 3,
        resetToDefaultId = 4,
        removeId = 5,
        externalId = 8,
        firstPresetId = 9
    };

    // Everything the menu shows.
    struct Content
    {
        std::set<juce::String> userPresets;
        std::set<juce::String> factoryPresets;
        juce::String factoryFolder; // full path of the factory folder
        int curIndex = -1;
        bool modified = false;
        juce::String curName; // the current preset's name; empty without a current preset
        juce::String extPath;

        // What `store` holds now (the sets are copied).
        static Content of (PresetHandler& store);

        bool operator== (const Content& other) const;
        bool operator!= (const Content& other) const { return ! operator== (other); }
    };

    struct Built
    {
        juce::PopupMenu menu;
        int selectedId = 0; // 0: nothing selected
    };

    // Builds the menu for `content`. Every item carries its action, which calls `choose` with the
    // item's id; the item of the preset already selected carries none (choosing it again changes
    // nothing). Sub-menus take `subMenuLook` (may be null).
    static Built build (const Content& content, const std::function<void (int)>& choose,
                        juce::LookAndFeel* subMenuLook);

    // The short name of a preset: after its last ":", then after its last "/".
    static juce::String shortName (const juce::String& name);

    // Whether what `store` holds differs from the content of the last `rebuild` (always true before
    // the first one). Compares without copying.
    bool changedFrom (PresetHandler& store) const;

    // Takes the store's content and builds its menu.
    Built rebuild (PresetHandler& store, const std::function<void (int)>& choose, juce::LookAndFeel* subMenuLook);

    // The id the last rebuild selected (0: nothing).
    int selectedId() const noexcept { return lastSelectedId; }

    // Rebuilds since construction.
    int rebuildCount = 0;

private:
    Content last;
    int lastSelectedId = 0;
    bool built = false;
};

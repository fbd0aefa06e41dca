#include "ui/PresetMenu.h"

#include "presets/PresetHandler.h"

#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace
{
// The menu is first built as a tree of its own: finding a group's sub-menu among thousands of
// presets is then a map look-up instead of a walk over juce::PopupMenu items.
struct Node
{
    enum class Kind
    {
        item,
        subMenu,
        separator
    };

    Kind kind = Kind::subMenu;
    juce::String text;
    int id = 0;
    bool ticked = false;
    std::vector<Node> children;
    std::map<juce::String, std::size_t> subMenus; // text -> first sub-menu of that text

    void addItem (int itemId, const juce::String& itemText)
    {
        Node leaf;
        leaf.kind = Kind::item;
        leaf.text = itemText;
        leaf.id = itemId;
        children.push_back (std::move (leaf));
    }

    void addSeparator()
    {
        Node line;
        line.kind = Kind::separator;
        children.push_back (std::move (line));
    }

    // The sub-menu named `head` directly below this one, made when there is none yet. An item of
    // the same text (a preset named like a group) never hides the group's sub-menu. Presets come
    // sorted, so the sub-menu asked for is mostly the one asked for last.
    Node& subMenu (const juce::String& head)
    {
        if (lastSubMenu < children.size() && children[lastSubMenu].text == head)
            return children[lastSubMenu];

        if (const auto found = subMenus.find (head); found != subMenus.end())
        {
            lastSubMenu = found->second;
            return children[lastSubMenu];
        }

        Node sub;
        sub.kind = Kind::subMenu;
        sub.text = head;
        lastSubMenu = children.size();
        subMenus.emplace (head, lastSubMenu);
        children.push_back (std::move (sub));
        return children.back();
    }

    std::size_t lastSubMenu = std::numeric_limits<std::size_t>::max();
};

// Adds preset `id` named `name` below `menu`: a sub-menu for every group that `separator` divides
// off, the last part the item's text (unless `itemText` gives another). With `onCurrentPath` the
// sub-menus on the way are ticked.
void addGrouped (Node& menu, int id, const juce::String& name, juce::juce_wchar separator,
                 const juce::String& itemText, bool onCurrentPath)
{
    auto* node = &menu;
    int start = 0;

    for (int at = name.indexOfChar (separator); at >= 0; at = name.indexOfChar (start, separator))
    {
        node = &node->subMenu (name.substring (start, at));
        node->ticked = node->ticked || onCurrentPath;
        start = at + 1;
    }

    node->addItem (id, itemText.isNotEmpty() ? itemText : name.substring (start));
}

using SharedChoice = std::shared_ptr<const std::function<void (int)>>;

juce::PopupMenu toPopupMenu (const Node& node, int selectedId, const SharedChoice& choose, juce::LookAndFeel* subMenuLook)
{
    juce::PopupMenu menu;

    for (const auto& child : node.children)
    {
        switch (child.kind)
        {
            case Node::Kind::separator:
                menu.addSeparator();
                break;

            case Node::Kind::subMenu:
            {
                auto sub = toPopupMenu (child, selectedId, choose, subMenuLook);
                sub.setLookAndFeel (subMenuLook);
                menu.addSubMenu (child.text, std::move (sub), true, nullptr, child.ticked, 0);
                break;
            }

            case Node::Kind::item:
            {
                juce::PopupMenu::Item item (child.text);
                item.itemID = child.id;

                if (child.id != selectedId)
                    item.action = [choose, id = child.id] { (*choose) (id); };

                menu.addItem (std::move (item));
                break;
            }
        }
    }

    return menu;
}

template <typename Set>
juce::String nth (const Set& set, int index)
{
    if (index < 0 || index >= (int) set.size())
        return {};

    return *std::next (set.begin(), index);
}
} // namespace

PresetMenu::Content PresetMenu::Content::of (PresetHandler& store)
{
    Content c;
    c.userPresets = store.mUserPresets;
    c.factoryPresets = store.mFactoryPresets;
    c.factoryFolder = store.get_factory_fldr().getFullPathName();
    c.curIndex = store.mCurPresetIndex.load();
    c.modified = store.mModifiedCount.load() != 0;
    c.curName = c.curIndex >= 0 ? store.getCurPresetName() : juce::String();
    c.extPath = store.mExtPresetPath;
    return c;
}

bool PresetMenu::Content::operator== (const Content& other) const
{
    return curIndex == other.curIndex && modified == other.modified && curName == other.curName
           && extPath == other.extPath && factoryFolder == other.factoryFolder && userPresets == other.userPresets
           && factoryPresets == other.factoryPresets;
}

juce::String PresetMenu::shortName (const juce::String& name)
{
    auto s = name.containsChar (':') ? name.fromLastOccurrenceOf (":", false, false) : name;
    return s.fromLastOccurrenceOf ("/", false, false);
}

PresetMenu::Built PresetMenu::build (const Content& content, const std::function<void (int)>& choose,
                                     juce::LookAndFeel* subMenuLook)
{
    constexpr int factoryBase = PresetHandler::kFactoryPresetIndexBase;
    const int i = content.curIndex;
    const auto& cur = content.curName;
    const int numUser = (int) content.userPresets.size();
    const int numFactory = (int) content.factoryPresets.size();

    Built built;

    // What is selected, and the text of its item when the preset was edited since it was loaded
    // or saved.
    const bool curExists = (i >= 0 && i < numUser) || (i >= factoryBase && i - factoryBase < numFactory);

    if (i < 0)
        built.selectedId = content.extPath.isNotEmpty() ? externalId : 0;
    else
        built.selectedId = curExists ? i + firstPresetId : 0;

    juce::String modifiedText;
    if (i >= 0 && curExists && content.modified)
    {
        const auto curFull = i >= factoryBase ? nth (content.factoryPresets, i - factoryBase) : nth (content.userPresets, i);
        modifiedText = shortName (curFull) + " *";
    }

    const auto textOf = [&] (int id) { return id == built.selectedId ? modifiedText : juce::String(); };

    // The sub-menus on the way to the current preset are ticked (not after a reset, which leaves
    // the index but no current name).
    const auto onCurrentPath = [&] (int id, const juce::String& name)
    {
        return id == built.selectedId && content.curName.isNotEmpty() && name == content.curName;
    };

    Node root;
    root.addItem (saveAsDefaultId, TRANS ("Save as Default"));
    root.addItem (resetToDefaultId, TRANS ("Reset to Default"));

    if (i >= 0 && i < numUser)
    {
        const juce::String separator = cur.containsChar (':') ? ":" : "/";
        root.addItem (removeId, "Remove \"" + cur.fromLastOccurrenceOf (separator, false, false) + "\"");
    }

    root.addSeparator();

    if (content.extPath.isNotEmpty())
    {
        const auto text = "EXT: " + content.extPath.fromLastOccurrenceOf ("/", false, false);
        root.addItem (externalId, text.upToLastOccurrenceOf (".", false, false));
    }

    // Factory presets: one "Factory" sub-menu, nested by the folders below the factory folder.
    const auto factoryPrefix = content.factoryFolder + "/";

    int p = 0;
    for (const auto& name : content.factoryPresets)
    {
        const int id = factoryBase + p++ + firstPresetId;
        addGrouped (root, id, "Factory/" + name.fromFirstOccurrenceOf (factoryPrefix, false, true), '/', textOf (id),
                    onCurrentPath (id, name));
    }

    root.addSeparator();

    p = 0;
    for (const auto& name : content.userPresets)
    {
        const int id = p++ + firstPresetId;

        if (name.containsChar (':'))
            addGrouped (root, id, name, ':', textOf (id), onCurrentPath (id, name));
        else if (name.containsChar ('/'))
            addGrouped (root, id, name, '/', textOf (id), onCurrentPath (id, name));
        else
            root.addItem (id, id == built.selectedId && modifiedText.isNotEmpty() ? modifiedText : name);
    }

    built.menu = toPopupMenu (root, built.selectedId, std::make_shared<const std::function<void (int)>> (choose),
                              subMenuLook);
    return built;
}

bool PresetMenu::changedFrom (PresetHandler& store) const
{
    if (! built)
        return true;

    const int i = store.mCurPresetIndex.load();

    return i != last.curIndex || (store.mModifiedCount.load() != 0) != last.modified
           || (i >= 0 ? store.getCurPresetName() : juce::String()) != last.curName || store.mExtPresetPath != last.extPath
           || store.mUserPresets != last.userPresets || store.mFactoryPresets != last.factoryPresets
           || store.get_factory_fldr().getFullPathName() != last.factoryFolder;
}

PresetMenu::Built PresetMenu::rebuild (PresetHandler& store, const std::function<void (int)>& choose,
                                       juce::LookAndFeel* subMenuLook)
{
    last = Content::of (store);
    built = true;
    ++rebuildCount;
    auto result = build (last, choose, subMenuLook);
    lastSelectedId = result.selectedId;
    return result;
}

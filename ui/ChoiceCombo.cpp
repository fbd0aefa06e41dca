/*
 * Shows the combo's list itself, so that a choice goes to the binding taken as the list opens, and
 * can regroup long lists of numbers into sub-menus of ten. showPopup copies the root menu, ticks
 * the current id, regroups it when groupsByTens is set, takes the look's options and shows the
 * menu asynchronously. The menu's callback hides the popup and passes only a nonzero id to the
 * choice.
 */
#include "ui/ChoiceCombo.h"

#include <map>
#include <vector>

juce::PopupMenu ChoiceCombo::groupedByTens (const juce::PopupMenu& flat, int selected)
{
    const auto isNumber = [] (const juce::PopupMenu::Item& item)
    {
        const auto text = item.text.trim();
        // Only items with an id and an all-digit trimmed text count, so separators (id 0) and "-"
        // stay outside the groups.
        return item.itemID != 0 && text.isNotEmpty() && text.containsOnly ("0123456789");
    };

    // A short list ("-", "1" to "4") is quicker as it is.
    int numbers = 0;
    for (juce::PopupMenu::MenuItemIterator it (flat); it.next();)
        numbers += isNumber (it.getItem()) ? 1 : 0;

    // A list with 20 numbers or fewer comes back as it was passed, ticks included.
    if (numbers <= 20)
        return flat;

    juce::PopupMenu grouped;
    std::map<int, juce::PopupMenu> tens;
    std::map<int, bool> holdsSelected;
    std::map<int, juce::Range<int>> held; // the lowest and highest number of each group
    std::vector<int> order;

    for (juce::PopupMenu::MenuItemIterator it (flat); it.next();)
    {
        auto item = it.getItem();
        // Ticks are reset on every item, so only `selected` ends up ticked.
        item.isTicked = item.itemID != 0 && item.itemID == selected;

        if (! isNumber (item))
        {
            grouped.addItem (std::move (item));
            continue;
        }

        const int number = item.text.trim().getIntValue();
        // For example "127" gives ten 12 and "5" gives ten 0.
        const int ten = number / 10;
        if (tens.count (ten) == 0)
        {
            order.push_back (ten);
            held[ten] = { number, number };
        }
        // A zero-length range at each number widens the group's span: 120 and then 127 give 120 to
        // 127.
        held[ten] = held[ten].getUnionWith (juce::Range<int>::withStartAndLength (number, 0));
        holdsSelected[ten] = holdsSelected[ten] || item.isTicked;
        tens[ten].addItem (std::move (item));
    }

    // A group is captioned with the numbers it holds: the last one of a list ending at 127 is
    // "120 - 127".
    for (const int ten : order)
    {
        const auto range = held[ten];
        // A group that holds one number has an empty range and is captioned by that number alone.
        const auto caption = range.isEmpty() ? juce::String (range.getStart())
                                             : juce::String (range.getStart()) + " - " + juce::String (range.getEnd());
        grouped.addSubMenu (caption, tens[ten], true, nullptr, holdsSelected[ten]);
    }

    return grouped;
}

void ChoiceCombo::showPopup()
{
    auto choice = bindChoice();

    // With no items, or with neither a binding nor grouping, the base list opens and the usual
    // listeners apply.
    if (getNumItems() == 0 || (! choice && ! groupsByTens))
    {
        juce::ComboBox::showPopup();
        return;
    }

    // Grouping without a binding still needs a choice: setSelectedId, skipped if the combo was
    // deleted meanwhile.
    if (! choice)
        choice = [safe = juce::Component::SafePointer<ChoiceCombo> (this)] (int id)
        {
            if (safe != nullptr)
                safe->setSelectedId (id);
        };

    // The list as any combo shows it (its current item ticked, the look's options), but the answer
    // goes to the binding, never through setSelectedId: the owner shows the result itself.
    auto menu = *getRootMenu();
    const int selected = getSelectedId();

    // The iterator also walks sub-menus.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (auto& item = it.getItem(); item.itemID != 0)
            item.isTicked = item.itemID == selected;

    if (groupsByTens)
        menu = groupedByTens (menu, selected);

    auto& look = getLookAndFeel();
    juce::Label* shownText = nullptr;

    // The look's options need the combo's child label, and the first Label child is taken; without
    // one, plain options fit the menu to the combo.
    for (auto* child : getChildren())
        if ((shownText = dynamic_cast<juce::Label*> (child)) != nullptr)
            break;

    auto options = shownText != nullptr ? look.getOptionsForComboBoxPopupMenu (*this, *shownText)
                                    : juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth());

    menu.setLookAndFeel (&look);
    menu.showMenuAsync (options, [safe = juce::Component::SafePointer<ChoiceCombo> (this), choice = std::move (choice)] (int id)
    {
        if (safe == nullptr)
            return;

        // This runs for any answer, including 0 when the menu is dismissed.
        safe->hidePopup();

        if (id != 0)
            choice (id);
    });
}

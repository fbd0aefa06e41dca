#include "ui/ChoiceCombo.h"

void ChoiceCombo::showPopup()
{
    auto choice = bindChoice();

    if (! choice || getNumItems() == 0)
    {
        juce::ComboBox::showPopup();
        return;
    }

    // The list as any combo shows it (its current item ticked, the look's options), but the answer
    // goes to the binding, never through setSelectedId: the owner shows the result itself.
    auto menu = *getRootMenu();
    const int selected = getSelectedId();

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (auto& item = it.getItem(); item.itemID != 0)
            item.isTicked = item.itemID == selected;

    auto& look = getLookAndFeel();
    juce::Label* shownText = nullptr;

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

        safe->hidePopup();

        if (id != 0)
            choice (id);
    });
}

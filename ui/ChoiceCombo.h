#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A combo box whose list acts on what it was opened for. As the list opens, the owner binds what
// a choice from it will do to what the list shows at that moment (the sequence and variation, the
// entries); the choice does that even when the owner has moved on while the list was open (host
// automation switching the sequence, a device list refilled). Without a binding the list behaves
// as any combo's; changes made otherwise (the arrow keys) go through the usual listeners.
class ChoiceCombo : public juce::ComboBox
{
public:
    using Choice = std::function<void (int itemId)>;

    // Asked as the list opens: what a choice from it does (empty: the usual listeners).
    std::function<Choice()> onListOpening;

    // The binding made as the list opens (what showPopup uses; tests take it without a display).
    Choice bindChoice() const { return onListOpening ? onListOpening() : Choice(); }

    void showPopup() override;

    // Long lists of numbers ("-", "0" to "127") open as sub-menus of ten ("70 - 79"), so that any
    // number is two moves away instead of a long scroll; short lists open as they are. The items,
    // their ids and texts stay.
    bool groupsByTens = false;
    // The list `flat` as it opens with groupsByTens: items whose text is a number go into the
    // sub-menu of their ten, the others stay in place; `selected` is ticked, and so is its group.
    // A list of 20 numbers or fewer comes back as it is.
    static juce::PopupMenu groupedByTens (const juce::PopupMenu& flat, int selected);
};

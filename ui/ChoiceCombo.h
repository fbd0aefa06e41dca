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
};

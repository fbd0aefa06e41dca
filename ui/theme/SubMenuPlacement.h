#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Where a sub-menu stands among the menus it opened from, inside the window that holds them: the
// framework places a sub-menu beside the item it opens from, on whichever side has room, and
// from the third level on it can land over the first menu. A sub-menu opens away from its parent
// (on the side away from the parent's own parent), beside the parent, and never covers the
// parent or a menu before it; where no such place is left, it keeps at least its parent free.
// Only across: rows stay where the framework put them (it lays out a menu's rows from where it
// thinks the menu stands, so a menu moved up or down would show its rows shifted).
namespace submenus
{
// The left edge for a sub-menu that the framework placed at `menu`, opened from the menus `chain`
// (the first menu first, its parent last) inside `area`; menu's own x when it covers none of them.
int placedX (juce::Rectangle<int> menu, const std::vector<juce::Rectangle<int>>& chain, juce::Rectangle<int> area);

// Moves a menu window that has just been laid out (the look's preparePopupMenuWindow) to where
// placedX says, and keeps it there when the framework moves it back (a wheel over it).
void place (juce::Component& menuWindow);
}

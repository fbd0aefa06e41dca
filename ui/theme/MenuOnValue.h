#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Menus that open on their value: the item of the value under the pointer, so that a click on the
// spot, or the second click of a double-click, keeps it.
namespace menuonvalue
{
// The target area to give the framework for a menu opened from `target` (screen coordinates) with
// its item of the value (the options' item that must be visible) `itemHeight` high under `pointer`,
// or over the target's middle when the pointer is not on the target (a key opened it). The menu's
// parent area is `parentArea` (screen coordinates: where the framework may place the menu).
//
// The framework lays a menu beside an empty target area as it lays a sub-menu beside its item:
// with the item it must show at the area's top, moved and scrolled as far as the parent area
// needs; a menu it aligns to a non-empty area goes wholly above or below it instead. So the area
// is empty (no width), as high as the item, at the height the item goes to, and on the target's
// edge from which the framework lays the menu over the target (from the left edge rightwards in
// the left half of the parent area, from the right edge leftwards in the right half): with the
// menu at least as wide as the target, the item lies under a pointer on the target. Where the
// parent area cannot hold the menu around the pointer, the framework shows the part of it with the
// item there, and a scroll arrow at the cut end.
juce::Rectangle<int> targetArea (juce::Rectangle<int> target, juce::Point<int> pointer, int itemHeight,
                                 juce::Rectangle<int> parentArea);

// Where the framework may place a menu shown inside `parent` (screen coordinates): the parent's
// bounds less the menu border, on its display.
juce::Rectangle<int> parentArea (juce::Component& parent, int menuBorder);

// Lets a click begun and ended on the open menu `menuWindow` choose the item under it however soon
// after the menu opened. The framework ignores a release in the first 250 ms of a menu (meant for
// the release of the click that opened it), so the second click of a quick double-click left the
// menu open. A click begun or ended on a scroll arrow chooses nothing, however soon: it only
// scrolls. The look calls this for each menu window it prepares.
void chooseOnQuickClicks (juce::Component& menuWindow);

// Whether `where` (the menu window's coordinates) lies on a scroll arrow of the open menu
// `menuWindow`: the band at an end where the menu is cut (its items reach past its border there),
// as high as the framework's arrow, in which a press scrolls instead of choosing.
bool onScrollArrow (const juce::Component& menuWindow, juce::Point<int> where);
}

// Where a menu that opens on its value asks the framework to lay it out.

#include "ui/theme/MenuOnValue.h"

#include <gtest/gtest.h>

// The area is empty (so that the framework lays the menu beside it, with the item it must show at
// the area's top), one item high on the pointer's row, and on the edge of the target from which
// the menu is laid over the target: the left edge in the left half of the parent area (the menu
// goes rightwards), the right edge in the right half (leftwards).
TEST (MenuOnValue, TheTargetAreaIsTheRowOfThePointerOnTheEdgeTheMenuCoversTheTargetFrom)
{
    const juce::Rectangle<int> parent { 100, 50, 1182, 886 };
    const juce::Rectangle<int> left { 300, 400, 43, 44 }, right { 1000, 400, 43, 44 };

    const struct
    {
        const char* what;
        juce::Rectangle<int> target;
        juce::Point<int> pointer;
        juce::Rectangle<int> area;
    } cases[] = {
        { "left half, pointer near the top", left, { 320, 402 }, { 300, 391, 0, 22 } },
        { "left half, pointer near the bottom", left, { 341, 443 }, { 300, 432, 0, 22 } },
        { "right half", right, { 1020, 420 }, { 1043, 409, 0, 22 } },
        { "pointer off the target (a key opened it): its middle", left, { 0, 0 }, { 300, 411, 0, 22 } },
    };

    for (const auto& c : cases)
    {
        const auto area = menuonvalue::targetArea (c.target, c.pointer, 22, parent);
        EXPECT_EQ (area, c.area) << c.what;
        EXPECT_TRUE (area.isEmpty()) << c.what;
    }
}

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

// A scroll arrow stands at an end where the menu is cut (its items reach past its border of 2
// pixels there) and reaches 24 pixels in, as the framework's; a menu shown whole has none. The
// menu is 224 high: ten items of 22 between its borders.
TEST (MenuOnValue, AScrollArrowIsTheBandAtACutEnd)
{
    const struct
    {
        const char* what;
        int firstItemY; // the items stand 22 high from there, ten of them
        juce::Point<int> where;
        bool onArrow;
    } cases[] = {
        { "whole menu, top band", 2, { 50, 5 }, false },
        { "whole menu, bottom band", 2, { 50, 220 }, false },
        { "cut at the top, in the arrow", -40, { 50, 5 }, true },
        { "cut at the top, just below the arrow", -40, { 50, 24 }, false },
        { "cut at the top, at the other end", -40, { 50, 180 }, false },
        { "cut at the bottom, in the arrow", 30, { 50, 201 }, true },
        { "cut at the bottom, just above the arrow", 30, { 50, 200 }, false },
        { "cut at both ends, top", -40, { 50, 0 }, true },
        { "cut at the top, beside the menu", -40, { 120, 5 }, false },
    };

    for (const auto& c : cases)
    {
        juce::Component menu;
        menu.setSize (100, 224);
        std::vector<std::unique_ptr<juce::Component>> items;
        const int count = c.firstItemY < 0 && c.where.y == 0 ? 12 : 10;

        for (int i = 0; i < count; ++i)
        {
            items.push_back (std::make_unique<juce::Component>());
            items.back()->setBounds (0, c.firstItemY + 22 * i, 100, 22);
            menu.addAndMakeVisible (*items.back());
        }

        EXPECT_EQ (menuonvalue::onScrollArrow (menu, c.where), c.onArrow) << c.what;
    }
}

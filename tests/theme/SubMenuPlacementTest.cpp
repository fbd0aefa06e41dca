// Where a sub-menu stands among the menus it opened from.

#include "ui/theme/SubMenuPlacement.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

// The presets menu at the design size: the first menu below the presets box, "Factory" opened to
// its right; a third level the framework placed left of its parent, over the first menu.
const R first { 672, 110, 236, 178 };
const R factory { 905, 197, 171, 172 };
} // namespace

TEST (SubMenuPlacement, ASubMenuOpensAwayFromItsParentAndCoversNoMenuBeforeIt)
{
    const struct
    {
        const char* what;
        R menu;
        std::vector<R> chain;
        R area;
        int x;
    } cases[] = {
        { "a first sub-menu the framework placed beside its parent stays", { 905, 197, 171, 172 }, { first }, { 0, 0, 1182, 886 }, 905 },
        { "the third level goes right, away from the parent, where there is room", { 684, 150, 225, 170 }, { first, factory },
          { 0, 0, 1600, 1000 }, 1072 },
        { "without room there, left of the parent while that covers nothing", { 684, 300, 225, 170 }, { first, factory },
          { 0, 0, 1182, 886 }, 684 },
        { "else beyond the first menu, on the far side, clear of it", { 684, 150, 225, 170 }, { first, factory }, { 0, 0, 1182, 886 }, 447 },
        { "a sub-menu opened leftwards goes on leftwards", { 700, 150, 200, 170 }, { R { 700, 100, 200, 300 }, R { 504, 120, 200, 300 } },
          { 0, 0, 1182, 886 }, 308 },
        { "where every place covers a menu before, the parent stays free", { 800, 150, 225, 170 }, { first, factory },
          { 460, 0, 722, 886 }, 684 },
        { "a first menu is the framework's", { 672, 110, 236, 178 }, {}, { 0, 0, 1182, 886 }, 672 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (submenus::placedX (c.menu, c.chain, c.area), c.x) << c.what;
}

#include "ui/theme/SubMenuPlacement.h"

namespace
{
// How far a menu may lie over another before it covers it: the framework lets a sub-menu's edge
// lie on its parent's border.
constexpr int borderOverlap = 4;

bool coversAny (juce::Rectangle<int> menu, const std::vector<juce::Rectangle<int>>& menus)
{
    for (const auto& m : menus)
        if (menu.intersects (m.reduced (borderOverlap)))
            return true;
    return false;
}

// Keeps a moved menu window at its left edge: the framework sets a menu's bounds again from where
// it placed it (when the wheel turns over it), which would put it back over the menus before it.
class KeepLeftEdge : private juce::ComponentListener
{
public:
    KeepLeftEdge (juce::Component& w, int x) : window (w), left (x) { window.addComponentListener (this); }

private:
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool) override
    {
        if (wasMoved && c.getX() != left)
            c.setTopLeftPosition (left, c.getY());
    }

    void componentBeingDeleted (juce::Component& c) override
    {
        c.removeComponentListener (this);
        delete this;
    }

    juce::Component& window;
    int left;
};
} // namespace

namespace submenus
{
int placedX (juce::Rectangle<int> menu, const std::vector<juce::Rectangle<int>>& chain, juce::Rectangle<int> area)
{
    if (chain.empty() || ! coversAny (menu, chain))
        return menu.getX();

    const auto& parent = chain.back();
    const int w = menu.getWidth();

    // Away from the parent's own parent first (a first sub-menu: to the right first).
    const bool awayIsRight = chain.size() < 2 || parent.getCentreX() >= chain[chain.size() - 2].getCentreX();

    // Beside the parent on its border, as the framework places a sub-menu; beside a menu before it
    // clear of it.
    std::vector<int> candidates;
    const auto addBeside = [&candidates, w, awayIsRight] (juce::Rectangle<int> m, int overlap)
    {
        const int right = m.getRight() - overlap, left = m.getX() - w + overlap;
        candidates.push_back (awayIsRight ? right : left);
        candidates.push_back (awayIsRight ? left : right);
    };

    addBeside (parent, borderOverlap);
    for (auto m = chain.rbegin() + 1; m != chain.rend(); ++m)
        addBeside (*m, 0);

    const auto fits = [&] (int x) { return x >= area.getX() && x + w <= area.getRight(); };

    for (const int x : candidates)
        if (fits (x) && ! coversAny (menu.withX (x), chain))
            return x;

    // No place leaves every menu free: at least the parent.
    for (const int x : candidates)
        if (fits (x) && ! coversAny (menu.withX (x), { parent }))
            return x;

    return menu.getX();
}

void place (juce::Component& menuWindow)
{
    auto* holder = menuWindow.getParentComponent();

    // A menu on the desktop (no window holds it) is the system's to place.
    if (holder == nullptr)
        return;

    // The menus opened before it in the same window, the first first: a sub-menu's parent is the
    // last of them (the framework closes a sub-menu before it opens another at its level).
    std::vector<juce::Rectangle<int>> chain;
    for (auto* c : holder->getChildren())
        if (c != &menuWindow && c->isVisible() && c->getName() == menuWindow.getName())
            chain.push_back (c->getBounds());

    const int x = placedX (menuWindow.getBounds(), chain, holder->getLocalBounds());

    if (x != menuWindow.getX())
    {
        menuWindow.setTopLeftPosition (x, menuWindow.getY());
        new KeepLeftEdge (menuWindow, x);
    }
}
} // namespace submenus

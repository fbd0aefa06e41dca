#include "ui/theme/MenuOnValue.h"

#include <limits>
#include <utility>

namespace
{
// How long the framework ignores a release on a menu after it opened.
constexpr juce::uint32 releaseGuardMs = 250;
// How far the framework's scroll arrow reaches in from a cut end of a menu.
constexpr int scrollArrowHeight = 24;

// Lives as long as the menu window it listens to.
class QuickClicks : private juce::MouseListener, private juce::ComponentListener
{
public:
    explicit QuickClicks (juce::Component& w) : window (w), opened (juce::Time::getMillisecondCounter())
    {
        window.addMouseListener (this, true);
        window.addComponentListener (this);
    }

private:
    void mouseDown (const juce::MouseEvent& e) override
    {
        pressed = true;
        // The arrow scrolls the menu while the button is held: it may be gone by the release, and
        // an item under the pointer instead.
        pressedOnArrow = menuonvalue::onScrollArrow (window, e.getEventRelativeTo (&window).getPosition());
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! std::exchange (pressed, false))
            return;

        // Later on, the framework chooses itself (the menu is no longer modal then), or leaves a
        // click on a scroll arrow alone.
        if (juce::Time::getMillisecondCounter() - opened > releaseGuardMs)
            return;

        // A click on a scroll arrow only scrolls, as the framework's own later on: the item drawn
        // under the arrow is not the one clicked.
        const auto where = e.getEventRelativeTo (&window).getPosition();
        if (pressedOnArrow || menuonvalue::onScrollArrow (window, where))
            return;

        if (window.isVisible() && window.isCurrentlyModal (false) && window.getLocalBounds().contains (where)
            && e.mouseWasClicked())
            window.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));   // the highlighted item: the one under the pointer
    }

    void componentBeingDeleted (juce::Component& c) override
    {
        c.removeMouseListener (this);
        c.removeComponentListener (this);
        delete this;
    }

    juce::Component& window;
    const juce::uint32 opened;
    bool pressed = false;
    bool pressedOnArrow = false;
};
} // namespace

namespace menuonvalue
{
juce::Rectangle<int> targetArea (juce::Rectangle<int> target, juce::Point<int> pointer, int itemHeight,
                                 juce::Rectangle<int> parentArea)
{
    const int y = target.contains (pointer) ? pointer.y : target.getCentreY();
    const int x = target.getX() < parentArea.getCentreX() ? target.getX() : target.getRight();
    return { x, y - itemHeight / 2, 0, itemHeight };
}

juce::Rectangle<int> parentArea (juce::Component& parent, int menuBorder)
{
    const auto bounds = parent.getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds);
    const auto reduced = bounds.reduced (menuBorder);
    return display == nullptr ? reduced : reduced.getIntersection (display->safeAreaInsets.subtractedFrom (display->totalArea));
}

bool onScrollArrow (const juce::Component& menuWindow, juce::Point<int> where)
{
    if (! juce::isPositiveAndBelow (where.x, menuWindow.getWidth()) || menuWindow.getNumChildComponents() == 0)
        return false;

    // The items stand inside the menu's border unless the menu is cut at that end, where the
    // framework draws its arrow.
    int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
    for (const auto* item : menuWindow.getChildren())
    {
        top = juce::jmin (top, item->getY());
        bottom = juce::jmax (bottom, item->getBottom());
    }

    const int border = menuWindow.getLookAndFeel().getPopupMenuBorderSize();
    const int h = menuWindow.getHeight();
    return (top < border && where.y < scrollArrowHeight) || (bottom > h - border && where.y > h - scrollArrowHeight);
}

void chooseOnQuickClicks (juce::Component& menuWindow)
{
    new QuickClicks (menuWindow);
}
} // namespace menuonvalue

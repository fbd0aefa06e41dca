#include "ui/theme/MenuOnValue.h"

#include <utility>

namespace
{
// How long the framework ignores a release on a menu after it opened.
constexpr juce::uint32 releaseGuardMs = 250;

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
    void mouseDown (const juce::MouseEvent&) override { pressed = true; }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! std::exchange (pressed, false))
            return;

        // Later on, the framework chooses itself (the menu is no longer modal then), or leaves a
        // click on a scroll arrow alone.
        if (juce::Time::getMillisecondCounter() - opened > releaseGuardMs)
            return;

        const auto where = e.getEventRelativeTo (&window).getPosition();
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

void chooseOnQuickClicks (juce::Component& menuWindow)
{
    new QuickClicks (menuWindow);
}
} // namespace menuonvalue

/*
 * Keeps a tooltip window only while the pointer is over the editor. mouseEnter makes it. mouseExit
 * defers the check to an async update, which removes it once the framework sees the pointer under
 * nothing in the editor.
 */
#include "ui/window/TooltipsWhilePointerInside.h"

TooltipsWhilePointerInside::TooltipsWhilePointerInside (juce::Component& e, juce::LookAndFeel& l, int delay)
    : editor (e), look (l), delayMs (delay)
{
    editor.addMouseListener (this, true);
}

TooltipsWhilePointerInside::~TooltipsWhilePointerInside()
{
    // No deferred check may run once the object is gone.
    cancelPendingUpdate();
    editor.removeMouseListener (this);
    tips.reset();
}

juce::TooltipWindow& TooltipsWhilePointerInside::window()
{
    if (tips == nullptr)
    {
        tips = std::make_unique<juce::TooltipWindow> (&editor, delayMs);
        tips->setLookAndFeel (&look);
    }

    return *tips;
}

void TooltipsWhilePointerInside::mouseEnter (const juce::MouseEvent&)
{
    // Reentering cancels a removal still waiting.
    cancelPendingUpdate();
    window();
}

void TooltipsWhilePointerInside::mouseExit (const juce::MouseEvent&)
{
    triggerAsyncUpdate();
}

void TooltipsWhilePointerInside::handleAsyncUpdate()
{
    // Where the framework last saw the pointer, without asking the window system.
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();

    // Moving between the editor's own children keeps the window.
    if (under == nullptr || (under != &editor && ! editor.isParentOf (under)))
        tips.reset();
}

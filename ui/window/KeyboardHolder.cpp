/*
 * Keeps keys with a holder component when nothing else in its window wants them. Focus changes
 * pull the keyboard back to the holder. A key listener on the window hands over keys that arrive
 * before that. Hierarchy changes move the key listener to whichever window now contains the
 * holder.
 */
#include "ui/window/KeyboardHolder.h"

KeyboardHolder::KeyboardHolder (juce::Component& h) : holder (h)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    holder.addComponentListener (this);
    listenToWindow();
}

KeyboardHolder::~KeyboardHolder()
{
    if (window != nullptr)
        window->removeKeyListener (this);

    holder.removeComponentListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

bool KeyboardHolder::keyboardUnused (const juce::Component& holder, const juce::Component* focused)
{
    // A hidden holder, or one behind a modal box, never takes the keyboard.
    if (! holder.isShowing() || holder.isCurrentlyBlockedByAnotherModalComponent())
        return false;

    // Unused means nobody has focus, or only a component containing the holder, never the holder
    // itself.
    return focused == nullptr || (focused != &holder && focused->isParentOf (&holder));
}

bool KeyboardHolder::windowHoldsKeyboard (const juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr && peer->isFocused();
}

void KeyboardHolder::globalFocusChanged (juce::Component* focused)
{
    // Grabs only while its window has the system's keyboard, so a window in the background is left
    // alone.
    if (keyboardUnused (holder, focused) && windowHoldsKeyboard (holder))
        holder.grabKeyboardFocus();
}

bool KeyboardHolder::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Returning false leaves the key to the window whenever something else uses the keyboard.
    return keyboardUnused (holder, juce::Component::getCurrentlyFocusedComponent()) && holder.keyPressed (key);
}

void KeyboardHolder::componentParentHierarchyChanged (juce::Component&)
{
    listenToWindow();
}

void KeyboardHolder::listenToWindow()
{
    auto* top = holder.getTopLevelComponent();

    // A holder that is its own top level has no window around it to listen to.
    if (top == &holder)
        top = nullptr;

    // Same window: already listening, and adding again would register twice.
    if (top == window.getComponent())
        return;

    if (window != nullptr)
        window->removeKeyListener (this);

    window = top;

    if (window != nullptr)
        window->addKeyListener (this);
}

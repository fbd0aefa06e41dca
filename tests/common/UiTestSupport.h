#pragma once

#include "common/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Helpers for tests of the editor's components, all headless: pumping the message queue,
// clicking buttons as a real click would, and making mouse events for drag handlers.
namespace uitest
{

using testpump::pump;
using testpump::pumpUntil;
using testpump::settle;

// Clicks a button as a real click does: the click goes through the message queue, and this returns
// once the button has delivered it (to its listeners and onClick), or the button is gone, and what
// was waiting in the queue with it has been delivered too. Fails the test if the click is not
// delivered in time.
inline void click (juce::Button& button)
{
    struct Delivered final : juce::Button::Listener
    {
        bool clicked = false;
        void buttonClicked (juce::Button*) override { clicked = true; }
    } delivered;

    juce::Component::SafePointer<juce::Button> alive (&button);
    button.addListener (&delivered);
    button.triggerClick();
    const bool done = pumpUntil ([&] { return delivered.clicked || alive == nullptr; });
    if (alive != nullptr)
        alive->removeListener (&delivered);
    EXPECT_TRUE (done) << "the click on \"" << button.getName() << "\" was not delivered";
    testpump::settle();
}

// A mouse event on a component at a position, pressed at another (both in the component's
// coordinates), as a drag handler receives it.
inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position,
                                    juce::Point<float> mouseDownPosition,
                                    juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now,
                             mouseDownPosition, now, 1, position != mouseDownPosition);
}

} // namespace uitest

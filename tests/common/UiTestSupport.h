#pragma once

#include "common/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Helpers for tests of the editor's components, all headless: pumping the message queue,
// clicking buttons as a real click would, and making mouse events for drag handlers.
namespace uitest
{

using testpump::pumpUntil;
using testpump::settle;

// Clicks a button as a real click does: the click goes through the message queue (a disabled
// button ignores it there). Returns once the click has been handled, and what it posted in turn
// (an async update, say): each settle delivers what is queued before it, in order.
inline void click (juce::Button& button)
{
    button.triggerClick();
    EXPECT_TRUE (settle()) << "the message queue did not come round to the click";
    EXPECT_TRUE (settle());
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

#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Running the message loop from a test: for a while, or until something holds.
namespace testpump
{

// Delivers what is waiting in the message queue (async updates, posted clicks, timers) for a while.
// Where the test waits for something, pumpUntil says so and fails when it does not come.
inline void pump (int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Runs the message loop until `done` holds, for at most `limitMs`; returns whether it holds.
inline bool pumpUntil (const std::function<bool()>& done, int limitMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return done();

        pump (2);
    }

    return true;
}

} // namespace testpump

#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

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
[[nodiscard]] inline bool pumpUntil (const std::function<bool()>& done, int limitMs = 10000)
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

// Delivers everything that is waiting in the message queue now (and what that posts before it is
// done is left for later): a marker goes to the end of the queue and the loop runs until it arrives.
[[nodiscard]] inline bool settle (int limitMs = 10000)
{
    auto arrived = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([arrived] { *arrived = true; });
    return pumpUntil ([&arrived] { return *arrived; }, limitMs);
}

} // namespace testpump

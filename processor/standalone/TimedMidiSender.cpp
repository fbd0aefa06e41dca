#include "processor/standalone/TimedMidiSender.h"

#include "platform/Clock.h"
#include "platform/Log.h"

#include <chrono>
#include <system_error>

namespace
{
    // Note-offs and MIDI stop: what a receiver must get even when the ring is nearly full.
    bool mustArrive (std::uint8_t status) noexcept { return (status & 0xF0) == 0x80 || status == 0xFC; }
}

TimedMidiSender::~TimedMidiSender()
{
    quit.store (true, std::memory_order_relaxed);
    semaphore.post();

    if (thread.joinable())
        thread.join();
}

bool TimedMidiSender::start (Send send)
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (! thread.joinable())
    {
        try
        {
            thread = std::thread ([this] { run(); });
        }
        catch (const std::system_error& e)
        {
            platform::log::error ("Tarvelo could not start the thread that sends to the MIDI output (%s): "
                                  "nothing is sent to it\n", e.what());
            return false;
        }
    }

    output = std::move (send);
    running.store (output != nullptr, std::memory_order_relaxed);
    semaphore.post(); // what waits from before goes now
    return output != nullptr;
}

void TimedMidiSender::stop()
{
    const std::lock_guard<std::mutex> lock (mutex);
    running.store (false, std::memory_order_relaxed);
    sendDue (true);
    output = nullptr;
}

bool TimedMidiSender::push (std::uint64_t due, const std::uint8_t* bytes, int length) noexcept
{
    if (length < 1 || length > maxMessageBytes)
        return false;

    if (! mustArrive (bytes[0]) && ring.approximateSize() >= (std::size_t) (capacity - keptForEnds))
        return false;

    return ring.pushWith ([&] (Message& m)
    {
        m.due = due;
        m.length = (std::uint8_t) length;
        for (int i = 0; i < length; ++i)
            m.bytes[i] = bytes[i];
    });
}

std::uint64_t TimedMidiSender::sendDue (bool all)
{
    // Without an output, messages wait for the next one.
    if (output == nullptr)
        return 0;

    for (;;)
    {
        if (! holding)
        {
            if (! ring.pop (held))
                return 0;
            holding = true;
        }

        if (! all && held.due > platform::hostTimeNanos())
            return held.due;

        output (held.bytes, held.length);
        holding = false;
    }
}

void TimedMidiSender::run()
{
    platform::setCurrentThreadQos (platform::QosClass::userInteractive);

    for (;;)
    {
        // A wake posted before this pass looks at the ring is answered by it.
        semaphore.drain();

        if (quit.load (std::memory_order_relaxed))
            return;

        std::uint64_t wakeAt = 0;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            wakeAt = sendDue (false);
        }

        // Sleeps to the next message's absolute time on the monotonic clock (the host clock the
        // times are on), never spinning, or until a push, a start or a stop wakes it.
        if (wakeAt != 0)
            semaphore.waitUntil (std::chrono::steady_clock::time_point (std::chrono::nanoseconds (wakeAt)));
        else
            semaphore.wait();
    }
}

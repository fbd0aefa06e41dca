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

    if (active())
        stopLocked();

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

    if (send == nullptr)
        return false;

    output = std::move (send);
    sendingFor = state.load (std::memory_order_relaxed) >> 1;
    state.store (sendingFor << 1 | runningBit, std::memory_order_relaxed);
    semaphore.post(); // the thread looks at the ring again
    return true;
}

void TimedMidiSender::stop()
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (active())
        stopLocked();
}

void TimedMidiSender::stopLocked()
{
    // From here on the audio thread hands nothing over; what it handed over for this output and
    // is still on its way into the ring is taken for the next use and never sent.
    const auto ending = state.load (std::memory_order_relaxed) >> 1;
    state.store ((ending + 1) << 1, std::memory_order_relaxed);

    sendDue (true);

    for (std::size_t key = 0; key < sounding.notes.size(); ++key)
        for (; sounding.notes[key] > 0; --sounding.notes[key])
        {
            const std::uint8_t noteOff[] = { (std::uint8_t) (0x80 | key / 128), (std::uint8_t) (key % 128), 0 };
            output (noteOff, 3);
        }

    if (sounding.clockRunning)
    {
        const std::uint8_t midiStop[] = { 0xFC };
        output (midiStop, 1);
    }

    sounding = {};
    output = nullptr;
    sendingFor = ending + 1;
}

bool TimedMidiSender::push (std::uint64_t due, const std::uint8_t* bytes, int length) noexcept
{
    const auto current = state.load (std::memory_order_relaxed);

    if ((current & runningBit) == 0 || length < 1 || length > maxMessageBytes)
        return false;

    if (! mustArrive (bytes[0]) && ring.approximateSize() >= (std::size_t) (capacity - keptForEnds))
        return false;

    return ring.pushWith ([&] (Message& m)
    {
        m.due = due;
        m.output = current >> 1;
        m.length = (std::uint8_t) length;
        for (int i = 0; i < length; ++i)
            m.bytes[i] = bytes[i];
    });
}

bool TimedMidiSender::Sounding::take (const std::uint8_t* bytes, int length) noexcept
{
    const std::uint8_t status = bytes[0];

    if (status == 0xFA || status == 0xFB || status == 0xFC)
    {
        clockRunning = status != 0xFC;
        return true;
    }

    const int kind = status & 0xF0;
    if ((kind != 0x80 && kind != 0x90) || length < 3)
        return true;

    auto& count = notes[(std::size_t) (status & 0x0F) * 128 + (bytes[1] & 0x7F)];

    if (kind == 0x90 && bytes[2] != 0)
    {
        if (count < 0xFF)
            ++count;
        return true;
    }

    if (count == 0)
        return false;

    --count;
    return true;
}

void TimedMidiSender::deliver (const std::uint8_t* bytes, int length)
{
    if (sounding.take (bytes, length))
        output (bytes, length);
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

        // Handed over for an output used before: it never goes to this one.
        if (held.output != sendingFor)
        {
            holding = false;
            continue;
        }

        if (! all && held.due > platform::hostTimeNanos())
            return held.due;

        deliver (held.bytes, held.length);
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

#include "processor/standalone/TimedMidiSender.h"

#include "platform/Clock.h"
#include "platform/Log.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace
{
    // Note-offs and MIDI stop: what a receiver must get even when the ring is nearly full.
    bool mustArrive (std::uint8_t status) noexcept { return (status & 0xF0) == 0x80 || status == 0xFC; }

    // MIDI start, continue and stop.
    bool isTransport (std::uint8_t status) noexcept { return status == 0xFA || status == 0xFB || status == 0xFC; }

    bool isNoteOn (const std::uint8_t* bytes, int length) noexcept
    {
        return (bytes[0] & 0xF0) == 0x90 && length >= 3 && bytes[2] != 0;
    }
}

TimedMidiSender::~TimedMidiSender()
{
    quit.store (true, std::memory_order_relaxed);
    semaphore.post();

    if (thread.joinable())
        thread.join();
}

bool TimedMidiSender::start (Send send, std::int32_t newDevice)
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (active())
        stopLocked();

    if (! thread.joinable())
    {
        std::error_code failure;
        thread = platform::startThread ([this] { run(); }, failure);

        if (! thread.joinable())
        {
            // The next start tries again (the processor's timer does, every 20 ms): said once.
            if (! std::exchange (threadFailureLogged, true))
                platform::log::error ("Tarvelo could not start the thread that sends to the MIDI output (%s): "
                                      "nothing is sent to it\n", failure.message().c_str());
            return false;
        }
    }

    if (send == nullptr)
        return false;

    // In use from here on, and the start, continue or stop handed over meanwhile taken, at once: the
    // audio thread hands one over either before (kept in the word) or after (into the ring, for
    // this output). Acquired: what it put into the ring before it is seen below.
    auto current = state.load (std::memory_order_relaxed);
    while (! state.compare_exchange_weak (current, (current & ~(awayMask | runningBit)) | runningBit,
                                          std::memory_order_acquire, std::memory_order_relaxed))
    {
    }

    sendingFor = current >> useShift;

    // What the audio thread handed over for an output used before came before the start, continue
    // or stop kept in the word. The first message for this output waits as the one held.
    holdNext();

    if (const auto away = awayStatus (current); away != 0)
        clockHandedOver (away);

    output = std::move (send);
    device = newDevice;
    startedInUse = false;
    semaphore.post(); // the thread looks at the ring again
    return true;
}

void TimedMidiSender::clockHandedOver (std::uint8_t status)
{
    clockRuns = status != 0xFC;

    // A start begins a run no output has had yet. A continue goes on with the run the outputs that
    // got its start know, whatever stop (of an output let go of, or of the road) came between.
    if (status == 0xFA)
    {
        startedDevices.clear();
        startedInUse = false;
    }
}

bool TimedMidiSender::holdNext()
{
    while (! holding && ring.pop (held))
    {
        holding = held.output == sendingFor;

        if (! holding && held.length == 1 && isTransport (held.bytes[0]))
            clockHandedOver (held.bytes[0]);
    }

    return holding;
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
    // (While an output is in use the audio thread only reads the word.)
    const auto ending = state.load (std::memory_order_relaxed) >> useShift;
    state.store ((ending + 1) << useShift, std::memory_order_relaxed);

    sendDue (true);
    sounding.end (output);
    output = nullptr;
    device = -1;
    sendingFor = ending + 1;
}

bool TimedMidiSender::push (std::uint64_t due, const std::uint8_t* bytes, int length) noexcept
{
    if (length < 1 || length > maxMessageBytes)
        return false;

    auto current = state.load (std::memory_order_relaxed);

    // No output in use: a start, continue or stop is kept in the word for the next one, unless an
    // output was taken meanwhile (the exchange then fails, and it goes into the ring for that one).
    while ((current & runningBit) == 0)
    {
        if (length != 1 || ! isTransport (bytes[0]))
            return false;

        // Released: what it put into the ring before is seen by the start that takes this one.
        if (state.compare_exchange_weak (current, (current & ~awayMask) | awayCode (bytes[0]), std::memory_order_release,
                                         std::memory_order_relaxed))
            return false;
    }

    if (! mustArrive (bytes[0]) && ring.approximateSize() >= (std::size_t) (capacity - keptForEnds))
        return false;

    return ring.pushWith ([&] (Message& m)
    {
        m.due = due;
        m.output = current >> useShift;
        m.length = (std::uint8_t) length;
        for (int i = 0; i < length; ++i)
            m.bytes[i] = bytes[i];
    });
}

void TimedMidiSender::deliver (const std::uint8_t* bytes, int length)
{
    // Whether this output got the running clock's start (or a continue since): in this use, or, when
    // it is named, in an earlier one.
    const bool known = startedInUse
                       || (device >= 0
                           && std::find (startedDevices.begin(), startedDevices.end(), device) != startedDevices.end());
    const auto startedHere = [this]
    {
        startedInUse = true;
        if (std::find (startedDevices.begin(), startedDevices.end(), device) == startedDevices.end())
            startedDevices.push_back (device);
    };

    if (isTransport (bytes[0]))
    {
        clockHandedOver (bytes[0]);
        if (bytes[0] != 0xFC)
            startedHere();
    }

    if (! sounding.sent (bytes, length, 0))
        return;

    // Taken while the clock runs: a device that follows the clock runs with it from here, before
    // anything else reaches it. One that got this run's start (an audio restart, the device chosen
    // again) goes on where it stopped; any other was not started by this run, and starts. A continue
    // handed over reaches such a one as a start too.
    if (clockRuns && ! sounding.running())
    {
        const std::uint8_t resume[] = { (std::uint8_t) (known ? 0xFB : 0xFA) };
        sounding.sent (resume, 1, 0);
        startedHere();
        output (resume, 1);
    }

    if (bytes[0] == 0xFB && ! known)
    {
        const std::uint8_t midiStart[] = { 0xFA };
        output (midiStart, 1);
        return;
    }

    output (bytes, length);
}

std::uint64_t TimedMidiSender::sendDue (bool stopping)
{
    // Without an output, messages wait for the next one.
    if (output == nullptr)
        return 0;

    // What reaches the ring for an output used before only after the start of this one came after
    // whatever that start took, and before anything handed over for this one.
    while (holdNext())
    {
        if (held.due > platform::hostTimeNanos())
        {
            if (! stopping)
                return held.due;

            // Not yet due at a stop: a note-on would be ended at once (its note-off, not sounding
            // then, is not sent either); anything else still goes out.
            if (isNoteOn (held.bytes, held.length))
            {
                holding = false;
                continue;
            }
        }

        deliver (held.bytes, held.length);
        holding = false;
    }

    return 0;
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

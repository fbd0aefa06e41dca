// The MIDI clock output thread: 24 ticks per quarter note at the tempo in effect, on an absolute
// deadline grid, sleeping most of each period and spinning the rest.

#include "processor/PluginProcessor.h"

#include "platform/Log.h"
#include "platform/Threads.h"

#include <system_error>

namespace
{
    using Clock = std::chrono::steady_clock;

    // One clock period in microseconds at `bpm` (single precision, truncated), at least 1.
    std::int64_t clockIntervalMicros (float bpm) noexcept
    {
        const float micros = 60000000.0f / bpm / 24.0f;
        if (! (micros >= 1.0f))
            return 1;
        if (micros > 1.0e12f)
            return (std::int64_t) 1.0e12;
        return (std::int64_t) micros;
    }
}

void TarveloAudioProcessor::startClockThread()
{
    try
    {
        clockThread = std::thread ([this] { clockLoop(); });
    }
    catch (const std::system_error& e)
    {
        platform::log::error ("\nTarvelo could not start its MIDI clock thread (%s): no MIDI clock output\n", e.what());
    }
}

void TarveloAudioProcessor::stopClockThread()
{
    {
        const std::lock_guard<std::mutex> lock (clockMutex);
        clockThreadStop = true;
        clockStopFlag.store (true, std::memory_order_relaxed);
    }
    clockWake.notify_all();

    if (clockThread.joinable())
        clockThread.join();
}

void TarveloAudioProcessor::clockLoop()
{
    auto deadline = Clock::now();
    platform::setCurrentThreadQos (platform::QosClass::userInteractive);
    bool active = true;

    for (;;)
    {
        const int mode = clockOutputMode;

        // The last stretch before a tick is spun, so the tick leaves on time; with clock output
        // off there is nothing to be on time for.
        if (mode != 0)
            while (Clock::now() < deadline && ! clockStopFlag.load (std::memory_order_relaxed))
                ;

        if (clockStopFlag.load (std::memory_order_relaxed))
            break;

        if (mode == 0)
        {
            midiClockTickCount = 0;
            if (active)
            {
                platform::setCurrentThreadQos (platform::QosClass::utility);
                active = false;
            }
        }
        else
        {
            if (! active)
                platform::setCurrentThreadQos (platform::QosClass::userInteractive);

            bool send = mode == 1;
            for (const auto& seq : sequencers)
                send = send || seq.isPlaying != 0;

            if (send)
            {
                midi_send_cmd (0xF8, 0, 0, 0, -1.0f, -1);
                midiClockTickCount.fetch_add (1);
            }
            else
            {
                midiClockTickCount = 0;
            }

            active = true;
        }

        const auto interval = std::chrono::microseconds (clockIntervalMicros (appliedBpm));
        const auto now = Clock::now();

        // After a stall longer than a period the missed ticks are dropped: the grid starts again
        // from now instead of sending them in a burst.
        deadline = deadline + interval < now ? now + interval : deadline + interval;

        // Sleep until the last eighth of the period (all of it with clock output off); the
        // destructor wakes the thread at once.
        const auto wakeAt = mode != 0 && interval >= std::chrono::microseconds (2) ? deadline - interval / 8 : deadline;
        std::unique_lock<std::mutex> lock (clockMutex);
        if (clockWake.wait_until (lock, wakeAt, [this] { return clockThreadStop; }))
            break;
    }
}

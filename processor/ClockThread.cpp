// The MIDI clock output thread: 24 ticks per quarter note at the tempo in effect to the MIDI
// services, on an absolute deadline grid, sleeping until each tick's time. (The
// host's ticks come from the audio loop, at their samples.)

#include "processor/PluginProcessor.h"

#include "platform/Log.h"
#include "platform/Threads.h"

#include <system_error>

namespace
{
    using Clock = std::chrono::steady_clock;

    // One clock period at `bpm`: 60,000,000 / bpm / 24 microseconds in single precision, truncated.
    Clock::duration clockInterval (float bpm) noexcept
    {
        const float micros = 60000000.0f / bpm / 24.0f;
        if (! (micros >= 1.0f))
            return std::chrono::microseconds (1);
        if (micros > 1.0e10f)
            return std::chrono::microseconds ((std::int64_t) 1.0e10);
        return std::chrono::microseconds ((std::int64_t) micros);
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
    clockStopFlag.store (true, std::memory_order_relaxed);
    clockSemaphore.post();

    if (clockThread.joinable())
        clockThread.join();
}

void TarveloAudioProcessor::wakeClockThread (int reason) noexcept
{
    int current = clockWakeRequest.load();
    while (! clockWakeRequest.compare_exchange_strong (current, current | reason))
        ;
    clockWakes.fetch_add (1);
    clockSemaphore.post();
}

void TarveloAudioProcessor::clockLoop()
{
    auto deadline = Clock::now();
    platform::setCurrentThreadQos (platform::QosClass::userInteractive);
    bool active = true;

    for (;;)
    {
        // A wake asked for before this period's decision is answered by it: clock output that is on
        // by now ticks now, and the interval below is read after the tempo changed.
        clockWakeRequest.exchange (0);
        clockSemaphore.drain();
        int mode = clockOutputMode;

        if (clockStopFlag.load (std::memory_order_relaxed))
            return;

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

            if (mode == 1 || anySequencePlaying())
            {
                // The host's ticks are made by the audio loop, each at its sample; this thread
                // serves the MIDI services.
                if (sendMidiToExternal != 0)
                    sendToTransport (0xF8, 0, 0, 0, -1.0f, -1, 0);
                midiClockTickCount.fetch_add (1);
            }
            else
            {
                midiClockTickCount = 0;
            }

            active = true;
        }

        const auto tick = deadline;
        const auto now = Clock::now();
        const auto interval = clockInterval (appliedBpm);

        // After a stall longer than a period the missed ticks are dropped: the grid starts again
        // from now instead of sending them in a burst.
        deadline = tick + interval < now ? now + interval : tick + interval;

        // Sleep to the tick's absolute time on the steady clock, never spinning: a thread that spun
        // the last stretch of every period cost a tenth of a core per instance. A wake-up ends the
        // sleep early: to stop, to start ticking at once when clock output is switched on, or to
        // shorten the period when the tempo rose (from the initial 1 BPM, say).
        for (;;)
        {
            if (! clockSemaphore.waitUntil (deadline))
                break;
            clockSemaphore.drain(); // several posts wake once
            if (clockStopFlag.load (std::memory_order_relaxed))
                return;

            const int request = clockWakeRequest.exchange (0);

            if ((request & clockWakeOn) != 0 && mode == 0)
            {
                deadline = Clock::now();
                break;
            }
            if ((request & clockWakeTempo) != 0)
                deadline = std::min (deadline, tick + clockInterval (appliedBpm)); // the new tempo's period
        }
    }
}

// The MIDI clock output thread: 24 ticks per quarter note at the tempo in effect to the MIDI
// services while no audio block runs, on an absolute deadline grid, sleeping until each tick's time.
//
// While audio blocks run, the blocks make every tick, for the host and for the MIDI services alike,
// each at its sample on the one grid the steps play on (AudioLoop.cpp). The thread then only
// watches the block count, waking every few blocks' time, not per tick, and takes the services'
// clock over once blocks stop coming (a host that stopped calling, a standalone without audio).
// With nothing to send (clock output off, SEND : EXT off, the transport not open yet) it sleeps
// until woken.
//
// The hand-over, both ways, never sends a double tick nor a burst:
// - thread to blocks: a block takes the clock at its start by compare-and-swap (not while the
//   thread is sending a tick: then the next block takes it). Its ticks falling less than half a
//   period after the thread's last tick are left out of the services' road.
// - blocks to thread: the thread takes the clock back only when the block count has stood still
//   for blocksStoppedAfter() (at least two periods and four blocks), so that its first tick comes
//   well after the blocks' last one; missed ticks are never made up.

#include "processor/PluginProcessor.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Threads.h"

#include <algorithm>
#include <optional>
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

void TarveloAudioProcessor::wakeClockThread() noexcept
{
    clockWakes.fetch_add (1);
    clockSemaphore.post();
}

std::chrono::nanoseconds TarveloAudioProcessor::blocksStoppedAfter() const noexcept
{
    const double rate = sampleRate.load(), tempo = appliedBpm.load();
    const double blockSeconds = rate > 0.0 ? (double) std::max (1, blockSize.load()) / rate : 0.0;
    const double periodSeconds = tempo > 0.0 ? 60.0 / (tempo * 24.0) : 0.0;
    const double seconds = std::clamp (std::max ({ 0.25, 4.0 * blockSeconds, 2.0 * periodSeconds }), 0.25, 60.0);
    return std::chrono::nanoseconds ((std::int64_t) (seconds * 1.0e9));
}

TarveloAudioProcessor::ClockDuty TarveloAudioProcessor::clockDuty (int mode) noexcept
{
    if (mode == 0 || sendMidiToExternal == 0)
        return ClockDuty::rest;

    const int owner = systemClock.load (std::memory_order_acquire);
    if (owner == blocksClock || owner == blockRunning)
        return ClockDuty::watch;

    if (mode != 1 && ! anySequencePlaying())
        return ClockDuty::look;

    const auto transport = midiWrapper.acquire();

    // The timer opens the transport on the message thread and then wakes this thread.
    if (! transport || ! transport->output_ready())
    {
        transportOutputWanted = 1;
        return ClockDuty::rest;
    }

    // A change of the MIDI setup wakes the thread; a connection to our source may come without
    // one, so it looks again now and then.
    if (! transport->can_reach_anyone())
        return ClockDuty::watch;

    return ClockDuty::tick;
}

bool TarveloAudioProcessor::sendThreadClockTick() noexcept
{
    // A follower switched on while no block runs waits for the run's start from the blocks, and
    // gets no tick before it.
    if (systemRoadAwaitsItsStart())
        return false;

    int expected = threadClock;
    if (! systemClock.compare_exchange_strong (expected, threadSending, std::memory_order_acq_rel))
        return false; // a block took the clock: it sends from now on

    sendToTransport (0xF8, 0, 0, 0, -1.0f, -1, 0);
    clockThreadLastTick = platform::hostTimeNanos();
    systemClock.store (threadClock, std::memory_order_release);
    midiClockTickCount.fetch_add (1);
    return true;
}

void TarveloAudioProcessor::clockLoop()
{
    platform::nameCurrentThread ("Tarvelo clock");
    platform::setCurrentThreadQos (platform::QosClass::userInteractive);
    bool active = true;

    auto previous = ClockDuty::rest;
    auto deadline = Clock::now(); // the next tick (or, with nothing playing, the next look)
    auto watchUntil = deadline;
    std::int64_t watchedBlocks = -1;
    std::int64_t waits = 0;

    for (;;)
    {
        // A wake asked for before this pass's decision is answered by it.
        clockSemaphore.drain();

        if (clockStopFlag.load (std::memory_order_relaxed))
            return;

        const int mode = clockOutputMode;

        if (mode == 0 && active)
        {
            platform::setCurrentThreadQos (platform::QosClass::utility);
            active = false;
        }
        else if (mode != 0 && ! active)
        {
            platform::setCurrentThreadQos (platform::QosClass::userInteractive);
            active = true;
        }

        const auto duty = clockDuty (mode);
        const auto now = Clock::now();
        std::optional<Clock::time_point> wakeAt; // none: until woken

        switch (duty)
        {
            case ClockDuty::rest:
                // Nothing leaves from here; while the blocks have the clock they keep the count.
                if (systemClock.load (std::memory_order_relaxed) == threadClock)
                    midiClockTickCount = 0;
                break;

            case ClockDuty::watch:
            {
                const auto blocks = clockedBlocks.load();

                if (previous != ClockDuty::watch || blocks != watchedBlocks)
                {
                    watchedBlocks = blocks;
                    watchUntil = now + blocksStoppedAfter();
                }
                else if (now >= watchUntil)
                {
                    // No block for blocksStoppedAfter(): their clock becomes the thread's, which
                    // ticks at once (well after the blocks' last tick) and then once a period.
                    int expected = blocksClock;
                    if (systemClock.compare_exchange_strong (expected, threadClock, std::memory_order_acq_rel))
                        continue;
                    watchUntil = now + blocksStoppedAfter();
                }
                wakeAt = watchUntil;
                break;
            }

            case ClockDuty::look:
            case ClockDuty::tick:
                if (previous != ClockDuty::look && previous != ClockDuty::tick)
                    deadline = now;

                if (now >= deadline)
                {
                    if (duty == ClockDuty::tick)
                        sendThreadClockTick();
                    else
                        midiClockTickCount = 0;

                    // After a stall longer than a period the missed ticks are dropped: the grid
                    // starts again from now instead of sending them in a burst.
                    const auto interval = clockInterval (appliedBpm);
                    deadline = deadline + interval < now ? now + interval : deadline + interval;
                }
                wakeAt = deadline;
                break;
        }

        previous = duty;

        // Sleep to the tick's absolute time on the steady clock, never spinning (a thread that spun
        // the last stretch of every period cost a tenth of a core per instance), or until woken. A
        // wake-up ends the sleep early: the pass above decides again, and ticks only when its
        // deadline has come.
        clockThreadWaits = waits * 2 + (wakeAt ? 0 : 1);
        if (wakeAt)
            clockSemaphore.waitUntil (*wakeAt);
        else
            clockSemaphore.wait();
        ++waits;
    }
}

void TarveloAudioProcessor::stopClockLedWithoutBlocks (juce::uint32 nowMs) noexcept
{
    // The MIDI CLOCK LED counts the ticks that leave. The blocks keep the count while they hold the
    // clock, and the thread while it does; when blocks stop coming and the thread does not take over
    // (it has nothing to send), no tick leaves and nobody else would say so.
    const auto blocks = clockedBlocks.load();

    if (blocks != ledBlocksSeen)
    {
        ledBlocksSeen = blocks;
        ledBlocksSeenAt = nowMs;
        return;
    }

    const auto quietMs = std::chrono::duration_cast<std::chrono::milliseconds> (blocksStoppedAfter()).count();

    if (systemClock.load (std::memory_order_relaxed) == blocksClock && (std::int64_t) (nowMs - ledBlocksSeenAt) > quietMs)
        midiClockTickCount = 0;
}

/*
 * Estimates tempo from MIDI clock ticks (24 per beat) and reports it through realtime(). Each
 * tick's timestamp goes into the ClockHistory ring. A short-term BPM comes from a tempo-sized
 * window of recent ticks, and a long-term BPM from the whole history. A tick period outside the
 * accepted range resets the history and tracking. State carried between ticks includes
 * mLastClockTime, mTrackedBpm, mPrevTrackedBpm and mClockUpdateCount.
 */
#include "midi/MidiWrapper.h"

#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace MIDI_WRAPPER
{

void midi_wrapper::ClockHistory::push_back (std::int64_t t) noexcept
{
    // The buffer is allocated on first use without throwing. If allocation fails, the tick is
    // dropped and the history stays empty.
    if (times == nullptr && (times = std::unique_ptr<std::int64_t[]> (new (std::nothrow) std::int64_t[capacity])) == nullptr)
        return;

    // When full, the oldest entry is dropped first. For example, with capacity 4, first 2 and
    // count 4, the pop gives first 3 and count 3, and the new time is written at (3 + 3) % 4 = 2.
    if (count == capacity)
        pop_front();

    times[(std::size_t) ((first + count) % capacity)] = t;
    ++count;
}

void midi_wrapper::ClockHistory::pop_front() noexcept
{
    if (count == 0)
        return;

    first = (first + 1) % capacity;
    --count;
}

void midi_wrapper::ClockHistory::keep_newest (int n) noexcept
{
    // An n of zero or below empties the history.
    while (count > n && count > 0)
        pop_front();
}

void midi_wrapper::set_clock_source (std::function<std::int64_t()> nowMicros)
{
    // An empty function is ignored, so mClockNow always stays callable.
    if (nowMicros)
        mClockNow = std::move (nowMicros);
}

void midi_wrapper::handle_midi_clock_cmd()
{
    handle_midi_clock_at (mClockNow());
}

void midi_wrapper::handle_midi_clock_at (std::int64_t now)
{
    mClockTimes.push_back (now);
    ++mClockTickCount;

    // A zero period, meaning two ticks with the same stamp, skips all tempo work; the time is
    // still stored.
    std::int64_t period = now - mLastClockTime;

    if (period != 0)
    {
        if (mClockStopSeen != 0)
        {
            // A pause after a MIDI stop is not averaged in.
            mClockStopSeen = 0;

            // At 120 BPM a tick is expected every 20833 µs, so a gap above 41667 µs after a stop
            // becomes 0, and the check below then resets.
            if (mTrackedBpm >= 5.0f && (float) period > 2.0f * 1000000.0f / (mTrackedBpm / 60.0f * 24.0f))
                period = 0;
        }

        // The accepted periods of 2501 to 499999 µs correspond to about 999.6 down to 5.0 BPM.
        if (period < 2501 || period > 499999)
        {
            const int shownPeriod = (int) std::clamp<std::int64_t> (period, std::numeric_limits<int>::min(),
                                                                    std::numeric_limits<int>::max());
            platform::log::notice ("\n%s RESET MidiClock %d   bpm %.3f    10savg %.3f    upd cnt %d  clk period %d ",
                                   mClientName.c_str(), (int) mClockTickCount, -1.0, (double) mLongTermBpm,
                                   mClockUpdateCount, shownPeriod);
            mClockTimes.clear();
            mClockTimes.push_back (now);
            mClockTickCount = 1;
            realtime (1, 0xF8, mShortTermBpm, mLongTermBpm);
            mTrackedBpm = -1.0f;
            mPrevTrackedBpm = -1.0f;
        }
        else
        {
            mClockWatchdog.store (0, std::memory_order_relaxed);
            const int size = mClockTimes.size();
            int window = 8;

            if (mTrackedBpm > 0.0f)
            {
                // The window grows with tempo: 8 ticks up to 100 BPM and 19 at 240 BPM, but never
                // more than size - 1.
                window = std::max (8, (int) (mTrackedBpm / 100.0f * 8.0f));

                if (window >= size)
                    window = size - 1;
            }

            if (size >= 5)
            {
                // Only the two ends of a span are used; the three oldest entries after a restart
                // never are.
                const int k = std::max (3, size - 1 - window);
                // mClockTimes[size - 1] is now, so this averages size - 1 - k periods. For
                // example, size 30 and window 19 give k = 10 and 19 periods.
                const std::int64_t shortMean = (now - mClockTimes[k]) / (size - 1 - k);

                if (shortMean > 0) // ticks stamped alike give no tempo
                {
                    // For example, a mean of 20833 µs gives 60000000 / 499992, which is about
                    // 120.0 BPM.
                    const float shortBpm = 60000000.0f / ((float) shortMean * 24.0f);

                    if (mTrackedBpm < 0.0f)
                    {
                        realtime (mClockTickCount, 0xF8, mShortTermBpm, mLongTermBpm);
                        mPrevTrackedBpm = shortBpm;
                        mTrackedBpm = shortBpm;
                    }
                    else if (size >= 25)
                    {
                        if (mClockTickCount % 4 == 0)
                        {
                            const float diff = shortBpm - mTrackedBpm;
                            // The tolerance is 0.1% above 120 BPM and 0.1 BPM otherwise; for
                            // example, 150 BPM allows 0.15.
                            const float tolerance = mTrackedBpm > 120.0f ? mTrackedBpm / 1000.0f : 0.1f;

                            if (std::fabs (diff) > tolerance)
                            {
                                // The counter rises only while the deviation points the same way
                                // as the last tracked change, and it stops at 3.
                                if (diff * (mTrackedBpm - mPrevTrackedBpm) > 0.0f && mClockUpdateCount <= 2)
                                    ++mClockUpdateCount;
                            }
                            else if (mClockUpdateCount > 0)
                            {
                                --mClockUpdateCount;
                            }

                            // Trimming to the window makes the long-term average start again from
                            // the new tempo.
                            if (mClockUpdateCount >= 3)
                                mClockTimes.keep_newest (window); // the tempo changed for good

                            mPrevTrackedBpm = mTrackedBpm;
                            mTrackedBpm = shortBpm;
                        }

                        const int n = mClockTimes.size();
                        // This averages the periods from entry 3 to now, n - 4 of them.
                        const std::int64_t longMean = n > 4 ? (now - mClockTimes[3]) / (n - 4) : 0;

                        if (longMean > 0)
                            mLongTermBpm = 60000000.0f / ((float) longMean * 24.0f);

                        realtime (mClockTickCount, 0xF8, shortBpm, mLongTermBpm);
                        mShortTermBpm = shortBpm;
                    }
                }
            }
        }
    }

    // The last time is updated on every tick, including resets and zero periods.
    mLastClockTime = now;
}

} // namespace MIDI_WRAPPER

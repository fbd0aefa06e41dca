// Where the samples of audio blocks fall on the host clock: a delay-locked loop over block arrivals.

#include "platform/midi/SampleClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace
{

using platform::midi::SampleClock;

constexpr std::uint64_t start = 1'000'000'000'000; // an hour or so after boot

struct Steady
{
    const char* name;
    double rate;
    int block;       // samples; blocks alternate between block - vary and block + vary
    int vary;
    double scatterMs; // arrivals are late by up to this much, evenly spread
    double ppm;       // how far the host's audio clock runs from the host clock
};

// Feeds `seconds` of blocks; calls `look (clock, ideal time of the block's first sample, block)`
// after each block of the last `lookSeconds`.
template <typename Look>
void run (SampleClock& clock, const Steady& c, double seconds, double lookSeconds, Look&& look)
{
    std::mt19937 random (1234);
    std::uniform_real_distribution<double> scatter (0.0, c.scatterMs * 1e6);
    const double nanosPerSample = 1e9 / c.rate * (1.0 + c.ppm * 1e-6);
    double samples = 0.0;

    for (int k = 0; samples / c.rate < seconds; ++k)
    {
        const int n = c.block + (k % 2 == 0 ? -c.vary : c.vary);
        const double ideal = (double) start + samples * nanosPerSample;
        clock.blockStarted ((std::uint64_t) (ideal + scatter (random)), n, c.rate);

        if (samples / c.rate >= seconds - lookSeconds)
            look (clock, ideal, n);

        samples += n;
    }
}

// Five seconds of even blocks of `block` samples at 48 kHz; returns when the next one is due.
double settle (SampleClock& clock, int block)
{
    double nextIdeal = 0.0;
    run (clock, { "", 48000.0, block, 0, 0.0, 0.0 }, 5.0, 1.0,
         [&] (const SampleClock&, double ideal, int n) { nextIdeal = ideal + n * 1e9 / 48000.0; });
    return nextIdeal;
}

TEST (SampleClockTest, SteadyBlocksArrivingScatteredGiveEvenlySpacedSampleTimes)
{
    const Steady cases[] {
        { "64 samples at 48 kHz, 5 ms of scatter", 48000.0, 64, 0, 5.0, 0.0 },
        { "512 samples at 44.1 kHz, a card 100 ppm fast", 44100.0, 512, 0, 4.0, 100.0 },
        { "1024 samples at 96 kHz, a card 200 ppm slow", 96000.0, 1024, 0, 2.0, -200.0 },
        { "2048 samples at 48 kHz, a card 200 ppm fast", 48000.0, 2048, 0, 4.0, 200.0 },
        { "blocks of 100 and 156 samples", 48000.0, 128, 28, 5.0, 0.0 },
        { "even arrivals", 48000.0, 256, 0, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SampleClock clock;
        double previousEstimate = -1.0, previousIdeal = 0.0;
        double worstSpacingError = 0.0, lowestOffset = 1e18, highestOffset = -1e18;

        run (clock, c, 40.0, 10.0, [&] (const SampleClock& clk, double ideal, int)
        {
            const double estimate = (double) clk.timeOfSample (0);

            if (previousEstimate >= 0.0)
                worstSpacingError = std::max (worstSpacingError, std::abs ((estimate - previousEstimate) - (ideal - previousIdeal)));

            lowestOffset = std::min (lowestOffset, estimate - ideal);
            highestOffset = std::max (highestOffset, estimate - ideal);
            previousEstimate = estimate;
            previousIdeal = ideal;
        });

        // The spacing of the samples to tens of microseconds against milliseconds of scatter; the
        // estimate within the scatter.
        EXPECT_LT (worstSpacingError, 50e3);
        EXPECT_GE (lowestOffset, -0.5e6);
        EXPECT_LE (highestOffset, c.scatterMs * 1e6 + 0.5e6);
        EXPECT_EQ (clock.restarts(), 1u);

        // A sample inside the block falls at its share of the block.
        const auto first = clock.timeOfSample (0);
        const double blockNanos = c.block * 1e9 / c.rate * (1.0 + c.ppm * 1e-6);
        EXPECT_NEAR ((double) (clock.timeOfSample (c.block) - first), blockNanos, blockNanos * 1e-4);
    }
}

TEST (SampleClockTest, GapsJumpsLateBlocksAndNewRatesStartAgainFromTheArrival)
{
    struct Case
    {
        const char* name;
        double rate;       // of the block after the steady run
        double offsetMs;   // arrival after where the steady run would have put it
        int blocks;        // this many blocks, each arriving that late
        bool restarts;     // at the last of them
    };

    // Late enough that messages stamped the latency after their sample would be due before it.
    constexpr double tooLateMs = (double) platform::midi::systemMidiLatencyNanos / 1e6 + 2.0;

    const Case cases[] {
        { "the next block on time", 48000.0, 0.0, 1, false },
        { "the next block 4 ms late: scatter", 48000.0, 4.0, 1, false },
        { "one block so late that its messages would be due before it came", 48000.0, tooLateMs, 1, false },
        { "two such blocks in a row", 48000.0, tooLateMs, 2, false },
        { "three such blocks in a row", 48000.0, tooLateMs, 3, true },
        { "a gap of a second", 48000.0, 1000.0, 1, true },
        { "a jump back in time", 48000.0, -500.0, 1, true },
        { "a new sample rate", 44100.0, 0.0, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SampleClock clock;
        const double nextIdeal = settle (clock, 256);
        ASSERT_EQ (clock.restarts(), 1u);

        std::uint64_t arrival = 0;

        for (int b = 0; b < c.blocks; ++b)
        {
            arrival = (std::uint64_t) (nextIdeal + b * 256 * 1e9 / 48000.0 + c.offsetMs * 1e6);
            clock.blockStarted (arrival, 256, c.rate);
        }

        EXPECT_EQ (clock.restarts(), c.restarts ? 2u : 1u);

        if (c.restarts)
        {
            EXPECT_EQ (clock.timeOfSample (0), arrival);
            EXPECT_NEAR ((double) (clock.timeOfSample (100) - arrival), 100 * 1e9 / c.rate, 1.0);
        }
        else
        {
            EXPECT_NEAR ((double) clock.timeOfSample (0), nextIdeal + (c.blocks - 1) * 256 * 1e9 / 48000.0, 0.5e6);
        }
    }
}

// A host held up for several blocks hands them over late and then in quick succession, each less
// late than the one before, until it has caught up. That is no lag of the estimate: the loop neither
// starts again (its timeline would jump by the stall) nor lets the stall's blocks pull it, so the
// samples after it keep their times within the loop's usual error.
TEST (SampleClockTest, AStallAndTheBlocksCatchingUpMoveNothing)
{
    for (const double stallMs : { 30.0, 60.0, 95.0 })
    {
        SCOPED_TRACE (stallMs);
        SampleClock clock;
        const double nextIdeal = settle (clock, 512);
        const double blockNanos = 512 * 1e9 / 48000.0;

        // The stalled blocks come 0.2 ms apart until they are due again; then the host's pace.
        std::uint64_t arrival = (std::uint64_t) (nextIdeal + stallMs * 1e6);
        double ideal = nextIdeal;

        for (int b = 0; b < 200; ++b)
        {
            clock.blockStarted (arrival, 512, 48000.0);
            EXPECT_LE (std::abs ((double) clock.timeOfSample (0) - ideal), 1.0e6) << "block " << b;
            ideal += blockNanos;
            arrival = std::max (arrival + 200'000, (std::uint64_t) ideal);
        }

        EXPECT_EQ (clock.restarts(), 1u);
    }
}

// A host that runs each period of its audio device as several calls in a row (`split`: the calls'
// samples), for `seconds`.
struct Bursts
{
    std::vector<int> split;
    double seconds;
};

// Plays the phases one after another on one timeline: the first call of each period arrives up to
// `scatterMs` after the period's first sample, the others 0.3 ms after the call before. Calls
// `look (clock, ideal time of the block's first sample, arrival)` after each block.
template <typename Look>
void playBursts (SampleClock& clock, double rate, double ppm, const std::vector<Bursts>& phases, double scatterMs, Look&& look)
{
    std::mt19937 random (1234);
    std::uniform_real_distribution<double> scatter (0.0, scatterMs * 1e6);
    const double nanosPerSample = 1e9 / rate * (1.0 + ppm * 1e-6);
    double samples = 0.0;

    for (const auto& phase : phases)
    {
        for (const double end = samples + phase.seconds * rate; samples < end;)
        {
            double arrival = (double) start + samples * nanosPerSample + scatter (random);

            for (const int n : phase.split)
            {
                const double ideal = (double) start + samples * nanosPerSample;
                clock.blockStarted ((std::uint64_t) arrival, n, rate);
                look (clock, ideal, arrival);
                samples += n;
                arrival += 0.3e6;
            }
        }
    }
}

// A host that runs each period as several calls in a row: its blocks come no later for their samples
// than a steady host's, but for the scatter of its periods (so none of their messages is overdue at
// their latency), and their samples keep their spacing to tens of microseconds. A host that changes
// its period, or how it splits it, goes on on the same timeline: the loop goes on without starting
// again.
TEST (SampleClockTest, ABurstsBlocksComeNoLaterThanASteadyHostsWhateverTheSplitOrItsChanges)
{
    const std::vector<int> four1024 { 1024, 1024, 1024, 1024 }, eight512 (8, 512);

    struct Case
    {
        const char* name;
        double rate;
        double ppm; // how far the host's audio clock runs from the host clock
        std::vector<Bursts> phases;
        double lookFromSeconds;
    };

    const Case cases[] {
        { "4 x 1024", 48000.0, 0.0, { { four1024, 40.0 } }, 30.0 },
        { "2 x 2048, a card 200 ppm slow", 48000.0, -200.0, { { { 2048, 2048 }, 40.0 } }, 30.0 },
        { "8 x 512, a card 100 ppm fast", 48000.0, 100.0, { { eight512, 40.0 } }, 30.0 },
        { "16 x 512 at 44.1 kHz, 186 ms", 44100.0, 0.0, { { std::vector<int> (16, 512), 40.0 } }, 30.0 },
        { "4096 as 100 + 3996", 48000.0, 0.0, { { { 100, 3996 }, 40.0 } }, 30.0 },
        { "steady, then one burst after another, then steady", 48000.0, 0.0,
          { { { 512 }, 10.0 }, { four1024, 5.0 }, { { 2048, 2048 }, 5.0 }, { eight512, 5.0 }, { { 256 }, 5.0 },
            { four1024, 5.0 }, { { 512 }, 5.0 } },
          5.0 },
    };
    constexpr double scatterMs = 3.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SampleClock clock;
        double latestMs = 0.0, worstSpacingNanos = 0.0, previousEstimate = -1.0, previousIdeal = 0.0;
        std::uint64_t restartsBefore = 0;

        playBursts (clock, c.rate, c.ppm, c.phases, scatterMs, [&] (const SampleClock& clk, double ideal, double arrival)
        {
            if (ideal - (double) start < c.lookFromSeconds * 1e9)
            {
                restartsBefore = clk.restarts();
                return;
            }

            const double estimate = (double) clk.timeOfSample (0);
            latestMs = std::max (latestMs, (arrival - estimate) / 1e6);

            if (previousEstimate >= 0.0)
                worstSpacingNanos = std::max (worstSpacingNanos, std::abs ((estimate - previousEstimate) - (ideal - previousIdeal)));

            previousEstimate = estimate;
            previousIdeal = ideal;
        });

        EXPECT_LT (latestMs, scatterMs + 0.5);
        EXPECT_LT (worstSpacingNanos, 0.1e6);
        EXPECT_EQ (clock.restarts(), restartsBefore);
    }
}

// A block placed far ahead of its arrival holds back what its sender sends after it. Whatever runs of
// calls a host makes after its usual ones (catching up after a long stall, rendering faster than real
// time), no block is placed further ahead than a gap, or than the longest burst followed.
TEST (SampleClockTest, NoBlockIsPlacedFurtherAheadThanAGapOrTheLongestBurst)
{
    constexpr double ms = 1e6;

    struct Case
    {
        const char* name;
        std::vector<int> usual; // the host's calls a period until then
        // The arrival of block b of `block` samples after those, given the one before and the time
        // of its first sample.
        std::function<double (int b, double previous, double ideal)> arrival;
        double furthestMs;
    };

    const Case cases[] {
        { "a steady host catching up after a stall of 300 ms", { 512 },
          [] (int b, double previous, double ideal) { return b == 0 ? ideal + 300 * ms : std::max (previous + 0.2 * ms, ideal); },
          SampleClock::gapNanos / ms },
        { "a steady host rendering faster than real time", { 512 },
          [] (int b, double previous, double ideal) { return b == 0 ? ideal : previous + 0.1 * ms; }, SampleClock::gapNanos / ms },
        { "a steady host calling every 6 ms", { 512 },
          [] (int b, double previous, double ideal) { return b == 0 ? ideal : previous + 6 * ms; }, SampleClock::gapNanos / ms },
        { "a host of 4 x 1024 rendering faster than real time", { 1024, 1024, 1024, 1024 },
          [] (int b, double previous, double ideal) { return b == 0 ? ideal : previous + 0.1 * ms; }, SampleClock::gapNanos / ms },
        { "a render faster than real time, a pause, another", { 512 },
          [] (int b, double previous, double ideal) { return b == 0 ? ideal : previous + (b == 300 ? 1000 * ms : 0.1 * ms); },
          SampleClock::longestBurstNanos / ms },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SampleClock clock;
        double ideal = 0.0;
        playBursts (clock, 48000.0, 0.0, { { c.usual, 5.0 } }, 0.0, [&] (const SampleClock&, double first, double) { ideal = first; });

        const int block = c.usual.back();
        const double blockNanos = block * 1e9 / 48000.0;
        double arrival = ideal, furthestMs = 0.0;

        for (int b = 0; b < 2000; ++b)
        {
            ideal += blockNanos;
            arrival = c.arrival (b, arrival, ideal);
            clock.blockStarted ((std::uint64_t) arrival, block, 48000.0);
            furthestMs = std::max (furthestMs, ((double) clock.timeOfSample (0) - arrival) / ms);
        }

        EXPECT_LE (furthestMs, c.furthestMs + blockNanos / ms);
    }
}

TEST (SampleClockTest, ABlockWithoutSamplesChangesNothing)
{
    SampleClock clock;
    EXPECT_EQ (clock.timeOfSample (10), 0u); // before any block

    clock.blockStarted (start, 256, 48000.0);
    const auto before = clock.timeOfSample (0);
    clock.blockStarted (start + 2'000'000'000, 0, 48000.0);
    EXPECT_EQ (clock.timeOfSample (0), before);
    EXPECT_EQ (clock.restarts(), 1u);
}

} // namespace

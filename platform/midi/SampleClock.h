#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// Where the samples of audio blocks fall on the host clock (platform::hostTimeNanos), for messages
// that leave through the system's MIDI with the time of their sample.
//
// Hosts do not call a plug-in evenly: a block arrives whenever the host gets to it, several
// milliseconds early or late. Stamping a block's messages with its arrival time would pass that
// scatter on to every receiver. A delay-locked loop over the arrivals instead follows their average
// pace: a second-order loop on the sample count against the arrival time (F. Adriaensen, "Using a DLL
// to filter time"), whose estimate of a block's first sample moves by the block's length at the
// pace it has learnt, corrected by a small part of each arrival's error. The loop starts again on the
// first block, when the sample rate changes, at a gap (a block far earlier or later than expected: the
// host stopped calling, jumped, or rendered faster than real time), and when blocks keep arriving so
// late that their messages, `lateLimitNanos` after their sample, would be due before they arrived.
// One such block alone (a host thread held up once), and the blocks that follow it in quick
// succession as the host catches up, leave the loop as it is: their messages leave as soon as they
// can, and the next ones keep their places.
//
// Some hosts run each period of their audio device as several calls in a row (4096 samples as
// 4 x 1024 every 85 ms at 48 kHz). The blocks after the first of such a burst tell nothing of the
// pace: their samples simply follow the previous block's, and their arrival does not move the
// loop, which so learns the pace from the first call of each burst; the others come early for their
// samples, and none late. Averaged over every call, the loop would put the first block of each
// burst up to half a burst late, its messages overdue. A block is taken for one of a burst when it
// is called at once after the one before and the calls in a row so far are no more than the host's
// run of calls before: a steady host catching up after a stall, or a host rendering faster than real
// time, makes a run longer than the one before, and the loop takes those blocks as ever. A host
// that changes its period, or how it splits it, needs nothing more (the first burst of a longer
// period is taken as a steady host's blocks): the loop predicts the next burst from the samples
// since the last one. Taking one arrival a period, it moves by less of each (see `gainStepNanos`).
//
// The audio thread's own: it reads the monotonic clock once a block (given by the caller) and keeps
// its state to itself; nothing here allocates, locks or calls the system.
namespace platform::midi
{

// How far after its sample's estimated time a message made in a block is due at the receiver. It
// covers how late a block may arrive after the pace the clock has learnt; a message of a block later
// than that leaves as soon as it can, late. Measured on the emulated test machine, a thread paced to
// real time beside a playing instance woke up to 4.9 ms late for 90 % of its periods, 7.8 ms for
// 95 %, 15.3 ms for 99 % (alone: 1.0, 1.6 and 4.3 ms); with 10 ms, the steps of a playing instance
// arrived unevenly often enough to spread the middle 95 % of their intervals by 1.4 to 3.2 ms.
inline constexpr std::uint64_t systemMidiLatencyNanos = 20'000'000;

class SampleClock
{
public:
    // Loop bandwidth, as a sound server's frame timer has it: several milliseconds of scatter move
    // the estimate by microseconds, and a sound card's clock that runs apart from the host's is
    // followed within seconds (the second order leaves no lasting error for a steady difference).
    static constexpr double bandwidthHz = 0.125;
    // A block arriving this much earlier or later than expected is a gap in the host's timeline.
    static constexpr double gapNanos = 100e6;
    // This many blocks in a row too late for their messages: the estimate is behind the host.
    static constexpr int lateBlocksToRestart = 3;
    // A block arriving sooner than this share of the previous block's length after it was called at
    // once after it: well under a block's length, well over what a host takes between the calls of
    // one burst.
    static constexpr double atOnceShare = 0.5;
    // Calls in a row running further than this ahead of real time are no burst, whatever came
    // before (the longest periods of sound servers, 8192 samples at 44.1 kHz, last 186 ms).
    static constexpr double longestBurstNanos = 250e6;
    // The loop's gains are those of a step this long at most. Its bandwidth would make it move by a
    // tenth of each arrival's scatter when it takes one arrival every 85 ms (a host's bursts), and
    // note intervals would spread by that; so it moves by no more of each arrival than with blocks
    // of 512 samples, and follows a sound card's clock more slowly (0.125 Hz at 12 ms steps and
    // below, 0.018 Hz at 85 ms).
    static constexpr double gainStepNanos = 12e6;

    explicit SampleClock (std::uint64_t lateLimit = systemMidiLatencyNanos) noexcept : lateLimitNanos ((double) lateLimit) {}

    // A block of `numSamples` at `sampleRate` started at `arrivalNanos`. A block without samples
    // changes nothing.
    void blockStarted (std::uint64_t arrivalNanos, int numSamples, double sampleRate) noexcept
    {
        if (numSamples <= 0 || ! (sampleRate > 0.0))
            return;

        // The host's runs of calls in a row, whatever the loop does.
        const double sincePrevious = (double) (std::int64_t) (arrivalNanos - lastArrival);
        const double previousNanos = running ? (double) lastBlockSamples * 1e9 / rate : 0.0;
        const bool calledAtOnce = sincePrevious < atOnceShare * previousNanos;
        lastArrival = arrivalNanos;
        lastBlockSamples = numSamples;

        if (calledAtOnce)
        {
            callsSamples += numSamples;
        }
        else
        {
            lastCallsSamples = callsSamples;
            callsSamples = numSamples;
        }

        if (! running || sampleRate != rate)
        {
            restart (arrivalNanos, numSamples, sampleRate);
            return;
        }

        const double error = (double) (std::int64_t) (arrivalNanos - base) - next;

        // One of a burst: placed after the block before, not taken by the loop.
        if (calledAtOnce && callsSamples <= lastCallsSamples && error >= -longestBurstNanos)
        {
            current = next;
            next = current + (double) numSamples * nanosPerSample;
            samplesSinceLoop += numSamples;
            rebase();
            return;
        }

        // The loop's step: from the last block it took to this one.
        const double stepNanos = (double) samplesSinceLoop * nanosPerSample;

        // Blocks that come in quick succession after a stall, each less late than the one before,
        // are a host catching up: the estimate is not behind, the host was held up. Only blocks
        // that stay late at the host's pace say that the estimate is behind it.
        const bool catchingUp = error < lastError - 0.5 * stepNanos;
        lastError = error;

        if (error <= lateLimitNanos)
            lateRun = 0;
        else if (! catchingUp)
            ++lateRun;

        if (std::abs (error) > gapNanos || lateRun >= lateBlocksToRestart)
        {
            restart (arrivalNanos, numSamples, sampleRate);
            return;
        }

        // The loop's gains for its step (hosts vary their blocks and bursts).
        const double omega = 2.0 * M_PI * bandwidthHz * std::min (stepNanos, gainStepNanos) * 1e-9;
        const double b = std::sqrt (2.0) * omega;
        const double c = omega * omega;

        // A block held up far beyond the usual scatter tells little about the host's pace; taken
        // whole, the blocks of one stall would pull the estimate by milliseconds, and every message
        // of the next second with it. Its part in the loop is limited to what scatter can be.
        const double limited = std::clamp (error, -outlierNanos(), outlierNanos());

        current = next;
        next = current + (double) numSamples * nanosPerSample + b * limited;
        nanosPerSample += c * limited / (double) samplesSinceLoop;
        samplesSinceLoop = numSamples;
        rebase();
    }

    // The estimated host time of sample `offset` of the current block (0 before the first block).
    std::uint64_t timeOfSample (int offset) const noexcept
    {
        if (! running)
            return 0;

        return base + (std::uint64_t) std::llround (current + (double) offset * nanosPerSample);
    }

    // How many times the loop started again (the first block included).
    std::uint64_t restarts() const noexcept { return restartCount; }

    double currentNanosPerSample() const noexcept { return nanosPerSample; }

private:
    void restart (std::uint64_t arrivalNanos, int numSamples, double sampleRate) noexcept
    {
        running = true;
        rate = sampleRate;
        base = arrivalNanos;
        nanosPerSample = 1e9 / sampleRate;
        current = 0.0;
        next = (double) numSamples * nanosPerSample;
        lateRun = 0;
        lastError = 0.0;
        samplesSinceLoop = numSamples;
        ++restartCount;
    }

    // Keeps the estimates near zero, where a double holds them to a fraction of a nanosecond.
    void rebase() noexcept
    {
        if (current < 1e9)
            return;

        const double whole = std::floor (current);
        base += (std::uint64_t) whole;
        current -= whole;
        next -= whole;
    }

    // The most a single arrival moves the loop by: a quarter of the latency, well above the few
    // milliseconds by which hosts scatter their blocks.
    double outlierNanos() const noexcept { return 0.25 * lateLimitNanos; }

    double lateLimitNanos;
    bool running = false;
    double rate = 0.0;
    std::uint64_t base = 0;   // host time the estimates count from
    double current = 0.0;     // the current block's first sample, after `base`
    double next = 0.0;        // the next block's first sample, predicted
    double nanosPerSample = 0.0;
    std::uint64_t restartCount = 0;
    int lateRun = 0; // blocks in a row too late for their messages, catching up not counted
    double lastError = 0.0;
    std::uint64_t lastArrival = 0;
    int lastBlockSamples = 0;
    int samplesSinceLoop = 0; // from the first sample of the last block the loop took
    // Samples of the run of calls in a row the current block belongs to, and of the run before.
    std::int64_t callsSamples = 0;
    std::int64_t lastCallsSamples = 0;
};

} // namespace platform::midi

#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// The runs of Tarvelo's transport, as MIDI start and stop tell a device that follows the clock: START
// (or the host's start that restarts the steps) begins a run, STOP (or the host's stop after it)
// ends it. Each run has a number of its own, so that a road can tell whether it got this run's start.
// The audio thread begins and ends runs; any thread reads the current one.
class TransportRuns
{
public:
    // The run going on now; 0 while the transport stands still.
    std::uint32_t current() const noexcept { return run.load (std::memory_order_relaxed); }

    // Audio thread.
    void begin() noexcept
    {
        if (++last == 0)
            ++last;
        run.store (last, std::memory_order_relaxed);
    }

    void end() noexcept { run.store (0, std::memory_order_relaxed); }

private:
    static_assert (std::atomic<std::uint32_t>::is_always_lock_free);

    std::atomic<std::uint32_t> run { 0 };
    std::uint32_t last = 0; // audio thread
};

// What went out by one road of Tarvelo's output (the host's MIDI output, the MIDI services, one
// device): for each channel and key the note-ons that went out there and not yet their note-offs, and
// whether a device following the clock there runs: a start or continue of a run went out there and no
// stop since. So a road switched off can end what it carried, and a road a device follows the clock
// by can be started when it begins to carry a run that it did not see start.
//
// Senders on any threads at once: every change is one atomic read-modify-write, no lock, no
// allocation. The counts and the run are sequentially consistent, so that a sender that records
// what it sent and then looks at its road's switch, and a switch that is turned off and then ends
// what the road carried, never both miss a note (see end and unwind).
class RoadRecord
{
public:
    static constexpr std::uint8_t start = 0xFA, resume = 0xFB, stop = 0xFC;

    // A message that went out by the road during run `run` (0: the transport stands; a start or
    // continue then counts as one of run 1). False for a note-off of a note not sounding there.
    bool sent (const std::uint8_t* bytes, int length, std::uint32_t run) noexcept
    {
        const std::uint8_t status = bytes[0];

        if (status == start || status == resume)
        {
            const auto of = run != 0 ? run : 1;
            runningWith.exchange (of);
            startedRun.store (of);
            return true;
        }

        if (status == stop)
        {
            runningWith.exchange (0);
            return true;
        }

        const int kind = status & 0xF0;
        if ((kind != 0x80 && kind != 0x90) || length < 3)
            return true;

        auto& count = notes[(std::size_t) (status & 0x0F) * 128 + (bytes[1] & 0x7F)];

        if (kind == 0x90 && bytes[2] != 0)
        {
            auto n = count.load();
            while (n < 0xFF && ! count.compare_exchange_weak (n, (std::uint8_t) (n + 1)))
            {
            }
            return true;
        }

        auto n = count.load();
        while (n > 0 && ! count.compare_exchange_weak (n, (std::uint8_t) (n - 1)))
        {
        }
        return n > 0;
    }

    // Whether a device following the clock by this road misses run `run`: the transport runs and no
    // start or continue of this run went out here since the last stop.
    bool behind (std::uint32_t run) const noexcept { return run != 0 && runningWith.load() != run; }

    // What brings such a device along, before anything else of the run reaches it: continue when the
    // road got this run's start (it was switched off and on again: the device goes on where it
    // stopped), start when it did not (the device starts from its beginning; a continue would take
    // one that never started, or was stopped by hand, on from wherever it stands).
    std::uint8_t catchUp (std::uint32_t run) const noexcept { return startedRun.load() == run ? resume : start; }

    // Whether a start or continue went out here and no stop since.
    bool running() const noexcept { return runningWith.load() != 0; }

    // Ends everything that went out here: `send` (bytes, length) gets a note-off for each note-on
    // still sounding, then a stop when a device here runs; the record is left empty. Safe beside
    // senders and another end: each note is ended once, by whoever takes it from the record.
    template <typename Send>
    void end (Send&& send)
    {
        for (std::size_t key = 0; key < notes.size(); ++key)
            if (notes[key].load() != 0) // in the same order as the senders' records
                endNote (key, send);

        if (runningWith.exchange (0) != 0)
        {
            const std::uint8_t message[] = { stop };
            send (message, 1);
        }
    }

    // A message that went out just as the road was switched off (its sender looked at the switch
    // again after recording it, and found it off), ended again: a note-on's note, a start's or
    // continue's run. Whatever the switch's end took from the record already is not ended twice.
    template <typename Send>
    void unwind (const std::uint8_t* bytes, int length, Send&& send)
    {
        const std::uint8_t status = bytes[0];

        if ((status == start || status == resume) && runningWith.exchange (0) != 0)
        {
            const std::uint8_t message[] = { stop };
            send (message, 1);
        }
        else if ((status & 0xF0) == 0x90 && length >= 3 && bytes[2] != 0)
        {
            endNote ((std::size_t) (status & 0x0F) * 128 + (bytes[1] & 0x7F), send);
        }
    }

private:
    template <typename Send>
    void endNote (std::size_t key, Send& send)
    {
        const std::uint8_t noteOff[] = { (std::uint8_t) (0x80 | key / 128), (std::uint8_t) (key % 128), 0 };

        for (auto n = notes[key].exchange (0); n > 0; --n)
            send (noteOff, 3);
    }

    static_assert (std::atomic<std::uint8_t>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free,
                   "senders on the audio thread take no lock");

    std::array<std::atomic<std::uint8_t>, 16 * 128> notes {};
    std::atomic<std::uint32_t> runningWith { 0 }; // the run of the last start or continue here; 0 after a stop
    std::atomic<std::uint32_t> startedRun { 0 };  // the run whose start (or a continue of it) went out here
};

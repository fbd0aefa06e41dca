#pragma once

#include <atomic>
#include <cstdint>

namespace MIDI_WRAPPER
{

// A fault that may happen on any thread, the audio thread included, and often (a port gone, a flood
// from another program): where it happens it is only counted; a thread that may log reports it, at
// most one line a second with the count since the last line.
class RateLimitedFault
{
public:
    // Real-time safe. `detail` is kept for the report (the last one wins): an error code, a note,
    // two values packed in its 64 bits.
    void count (std::int64_t detail = 0) noexcept
    {
        lastDetail.store (detail, std::memory_order_relaxed);
        pending.fetch_add (1, std::memory_order_relaxed);
    }

    // Real-time safe: `n` faults at once.
    void add (std::uint32_t n) noexcept
    {
        if (n > 0)
            pending.fetch_add (n, std::memory_order_relaxed);
    }

    // Calls log (count, detail) when faults were counted and the last line is at least a second old
    // (`nowMs`, any millisecond counter). Non-real-time threads; one reporter at a time.
    template <typename Log>
    void report (std::uint32_t nowMs, Log&& log)
    {
        if (pending.load (std::memory_order_relaxed) == 0)
            return;

        if (reported && nowMs - lastReportMs < 1000)
            return;

        const auto n = pending.exchange (0, std::memory_order_relaxed);

        if (n == 0)
            return;

        log ((int) n, lastDetail.load (std::memory_order_relaxed));
        reported = true;
        lastReportMs = nowMs;
    }

    // Counted and not yet reported.
    std::uint32_t unreported() const noexcept { return pending.load (std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> pending { 0 };
    std::atomic<std::int64_t> lastDetail { 0 };
    // The reporter's own (one reporter at a time).
    bool reported = false;
    std::uint32_t lastReportMs = 0;
};

} // namespace MIDI_WRAPPER

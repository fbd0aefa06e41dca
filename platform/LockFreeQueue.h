#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace platform
{

// A bounded multi-producer queue of fixed-size cells, safe on the audio thread: pushing and popping
// never lock, never allocate and never wait for another thread. Producers claim a cell with one
// compare-and-swap and publish it with a release store; a consumer stops at the first cell that is
// claimed but not yet published, so order is kept and a half-written entry is never seen.
//
// Several consumers are allowed too, but every user in this program has exactly one.
//
// The queue is constant-initialisable (a zeroed queue is an empty queue), so it can live in static
// storage and be used before dynamic initialisation, e.g. by the log.
template <typename T, std::size_t Capacity>
class LockFreeQueue
{
    static_assert (Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "Capacity must be a power of two");
    static_assert (std::is_default_constructible_v<T>);

public:
    constexpr LockFreeQueue() noexcept = default;
    LockFreeQueue (const LockFreeQueue&) = delete;
    LockFreeQueue& operator= (const LockFreeQueue&) = delete;

    static constexpr std::size_t capacity() noexcept { return Capacity; }

    // Claims a cell, lets `fill` write the entry in place and publishes it. Returns false (and does
    // not call `fill`) when the queue is full.
    template <typename Fill>
    bool pushWith (Fill&& fill) noexcept
    {
        std::size_t pos = enqueuePos.load (std::memory_order_relaxed);

        for (;;)
        {
            Cell& cell = cells[pos & mask];
            const std::size_t seq = cell.sequence (pos & mask);
            const auto diff = static_cast<std::ptrdiff_t> (seq) - static_cast<std::ptrdiff_t> (pos);

            if (diff == 0)
            {
                if (enqueuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    fill (cell.value);
                    cell.publish (pos & mask, pos + 1);
                    return true;
                }
            }
            else if (diff < 0)
            {
                return false;
            }
            else
            {
                pos = enqueuePos.load (std::memory_order_relaxed);
            }
        }
    }

    bool push (const T& value) noexcept (std::is_nothrow_copy_assignable_v<T>)
    {
        return pushWith ([&value] (T& cell) { cell = value; });
    }

    // Takes the oldest published entry, hands it to `use` in place and frees its cell. Returns
    // false when nothing is published.
    template <typename Use>
    bool popWith (Use&& use) noexcept
    {
        std::size_t pos = dequeuePos.load (std::memory_order_relaxed);

        for (;;)
        {
            Cell& cell = cells[pos & mask];
            const std::size_t seq = cell.sequence (pos & mask);
            const auto diff = static_cast<std::ptrdiff_t> (seq) - static_cast<std::ptrdiff_t> (pos + 1);

            if (diff == 0)
            {
                if (dequeuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    use (cell.value);
                    cell.publish (pos & mask, pos + Capacity);
                    return true;
                }
            }
            else if (diff < 0)
            {
                return false;
            }
            else
            {
                pos = dequeuePos.load (std::memory_order_relaxed);
            }
        }
    }

    bool pop (T& out) noexcept (std::is_nothrow_copy_assignable_v<T>)
    {
        return popWith ([&out] (T& cell) { out = cell; });
    }

    // Whether the oldest entry is published, for the one consumer deciding whether to sleep: an entry
    // still being written reads as absent (its producer wakes the consumer once it is published).
    bool hasPublished() const noexcept
    {
        const std::size_t pos = dequeuePos.load (std::memory_order_relaxed);
        return cells[pos & mask].sequence (pos & mask) == pos + 1;
    }

    // A snapshot for diagnostics; it may be stale by the time it is read.
    std::size_t approximateSize() const noexcept
    {
        const auto in = enqueuePos.load (std::memory_order_relaxed);
        const auto out = dequeuePos.load (std::memory_order_relaxed);
        return in >= out ? in - out : 0;
    }

private:
    static constexpr std::size_t mask = Capacity - 1;

    struct Cell
    {
        // Stored relative to the cell's index so that a zeroed cell reads as "free for turn 0".
        std::atomic<std::size_t> relativeSequence { 0 };
        T value {};

        std::size_t sequence (std::size_t index) const noexcept
        {
            return relativeSequence.load (std::memory_order_acquire) + index;
        }

        void publish (std::size_t index, std::size_t seq) noexcept
        {
            relativeSequence.store (seq - index, std::memory_order_release);
        }
    };

    alignas (64) std::atomic<std::size_t> enqueuePos { 0 };
    alignas (64) std::atomic<std::size_t> dequeuePos { 0 };
    alignas (64) Cell cells[Capacity] {};
};

} // namespace platform

#pragma once

#include <atomic>
#include <cstdint>

// The ring of packed messages that feeds the host's MIDI output buffer: status, channel, data 1
// and data 2 in bytes 0..3 of one 32-bit entry.
//
// Producers on any thread (audio, clock, message, MIDI delivery), one consumer (the audio thread).
// A producer claims a slot by compare-and-swap on the write count and publishes it with a release
// store of the slot's turn; the consumer takes entries in claim order and stops at the first slot
// that is claimed but not yet published, so order is kept and no half-written entry is seen. Pushing
// never waits and touches no other entry, so a push may happen anywhere, also while the same thread
// is inside another push's caller (a sequencer command that releases a note pushes that note-off).
//
// It holds at most `maxEntries` (99) messages: the hundredth message queued before a drain is
// refused.
class HostMidiRing
{
public:
    static constexpr int capacity = 100;   // as seen by its users: 100 slots, one always free
    static constexpr int maxEntries = capacity - 1;

    static std::uint32_t pack (int status, int channel, int data1, int data2) noexcept
    {
        return (std::uint32_t) (status & 0xFF) | (std::uint32_t) (channel & 0xFF) << 8
             | (std::uint32_t) (data1 & 0xFF) << 16 | (std::uint32_t) (data2 & 0xFF) << 24;
    }

    // Returns false, storing nothing, when the ring already holds maxEntries messages.
    bool push (std::uint32_t entry) noexcept
    {
        std::uint32_t pos = writeCount.load (std::memory_order_relaxed);

        for (;;)
        {
            if (pos - readCount.load (std::memory_order_acquire) >= (std::uint32_t) maxEntries)
                return false;

            if (writeCount.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                break;
        }

        Slot& slot = slots[pos & mask];
        slot.entry.store (entry, std::memory_order_relaxed);
        slot.turn.store (pos + 1, std::memory_order_release);
        return true;
    }

    // Consumer only: hands the published entries, oldest first, to `use`; at most `limit` of them.
    template <typename Use>
    int drain (Use&& use, int limit = 1000) noexcept
    {
        std::uint32_t pos = readCount.load (std::memory_order_relaxed);
        int taken = 0;

        while (taken < limit)
        {
            Slot& slot = slots[pos & mask];

            if (slot.turn.load (std::memory_order_acquire) != pos + 1)
                break;

            const auto entry = slot.entry.load (std::memory_order_relaxed);
            ++pos;
            readCount.store (pos, std::memory_order_release);
            use (entry);
            ++taken;
        }

        return taken;
    }

    // Messages claimed and not yet taken (a snapshot).
    int size() const noexcept
    {
        return (int) (writeCount.load (std::memory_order_relaxed) - readCount.load (std::memory_order_relaxed));
    }

private:
    // The slots outnumber maxEntries, so a slot is claimed again only after the consumer took it;
    // a power of two keeps the index arithmetic right across the counters' wrap-around.
    static constexpr std::uint32_t slotCount = 128;
    static constexpr std::uint32_t mask = slotCount - 1;

    struct Slot
    {
        std::atomic<std::uint32_t> turn { 0 }; // claim position + 1 once published
        std::atomic<std::uint32_t> entry { 0 };
    };

    alignas (64) std::atomic<std::uint32_t> writeCount { 0 };
    alignas (64) std::atomic<std::uint32_t> readCount { 0 };
    Slot slots[slotCount];
};

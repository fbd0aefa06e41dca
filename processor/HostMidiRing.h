#pragma once

#include "platform/LockFreeQueue.h"

#include <cstdint>

// The ring of packed messages that other threads hand to the host's MIDI output: status, channel,
// data 1 and data 2 in bytes 0..3 of one 32-bit entry. The audio thread takes them at the start of
// each block and places them at its first sample.
//
// Producers on any thread (clock, message, MIDI delivery, the audio thread outside a block), one
// consumer (the audio thread): the lock-free multi-producer queue, so pushing never waits, keeps
// each producer's order and may happen anywhere, also inside another push's caller (a sequencer
// command that releases a note pushes that note-off).
class HostMidiRing
{
public:
    // Far more than other threads produce between two blocks: note-offs of sequences stopped or
    // switched off from the editor, the MIDI services' stops, a step played from the editor. (The
    // clock ticks for the host are made by the audio loop itself.) While the host does not call
    // the audio loop, messages wait here until it is full.
    static constexpr int capacity = 1024;

    static std::uint32_t pack (int status, int channel, int data1, int data2) noexcept
    {
        return (std::uint32_t) (status & 0xFF) | (std::uint32_t) (channel & 0xFF) << 8
             | (std::uint32_t) (data1 & 0xFF) << 16 | (std::uint32_t) (data2 & 0xFF) << 24;
    }

    // Returns false, storing nothing, when the ring is full.
    bool push (std::uint32_t entry) noexcept { return queue.push (entry); }

    // Consumer only: hands the entries, oldest first, to `use`; at most `limit` of them.
    template <typename Use>
    int drain (Use&& use, int limit = capacity) noexcept
    {
        int taken = 0;
        while (taken < limit && queue.popWith ([&use] (std::uint32_t& entry) { use (entry); }))
            ++taken;
        return taken;
    }

    // Messages waiting (a snapshot).
    int size() const noexcept { return (int) queue.approximateSize(); }

private:
    platform::LockFreeQueue<std::uint32_t, (std::size_t) capacity> queue;
};

#pragma once

#include "platform/MidiPackets.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace MIDI_WRAPPER
{

// Recognises this transport's own output when the system hands it back: a port the user connected
// our source to may lead back to our input (the kernel's loopback client, a patchbay loop), and such
// a port re-sends the message as its own. Only what arrives by a return road can be ours: a road
// that can carry our output back (a loopback port, or a port of a program our output reaches; the
// MIDI services name it, see MidiServices.h). Every note and every clock, start, continue and stop we
// send leaves a fingerprint (its MIDI 1.0 bytes, the way it left, how many copies of it left, one for
// each port it went to, and how long it may take to come back); a message with the same bytes that
// arrives by a return road while the fingerprint lasts is taken for an echo, and uses one copy up for
// that road. A road takes back at most as many copies of a message as reached its program that way,
// as the services count them: a program with two inputs that passes both on through one output (a
// merger) hands both copies of a message sent to both back by one road, and each is ours, while a
// program that got one copy of a message sent to three ports hands back only that one; beyond the
// copies that reached it, another program's identical messages are never swallowed.
//
// Senders may be any threads at once (the audio thread, the clock thread): recording is one atomic
// add, a fence and three atomic stores, no lock, no allocation. Matching runs on the receive thread
// only, under a lock of its own that no sender takes.
class OwnEcho
{
public:
    using Way = platform::midi::Way;
    using ReturnRoad = platform::midi::ReturnRoad;

    static constexpr int capacity = 1024;                 // fingerprints kept (a power of two)
    static constexpr std::int64_t windowMicros = 250000;  // how long a sent message may take to come back
    static constexpr int routesPerMessage = 8;            // roads one message may come back by
    static constexpr int mostCopies = 255;                // copies of one message counted (more count as this many)

    // A message sent now (`nowMicros`, the steady clock) to leave at `dueMicros` (the host time of its
    // stamp in microseconds; at most the services' furthest schedule ahead counts) `way`, as `copies`
    // copies (one for each port it went to; none leaves no fingerprint), as MIDI 1.0 bytes or
    // Universal MIDI Packet messages (types 1, 2 and 4; a MIDI 2.0 note is taken as the MIDI 1.0 note
    // a receiver of that protocol gets). Its fingerprint lasts until `windowMicros` after it left,
    // and ends for good then.
    void sent (std::span<const std::uint8_t> bytes, std::int64_t nowMicros, std::int64_t dueMicros,
               int copies = 1, Way way = Way::toDestinations) noexcept;
    void sent_ump (std::span<const std::uint32_t> words, std::int64_t nowMicros, std::int64_t dueMicros,
                   int copies = 1, Way way = Way::toDestinations) noexcept;

    // Whether one received message, arrived by `road` (route 0: by no road that can carry our output
    // back), is our own coming back; echoes are counted. A note-off for a note another sender started
    // (its note-on was no echo) is never taken for ours: it is that sender's release, and swallowing
    // it would leave the key held for good, so that its next press were ignored.
    bool is_echo (std::span<const std::uint8_t> bytes, std::int64_t nowMicros, const ReturnRoad& road);
    bool is_echo_ump (std::span<const std::uint32_t> words, std::int64_t nowMicros, const ReturnRoad& road);

    std::uint64_t echoes() const noexcept { return echoCount.load (std::memory_order_relaxed); }

private:
    // 0 for a message that is not watched; else its status byte, first and second data byte, in 22 bits.
    static std::uint32_t key_of (std::span<const std::uint8_t> bytes) noexcept;
    static std::uint32_t key_of_ump (std::span<const std::uint32_t> words) noexcept;
    void record (std::uint32_t key, std::int64_t nowMicros, std::int64_t dueMicros, int copies, Way way) noexcept;
    bool match (std::uint32_t key, std::int64_t nowMicros, const ReturnRoad& road);
    bool check (std::uint32_t key, std::int64_t nowMicros, const ReturnRoad& road);

    // Each fingerprint: when it ends (the steady clock's microseconds, 64 bits that no session
    // outlives; 0 for none, and while a sender writes one), and its mark: the key (lower 22 bits),
    // the copies that left (8 bits) and the way (upper 2). A sender clears the end, writes the mark,
    // then the end; the receive side takes a mark only where the end it read before and after is the
    // same.
    std::array<std::atomic<std::int64_t>, capacity> ends {};
    std::array<std::atomic<std::uint32_t>, capacity> marks {};
    std::atomic<std::uint32_t> next { 0 };
    std::atomic<std::uint64_t> echoCount { 0 };
    // Senders take no lock: a platform where these would take one has no place for this guard.
    static_assert (std::atomic<std::int64_t>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free
                       && std::atomic<std::uint32_t>::is_always_lock_free,
                   "the echo guard's senders must never take a lock");

    // The receive side's own: for each slot, the fingerprint it held when last matched (its mark and
    // end), the roads that took copies of it back since and how many each took. Made with the first
    // message that comes by a return road (52 KB that an instance whose output never comes back does
    // not carry).
    struct Taken
    {
        std::uint32_t mark = 0;
        std::array<std::uint32_t, 2> end {}; // in two halves: the record packs in 4-byte words
        std::array<std::uint32_t, routesPerMessage> routes {};
        std::array<std::uint8_t, routesPerMessage> copies {};
    };
    std::mutex matching;
    std::unique_ptr<std::array<Taken, capacity>> taken;

    // Notes other senders hold (a note-on that came by a return road and was no echo, not yet ended):
    // one bit per channel and note.
    bool released_from_outside (std::uint32_t key) noexcept; // with `matching` held
    std::array<std::uint32_t, 16 * 128 / 32> outsideHeld {};
};

} // namespace MIDI_WRAPPER

#pragma once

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
// a port re-sends the message as its own. Only what arrives by a return route can be ours: a road
// that can carry our output back (a loopback port, or a port of a program our output reaches; the
// MIDI services name it, see MidiServices.h). Every note and every clock, start, continue and stop we
// send leaves a fingerprint (its MIDI 1.0 bytes, how many copies of it left, one for each port it
// went to, and how long it may take to come back); a message with the same bytes that arrives by a
// return route while the fingerprint lasts is taken for an echo, and uses one copy up for that route:
// a program with two inputs that passes both on through one output (a merger) hands both copies of a
// message sent to both back by one road, and each is ours; beyond the copies we sent, another
// program's identical messages are never swallowed.
//
// Senders may be any threads at once (the audio thread, the clock thread): recording is one atomic
// add and one atomic store, no lock, no allocation. Matching runs on the receive thread only, under a
// lock of its own that no sender takes.
class OwnEcho
{
public:
    static constexpr int capacity = 1024;                 // fingerprints kept (a power of two)
    static constexpr std::int64_t windowMicros = 250000;  // how long a sent message may take to come back
    static constexpr int routesPerMessage = 8;            // roads one message may come back by
    static constexpr int mostCopies = 255;                // copies of one message counted (more count as this many)

    // A message sent now (`nowMicros`, the steady clock) to leave at `dueMicros` (the host time of its
    // stamp in microseconds; at most the services' furthest schedule ahead counts) as `copies` copies
    // (one for each port it went to; none leaves no fingerprint), as MIDI 1.0 bytes or Universal MIDI
    // Packet messages (types 1, 2 and 4; a MIDI 2.0 note is taken as the MIDI 1.0 note a receiver of
    // that protocol gets). Its fingerprint lasts until `windowMicros` after it left.
    void sent (std::span<const std::uint8_t> bytes, std::int64_t nowMicros, std::int64_t dueMicros,
               int copies = 1) noexcept;
    void sent_ump (std::span<const std::uint32_t> words, std::int64_t nowMicros, std::int64_t dueMicros,
                   int copies = 1) noexcept;

    // Whether one received message, arrived by `returnRoute` (0: by no road that can carry our output
    // back), is our own coming back; echoes are counted. A note-off for a note another sender started
    // (its note-on was no echo) is never taken for ours: it is that sender's release, and swallowing
    // it would leave the key held for good, so that its next press were ignored.
    bool is_echo (std::span<const std::uint8_t> bytes, std::int64_t nowMicros, std::uint32_t returnRoute);
    bool is_echo_ump (std::span<const std::uint32_t> words, std::int64_t nowMicros, std::uint32_t returnRoute);

    std::uint64_t echoes() const noexcept { return echoCount.load (std::memory_order_relaxed); }

private:
    // 0 for a message that is not watched; else the bytes in the low 24 bits.
    static std::uint32_t key_of (std::span<const std::uint8_t> bytes) noexcept;
    static std::uint32_t key_of_ump (std::span<const std::uint32_t> words) noexcept;
    void record (std::uint32_t key, std::int64_t nowMicros, std::int64_t dueMicros, int copies) noexcept;
    bool match (std::uint32_t key, std::int64_t nowMicros, std::uint32_t route);
    bool check (std::uint32_t key, std::int64_t nowMicros, std::uint32_t route);

    // Each slot: the time its fingerprint ends, in units of 64 µs (upper 32 bits, wrapping every 76
    // hours, far beyond any fingerprint's life), the copies that left (8 bits) and the key (lower 24);
    // 0 is empty.
    std::array<std::atomic<std::uint64_t>, capacity> slots {};
    std::atomic<std::uint32_t> next { 0 };
    std::atomic<std::uint64_t> echoCount { 0 };

    // The receive side's own: for each slot, the fingerprint it held when last matched, the roads
    // that took copies of it back since and how many each took. Made with the first message that
    // comes by a return route (48 KB that an instance whose output never comes back does not carry).
    struct Taken
    {
        std::uint64_t entry = 0;
        std::array<std::uint32_t, routesPerMessage> routes {};
        std::array<std::uint8_t, routesPerMessage> copies {};
    };
    std::mutex matching;
    std::unique_ptr<std::array<Taken, capacity>> taken;

    // Notes other senders hold (a note-on that came by a return route and was no echo, not yet
    // ended): one bit per channel and note.
    bool released_from_outside (std::uint32_t key) noexcept; // with `matching` held
    std::array<std::uint32_t, 16 * 128 / 32> outsideHeld {};
};

} // namespace MIDI_WRAPPER

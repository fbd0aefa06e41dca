#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace MIDI_WRAPPER
{

// Recognises this transport's own output when the system hands it back: a port the user connected
// our source to may lead back to our input (the kernel's loopback client, a patchbay loop), and such
// a port re-sends the message as its own, so an echo cannot be told by where it comes from. Every
// note and every clock, start, continue and stop we send leaves a fingerprint (its MIDI 1.0 bytes and
// the time); a message received with the same bytes within `windowMicros` is taken for an echo.
//
// Senders may be any threads at once (the audio thread, the clock thread): recording is one atomic
// add and one atomic store, no lock, no allocation. Matching runs on the receive thread.
class OwnEcho
{
public:
    static constexpr int capacity = 1024;                  // fingerprints kept (a power of two)
    static constexpr std::int64_t windowMicros = 250000;   // how long a sent message may take to come back

    // A message sent now as MIDI 1.0 bytes, or Universal MIDI Packet messages (types 1, 2 and 4; a
    // MIDI 2.0 note is taken as the MIDI 1.0 note a receiver of that protocol gets).
    void sent (std::span<const std::uint8_t> bytes, std::int64_t nowMicros) noexcept;
    void sent_ump (std::span<const std::uint32_t> words, std::int64_t nowMicros) noexcept;

    // Whether one received message is our own coming back; echoes are counted. A note-off for a
    // note another sender started (its note-on was no echo) is never taken for ours: it is that
    // sender's release, and swallowing it would leave the key held for good, so that its next
    // press were ignored.
    bool is_echo (std::span<const std::uint8_t> bytes, std::int64_t nowMicros) noexcept;
    bool is_echo_ump (std::span<const std::uint32_t> words, std::int64_t nowMicros) noexcept;

    std::uint64_t echoes() const noexcept { return echoCount.load (std::memory_order_relaxed); }

private:
    // 0 for a message that is not watched; else the bytes in the low 24 bits.
    static std::uint32_t key_of (std::span<const std::uint8_t> bytes) noexcept;
    static std::uint32_t key_of_ump (std::span<const std::uint32_t> words) noexcept;
    void record (std::uint32_t key, std::int64_t nowMicros) noexcept;
    bool match (std::uint32_t key, std::int64_t nowMicros) noexcept;
    bool check (std::uint32_t key, std::int64_t nowMicros) noexcept;

    // Each slot: the time in units of 64 µs (upper 40 bits) and the key (lower 24); 0 is empty.
    std::array<std::atomic<std::uint64_t>, capacity> slots {};
    std::atomic<std::uint32_t> next { 0 };
    std::atomic<std::uint64_t> echoCount { 0 };

    // Notes other senders hold (a note-on that was no echo, not yet ended): one bit per channel
    // and note, changed with atomic operations, as the MIDI 1.0 and 2.0 roads may receive at once.
    bool released_from_outside (std::uint32_t key) noexcept;
    std::array<std::atomic<std::uint32_t>, 16 * 128 / 32> outsideHeld {};
};

} // namespace MIDI_WRAPPER

#include "midi/echo/OwnEcho.h"

#include "platform/MidiPackets.h"

#include <algorithm>

namespace MIDI_WRAPPER
{

namespace
{

constexpr int timeShift = 6; // 64 µs per unit
constexpr std::uint64_t keyMask = 0xFFFFFF;

std::uint32_t keyOf (int statusByte, int data1, int data2) noexcept
{
    const int status = statusByte & 0xF0;

    if (status == 0x80 || status == 0x90)
        return (std::uint32_t) statusByte | (std::uint32_t) (data1 & 0x7F) << 8 | (std::uint32_t) (data2 & 0x7F) << 16;

    switch (statusByte)
    {
        case 0xF8: case 0xFA: case 0xFB: case 0xFC:
            return (std::uint32_t) statusByte;
        default:
            return 0;
    }
}

} // namespace

std::uint32_t OwnEcho::key_of (std::span<const std::uint8_t> bytes) noexcept
{
    if (bytes.empty())
        return 0;

    const int status = bytes[0];

    if (status >= 0xF0)
        return keyOf (status, 0, 0);

    if (bytes.size() < 3)
        return 0;

    return keyOf (status, bytes[1], bytes[2]);
}

std::uint32_t OwnEcho::key_of_ump (std::span<const std::uint32_t> words) noexcept
{
    if (words.empty())
        return 0;

    const std::uint32_t w0 = words[0];
    const int statusByte = (int) ((w0 >> 16) & 0xFF);
    const int byte3 = (int) ((w0 >> 8) & 0x7F);
    const int byte4 = (int) (w0 & 0x7F);

    switch (w0 >> 28)
    {
        case 0x1:
            return keyOf (statusByte, 0, 0);

        case 0x2:
            return statusByte >= 0x80 && statusByte < 0xF0 ? keyOf (statusByte, byte3, byte4) : 0;

        case 0x4:
        {
            if (words.size() < 2)
                return 0;

            // As a MIDI 1.0 receiver gets it: velocity 16 to 7 bits, a note-on never with velocity 0.
            int velocity = (int) (words[1] >> 25);

            if ((statusByte & 0xF0) == 0x90 && velocity == 0)
                velocity = 1;

            return keyOf (statusByte, byte3, velocity);
        }

        default:
            return 0;
    }
}

void OwnEcho::record (std::uint32_t key, std::int64_t nowMicros) noexcept
{
    if (key == 0)
        return;

    const auto index = next.fetch_add (1, std::memory_order_relaxed) & (capacity - 1);
    const auto units = (std::uint64_t) nowMicros >> timeShift;
    slots[index].store (units << 24 | key, std::memory_order_relaxed);
}

bool OwnEcho::match (std::uint32_t key, std::int64_t nowMicros) noexcept
{
    if (key == 0)
        return false;

    const auto now = (std::uint64_t) nowMicros >> timeShift;
    const auto window = (std::uint64_t) windowMicros >> timeShift;

    for (const auto& slot : slots)
    {
        const auto entry = slot.load (std::memory_order_relaxed);

        if (entry == 0 || (entry & keyMask) != key)
            continue;

        // Unsigned: a fingerprint stamped a little after `now` (another thread's clock read) counts as new.
        const auto age = (now - (entry >> 24)) & (~std::uint64_t { 0 } >> 24);

        if (age <= window || age > (~std::uint64_t { 0 } >> 25))
        {
            echoCount.fetch_add (1, std::memory_order_relaxed);
            return true;
        }
    }

    return false;
}

void OwnEcho::sent (std::span<const std::uint8_t> bytes, std::int64_t nowMicros) noexcept
{
    record (key_of (bytes), nowMicros);
}

void OwnEcho::sent_ump (std::span<const std::uint32_t> words, std::int64_t nowMicros) noexcept
{
    for (std::size_t i = 0; i < words.size();)
    {
        const auto n = std::min<std::size_t> ((std::size_t) platform::midi::umpWordCount (words[i]), words.size() - i);
        record (key_of_ump (words.subspan (i, n)), nowMicros);
        i += n;
    }
}

bool OwnEcho::released_from_outside (std::uint32_t key) noexcept
{
    const int status = (int) (key & 0xF0);

    if (status != 0x80 && status != 0x90)
        return false;

    const auto bit = (std::uint32_t) (key & 0x0F) * 128 + ((key >> 8) & 0x7F);
    auto& word = outsideHeld[bit / 32];
    const auto mask = std::uint32_t { 1 } << (bit % 32);
    const bool noteOff = status == 0x80 || ((key >> 16) & 0x7F) == 0;

    if (! noteOff)
        return false;

    return (word.fetch_and (~mask, std::memory_order_relaxed) & mask) != 0;
}

bool OwnEcho::check (std::uint32_t key, std::int64_t nowMicros) noexcept
{
    if (released_from_outside (key))
        return false;

    if (match (key, nowMicros))
        return true;

    // A note-on that is no echo: its sender now holds the note.
    if ((key & 0xF0) == 0x90 && ((key >> 16) & 0x7F) != 0)
    {
        const auto bit = (std::uint32_t) (key & 0x0F) * 128 + ((key >> 8) & 0x7F);
        outsideHeld[bit / 32].fetch_or (std::uint32_t { 1 } << (bit % 32), std::memory_order_relaxed);
    }

    return false;
}

bool OwnEcho::is_echo (std::span<const std::uint8_t> bytes, std::int64_t nowMicros) noexcept
{
    return check (key_of (bytes), nowMicros);
}

bool OwnEcho::is_echo_ump (std::span<const std::uint32_t> words, std::int64_t nowMicros) noexcept
{
    return check (key_of_ump (words), nowMicros);
}

} // namespace MIDI_WRAPPER

#include "midi/echo/OwnEcho.h"

#include "platform/MidiPackets.h"
#include "platform/MidiServices.h"

#include <algorithm>
#include <new>

namespace MIDI_WRAPPER
{

namespace
{

constexpr int timeShift = 6; // 64 µs per unit
constexpr std::uint64_t keyMask = 0xFFFFFF;
constexpr int copiesShift = 24;
constexpr int timeBitsShift = 32;
constexpr std::uint64_t timeMask = 0xFFFFFFFF; // 32 bits of 64 µs units
constexpr std::int64_t aheadMicros = (std::int64_t) (platform::midi::maxScheduleAheadNanos / 1000);
// A fingerprint lasts at most this long from when it was recorded.
constexpr std::int64_t longestMicros = aheadMicros + OwnEcho::windowMicros;

std::uint64_t unitsOf (std::int64_t micros) noexcept
{
    return ((std::uint64_t) micros >> timeShift) & timeMask;
}

std::uint32_t noteBit (std::uint32_t key) noexcept
{
    return (key & 0x0F) * 128 + ((key >> 8) & 0x7F);
}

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

void OwnEcho::record (std::uint32_t key, std::int64_t nowMicros, std::int64_t dueMicros, int copies) noexcept
{
    // A message that went nowhere cannot come back.
    if (key == 0 || copies <= 0)
        return;

    // It leaves when due, never before now nor later than the services schedule ahead.
    const auto leaves = std::clamp (dueMicros, nowMicros, nowMicros + aheadMicros);
    const auto index = next.fetch_add (1, std::memory_order_relaxed) & (capacity - 1);
    slots[index].store (unitsOf (leaves + windowMicros) << timeBitsShift
                            | (std::uint64_t) std::min (copies, mostCopies) << copiesShift | key,
                        std::memory_order_relaxed);
}

bool OwnEcho::match (std::uint32_t key, std::int64_t nowMicros, std::uint32_t route)
{
    const auto now = unitsOf (nowMicros);
    // Time left, modulo the 32 bits kept: an ended fingerprint's wraps round to far more than any
    // can have. A sender's clock read a little after ours leaves a little more than the longest.
    const auto mostLeft = unitsOf (2 * longestMicros);
    std::size_t best = capacity;
    std::size_t bestRoad = 0;
    std::uint64_t bestLeft = 0;

    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        const auto entry = slots[i].load (std::memory_order_relaxed);

        if (entry == 0 || (entry & keyMask) != key)
            continue;

        const auto left = ((entry >> timeBitsShift) - now) & timeMask;

        if (left > mostLeft)
            continue; // ended

        // Each road takes back as many copies as left: a slot holding another fingerprint since
        // starts anew.
        auto& t = (*taken)[i];

        if (t.entry != entry)
            t = { entry, {}, {} };

        const auto road = (std::size_t) (std::find (t.routes.begin(), t.routes.end(), route) - t.routes.begin());
        const auto free = (std::size_t) (std::find (t.routes.begin(), t.routes.end(), 0u) - t.routes.begin());
        const auto copies = (entry >> copiesShift) & 0xFF;

        if (road < t.routes.size() ? t.copies[road] >= copies : free == t.routes.size())
            continue;

        // The oldest fingerprint first: what left first comes back first.
        if (best == capacity || left < bestLeft)
        {
            best = i;
            bestRoad = road < t.routes.size() ? road : free;
            bestLeft = left;
        }
    }

    if (best == capacity)
        return false;

    auto& t = (*taken)[best];
    t.routes[bestRoad] = route;
    ++t.copies[bestRoad];
    echoCount.fetch_add (1, std::memory_order_relaxed);
    return true;
}

void OwnEcho::sent (std::span<const std::uint8_t> bytes, std::int64_t nowMicros, std::int64_t dueMicros, int copies) noexcept
{
    record (key_of (bytes), nowMicros, dueMicros, copies);
}

void OwnEcho::sent_ump (std::span<const std::uint32_t> words, std::int64_t nowMicros, std::int64_t dueMicros,
                        int copies) noexcept
{
    for (std::size_t i = 0; i < words.size();)
    {
        const auto n = std::min<std::size_t> ((std::size_t) platform::midi::umpWordCount (words[i]), words.size() - i);
        record (key_of_ump (words.subspan (i, n)), nowMicros, dueMicros, copies);
        i += n;
    }
}

bool OwnEcho::released_from_outside (std::uint32_t key) noexcept
{
    const int status = (int) (key & 0xF0);
    const bool noteOff = status == 0x80 || (status == 0x90 && ((key >> 16) & 0x7F) == 0);

    if (! noteOff)
        return false;

    auto& word = outsideHeld[noteBit (key) / 32];
    const auto mask = std::uint32_t { 1 } << (noteBit (key) % 32);
    const bool held = (word & mask) != 0;
    word &= ~mask;
    return held;
}

bool OwnEcho::check (std::uint32_t key, std::int64_t nowMicros, std::uint32_t route)
{
    // What came by a road that cannot carry our output back is somebody else's.
    if (key == 0 || route == 0)
        return false;

    std::lock_guard<std::mutex> lock (matching);

    if (released_from_outside (key))
        return false;

    if (taken == nullptr)
        taken.reset (new (std::nothrow) std::array<Taken, capacity> {});

    if (taken != nullptr && match (key, nowMicros, route))
        return true;

    // A note-on that is no echo: its sender now holds the note.
    if ((key & 0xF0) == 0x90 && ((key >> 16) & 0x7F) != 0)
        outsideHeld[noteBit (key) / 32] |= std::uint32_t { 1 } << (noteBit (key) % 32);

    return false;
}

bool OwnEcho::is_echo (std::span<const std::uint8_t> bytes, std::int64_t nowMicros, std::uint32_t returnRoute)
{
    return check (key_of (bytes), nowMicros, returnRoute);
}

bool OwnEcho::is_echo_ump (std::span<const std::uint32_t> words, std::int64_t nowMicros, std::uint32_t returnRoute)
{
    return check (key_of_ump (words), nowMicros, returnRoute);
}

} // namespace MIDI_WRAPPER

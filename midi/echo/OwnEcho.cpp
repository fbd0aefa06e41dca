#include "midi/echo/OwnEcho.h"

#include "platform/MidiPackets.h"
#include "platform/MidiServices.h"

#include <algorithm>
#include <new>

namespace MIDI_WRAPPER
{

namespace
{

// A mark: the key in the lower 22 bits (status byte, first data byte from bit 8, second from bit 15),
// then the copies that left and the way it left.
constexpr std::uint32_t keyMask = 0x3FFFFF;
constexpr int copiesShift = 22;
constexpr int wayShift = 30;
constexpr std::int64_t aheadMicros = (std::int64_t) (platform::midi::maxScheduleAheadNanos / 1000);

int statusOf (std::uint32_t key) noexcept
{
    return (int) (key & 0xF0);
}

int noteOf (std::uint32_t key) noexcept
{
    return (int) ((key >> 8) & 0x7F);
}

int velocityOf (std::uint32_t key) noexcept
{
    return (int) ((key >> 15) & 0x7F);
}

std::uint32_t noteBit (std::uint32_t key) noexcept
{
    return (key & 0x0F) * 128 + (std::uint32_t) noteOf (key);
}

std::uint32_t keyOf (int statusByte, int data1, int data2) noexcept
{
    const int status = statusByte & 0xF0;

    if (status == 0x80 || status == 0x90)
        return (std::uint32_t) statusByte | (std::uint32_t) (data1 & 0x7F) << 8 | (std::uint32_t) (data2 & 0x7F) << 15;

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

void OwnEcho::record (std::uint32_t key, std::int64_t nowMicros, std::int64_t dueMicros, int copies, Way way) noexcept
{
    // A message that went nowhere cannot come back.
    if (key == 0 || copies <= 0)
        return;

    // It leaves when due, never before now nor later than the services schedule ahead.
    const auto leaves = std::clamp (dueMicros, nowMicros, nowMicros + aheadMicros);
    const auto mark = key | (std::uint32_t) std::min (copies, mostCopies) << copiesShift | (std::uint32_t) way << wayShift;
    const auto index = next.fetch_add (1, std::memory_order_relaxed) & (capacity - 1);
    ends[index].store (0, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    marks[index].store (mark, std::memory_order_relaxed);
    ends[index].store (std::max<std::int64_t> (leaves + windowMicros, 1), std::memory_order_release);
}

bool OwnEcho::match (std::uint32_t key, std::int64_t nowMicros, const ReturnRoad& road)
{
    std::size_t best = capacity;
    std::size_t bestRoad = 0;
    std::int64_t bestEnd = 0;

    for (std::size_t i = 0; i < (std::size_t) capacity; ++i)
    {
        const auto end = ends[i].load (std::memory_order_acquire);

        if (end <= nowMicros)
            continue; // none, or ended for good

        const auto mark = marks[i].load (std::memory_order_relaxed);

        if ((mark & keyMask) != key)
            continue;

        // A sender that began to write this slot anew since the end was read cleared it first.
        std::atomic_thread_fence (std::memory_order_acquire);

        if (ends[i].load (std::memory_order_relaxed) != end)
            continue;

        // A slot holding another fingerprint since starts anew.
        auto& t = (*taken)[i];
        const std::array<std::uint32_t, 2> endWords { (std::uint32_t) end, (std::uint32_t) ((std::uint64_t) end >> 32) };

        if (t.mark != mark || t.end != endWords)
            t = { mark, endWords, {}, {} };

        // The road takes back as many copies as reached its program the way this one left, and no
        // more than left.
        const auto way = (Way) (mark >> wayShift);
        const auto copies = std::min<std::uint32_t> ((mark >> copiesShift) & 0xFF, road.copiesOf (way));
        const auto at = (std::size_t) (std::find (t.routes.begin(), t.routes.end(), road.route) - t.routes.begin());
        const auto free = (std::size_t) (std::find (t.routes.begin(), t.routes.end(), 0u) - t.routes.begin());
        const auto takenBack = at < t.routes.size() ? t.copies[at] : 0u;

        if (takenBack >= copies || (at == t.routes.size() && free == t.routes.size()))
            continue;

        // The oldest fingerprint first: what left first comes back first.
        if (best == capacity || end < bestEnd)
        {
            best = i;
            bestRoad = at < t.routes.size() ? at : free;
            bestEnd = end;
        }
    }

    if (best == capacity)
        return false;

    auto& t = (*taken)[best];
    t.routes[bestRoad] = road.route;
    ++t.copies[bestRoad];
    echoCount.fetch_add (1, std::memory_order_relaxed);
    return true;
}

void OwnEcho::sent (std::span<const std::uint8_t> bytes, std::int64_t nowMicros, std::int64_t dueMicros, int copies,
                    Way way) noexcept
{
    record (key_of (bytes), nowMicros, dueMicros, copies, way);
}

void OwnEcho::sent_ump (std::span<const std::uint32_t> words, std::int64_t nowMicros, std::int64_t dueMicros,
                        int copies, Way way) noexcept
{
    for (std::size_t i = 0; i < words.size();)
    {
        const auto n = std::min<std::size_t> ((std::size_t) platform::midi::umpWordCount (words[i]), words.size() - i);
        record (key_of_ump (words.subspan (i, n)), nowMicros, dueMicros, copies, way);
        i += n;
    }
}

bool OwnEcho::released_from_outside (std::uint32_t key) noexcept
{
    const int status = statusOf (key);
    const bool noteOff = status == 0x80 || (status == 0x90 && velocityOf (key) == 0);

    if (! noteOff)
        return false;

    auto& word = outsideHeld[noteBit (key) / 32];
    const auto mask = std::uint32_t { 1 } << (noteBit (key) % 32);
    const bool held = (word & mask) != 0;
    word &= ~mask;
    return held;
}

bool OwnEcho::check (std::uint32_t key, std::int64_t nowMicros, const ReturnRoad& road)
{
    // What came by a road that cannot carry our output back is somebody else's.
    if (key == 0 || road.route == 0)
        return false;

    std::lock_guard<std::mutex> lock (matching);

    if (released_from_outside (key))
        return false;

    if (taken == nullptr)
        taken.reset (new (std::nothrow) std::array<Taken, capacity> {});

    if (taken != nullptr && match (key, nowMicros, road))
        return true;

    // A note-on that is no echo: its sender now holds the note.
    if (statusOf (key) == 0x90 && velocityOf (key) != 0)
        outsideHeld[noteBit (key) / 32] |= std::uint32_t { 1 } << (noteBit (key) % 32);

    return false;
}

bool OwnEcho::is_echo (std::span<const std::uint8_t> bytes, std::int64_t nowMicros, const ReturnRoad& road)
{
    return check (key_of (bytes), nowMicros, road);
}

bool OwnEcho::is_echo_ump (std::span<const std::uint32_t> words, std::int64_t nowMicros, const ReturnRoad& road)
{
    return check (key_of_ump (words), nowMicros, road);
}

} // namespace MIDI_WRAPPER

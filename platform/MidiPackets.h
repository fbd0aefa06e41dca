#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The data that MIDI services carry: MIDI 1.0 packet lists (bytes) and MIDI 2.0 event lists
// (Universal MIDI Packets, 32-bit words), with the sizing rules both formats need.
//
// Both lists have a fixed capacity and live by value (on the stack of a sender), so building and
// sending one never allocates.
namespace platform::midi
{

enum class Protocol : std::uint8_t
{
    midi1 = 1, // MIDI 1.0 messages (as bytes, or as UMP message types 1, 2 and 3)
    midi2 = 2  // MIDI 2.0 protocol UMP (channel voice as message type 4)
};

// Words of the Universal MIDI Packet whose first word is `word0`, from its message type.
constexpr int umpWordCount (std::uint32_t word0) noexcept
{
    switch (word0 >> 28)
    {
        case 0x0: case 0x1: case 0x2: case 0x6: case 0x7: return 1;
        case 0x3: case 0x4: case 0x8: case 0x9: case 0xA: return 2;
        case 0xB: case 0xC: return 3;
        default: return 4;
    }
}

// Bytes of the MIDI 1.0 message that starts with `status`: 1 to 3; -1 for SysEx (which runs to
// F7); 0 when `status` is a data byte and starts no message.
constexpr int midi1MessageLength (std::uint8_t status) noexcept
{
    if (status < 0x80)
        return 0;

    if (status < 0xF0)
        return (status & 0xE0) == 0xC0 ? 2 : 3; // program change and channel pressure have one data byte

    switch (status)
    {
        case 0xF0: return -1;
        case 0xF1: case 0xF3: return 2;
        case 0xF2: return 3;
        default: return 1; // F4 to F7 and the real-time bytes F8 to FF
    }
}

// The ways one of a client's messages leaves for other programs. A return road (below) counts the
// copies of each way that can reach its program.
enum class Way : std::uint8_t
{
    toDestinations, // sent to ports of other clients
    fromSource,     // sent from one of the client's sources to the ports that read it
    beside          // sent by the program by a road beside the services (see reachedByAnotherRoad)
};

inline constexpr std::size_t wayCount = 3;

// The road a list came by when that road can carry the receiving client's own output back to it (a
// return route, see MidiServices.h): the port it came from, by unique id (0: no such road), and for
// each way how many copies of one message the client sends that way reach the program that port
// belongs to (the most it can hand back by it).
struct ReturnRoad
{
    // A loopback port passes on whatever reaches it, from us or by way of other programs: every copy
    // that left may come back by it.
    static constexpr std::uint8_t anyCopies = 255;

    std::uint32_t route = 0;
    std::array<std::uint8_t, wayCount> copies {};

    std::uint8_t copiesOf (Way way) const noexcept { return copies[(std::size_t) way]; }

    friend bool operator== (const ReturnRoad&, const ReturnRoad&) = default;
};

namespace detail
{
// Packets of elements (bytes or words) with time stamps, in fixed storage.
template <typename Element, std::size_t MaxPackets, std::size_t MaxElements>
class PacketStore
{
public:
    static constexpr std::size_t maxPackets = MaxPackets;

    void clear() noexcept { count = used = 0; road = {}; }
    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }

    // Set by the services on a list they deliver: the road it came by when that road can carry the
    // receiver's own output back to it (a return road, see MidiServices.h), else none (route 0).
    const ReturnRoad& returnRoad() const noexcept { return road; }
    void setReturnRoad (const ReturnRoad& r) noexcept { road = r; }

protected:
    bool store (std::uint64_t timeStamp, std::span<const Element> elements) noexcept
    {
        if (count == MaxPackets || elements.size() > MaxElements - used)
            return false;

        headers[count] = { timeStamp, (std::uint16_t) used, (std::uint16_t) elements.size() };

        for (std::size_t i = 0; i < elements.size(); ++i)
            data[used + i] = elements[i];

        used += (std::uint32_t) elements.size();
        ++count;
        return true;
    }

    std::uint64_t timeStampAt (std::size_t i) const noexcept { return headers[i].timeStamp; }

    std::span<const Element> elementsAt (std::size_t i) const noexcept
    {
        return std::span<const Element> (data.data() + headers[i].offset, headers[i].length);
    }

    std::size_t freeElements() const noexcept { return count == MaxPackets ? 0 : MaxElements - used; }

private:
    struct Header
    {
        std::uint64_t timeStamp;
        std::uint16_t offset, length;
    };

    std::uint32_t count = 0, used = 0;
    ReturnRoad road;
    std::array<Header, MaxPackets> headers {};
    std::array<Element, MaxElements> data {};
};
} // namespace detail

// A MIDI 1.0 packet list: up to `maxPackets` packets of up to `maxPacketBytes` bytes each, at most
// `maxBytes` in all. Time stamps are host time in nanoseconds; 0 means "now".
class PacketList : public detail::PacketStore<std::uint8_t, 16, 512>
{
public:
    static constexpr std::size_t maxPacketBytes = 256;
    static constexpr std::size_t maxBytes = 512;

    struct Packet
    {
        std::uint64_t timeStamp = 0;
        std::span<const std::uint8_t> bytes;
    };

    // Appends one packet; false (and nothing added) when it does not fit.
    bool add (std::uint64_t timeStamp, std::span<const std::uint8_t> bytes) noexcept
    {
        return bytes.size() <= maxPacketBytes && store (timeStamp, bytes);
    }

    std::size_t freeBytes() const noexcept { return freeElements(); }
    Packet operator[] (std::size_t i) const noexcept { return { timeStampAt (i), elementsAt (i) }; }
};

// A MIDI 2.0 event list: UMP words of one protocol in up to `maxPackets` packets, at most
// `maxWords` words in all. Time stamps are host time in nanoseconds; 0 means "now".
class EventList : public detail::PacketStore<std::uint32_t, 16, 64>
{
public:
    static constexpr std::size_t maxWords = 64;

    struct Packet
    {
        std::uint64_t timeStamp = 0;
        std::span<const std::uint32_t> words;
    };

    EventList() noexcept = default;
    explicit EventList (Protocol p) noexcept : listProtocol (p) {}

    bool add (std::uint64_t timeStamp, std::span<const std::uint32_t> words) noexcept { return store (timeStamp, words); }

    Protocol protocol() const noexcept { return listProtocol; }
    void setProtocol (Protocol p) noexcept { listProtocol = p; }
    std::size_t freeWords() const noexcept { return freeElements(); }
    Packet operator[] (std::size_t i) const noexcept { return { timeStampAt (i), elementsAt (i) }; }

private:
    Protocol listProtocol = Protocol::midi2;
};

// Walks every packet of an event list message by message, by the size of each message's type:
// onPacket (const EventList::Packet&) at the start of a packet, then
// onMessage (std::span<const std::uint32_t> words, const EventList::Packet&) for each whole message.
// A message cut off by the end of its packet ends the walk of that packet: no word is ever read as
// the start of a message that it is not.
template <typename OnPacket, typename OnMessage>
void forEachUmpMessage (const EventList& list, OnPacket&& onPacket, OnMessage&& onMessage)
{
    for (std::size_t p = 0; p < list.size(); ++p)
    {
        const auto packet = list[p];
        const auto words = packet.words;
        onPacket (packet);

        for (std::size_t i = 0; i < words.size();)
        {
            const auto count = (std::size_t) umpWordCount (words[i]);

            if (i + count > words.size())
                break;

            onMessage (words.subspan (i, count), packet);
            i += count;
        }
    }
}

// Splits a MIDI 1.0 byte stream into messages. A byte of 0x80 or above is never taken as data:
// real-time bytes (F8 to FF) are messages of their own wherever they appear, also inside another
// message or a SysEx; system common messages have their own lengths; a new status byte abandons an
// unfinished message; SysEx runs from F0 to F7. Data bytes where no message is open are skipped,
// unless running status is enabled and a channel status came before.
class Midi1Parser
{
public:
    struct Options
    {
        bool runningStatus = true;
        // SysEx messages up to this many bytes (F0 and F7 included) are delivered whole; longer
        // ones are dropped. 0: SysEx is consumed and never delivered.
        std::size_t maxSysExBytes = 0;
    };

    explicit Midi1Parser (Options o) : options (o) {}

    void reset() noexcept
    {
        pendingCount = 0;
        expected = 0;
        runningStatusByte = 0;
        inSysEx = false;
        sysExOverflow = false;
        sysEx.clear();
    }

    // Whether a SysEx has begun and not yet ended.
    bool inSysExMessage() const noexcept { return inSysEx; }

    // Calls onMessage (std::span<const std::uint8_t>) for each complete message. An unfinished
    // message stays pending for the next call.
    template <typename OnMessage>
    void feed (std::span<const std::uint8_t> bytes, OnMessage&& onMessage)
    {
        for (const std::uint8_t b : bytes)
        {
            if (b >= 0xF8)
            {
                onMessage (std::span<const std::uint8_t> (&b, 1));
                continue;
            }

            if (b >= 0x80)
            {
                if (inSysEx)
                {
                    inSysEx = false;

                    if (b == 0xF7)
                    {
                        if (options.maxSysExBytes > 0 && ! sysExOverflow && sysEx.size() < options.maxSysExBytes)
                        {
                            sysEx.push_back (0xF7);
                            onMessage (std::span<const std::uint8_t> (sysEx.data(), sysEx.size()));
                        }

                        sysEx.clear();
                        continue;
                    }

                    sysEx.clear(); // abandoned by another status byte, which is handled below
                }

                pendingCount = 0;

                if (b == 0xF7) // an end of SysEx without a start
                {
                    runningStatusByte = 0;
                    continue;
                }

                if (b == 0xF0)
                {
                    inSysEx = true;
                    sysExOverflow = false;
                    runningStatusByte = 0;

                    if (options.maxSysExBytes > 0)
                        sysEx.push_back (0xF0);

                    continue;
                }

                runningStatusByte = (b < 0xF0 && options.runningStatus) ? b : 0;
                expected = midi1MessageLength (b);
                pending[0] = b;
                pendingCount = 1;
                deliverIfComplete (onMessage);
                continue;
            }

            if (inSysEx)
            {
                if (options.maxSysExBytes > 0)
                {
                    if (sysEx.size() + 1 < options.maxSysExBytes)
                        sysEx.push_back (b);
                    else
                        sysExOverflow = true;
                }

                continue;
            }

            if (pendingCount == 0)
            {
                if (runningStatusByte == 0)
                    continue; // a stray data byte

                pending[0] = runningStatusByte;
                pendingCount = 1;
                expected = midi1MessageLength (runningStatusByte);
            }

            pending[(std::size_t) pendingCount++] = b;
            deliverIfComplete (onMessage);
        }
    }

private:
    template <typename OnMessage>
    void deliverIfComplete (OnMessage& onMessage)
    {
        if (pendingCount < expected)
            return;

        const int n = pendingCount;
        pendingCount = 0;
        onMessage (std::span<const std::uint8_t> (pending.data(), (std::size_t) n));
    }

    Options options;
    std::array<std::uint8_t, 3> pending {};
    int pendingCount = 0, expected = 0;
    std::uint8_t runningStatusByte = 0;
    bool inSysEx = false, sysExOverflow = false;
    std::vector<std::uint8_t> sysEx;
};

} // namespace platform::midi

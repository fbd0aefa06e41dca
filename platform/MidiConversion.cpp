/*
 * Converts MIDI between byte packet lists and Universal MIDI Packet event lists. Each conversion
 * makes a `ListWriter`, calls `beginPacket` for each source time stamp and adds messages produced
 * by `Midi1Parser` or `forEachUmpMessage`. `finish` then returns the lists it filled. A UMP word
 * carries the message type in its top four bits and a MIDI 1.0 status in bits 16 to 23.
 * `UmpToMidi1` keeps its SysEx buffer between `feed` calls, so a 7-bit SysEx spread over many
 * packets comes out as one message.
 */
#include "platform/MidiConversion.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_basics/midi/ump/juce_UMP.h>

#include <algorithm>

namespace platform::midi
{

namespace ump = juce::universal_midi_packets;

namespace
{

// Fills lists packet by packet, starting a new packet (and list) when one is full. A message stays
// in one packet unless it is longer than a packet can be (only SysEx bytes can be).
template <typename List, typename Element, std::size_t MaxPacket>
class ListWriter
{
public:
    // `prototype` is copied for each new list, so every list keeps the empty list's settings, such
    // as its protocol.
    explicit ListWriter (const List& empty) : prototype (empty) { lists.push_back (prototype); }

    void beginPacket (std::uint64_t timeStamp)
    {
        finishPacket();
        packetTime = timeStamp;
    }

    void addMessage (std::span<const Element> message)
    {
        // A message that does not fit in the open packet closes it first, so the message starts a
        // packet of its own.
        if (packet.size() + message.size() > MaxPacket)
            finishPacket();

        // Only an over-long message is split: each full chunk becomes a packet with the same time
        // stamp, and the remainder stays open for later messages.
        while (message.size() > MaxPacket)
        {
            packet.assign (message.begin(), message.begin() + MaxPacket);
            message = message.subspan (MaxPacket);
            finishPacket();
        }

        packet.insert (packet.end(), message.begin(), message.end());
    }

    std::vector<List> finish()
    {
        finishPacket();

        // The last list is empty only when nothing was added at all, so no input yields no lists.
        if (lists.back().empty())
            lists.pop_back();

        return std::move (lists);
    }

private:
    void finishPacket()
    {
        if (packet.empty())
            return;

        // When the current list has no room, the packet goes into a fresh copy of the prototype.
        if (! lists.back().add (packetTime, packet))
        {
            lists.push_back (prototype);
            lists.back().add (packetTime, packet);
        }

        packet.clear();
    }

    List prototype;
    std::vector<List> lists;
    std::vector<Element> packet;
    std::uint64_t packetTime = 0;
};

using EventListWriter = ListWriter<EventList, std::uint32_t, EventList::maxWords>;
using PacketListWriter = ListWriter<PacketList, std::uint8_t, PacketList::maxPacketBytes>;

std::uint32_t shortMessageWord (std::span<const std::uint8_t> msg)
{
    // Example: note on 90 3C 64 becomes 0x20903C64, and clock F8 becomes 0x10F80000; missing data
    // bytes are zero.
    const std::uint32_t type = msg[0] >= 0xF0 ? 0x1u : 0x2u;
    const std::uint32_t b1 = msg.size() > 1 ? msg[1] : 0u;
    const std::uint32_t b2 = msg.size() > 2 ? msg[2] : 0u;
    return (type << 28) | ((std::uint32_t) msg[0] << 16) | (b1 << 8) | b2;
}

void addSysEx7 (EventListWriter& out, std::span<const std::uint8_t> data)
{
    // data excludes F0 and F7; six bytes per packet: complete (0), start (1), continue (2), end (3).
    const std::size_t total = data.size();
    std::size_t offset = 0;

    do
    {
        const std::size_t n = std::min<std::size_t> (6, total - offset);
        const bool first = offset == 0;
        // Example: 8 data bytes give a start packet of 6 (status 1) and an end packet of 2 (status
        // 3); an empty SysEx gives one complete packet of 0 bytes, as the do-while runs once.
        const bool last = offset + n >= total;
        const std::uint32_t status = first && last ? 0u : first ? 1u : last ? 3u : 2u;
        std::uint8_t b[6] {};

        for (std::size_t i = 0; i < n; ++i)
            b[i] = data[offset + i] & 0x7F;

        const std::uint32_t words[2] {
            (0x3u << 28) | (status << 20) | ((std::uint32_t) n << 16) | ((std::uint32_t) b[0] << 8) | b[1],
            ((std::uint32_t) b[2] << 24) | ((std::uint32_t) b[3] << 16) | ((std::uint32_t) b[4] << 8) | b[5]
        };
        out.addMessage (words);
        offset += n;
    } while (offset < total);
}

// Bytes of a MIDI 1.0 message carried in a type 1 or type 2 word; empty when it has none.
std::span<const std::uint8_t> bytesOfShortMessage (std::uint32_t word, std::array<std::uint8_t, 3>& storage)
{
    const auto type = word >> 28;
    const auto status = (std::uint8_t) ((word >> 16) & 0xFF);
    const int length = midi1MessageLength (status);
    // Type 1 accepts only system statuses above F0 other than F7 with a known length; type 2
    // accepts only channel statuses.
    const bool valid = type == 0x1 ? (status >= 0xF1 && status != 0xF7 && length > 0)
                                   : (status >= 0x80 && status < 0xF0);

    if (! valid)
        return {};

    // Data bytes are masked to 7 bits; the returned span covers only the status's real length,
    // from `storage`.
    storage = { status, (std::uint8_t) ((word >> 8) & 0x7F), (std::uint8_t) (word & 0x7F) };
    return std::span<const std::uint8_t> (storage.data(), (std::size_t) length);
}

void addMessageAsUmp (EventListWriter& out, std::span<const std::uint8_t> msg)
{
    if (msg[0] == 0xF0)
    {
        // Drops the leading F0 and the final byte, which leaves only the data bytes for
        // `addSysEx7`.
        addSysEx7 (out, msg.subspan (1, msg.size() - 2));
        return;
    }

    const std::uint32_t word = shortMessageWord (msg);
    out.addMessage (std::span<const std::uint32_t> (&word, 1));
}

} // namespace

std::vector<EventList> bytesToUmp (const PacketList& list)
{
    EventListWriter out { EventList (Protocol::midi1) };
    Midi1Parser parser ({ true, 65536 });

    for (std::size_t p = 0; p < list.size(); ++p)
    {
        const auto packet = list[p];
        out.beginPacket (packet.timeStamp);
        parser.feed (packet.bytes, [&] (std::span<const std::uint8_t> msg) { addMessageAsUmp (out, msg); });
    }

    return out.finish();
}

std::vector<PacketList> messagesToPackets (std::span<const std::uint8_t> messages, std::uint64_t timeStamp)
{
    PacketListWriter out { PacketList() };
    Midi1Parser parser ({ false, 65536 });
    out.beginPacket (timeStamp);
    parser.feed (messages, [&] (std::span<const std::uint8_t> msg) { out.addMessage (msg); });
    return out.finish();
}

std::vector<EventList> messagesToUmp (std::span<const std::uint8_t> messages, std::uint64_t timeStamp)
{
    EventListWriter out { EventList (Protocol::midi1) };
    Midi1Parser parser ({ false, 65536 });
    out.beginPacket (timeStamp);
    parser.feed (messages, [&] (std::span<const std::uint8_t> msg) { addMessageAsUmp (out, msg); });
    return out.finish();
}

void UmpToMidi1::reset() noexcept
{
    sysEx.clear();
    inSysEx = false;
}

void UmpToMidi1::feed (std::span<const std::uint32_t> words, const Emit& emit)
{
    // The short-message bytes live in `storage`, so a span passed to `emit` is only valid during
    // that call.
    std::array<std::uint8_t, 3> storage {};

    const auto emitShort = [&] (std::uint32_t word)
    {
        const auto bytes = bytesOfShortMessage (word, storage);

        if (! bytes.empty())
            emit (bytes);
    };

    const std::uint32_t w0 = words[0];

    switch (w0 >> 28)
    {
        case 0x1:
        case 0x2:
            emitShort (w0);
            break;

        case 0x3:
        {
            if (words.size() < 2)
                break;

            const auto status = (w0 >> 20) & 0xF;
            const auto n = std::min<std::uint32_t> ((w0 >> 16) & 0xF, 6);
            const std::uint8_t data[6] { (std::uint8_t) (w0 >> 8), (std::uint8_t) w0,
                                         (std::uint8_t) (words[1] >> 24), (std::uint8_t) (words[1] >> 16),
                                         (std::uint8_t) (words[1] >> 8), (std::uint8_t) words[1] };

            // A complete or start packet discards any unfinished SysEx; a continue or end packet
            // is used only while one is open.
            if (status == 0 || status == 1)
            {
                sysEx.assign (1, 0xF0);
                inSysEx = true;
            }
            else if (status > 3 || ! inSysEx)
            {
                break;
            }

            for (std::uint32_t k = 0; k < n && inSysEx; ++k)
            {
                // A byte with the top bit set, or reaching 65535 buffered bytes, abandons the
                // whole SysEx, and the rest of its packets are skipped.
                if (data[k] >= 0x80 || sysEx.size() >= 65535)
                    inSysEx = false; // not valid SysEx: dropped whole
                else
                    sysEx.push_back (data[k]);
            }

            // Example: a start packet of 6 bytes then an end packet of 2 emit F0, the 8 bytes and
            // F7, 10 bytes in all.
            if (inSysEx && (status == 0 || status == 3))
            {
                sysEx.push_back (0xF7);
                inSysEx = false;
                emit (sysEx);
            }

            break;
        }

        case 0x4:
            // Type 4 messages are two words long; a shorter span is skipped.
            if (words.size() >= 2)
                ump::Conversion::midi2ToMidi1DefaultTranslation (ump::View (words.data()),
                                                                 [&] (const ump::View& v) { emitShort (v[0]); });
            break;

        default:
            break;
    }
}

std::vector<PacketList> umpToBytes (const EventList& list)
{
    PacketListWriter out { PacketList() };
    // One converter serves the whole list, so a SysEx split across its packets is reassembled.
    UmpToMidi1 converter;
    const UmpToMidi1::Emit emit = [&] (std::span<const std::uint8_t> msg) { out.addMessage (msg); };

    forEachUmpMessage (list, [&] (const EventList::Packet& packet) { out.beginPacket (packet.timeStamp); },
                       [&] (std::span<const std::uint32_t> words, const EventList::Packet&) { converter.feed (words, emit); });

    return out.finish();
}

std::vector<EventList> umpForProtocol (const EventList& list, Protocol target)
{
    // MIDI 2.0 receivers take every message type, so the list is returned as one list, unchanged.
    if (target == Protocol::midi2)
        return { list };

    EventListWriter out { EventList (Protocol::midi1) };

    forEachUmpMessage (list, [&] (const EventList::Packet& packet) { out.beginPacket (packet.timeStamp); },
                       [&] (std::span<const std::uint32_t> words, const EventList::Packet&)
    {
        // Only type 4 is translated to its MIDI 1.0 words; other messages are copied as they are.
        if ((words[0] >> 28) == 0x4)
            ump::Conversion::midi2ToMidi1DefaultTranslation (ump::View (words.data()), [&] (const ump::View& v)
            {
                out.addMessage (std::span<const std::uint32_t> (v.data(), v.size()));
            });
        else
            out.addMessage (words);
    });

    return out.finish();
}

} // namespace platform::midi

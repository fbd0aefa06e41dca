#pragma once

#include "platform/MidiPackets.h"

#include <functional>
#include <span>
#include <vector>

// Conversions between the two forms MIDI takes in the MIDI services. The services apply them when a
// receiver takes a different form from the one sent; they run on the services' routing thread, never
// on a sender's.
namespace platform::midi
{

// MIDI 1.0 bytes to Universal MIDI Packets, group 0: channel voice as message type 2, system common
// and real-time as type 1, SysEx as 7-bit SysEx packets (type 3). Running status is understood.
// Each source packet becomes one event packet with the same time stamp (more when it overflows).
std::vector<EventList> bytesToUmp (const PacketList& list);

// Whole MIDI 1.0 messages, one after the other in `messages` (a SysEx of any length among them), as
// the lists a receiver of either form takes, stamped `timeStamp`: packets of at most
// PacketList::maxPacketBytes bytes (a message stays in one packet unless it is longer), or UMP as
// `bytesToUmp` makes it.
std::vector<PacketList> messagesToPackets (std::span<const std::uint8_t> messages, std::uint64_t timeStamp);
std::vector<EventList> messagesToUmp (std::span<const std::uint8_t> messages, std::uint64_t timeStamp);

// Turns Universal MIDI Packets into MIDI 1.0 messages one UMP message at a time, as `umpToBytes`
// does; a 7-bit SysEx may be spread over any number of packets and lists (at most 65535 bytes).
class UmpToMidi1
{
public:
    using Emit = std::function<void (std::span<const std::uint8_t>)>;

    // Calls `emit` with each MIDI 1.0 message that the UMP message `words` completes.
    void feed (std::span<const std::uint32_t> words, const Emit& emit);
    void reset() noexcept;

private:
    std::vector<std::uint8_t> sysEx;
    bool inSysEx = false;
};

// Universal MIDI Packets to MIDI 1.0 bytes where a MIDI 1.0 form exists: types 1 and 2 as they are,
// 7-bit SysEx reassembled, MIDI 2.0 channel voice (type 4) translated to MIDI 1.0 (velocities and
// values scaled down, program change with bank as bank select and program change). Other types,
// and messages cut off by the end of their packet, are skipped. Groups are lost.
std::vector<PacketList> umpToBytes (const EventList& list);

// The event list as a receiver of `target` protocol takes it: for the MIDI 1.0 protocol, type 4
// messages are translated to type 2; otherwise the list is unchanged.
std::vector<EventList> umpForProtocol (const EventList& list, Protocol target);

} // namespace platform::midi

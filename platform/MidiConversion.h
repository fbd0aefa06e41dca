#pragma once

#include "platform/MidiPackets.h"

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

// Universal MIDI Packets to MIDI 1.0 bytes where a MIDI 1.0 form exists: types 1 and 2 as they are,
// 7-bit SysEx reassembled, MIDI 2.0 channel voice (type 4) translated to MIDI 1.0 (velocities and
// values scaled down, program change with bank as bank select and program change). Other types,
// and messages cut off by the end of their packet, are skipped. Groups are lost.
std::vector<PacketList> umpToBytes (const EventList& list);

// The event list as a receiver of `target` protocol takes it: for the MIDI 1.0 protocol, type 4
// messages are translated to type 2; otherwise the list is unchanged.
std::vector<EventList> umpForProtocol (const EventList& list, Protocol target);

} // namespace platform::midi

#pragma once

#include "platform/MidiPackets.h"

#include <cstdint>
#include <vector>

// One-packet lists for the tests of the MIDI services, stamped "now".
namespace miditest
{
inline platform::midi::PacketList packetOf (std::vector<std::uint8_t> bytes)
{
    platform::midi::PacketList list;
    list.add (0, bytes);
    return list;
}

inline platform::midi::EventList eventsOf (std::vector<std::uint32_t> words)
{
    platform::midi::EventList list (platform::midi::Protocol::midi2);
    list.add (0, words);
    return list;
}
} // namespace miditest

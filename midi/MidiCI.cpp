#include "midi/MidiWrapper.h"

// MIDI Capability Inquiry. The MIDI 2.0 receive path hands every 7-bit SysEx packet here, and the
// transport calls the departure hook first when it is shut down. This build does not answer MIDI-CI
// yet: both hooks do nothing.

namespace MIDI_WRAPPER
{

void midi_wrapper::handle_ci_sysex7_packet (std::uint32_t, std::uint32_t, std::uint64_t)
{
}

void midi_wrapper::ci_announce_departure()
{
}

} // namespace MIDI_WRAPPER

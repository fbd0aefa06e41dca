#pragma once

#include "processor/standalone/TimedMidiSender.h"

namespace tarvelo
{

// Sends one message at once to the standalone program's own MIDI output device (chosen in its audio
// settings); empty when none is chosen, or outside the standalone program. The device manager
// replaces the device only while the audio callbacks are stopped (the processor's resources
// released), and prepares the processor again once the new one is open, so what is taken when the
// processor is prepared may be used until its resources are released. Message thread.
TimedMidiSender::Send standaloneMidiOutput();

} // namespace tarvelo

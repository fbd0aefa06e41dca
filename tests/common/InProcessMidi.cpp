// Test programs run on the in-process MIDI services, whatever MIDI the machine has: chosen before
// main, so before any test can use the services. The tests of the system's services put theirs in
// place themselves (tests/alsa).

#include "platform/MidiServices.h"

namespace
{
const auto chosen = platform::midi::useServices (platform::midi::Services::inProcess);
}

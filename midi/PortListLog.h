#pragma once

#include "platform/MidiServices.h"

#include <string>
#include <utility>
#include <vector>

namespace MIDI_WRAPPER
{

// A list of the system's ports as the transport last took it: each endpoint with its name, in the
// list's order.
using NamedEndpoints = std::vector<std::pair<platform::midi::EndpointRef, std::string>>;

// Logs what changed between two takes of one list, `kind` naming it ("destination", "source"): one
// line for each endpoint that came, went or was renamed, nothing for those that stayed. The
// services notify several times for one port that comes, and every notification retakes the lists:
// logging them whole each time filled the log.
void logPortListChanges (const char* kind, const NamedEndpoints& before, const NamedEndpoints& now);

} // namespace MIDI_WRAPPER

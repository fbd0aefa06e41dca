/*
 * Compares two takes of one port list by endpoint and logs a notice for each endpoint that went,
 * came or was renamed. Endpoints that went are logged first, then arrivals and renames in the new
 * list's order. Each lookup is a linear scan of the other list.
 */
#include "midi/PortListLog.h"

#include "platform/Log.h"

#include <algorithm>

namespace MIDI_WRAPPER
{

namespace log = platform::log;

void logPortListChanges (const char* kind, const NamedEndpoints& before, const NamedEndpoints& now)
{
    const auto find = [] (const NamedEndpoints& list, platform::midi::EndpointRef endpoint)
    {
        // Matching is by endpoint only, so a port whose name changed is found here and logged as
        // renamed, not as gone and new; with a duplicate endpoint the first entry wins.
        return std::find_if (list.begin(), list.end(), [&] (const auto& entry) { return entry.first == endpoint; });
    };

    for (const auto& [endpoint, name] : before)
        if (find (now, endpoint) == now.end())
            log::notice ("midi %s gone : %s\n", kind, log::escaped (name).c_str());

    for (const auto& [endpoint, name] : now)
    {
        const auto previous = find (before, endpoint);

        if (previous == before.end())
            log::notice ("midi %s : %s\n", kind, log::escaped (name).c_str());
        else if (previous->second != name)
            log::notice ("midi %s renamed : %s (was %s)\n", kind, log::escaped (name).c_str(),
                         log::escaped (previous->second).c_str());
    }
}

} // namespace MIDI_WRAPPER

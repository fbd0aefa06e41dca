#pragma once

#include "midi/faults/RateLimitedFault.h"
#include "processor/standalone/TimedMidiSender.h"

#include <functional>

namespace tarvelo
{

// What only the standalone program's MIDI output device needs: the sender that gives each block's
// messages their samples' times there and ends what sounds there before the device goes, and the
// count of the messages it had no room for. The standalone's processor makes it when it is first
// prepared, so that a plug-in instance carries none of it.
struct StandaloneOutput
{
    TimedMidiSender sender;
    MIDI_WRAPPER::RateLimitedFault drops; // detail: the last one's length in bytes
};

// Sends one message at once to the standalone program's own MIDI output device (chosen in its audio
// settings); empty when none is chosen, or outside the standalone program. The device manager
// replaces the device only while the audio callbacks are stopped (the processor's resources
// released), and prepares the processor again once the new one is open, so what is taken when the
// processor is prepared may be used until its resources are released. Message thread.
TimedMidiSender::Send standaloneMidiOutput();

// The port standaloneMidiOutput() sends to, as the MIDI services name it: its unique id (client << 8
// | port on the ALSA sequencer); -1 when none is chosen or it is no port of the sequencer. Message
// thread.
std::int32_t standaloneMidiOutputPort();

// Stands in for the standalone program's MIDI output device while it exists (for tests; one at a
// time): standaloneMidiOutput() gives what `device` gives, empty for no device chosen, and
// standaloneMidiOutputPort() what `port` gives (-1 without it).
class ScopedStandaloneMidiOutput
{
public:
    explicit ScopedStandaloneMidiOutput (std::function<TimedMidiSender::Send()> device,
                                         std::function<std::int32_t()> port = {});
    ~ScopedStandaloneMidiOutput();
    ScopedStandaloneMidiOutput (const ScopedStandaloneMidiOutput&) = delete;
    ScopedStandaloneMidiOutput& operator= (const ScopedStandaloneMidiOutput&) = delete;

private:
    friend TimedMidiSender::Send standaloneMidiOutput();
    friend std::int32_t standaloneMidiOutputPort();
    std::function<TimedMidiSender::Send()> device;
    std::function<std::int32_t()> port;
};

// The standalone program's player lets its processor go: the processor's resources are released
// (every note on the MIDI output device ended there) and no audio block reaches it again. Nothing
// outside the standalone program. Message thread.
void stopStandalonePlayer();

} // namespace tarvelo

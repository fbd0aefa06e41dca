// The roads Tarvelo's output leaves by, as the settings switch them: the host's MIDI output (DAW;
// the standalone program's MIDI output device is on it) and the MIDI services (SEND : EXT).
//
// A road switched off ends what went out by it: a note-off for every note still sounding there,
// and MIDI stop where a start or continue went out and no stop since. A road that begins to carry
// a run of the transport it did not see start (switched on while Tarvelo plays, SEND MIDI RT
// START/STOP switched on, the transport's output opened late) gets start, or continue when it got
// this run's start before, ahead of anything else of the run; switched on while Tarvelo stands
// still, it gets neither. What a road is owed is known from Tarvelo's transport itself (its runs),
// not from the messages that passed the switches.
//
// The host's road lives on the audio thread: the blocks open and close it as DAW says, at their
// start, and everything for the host passes them. The services' road is sent to from any thread:
// its switch is turned off on the message thread, which then ends what the road's record holds,
// while a sender that recorded what it sent looks at the switch again and ends what it added itself
// when it finds it off (see RoadRecord). Only the blocks send a run's start or continue there.

#include "processor/PluginProcessor.h"

#include "platform/MidiServices.h"

using namespace tarvelo_params;

namespace
{
    bool isRunMessage (std::uint8_t status) noexcept { return status == 0xFA || status == 0xFB || status == 0xFC; }

    // A road that misses the run going on gets start or continue through `send` (bytes, length),
    // while MIDI start and stop go out.
    template <typename Send>
    void bringAlong (const RoadRecord& road, std::uint32_t run, bool startStopSent, Send&& send)
    {
        if (! startStopSent || ! road.behind (run))
            return;

        const std::uint8_t message[] = { road.catchUp (run) };
        send (message, 1);
    }
}

bool TarveloAudioProcessor::startStopSent() const noexcept
{
    return switchOn (parameterValue (kEnableSendMidiRTPlay));
}

//==============================================================================================
// The host's MIDI output

void TarveloAudioProcessor::followHostRoadSwitch() noexcept
{
    // SEND MIDI RT START/STOP as the block's roads see it, looked at once: while start and stop are
    // not sent, every road stays behind the run, and would ask at each message.
    blockSendsStartStop = startStopSent();
    const bool wanted = sendMidiToHost != 0;

    if (wanted)
        hostRoadOpen = true;

    // What other threads queued while the road was open goes out before it closes.
    collectHostMidiRing();

    if (! wanted && hostRoadOpen)
    {
        hostRoad.end ([this] (const std::uint8_t* bytes, int length) { blockMidi.add (bytes, length, 0); });
        hostRoadOpen = false;
    }
}

void TarveloAudioProcessor::addToHostRoad (const std::uint8_t* bytes, int length, int position) noexcept
{
    const auto run = transportRuns.current();
    const auto add = [this, run, position] (const std::uint8_t* message, int messageLength)
    {
        // What the block's list leaves out, writeBlockMidi counts.
        if (blockMidi.add (message, messageLength, position))
            hostRoad.sent (message, messageLength, run);
    };

    if (! isRunMessage (bytes[0]))
        bringAlong (hostRoad, run, blockSendsStartStop, add);

    add (bytes, length);
}

//==============================================================================================
// The MIDI services

void TarveloAudioProcessor::setSendMidiToExternal (bool on) noexcept
{
    const int was = sendMidiToExternal.exchange (on ? 1 : 0);

    if (on && was == 0)
        wakeClockThread();
    else if (! on && was != 0)
        systemRoad.end ([this] (const std::uint8_t* bytes, int length) { sendBytesToTransport (bytes, length, 0); });
}

void TarveloAudioProcessor::sendOnSystemRoad (int status, int channel, int data1, int data2, float value, int group,
                                              std::uint64_t timestamp, bool fromBlock) noexcept
{
    // The blocks make the runs and their clock: they bring a follower along before the run's next
    // message reaches it, at that message's time.
    if (fromBlock && ! isRunMessage ((std::uint8_t) status))
        bringAlong (systemRoad, transportRuns.current(), blockSendsStartStop, [this, timestamp] (const std::uint8_t* bytes, int)
        {
            sendRunMessageOnSystemRoad (bytes[0], timestamp);
        });

    if (! sendToTransport (status, channel, data1, data2, value, group, timestamp))
        return;

    std::uint8_t bytes[3];
    if (const int length = hostMidiBytes (HostMidiRing::pack (status, channel, data1, data2), bytes); length > 0)
        recordOnSystemRoad (bytes, length);
}

void TarveloAudioProcessor::sendRunMessageOnSystemRoad (std::uint8_t status, std::uint64_t timestamp) noexcept
{
    sendOnSystemRoad (status, 0, 0, 0, 0.0f, midi_v2_grp, timestamp, true);
}

void TarveloAudioProcessor::recordOnSystemRoad (const std::uint8_t* bytes, int length) noexcept
{
    systemRoad.sent (bytes, length, transportRuns.current());

    // Switched off while this went out: the switch ended what the record held when it looked, and
    // what this message began is ended here, after it (the services never send a message for now
    // before what the same port scheduled earlier).
    if (sendMidiToExternal == 0)
        systemRoad.unwind (bytes, length, [this] (const std::uint8_t* message, int messageLength)
        {
            sendBytesToTransport (message, messageLength, 0);
        });
}

bool TarveloAudioProcessor::systemRoadAwaitsItsStart() const noexcept
{
    return systemRoad.behind (transportRuns.current()) && startStopSent();
}

//==============================================================================================

void TarveloAudioProcessor::bringRoadsAlong() noexcept
{
    const auto run = transportRuns.current();

    if (run == 0)
        return;

    // Before the block's first message, and also in a block that has nothing else for them.
    if (hostRoadOpen)
        bringAlong (hostRoad, run, blockSendsStartStop, [this] (const std::uint8_t* bytes, int length)
        {
            addToHostRoad (bytes, length, 0);
        });

    if (sendMidiToExternal != 0 && systemRoad.behind (run) && blockReachesTransport())
        bringAlong (systemRoad, run, blockSendsStartStop, [this] (const std::uint8_t* bytes, int)
        {
            sendRunMessageOnSystemRoad (bytes[0], blockClock.timeOfSample (0) + platform::midi::systemMidiLatencyNanos);
        });
}

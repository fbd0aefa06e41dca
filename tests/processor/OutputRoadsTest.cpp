// The output roads as the MIDI settings (ADV) switch them while Tarvelo plays or stands still: the
// host's MIDI output (DAW) in a plug-in, the standalone program's MIDI output device behind it, and
// the MIDI services (SEND : EXT) to the destinations "TO" chose and from TarveloSource0. A road
// switched off ends what went out by it (every note sounding there, and a device following the
// clock there stops); a road that begins to carry a run it did not see start gets start, or
// continue when it got this run's start, before its first tick, and nothing while Tarvelo stands
// still, in whatever order START, the road and SEND MIDI RT START/STOP are switched.

#include "ProcessorTestSupport.h"
#include "StandaloneDevice.h"

#include "../midi/MidiTestSupport.h"
#include "processor/standalone/StandaloneMidiOutput.h"

#include <atomic>
#include <string>

using namespace proctest;

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Splits what a destination got into messages, by their status bytes.
std::vector<Bytes> messagesOf (const Bytes& bytes)
{
    std::vector<Bytes> messages;

    for (std::size_t i = 0; i < bytes.size();)
    {
        const int status = bytes[i];
        const std::size_t length = status >= 0xF0 ? 1 : ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 2 : 3;
        messages.emplace_back (bytes.begin() + (std::ptrdiff_t) i, bytes.begin() + (std::ptrdiff_t) std::min (bytes.size(), i + length));
        i += length;
    }

    return messages;
}

enum class Road
{
    hostOutput,       // a plug-in's DAW
    standaloneDevice, // the standalone program's DAW, a device chosen as its MIDI output
    destinations,     // SEND : EXT, "TO" at "All": the ports of the services
    source            // SEND : EXT, "TO" at "From Source Only": what reads TarveloSource0
};

const char* nameOf (Road road)
{
    switch (road)
    {
        case Road::hostOutput: return "the host's MIDI output";
        case Road::standaloneDevice: return "the standalone's MIDI output device";
        case Road::destinations: return "the services' destinations";
        case Road::source: return "TarveloSource0";
    }
    return "";
}

// One processor playing with MIDI clock always sent, driven block by block like a host, and what
// one road of it carries.
class RoadUnderTest
{
public:
    explicit RoadUnderTest (Road r) : road (r)
    {
        if (road == Road::standaloneDevice)
            standIn.emplace ([this] { return device.send(); }, [] { return 128 << 8; });

        processor = road == Road::standaloneDevice ? standaloneProcessor() : std::make_unique<TarveloAudioProcessor>();
        auto& p = *processor;
        setParam (p, "EnableSendMidiRTClock", 1.0f);

        if (road == Road::destinations || road == Road::source)
        {
            p.sendMidiToHost = 0;
            p.setMidiV2On (0);
            openTransport (p);
            if (road == Road::destinations)
                app.addDestination ("road");
            else
                app.listenTo (p.midiWrapper.acquire()->mVirtualSource.load(), "road");
            p.setMidiSendTarget (road == Road::destinations ? 1 : 2, {});
            app.takeBytes();
        }
        else
        {
            p.setSendMidiToExternal (false);
        }

        // The first block takes the fresh processor's STOP and the services' clock from the clock
        // thread, whose ticks before it are no part of a script.
        host.emplace (p);
        host->block();
        host->out.clear();
        app.takeBytes();
        setParam (p, "EnableSendMidiRTPlay", 1.0f);
    }

    ~RoadUnderTest()
    {
        host.reset();
        processor.reset();
    }

    // As the MIDI settings switch it.
    void switchRoad (bool on)
    {
        if (road == Road::hostOutput || road == Road::standaloneDevice)
            processor->sendMidiToHost = on ? 1 : 0;
        else
            processor->setSendMidiToExternal (on);
    }

    void play (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            host->block();
            if (road == Road::destinations || road == Road::source)
                take (messagesOf (app.takeBytes()["road"])); // the services' queue holds a few blocks
        }

        if (road == Road::hostOutput)
            for (const auto& e : std::exchange (host->out, {}))
                got.push_back (e.bytes);
    }

    // Everything the road carried (the device's sender sends what still waits at once).
    std::vector<Bytes> carried()
    {
        if (road == Road::standaloneDevice)
        {
            processor->releaseResources();
            return device.taken();
        }
        return got;
    }

    std::unique_ptr<TarveloAudioProcessor> processor;

private:
    void take (const std::vector<Bytes>& messages) { got.insert (got.end(), messages.begin(), messages.end()); }

    Road road;
    Device device;
    std::optional<tarvelo::ScopedStandaloneMidiOutput> standIn;
    miditest::OtherApp app;
    std::optional<Host> host;
    std::vector<Bytes> got;
};

// Start, continue, stop and clock as letters (S, C, P, t), a row of ticks as one; and whether a note
// sounded at a stop, or sounds at the end.
struct Followed
{
    std::string transport;
    int soundingAtAStop = 0;
    int soundingAtTheEnd = 0;
};

Followed followed (const std::vector<Bytes>& messages)
{
    Followed f;
    std::map<int, int> sounding;
    const auto count = [&] { int n = 0; for (const auto& [key, c] : sounding) n += c; return n; };

    for (const auto& m : messages)
    {
        const int kind = m[0] & 0xF0;
        const int key = (m[0] & 0x0F) * 128 + (m.size() > 1 ? m[1] : 0);

        if (kind == 0x90 && m.size() == 3 && m[2] != 0)
            ++sounding[key];
        else if ((kind == 0x80 || kind == 0x90) && m.size() == 3 && sounding[key] > 0)
            --sounding[key];
        else if (m[0] == 0xF8 && (f.transport.empty() || f.transport.back() != 't'))
            f.transport += 't';
        else if (m[0] == 0xFA || m[0] == 0xFB || m[0] == 0xFC)
        {
            f.transport += m[0] == 0xFA ? 'S' : m[0] == 0xFB ? 'C' : 'P';
            if (m[0] == 0xFC)
                f.soundingAtAStop += count();
        }
    }

    f.soundingAtTheEnd = count();
    return f;
}

enum Step { roadOn, roadOff, pressStart, pressStop, startStopOn, startStopOff };

} // namespace

// Each script switches the road as the MIDI settings do, between stretches of play (a note sounds
// at any moment while Tarvelo plays), and ends with the road off. What a device following the clock
// there got is the same on every road.
TEST (OutputRoads, ARoadSwitchedFollowsTheTransportAndEndsWhatItCarried)
{
    const struct
    {
        const char* what;
        std::vector<Step> script;
        const char* transport; // S start, C continue, P stop, t clock ticks
    } cases[] = {
        { "switched on after START", { roadOff, pressStart, roadOn, roadOff }, "StP" },
        { "switched on while Tarvelo stands still", { roadOff, roadOn, roadOff }, "t" },
        { "switched off and on while playing", { roadOn, pressStart, roadOff, roadOn, roadOff }, "tStPCtP" },
        { "switched off and on six times while playing",
          { roadOn, pressStart, roadOff, roadOn, roadOff, roadOn, roadOff, roadOn, roadOff, roadOn, roadOff, roadOn, roadOff },
          "tStPCtPCtPCtPCtPCtP" },
        { "switched off, STOP, switched on", { roadOn, pressStart, roadOff, pressStop, roadOn, roadOff }, "tStPt" },
        { "switched off, STOP and START, switched on", { roadOn, pressStart, roadOff, pressStop, pressStart, roadOn, roadOff },
          "tStPStP" },
        { "START/STOP sending switched on after START", { startStopOff, roadOn, pressStart, startStopOn, roadOff }, "tStP" },
        { "no START/STOP sending: switched on after START", { startStopOff, roadOff, pressStart, roadOn, roadOff }, "t" },
        { "START/STOP sending off at STOP: the road switched off stops what it started",
          { roadOn, pressStart, startStopOff, pressStop, roadOff }, "tStP" },
    };

    for (const auto road : { Road::hostOutput, Road::standaloneDevice, Road::destinations, Road::source })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (nameOf (road)) + ": " + c.what);
            RoadUnderTest under (road);
            auto& p = *under.processor;

            for (const auto step : c.script)
            {
                if (step == roadOn || step == roadOff)
                    under.switchRoad (step == roadOn);
                else if (step == pressStart || step == pressStop)
                    setParam (p, "Seq_MasterOn", step == pressStart ? 1.0f : 0.0f);
                else
                    p.setParameterValue (kEnableSendMidiRTPlay, step == startStopOn ? 1.0f : 0.0f);
                under.play (24);
            }

            const auto f = followed (under.carried());
            EXPECT_EQ (f.transport, c.transport);
            EXPECT_EQ (f.soundingAtAStop, 0) << "notes left sounding at a stop";
            EXPECT_EQ (f.soundingAtTheEnd, 0) << "notes left sounding with the road off";
        }
}

// STOP ALL NOTES ends what sounds on every road that is on: the host's MIDI output and the services
// both, or the services alone while DAW is off.
TEST (OutputRoads, StopAllNotesReachesEveryRoadThatIsOn)
{
    miditest::OtherApp app;
    app.addDestination ("road");
    TarveloAudioProcessor p;
    p.setMidiV2On (0);
    openTransport (p);
    Host host (p);
    start (p);

    for (const bool hostOn : { true, false })
    {
        SCOPED_TRACE (hostOn ? "both roads on" : "DAW off");
        p.sendMidiToHost = hostOn ? 1 : 0;
        std::vector<Bytes> toHost, toServices;
        for (int b = 0; b < 24; ++b)
        {
            host.block();
            const auto some = messagesOf (app.takeBytes()["road"]);
            toServices.insert (toServices.end(), some.begin(), some.end());
        }
        for (const auto& e : std::exchange (host.out, {}))
            toHost.push_back (e.bytes);
        ASSERT_GT (followed (toServices).soundingAtTheEnd, 0);
        EXPECT_EQ (followed (toHost).soundingAtTheEnd, hostOn ? 1 : 0);

        p.resetAllSeqNotes();
        host.block ({}, {}, 1); // what the editor's thread queued for the host (no step falls on it)
        for (const auto& e : std::exchange (host.out, {}))
            toHost.push_back (e.bytes);
        const auto after = messagesOf (app.takeBytes()["road"]);
        toServices.insert (toServices.end(), after.begin(), after.end());

        EXPECT_EQ (followed (toServices).soundingAtTheEnd, 0);
        EXPECT_EQ (followed (toHost).soundingAtTheEnd, 0);
    }
}

// SEND : EXT switched off and on again and again on another thread (the editor's) while the blocks
// play dense notes there: a note a block sent just as the switch went off is ended, by the switch
// or by the block, and with the switch off at last nothing sounds at the destination.
TEST (OutputRoads, TheServicesSwitchedOffWhileABlockSendsLeaveNothingSounding)
{
    miditest::OtherApp app;
    app.addDestination ("road");
    TarveloAudioProcessor p;
    p.sendMidiToHost = 0;
    p.setMidiV2On (0);
    openTransport (p);
    Host host (p);
    fourDenseSequences (p, 900.0f, 20);
    start (p);

    std::vector<Bytes> got;
    std::atomic<bool> done { false };
    std::atomic<int> switches { 0 };
    std::thread editor ([&]
    {
        for (bool on = false; ! done.load(); on = ! on)
        {
            p.setSendMidiToExternal (on);
            switches.fetch_add (1);
            std::this_thread::yield();
        }
    });

    for (int b = 0; b < 400 || switches.load() < 100; ++b)
    {
        host.block();
        host.out.clear();
        const auto some = messagesOf (app.takeBytes()["road"]); // the services' queue holds a few blocks
        got.insert (got.end(), some.begin(), some.end());
    }

    done = true;
    editor.join();
    p.setSendMidiToExternal (false);
    const auto last = messagesOf (app.takeBytes()["road"]);
    got.insert (got.end(), last.begin(), last.end());

    EXPECT_EQ (followed (got).soundingAtTheEnd, 0);
}

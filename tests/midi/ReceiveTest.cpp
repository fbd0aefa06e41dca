/*
 * Drives the receive side of midi_wrapper and checks what reaches the callbacks that CallbackLog
 * records. The DirectReceive fixture has no ports. It feeds hand-built MIDI 1.0 packet lists to
 * the read routine and UMP event lists to midi_receive_v2 on the test thread. Table-driven cases
 * drain the log after each case, so the next one starts empty. The remaining tests open a
 * transport through the MIDI services and check translation in both port protocols, reconnection
 * on setup changes, disconnecting and reconnecting, and how the destination lists are re-read as
 * endpoints come and go.
 */
#include "MidiTestSupport.h"

#include "platform/Log.h"

#include <algorithm>

using namespace miditest;
using MIDI_WRAPPER::midi_wrapper;
namespace plog = platform::log;

namespace
{

using V1 = CallbackLog::V1;
using V2 = CallbackLog::V2;

// A transport without ports: its receive routines are driven directly, on the test thread.
class DirectReceive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registers the log on t before any packet is fed; the recorded context pointers later
        // have to equal &calls.
        calls.install (t);
        // Every tick 0.6 s after the last: each one restarts the measurement and reports at once.
        t.set_clock_source ([this] { return now += 600000; });
    }

    // Each byte vector becomes its own packet with time stamp 0, and the boundaries matter: data
    // bytes that open a packet are dropped rather than read as running status, as the last MIDI
    // 1.0 case shows.
    void feedV1 (const std::vector<Bytes>& packets)
    {
        midi::PacketList list;

        for (const auto& p : packets)
            list.add (0, p);

        // The read routine gets the packet list and &t; the third argument is null.
        MIDI_WRAPPER::myMidiInReadProc (&list, &t, nullptr);
    }

    // The words form one event list stamped timeStamp, so a message that runs past the last word
    // is cut off by the end of that packet.
    void feedV2 (const Words& words, std::uint64_t timeStamp = 0)
    {
        const auto list = eventsOf (words, timeStamp);
        t.midi_receive_v2 (&list, nullptr);
    }

    midi_wrapper t;
    CallbackLog calls;
    // Clock in microseconds; the source adds 600000 before returning, so the first reading is
    // 1000600000 and each later one comes 0.6 s after it.
    std::int64_t now = 1000000000;
};

// One MIDI 1.0 case: the packets to feed, the MIDI 1.0 callbacks expected in order, and the
// statuses the real-time callback reports, with consecutive repeats collapsed.
struct V1Case
{
    const char* name;
    std::vector<Bytes> packets;
    std::vector<V1> v1;
    std::vector<int> realtimeStatuses;
};

TEST_F (DirectReceive, Midi1BytesGiveOneCallbackPerMessage)
{
    // Each expected V1 holds four fields. The first is the status with its low nibble cleared. The
    // second is that low nibble, which is the channel, or the status nibble for system messages,
    // so 0xF8 gives 8 and 0xFE gives 0xE. The last two are the data bytes, with 0 for any the
    // message lacks: 0xC3 0x05 becomes { 0xC0, 3, 5, 0 }. Song position and MTC quarter frame
    // count as real time; song select and tune request do not.
    const std::vector<V1Case> cases {
        { "note-on then lone data bytes (no running status)", { { 0x90, 0x3C, 0x64, 0x3C, 0x00 } }, { { 0x90, 0, 0x3C, 0x64 } }, {} },
        { "a lone clock", { { 0xF8 } }, { { 0xF8, 8, 0, 0 } }, { 0xF8 } },
        { "program change", { { 0xC3, 0x05 } }, { { 0xC0, 3, 5, 0 } }, {} },
        { "program change and a stray byte", { { 0xC3, 0x05, 0x40 } }, { { 0xC0, 3, 5, 0 } }, {} },
        { "clock before a note", { { 0xF8, 0x90, 0x3C, 0x64 } }, { { 0xF8, 8, 0, 0 }, { 0x90, 0, 0x3C, 0x64 } }, { 0xF8 } },
        { "three ticks", { { 0xF8, 0xF8, 0xF8 } }, { { 0xF8, 8, 0, 0 }, { 0xF8, 8, 0, 0 }, { 0xF8, 8, 0, 0 } }, { 0xF8 } },
        { "clock inside a note", { { 0x91, 0x3C, 0xF8, 0x64 } }, { { 0xF8, 8, 0, 0 }, { 0x90, 1, 0x3C, 0x64 } }, { 0xF8 } },
        { "SysEx is skipped, real-time inside it is not", { { 0xF0, 0x7E, 0xFE, 0x01, 0xF7, 0xB2, 0x07, 0x10 } },
          { { 0xFE, 0xE, 0, 0 }, { 0xB0, 2, 0x07, 0x10 } }, { 0xFE } },
        { "song position and MTC quarter frame", { { 0xF2, 0x01, 0x02, 0xF1, 0x21 } }, { { 0xF2, 2, 1, 2 }, { 0xF1, 1, 0x21, 0 } }, { 0xF2, 0xF1 } },
        { "song select and tune request", { { 0xF3, 0x05, 0xF6 } }, { { 0xF3, 3, 5, 0 }, { 0xF6, 6, 0, 0 } }, {} },
        { "start, continue, stop", { { 0xFA, 0xFB, 0xFC } }, { { 0xFA, 0xA, 0, 0 }, { 0xFB, 0xB, 0, 0 }, { 0xFC, 0xC, 0, 0 } }, { 0xFA, 0xFB, 0xFC } },
        { "a cut-off message gives nothing", { { 0x80, 0x3C } }, {}, {} },
        { "a new status abandons a message", { { 0x90, 0x3C, 0xE0, 0x00, 0x40 } }, { { 0xE0, 0, 0x00, 0x40 } }, {} },
        { "packets are separate; empty ones are skipped", { { 0x90, 0x3C, 0x64 }, {}, { 0x3C, 0x00 }, { 0x80, 0x3C, 0x00 } },
          { { 0x90, 0, 0x3C, 0x64 }, { 0x80, 0, 0x3C, 0x00 } }, {} },
    };

    for (const auto& c : cases)
    {
        feedV1 (c.packets);
        EXPECT_EQ (calls.takeV1(), c.v1) << c.name;
        std::vector<int> statuses;

        for (const auto& r : calls.takeRealtime())
            statuses.push_back (std::get<1> (r));

        // std::unique collapses only neighbours, so three ticks compare as one 0xF8 however many
        // reports they caused, while distinct statuses keep their order.
        statuses.erase (std::unique (statuses.begin(), statuses.end()), statuses.end());
        EXPECT_EQ (statuses, c.realtimeStatuses) << c.name;

        // The take calls do not drain contexts, so it is cleared by hand after each case and
        // checks only that case's callbacks.
        for (const auto* context : calls.contexts)
            EXPECT_EQ (context, &calls);

        calls.contexts.clear();
    }

    // Only the "start, continue, stop" case holds 0xFC, so the whole table must count exactly one
    // stop.
    EXPECT_EQ (t.mClockStopSeen, 1);
}

TEST_F (DirectReceive, WithoutAMidi1ReceiverNothingIsMeasured)
{
    // With the MIDI 1.0 receiver cleared, a clock and a start are neither counted nor reported:
    // the measurement runs only while that receiver exists.
    t.set_v1_receive_callback ({}, nullptr);
    feedV1 ({ { 0xF8, 0xFA } });
    EXPECT_EQ (t.mClockTickCount, 0u);
    EXPECT_TRUE (calls.takeRealtime().empty());
}

// One UMP case: the words, fed as a single packet, and the callbacks expected on each side.
struct V2Case
{
    const char* name;
    Words words;
    std::vector<V1> v1;
    std::vector<V2> v2;
};

TEST_F (DirectReceive, UmpIsWalkedByMessageSize)
{
    // Payload words that would read as a note-on if the walk lost its step.
    const std::uint32_t trap = 0x20903C7F;
    // The walk advances by the size that the top nibble of each word gives its message type, so
    // trap words in payload positions are never read. In an expected V2 the fifth field is the
    // value: the 16-bit velocity for a note, the whole second word for a controller. The last two
    // fields are the first word's low byte and the second word's low 16 bits, as the
    // control-change case shows.
    const std::vector<V2Case> cases {
        { "JR time stamp, then a note-on", { 0x00200010, 0x40903C00, 0x80000000 }, {}, { { 0, 0x90, 0, 0x3C, 0x8000, 0, 0 } } },
        { "control change carries 32 bits", { 0x45B10712, 0xDEADBEEF }, {}, { { 5, 0xB0, 1, 7, 0xDEADBEEF, 0x12, 0xBEEF } } },
        { "per-note pitch carries 32 bits", { 0x40603C00, 0x80000000 }, {}, { { 0, 0x60, 0, 0x3C, 0x80000000, 0, 0 } } },
        { "MIDI 1.0 channel voice goes to the MIDI 1.0 callback, any group", { 0x27953C40 }, { { 0x90, 5, 0x3C, 0x40 } }, {} },
        { "system common other than clock and realtime", { 0x13F30500 }, {}, { { 3, 0xF3, 3, 5, 0, 0, 0 } } },
        { "every message type by its size",
          { 0x00000000,                     // 0: 1 word
            0x10F60000,                     // 1: 1 (tune request, to the MIDI 2.0 callback)
            0x20903C01,                     // 2: 1
            0x30010000, trap,               // 3: 2 (to MIDI-CI)
            0x40903C00, 0x00010000,         // 4: 2
            0x50000000, trap, trap, trap,   // 5: 4
            0x60000000, 0x70000000,         // 6, 7: 1 each
            0x80000000, trap, 0x90000000, trap, 0xA0000000, trap, // 8, 9, A: 2 each
            0xB0000000, trap, trap, 0xC0000000, trap, trap,       // B, C: 3 each
            0xD0000000, trap, trap, trap, 0xE0000000, trap, trap, trap, 0xF0000000, trap, trap, trap, // D, E, F: 4 each
            0x20803C00 },                   // and the walk still lands on this note-off
          { { 0x90, 0, 0x3C, 0x01 }, { 0x80, 0, 0x3C, 0x00 } },
          { { 0, 0xF6, 6, 0, 0, 0, 0 }, { 0, 0x90, 0, 0x3C, 1, 0, 0 } } },
        { "a message cut off by the end of its packet is skipped", { 0x20903C40, 0x40903C00 }, { { 0x90, 0, 0x3C, 0x40 } }, {} },
        { "an unknown type cut off is skipped too", { 0xD0000000, trap }, {}, {} },
    };

    for (const auto& c : cases)
    {
        // Type 2 words (MIDI 1.0 channel voice) land on the MIDI 1.0 side in the V1 layout,
        // whatever their group.
        feedV2 (c.words);
        EXPECT_EQ (calls.takeV1(), c.v1) << c.name;
        EXPECT_EQ (calls.takeV2(), c.v2) << c.name;
    }
}

TEST_F (DirectReceive, UmpClockAndRealtimeGoToTheirPlaces)
{
    plog::CaptureSink sink;
    // A clock, a start, a stop and a song position as type 1 words, then one all-zero type 0 word.
    feedV2 ({ 0x10F80000, 0x10FA0000, 0x10FC0000, 0x10F20102, 0x00000000 });
    const auto rt = calls.takeRealtime();
    std::vector<int> statuses;

    for (const auto& r : rt)
        statuses.push_back (std::get<1> (r));

    EXPECT_EQ (statuses, (std::vector<int> { 0xF8, 0xFA, 0xFC, 0xF2 })); // the first tick restarts the measurement
    EXPECT_EQ (t.mClockTickCount, 1u);
    EXPECT_EQ (t.mClockStopSeen, 1);
    // None of these reach the MIDI 2.0 callback: clock and real time go only to the real-time
    // report, and the type 0 word reaches no callback.
    EXPECT_TRUE (calls.takeV2().empty());
    EXPECT_EQ (sink.count ("\nTarvelo msg 0 : words 0  : 0  \n"), 1);
}

// Through the MIDI services: other applications' sources and our own virtual destination.
TEST (MidiTransportReceive, InputArrivesFromSourcesAndOnOurDestinationInBothProtocols)
{
    // Runs once with a MIDI 1.0 port and once with a MIDI 2.0 port, each with a fresh transport,
    // log and other application.
    for (const bool v2 : { false, true })
    {
        OtherApp app;
        const auto keys = app.addSource ("Keys");
        auto t = openTransport (v2, true);
        CallbackLog calls;
        calls.install (*t);

        app.sendBytes (keys, { 0x91, 0x3C, 0x64 });                               // MIDI 1.0 source
        app.sendWords (keys, { 0x42813C00, 0x80000000 });                         // MIDI 2.0 note-off
        // The third message bypasses the source: the other application's output port sends it
        // straight to our virtual destination, so both input paths are checked.
        midi::PacketList direct;
        direct.add (0, Bytes { 0xB2, 0x07, 0x10 });
        ASSERT_EQ (midi::send (app.outPort, t->mVirtualDest.load(), direct), midi::status::ok);

        const auto v1 = calls.takeV1();
        const auto got2 = calls.takeV2();

        if (v2)
        {
            // A MIDI 2.0 port: MIDI 1.0 bytes arrive as UMP type 2 (MIDI 1.0 callback), MIDI 2.0 as is.
            EXPECT_EQ (v1, (std::vector<V1> { { 0x90, 1, 0x3C, 0x64 }, { 0xB0, 2, 0x07, 0x10 } }));
            EXPECT_EQ (got2, (std::vector<V2> { { 2, 0x80, 1, 0x3C, 0x8000, 0, 0 } }));
        }
        else
        {
            // A MIDI 1.0 port: MIDI 2.0 arrives translated to bytes.
            EXPECT_EQ (v1, (std::vector<V1> { { 0x90, 1, 0x3C, 0x64 }, { 0x80, 1, 0x3C, 0x40 }, { 0xB0, 2, 0x07, 0x10 } }));
            EXPECT_TRUE (got2.empty());
        }
    }
}

TEST (MidiTransportReceive, SetupChangesReconnectNewSourcesAndNeverOurOwn)
{
    OtherApp app;
    auto t = openTransport (false, true);
    CallbackLog calls;
    calls.install (*t);
    // Taken before the new source appears, so the count must grow from here.
    const int countBefore = t->mSetupChangeCount.load();

    const auto late = app.addSource ("Plugged in later");
    // Flushing lets the setup notification for the new source run before the connections are read.
    midi::flush();

    const auto connected = t->connected_sources();
    EXPECT_NE (std::find (connected.begin(), connected.end(), late), connected.end());
    // Our own virtual source must never be connected to our input, or what we send would come back
    // in.
    EXPECT_EQ (std::find (connected.begin(), connected.end(), t->mVirtualSource.load()), connected.end());

    app.sendBytes (late, { 0x90, 0x40, 0x40 });
    EXPECT_EQ (calls.takeV1(), (std::vector<V1> { { 0x90, 0, 0x40, 0x40 } }));

    // What we send from our own source never comes back in.
    t->setSendModeAndDestName (2, "");
    const std::array<std::uint8_t, 3> noteOn { 0x90, 0x41, 0x40 };
    t->send_from_our_sourceEP (noteOn, 0);
    EXPECT_TRUE (calls.takeV1().empty());

    // Every notification is counted and reported with the running count.
    {
        // setupChanges is read under the log's own mutex.
        std::lock_guard<std::mutex> lock (calls.mutex);
        ASSERT_FALSE (calls.setupChanges.empty());
        EXPECT_EQ (calls.setupChanges.back(), t->mSetupChangeCount.load());
        EXPECT_GT (t->mSetupChangeCount.load(), countBefore);
    }

    // Back to the host: sources are disconnected, the port and callbacks stay.
    t->disconnect_sources();
    EXPECT_TRUE (t->connected_sources().empty());
    app.sendBytes (late, { 0x90, 0x42, 0x40 });
    EXPECT_TRUE (calls.takeV1().empty());
    // The input port is kept, so only the connections need restoring.
    EXPECT_NE (t->mInPort.load(), 0u);
    EXPECT_TRUE (t->open_input (false)); // and reconnecting brings them back
    app.sendBytes (late, { 0x90, 0x43, 0x40 });
    EXPECT_EQ (calls.takeV1().size(), 1u);
}

TEST (MidiTransportReceive, DestinationsAreReReadAndAnUnreadableNameStaysEmpty)
{
    OtherApp app;
    const auto named = app.addDestination ("Synth");
    auto t = openTransport (false, false);

    // The UI copy is a map with one entry per destination; its only value must be the name read
    // from the endpoint.
    t->copy_dest_names_for_ui();
    ASSERT_EQ (t->mDestNamesForUI.size(), 1u);
    EXPECT_EQ (t->mDestNamesForUI.begin()->second, "Synth");

    // An unnamed destination arrives, then the named one goes: the unnamed one moves to the index
    // whose name was "Synth".
    const auto unnamed = app.addDestination ("");
    // Each flush lets the notification for that change re-read the destinations before the next
    // change.
    midi::flush();
    midi::endpointDispose (named);
    midi::flush();

    // The destination lists are read under mDestMutex, the lock held while they are rebuilt.
    std::lock_guard<std::mutex> lock (t->mDestMutex);
    ASSERT_EQ (t->mDestEndpoints.size(), 1u);
    EXPECT_EQ (t->mDestEndpoints[0], unnamed);
    // The unnamed endpoint keeps an empty name in the indexed list, and no name at all enters
    // mDestNames.
    EXPECT_EQ (t->mDestNameList[0], "");
    EXPECT_TRUE (t->mDestNames.empty());
}

} // namespace

#include "MidiTestSupport.h"

#include "midi/echo/OwnEcho.h"
#include "platform/Log.h"

using namespace miditest;
using MIDI_WRAPPER::OwnEcho;
namespace plog = platform::log;

namespace
{

using ReturnRoad = midi::ReturnRoad;
constexpr auto any = ReturnRoad::anyCopies;

// Return roads (the numbers are the services'), each way: a loopback that hands back every copy
// that left, and another.
constexpr ReturnRoad road { 0x0E00, { any, any, any } };
constexpr ReturnRoad otherRoad { 0x8101, { any, any, any } };
constexpr ReturnRoad noRoad {};

struct EchoCase
{
    const char* name;
    Bytes sent;              // MIDI 1.0 bytes sent, or
    Words sentUmp;           // one UMP message sent
    Bytes received;
    std::int64_t afterMicros;
    bool echo;
};

// What comes back as it left, soon, by a road that can carry it back, is ours; anything else is
// somebody else's.
TEST (OwnEcho, RecognisesOwnMessagesByContentWithinItsWindow)
{
    const std::int64_t late = OwnEcho::windowMicros + 1000;
    const std::vector<EchoCase> cases {
        { "note-on back at once", { 0x92, 60, 100 }, {}, { 0x92, 60, 100 }, 0, true },
        { "note-off back a little later", { 0x82, 60, 0 }, {}, { 0x82, 60, 0 }, 200000, true },
        { "the same note-on after the window", { 0x92, 60, 100 }, {}, { 0x92, 60, 100 }, late, false },
        { "another velocity", { 0x92, 60, 100 }, {}, { 0x92, 60, 99 }, 0, false },
        { "another note", { 0x92, 60, 100 }, {}, { 0x92, 61, 100 }, 0, false },
        { "another channel", { 0x92, 60, 100 }, {}, { 0x93, 60, 100 }, 0, false },
        { "a note-off as a note-on with velocity 0 is not ours", { 0x82, 60, 0 }, {}, { 0x92, 60, 0 }, 0, false },
        { "clock", { 0xF8 }, {}, { 0xF8 }, 1000, true },
        { "start", { 0xFA }, {}, { 0xFA }, 1000, true },
        { "continue", { 0xFB }, {}, { 0xFB }, 1000, true },
        { "stop", { 0xFC }, {}, { 0xFC }, 1000, true },
        { "stop is not start", { 0xFC }, {}, { 0xFA }, 0, false },
        { "controllers are not watched", { 0xB0, 7, 100 }, {}, { 0xB0, 7, 100 }, 0, false },
        { "a MIDI 2.0 note comes back as MIDI 1.0", {}, { 0x40924000, 0xC9890000 }, { 0x92, 0x40, 0x64 }, 0, true },
        { "a MIDI 2.0 note-on with velocity 0 comes back with velocity 1", {}, { 0x40924000, 0x00000000 },
          { 0x92, 0x40, 0x01 }, 0, true },
        { "MIDI 1.0 in UMP", {}, { 0x20924064 }, { 0x92, 0x40, 0x64 }, 0, true },
        { "clock in UMP", {}, { 0x10F80000 }, { 0xF8 }, 0, true },
    };

    for (const auto& c : cases)
    {
        OwnEcho echo;
        const std::int64_t sentAt = 5'000'000'000;

        if (c.sentUmp.empty())
            echo.sent (c.sent, sentAt, sentAt);
        else
            echo.sent_ump (c.sentUmp, sentAt, sentAt);

        EXPECT_EQ (echo.is_echo (c.received, sentAt + c.afterMicros, road), c.echo) << c.name;
        EXPECT_EQ (echo.echoes(), c.echo ? 1u : 0u) << c.name;
    }
}

// Only a road that can carry our output back brings it back, and each road brings back each copy
// that left once (a message sent to two ports may come back twice by one road, through a merger):
// another program's identical messages (clock at another tempo, a DAW's notes of fixed velocity, its
// Stop just after ours) are never swallowed beyond what we sent that way.
TEST (OwnEcho, EachRoadTakesBackEachCopySentOnce)
{
    struct Case
    {
        const char* name;
        int sent;                            // how many times the same clock tick was sent
        int copies;                          // to how many ports each time
        std::vector<ReturnRoad> arrivals;    // the roads identical ticks then come by
        std::vector<bool> echo;
    };
    const std::vector<Case> cases {
        { "by a road that cannot carry our output back", 1, 1, { noRoad }, { false } },
        { "a second copy by the same road", 1, 1, { road, road }, { true, false } },
        { "one copy by each of two roads", 1, 1, { road, otherRoad, otherRoad }, { true, true, false } },
        { "as many as were sent", 3, 1, { road, road, road, road }, { true, true, true, false } },
        { "another program's flood beside ours", 2, 1, { noRoad, noRoad, road, noRoad, road, road },
          { false, false, true, false, true, false } },
        { "two copies back by one road", 1, 2, { road, road, road }, { true, true, false } },
        { "two copies back by each of two roads", 1, 2, { road, otherRoad, otherRoad, road, road }, { true, true, true, true, false } },
        { "two messages of three copies", 2, 3, { road, road, road, road, road, road, road }, { true, true, true, true, true, true, false } },
        { "a message that reached no port", 1, 0, { road }, { false } },
    };

    for (const auto& c : cases)
    {
        OwnEcho echo;
        const std::int64_t t = 3'000'000'000;

        for (int i = 0; i < c.sent; ++i)
            echo.sent (Bytes { 0xF8 }, t + i, t + i, c.copies);

        for (std::size_t i = 0; i < c.arrivals.size(); ++i)
            EXPECT_EQ (echo.is_echo (Bytes { 0xF8 }, t + 1000 + (std::int64_t) i, c.arrivals[i]), c.echo[i]) << c.name << ", arrival " << i;
    }
}

// A road takes back at most the copies that reached its program the way they left (the services
// count them: its ports sent to, its ports that read our source, its ports reached beside the
// services), and never more than left: what it passes on beyond that is somebody else's.
TEST (OwnEcho, ARoadTakesBackOnlyTheCopiesThatReachedItsProgram)
{
    using Way = midi::Way;

    struct Sent
    {
        int copies;
        Way way;
    };

    struct Case
    {
        const char* name;
        std::vector<Sent> sent;          // one message, sent these ways
        std::array<std::uint8_t, 3> got; // copies of each way that reached the road's program
        int arrivals;                    // identical messages that then come by the road
        int echoes;
    };

    const std::vector<Case> cases {
        { "one of three destinations", { { 3, Way::toDestinations } }, { 1, 0, 0 }, 3, 1 },
        { "two of three destinations (a merger)", { { 3, Way::toDestinations } }, { 2, 0, 0 }, 3, 2 },
        { "every destination it has, fewer than its ports", { { 2, Way::toDestinations } }, { 3, 0, 0 }, 3, 2 },
        { "two readers of the source", { { 2, Way::fromSource } }, { 0, 2, 0 }, 3, 2 },
        { "one of two readers", { { 2, Way::fromSource } }, { 0, 1, 0 }, 3, 1 },
        { "sent to, but the copy left from the source", { { 1, Way::fromSource } }, { 1, 0, 0 }, 2, 0 },
        { "reading, but the copy went to destinations", { { 4, Way::toDestinations } }, { 0, 1, 0 }, 2, 0 },
        { "both ways: one destination and one reader of four", { { 3, Way::toDestinations }, { 1, Way::fromSource } },
          { 1, 1, 0 }, 4, 2 },
        { "beside the services", { { 1, Way::beside } }, { 0, 0, 1 }, 2, 1 },
        { "beside and to a destination of the same program", { { 1, Way::beside }, { 2, Way::toDestinations } },
          { 1, 0, 1 }, 3, 2 },
        { "sent to, not beside", { { 1, Way::beside } }, { 1, 0, 0 }, 1, 0 },
        { "a loopback: every copy that left", { { 3, Way::toDestinations }, { 1, Way::fromSource } },
          { any, any, any }, 5, 4 },
    };

    for (const auto& c : cases)
    {
        OwnEcho echo;
        const std::int64_t t = 6'000'000'000;

        for (const auto& s : c.sent)
            echo.sent (Bytes { 0x90, 60, 100 }, t, t, s.copies, s.way);

        int echoes = 0;

        for (int i = 0; i < c.arrivals; ++i)
            echoes += echo.is_echo (Bytes { 0x90, 60, 100 }, t + 1000 + i, ReturnRoad { 0x8000, c.got }) ? 1 : 0;

        EXPECT_EQ (echoes, c.echoes) << c.name;
    }
}

// A fingerprint that ended stays ended however long the program runs: its time is kept in
// microseconds of 64 bits. Kept in 32 bits of 64 us, as it was, it looked alive again 76 hours
// and 21 minutes later (a session left running over a weekend), and took back one identical message.
TEST (OwnEcho, AnEndedFingerprintStaysEnded)
{
    const std::int64_t wrapOf32BitsOf64Micros = (std::int64_t) 1 << 38; // 2^32 units of 64 us
    const std::int64_t t = 3'600'000'000;                               // an hour after the clock began

    struct Case
    {
        const char* name;
        std::int64_t after;
    };

    const std::vector<Case> cases {
        { "a window later", OwnEcho::windowMicros + 1000 },
        { "76 hours and 21 minutes later", wrapOf32BitsOf64Micros },
        { "and a tenth of a second", wrapOf32BitsOf64Micros + 100000 },
        { "twice that", 2 * wrapOf32BitsOf64Micros + 100000 },
        { "a year later", 365LL * 24 * 3600 * 1'000'000 },
    };

    for (const auto& c : cases)
    {
        OwnEcho echo;
        echo.sent (Bytes { 0xFC }, t, t);
        echo.sent (Bytes { 0x90, 60, 100 }, t, t);
        EXPECT_FALSE (echo.is_echo (Bytes { 0xFC }, t + c.after, road)) << c.name;
        EXPECT_FALSE (echo.is_echo (Bytes { 0x90, 60, 100 }, t + c.after, road)) << c.name;
        EXPECT_EQ (echo.echoes(), 0u) << c.name;

        // A message sent then is ours again.
        echo.sent (Bytes { 0xFC }, t + c.after, t + c.after);
        EXPECT_TRUE (echo.is_echo (Bytes { 0xFC }, t + c.after + 1000, road)) << c.name;
        EXPECT_FALSE (echo.is_echo (Bytes { 0xFC }, t + c.after + 2000, road)) << c.name;
    }
}

// A message scheduled ahead leaves when due, and comes back after that: its fingerprint lasts until a
// window after it is due, however far ahead the services schedule (and no further).
TEST (OwnEcho, TheWindowFollowsWhatIsScheduledAhead)
{
    const std::int64_t aheadMost = (std::int64_t) (midi::maxScheduleAheadNanos / 1000);
    const std::int64_t w = OwnEcho::windowMicros;

    struct Case
    {
        const char* name;
        std::int64_t dueAfter; // when the message is due, after it was sent
        std::int64_t backAfter;
        bool echo;
    };
    const std::vector<Case> cases {
        { "due now, back within the window", 0, w - 1000, true },
        { "due now, back after the window", 0, w + 1000, false },
        { "due 400 ms ahead, back a window after", 400000, 400000 + w - 1000, true },
        { "due 400 ms ahead, back later", 400000, 400000 + w + 1000, false },
        { "stamped further ahead than it is scheduled", 10 * aheadMost, aheadMost + w - 1000, true },
        { "stamped further ahead, back after it could", 10 * aheadMost, aheadMost + w + 1000, false },
        { "stamped in the past leaves now", -1000000, w - 1000, true },
    };

    for (const auto& c : cases)
    {
        OwnEcho echo;
        const std::int64_t t = 8'000'000'000;
        echo.sent (Bytes { 0x90, 60, 100 }, t, t + c.dueAfter);
        EXPECT_EQ (echo.is_echo (Bytes { 0x90, 60, 100 }, t + c.backAfter, road), c.echo) << c.name;
    }
}

// A note another sender started ends when that sender says so, even where the note-off has the
// bytes of one of ours: swallowed, it would leave the key held, and its next press ignored. Our
// own note-off for a note nobody else holds is still an echo.
TEST (OwnEcho, AnotherSendersNoteOffIsNeverTakenForOurs)
{
    struct Case
    {
        const char* name;
        Bytes outsideOn;     // what another sender played first (none: nothing)
        Bytes ours;          // a note-off we sent
        Bytes received;      // the note-off that arrives
        bool echo;
    };
    const std::vector<Case> cases {
        { "their note-off after their note-on", { 0x90, 60, 90 }, { 0x80, 60, 0 }, { 0x80, 60, 0 }, false },
        { "ours with nobody else holding the note", {}, { 0x80, 60, 0 }, { 0x80, 60, 0 }, true },
        { "their note on another channel holds nothing here", { 0x91, 60, 90 }, { 0x80, 60, 0 }, { 0x80, 60, 0 }, true },
        { "their note-on with velocity 0 holds nothing", { 0x90, 60, 0 }, { 0x80, 60, 0 }, { 0x80, 60, 0 }, true },
    };

    for (const auto& c : cases)
    {
        OwnEcho echo;
        const std::int64_t t = 7'000'000'000;

        if (! c.outsideOn.empty())
        {
            EXPECT_FALSE (echo.is_echo (c.outsideOn, t, road)) << c.name;
        }

        echo.sent (c.ours, t + 1000, t + 1000);
        EXPECT_EQ (echo.is_echo (c.received, t + 2000, road), c.echo) << c.name;
    }

    // Released once, the note is nobody else's: our next note-off coming back is ours again.
    OwnEcho echo;
    const std::int64_t t = 9'000'000'000;
    EXPECT_FALSE (echo.is_echo (Bytes { 0x90, 64, 100 }, t, road));
    echo.sent (Bytes { 0x80, 64, 0 }, t + 100, t + 100);
    EXPECT_FALSE (echo.is_echo (Bytes { 0x80, 64, 0 }, t + 200, road));
    echo.sent (Bytes { 0x80, 64, 0 }, t + 300, t + 300);
    EXPECT_TRUE (echo.is_echo (Bytes { 0x80, 64, 0 }, t + 400, road));
}

// The fingerprints are kept for the newest messages only: a flood of sends pushes the oldest out.
TEST (OwnEcho, KeepsTheNewestFingerprints)
{
    OwnEcho echo;
    const std::int64_t t = 1'000'000;
    echo.sent (Bytes { 0x90, 1, 1 }, t, t);

    for (int i = 0; i < OwnEcho::capacity - 1; ++i)
        echo.sent (Bytes { 0xF8 }, t, t);

    EXPECT_TRUE (echo.is_echo (Bytes { 0x90, 1, 1 }, t, road));
    echo.sent (Bytes { 0xF8 }, t, t);
    EXPECT_FALSE (echo.is_echo (Bytes { 0x90, 1, 1 }, t, otherRoad)); // another road would have taken it back
}

std::uint32_t routeOf (midi::EndpointRef endpoint)
{
    std::int32_t id = 0;
    EXPECT_EQ (midi::getIntegerProperty (endpoint, midi::Property::uniqueID, &id), midi::status::ok);
    return (std::uint32_t) id;
}

// The transport: what it sent to a port that hands it back is ignored when it comes back by the road
// the services name, whichever protocol; clock does not reach the measurement; the log names each
// road once. The same message by another road, or once more, still arrives.
TEST (OwnEcho, TheTransportIgnoresItsOwnOutputComingBack)
{
    for (const bool v2 : { false, true })
    {
        SCOPED_TRACE (v2 ? "MIDI 2.0" : "MIDI 1.0");
        OtherApp app ("Patchbay");
        const auto loopIn = app.addDestination ("Loop in");
        const auto loopOut = app.addSource ("Loop out");
        auto t = openTransport (v2, true);
        CallbackLog calls;
        calls.install (*t);
        t->setSendModeAndDestName (1, "");
        plog::CaptureSink sink;

        if (v2)
        {
            t->send_midiv1_to_all_dest_v2 (0, 0x90, 2, 0x40, 0, 100.0f / 127.0f, 0);
            t->send_midiv1_to_all_dest_v2 (0, 0xF8, 0, 0, 0, 0.0f, 0);
            t->send_midiv1_to_all_dest_v2 (0, 0xFA, 0, 0, 0, 0.0f, 0);
        }
        else
        {
            t->send_to_all_dest (Bytes { 0x92, 0x40, 0x64 }, 0);
            t->send_to_all_dest (Bytes { 0xF8 }, 0);
            t->send_to_all_dest (Bytes { 0xFA }, 0);
        }

        // What the patchbay got goes back into our input by two roads (as the kernel's loopback
        // client sends it, from a port of its own): the bytes by one, the note again as UMP by the other.
        const auto looped = app.takeBytes()["Loop in"];
        ASSERT_EQ (looped.size(), 5u);
        auto back = packetOf (looped);
        back.setReturnRoad ({ routeOf (loopOut), { any, any, any } });
        MIDI_WRAPPER::myMidiInReadProc (&back, t.get(), nullptr);
        auto backUmp = eventsOf ({ 0x20000000u | (std::uint32_t) looped[0] << 16 | (std::uint32_t) looped[1] << 8 | looped[2] });
        backUmp.setReturnRoad ({ routeOf (loopIn), { any, any, any } });
        t->midi_receive_v2 (&backUmp, nullptr);

        EXPECT_TRUE (calls.takeV1().empty());
        EXPECT_TRUE (calls.takeRealtime().empty());
        EXPECT_EQ (t->mClockTickCount, 0u);
        EXPECT_EQ (t->own_echoes_ignored(), 4u);
        EXPECT_EQ (sink.count ("hears its own MIDI output coming back"), 2);
        EXPECT_EQ (sink.count ("hears its own MIDI output coming back from Patchbay: Loop out ("), 1);
        EXPECT_EQ (sink.count ("hears its own MIDI output coming back from Patchbay: Loop in ("), 1);

        // The same note once more by the first road, and by a road that cannot carry ours back: both
        // somebody else's.
        MIDI_WRAPPER::myMidiInReadProc (&back, t.get(), nullptr);
        const auto other = packetOf ({ 0x92, 0x40, 0x64 });
        MIDI_WRAPPER::myMidiInReadProc (&other, t.get(), nullptr);
        EXPECT_EQ (calls.takeV1().size(), 4u); // the bytes again (the note, clock and start), then the note
        EXPECT_EQ (t->own_echoes_ignored(), 4u);
        EXPECT_EQ (sink.count ("hears its own MIDI output coming back"), 2);
    }
}

// A program with two inputs that passes both on through one output (a merger, a synth's soft thru on
// two ports) gets each message sent to both twice, and hands both copies back by one road: each is
// ours, sent to two destinations ("All") or read from our source by both inputs. A copy beyond
// those is somebody else's.
TEST (OwnEcho, EveryCopyAMergerHandsBackIsOurs)
{
    for (const bool v2 : { false, true })
        for (const int mode : { 1, 2 })
        {
            SCOPED_TRACE (std::string (v2 ? "MIDI 2.0" : "MIDI 1.0") + (mode == 1 ? ", to both inputs" : ", read by both"));
            OtherApp merger ("Merger");
            const auto out = merger.addSource ("Out");

            if (mode == 1)
            {
                merger.addDestination ("In A");
                merger.addDestination ("In B");
            }

            auto t = openTransport (v2, true);

            if (mode == 2)
            {
                merger.listenTo (t->mVirtualSource.load(), "In A");
                merger.listenTo (t->mVirtualSource.load(), "In B");
            }

            CallbackLog calls;
            calls.install (*t);
            t->setSendModeAndDestName (mode, "");
            midi::flush();

            if (v2 && mode == 1)
                t->send_midiv1_to_all_dest_v2 (0, 0x90, 2, 0x40, 0, 100.0f / 127.0f, 0);
            else if (v2)
                t->send_midiv1_from_our_sourceEP_v2 (0, 0x90, 2, 0x40, 0, 100.0f / 127.0f, 0);
            else if (mode == 1)
                t->send_to_all_dest (Bytes { 0x92, 0x40, 0x64 }, 0);
            else
                t->send_from_our_sourceEP (Bytes { 0x92, 0x40, 0x64 }, 0);

            auto got = merger.takeBytes();
            ASSERT_EQ (got["In A"], (Bytes { 0x92, 0x40, 0x64 }));
            ASSERT_EQ (got["In B"], (Bytes { 0x92, 0x40, 0x64 }));

            for (int copy = 0; copy < 3; ++copy)
                merger.sendBytes (out, { 0x92, 0x40, 0x64 });

            EXPECT_EQ (calls.takeV1().size(), 1u);
            EXPECT_EQ (t->own_echoes_ignored(), 2u);
        }
}

// A send refused again and again (a port gone) logs nothing where it happens, the audio thread
// perhaps: the report logs one line a second with the count.
TEST (OwnEcho, RefusedSendsAreReportedAtMostOnceASecond)
{
    OtherApp app;
    app.addDestination ("Gone");
    auto t = openTransport (true, false);
    t->setSendModeAndDestName (1, "");
    plog::CaptureSink sink;

    for (int i = 0; i < 34; ++i)
    {
        midi::testing::failNext (midi::testing::Operation::send, -5);
        t->send_midiv1_to_all_dest_v2 (0, 0x90, 0, 60, 0, 0.5f, 0);
    }

    EXPECT_EQ (sink.count ("MIDISend"), 0);
    t->report_faults (10000);
    EXPECT_EQ (sink.count ("\nMIDISend error -5  (to dest indx 0): 34 messages not sent\n"), 1);

    midi::testing::failNext (midi::testing::Operation::send, -5);
    t->send_midiv1_to_all_dest_v2 (0, 0x90, 0, 60, 0, 0.5f, 0);
    t->report_faults (10999);
    EXPECT_EQ (sink.count ("MIDISend"), 1);
    t->report_faults (11000);
    EXPECT_EQ (sink.count ("\nMIDISend error -5  (to dest indx 0): 1 messages not sent\n"), 1);
    t->report_faults (20000);
    EXPECT_EQ (sink.count ("MIDISend"), 2);
}

} // namespace

// Messages stamped with a later time leave through the sending client's queue at that time; the order
// of what one sender sends is kept, and what a client scheduled still leaves when it goes.

#include "AlsaTestSupport.h"

#include "platform/Clock.h"
#include "platform/midi/alsa/AlsaServices.h"

#include <set>

namespace alsatest
{
namespace
{

using midi::status::ok;

constexpr std::uint64_t ms = 1'000'000;

// Our client with an output port, and a synth listed as "Synth: in"; the queues' clock held at `t0`.
struct Scheduling
{
    OurClient ours;
    midi::PortRef out = 0;
    Peer synth;
    midi::EndpointRef dest = 0;
    std::uint64_t t0 = 0;

    explicit Scheduling (FakeSystem& fake) : synth (fake, "Synth")
    {
        EXPECT_EQ (midi::outputPortCreate (ours.ref, "out", &out), ok);
        synth.port ("in", writable);
        midi::flush();
        dest = listedNamed (false, "Synth: in");
        t0 = platform::hostTimeNanos();
        fake.holdClock (t0);
    }

    // `at` 0: now; else that many nanoseconds after `t0`.
    midi::Status send (Bytes bytes, std::uint64_t at)
    {
        midi::PacketList list;

        for (std::size_t i = 0; i < bytes.size(); i += midi::PacketList::maxPacketBytes)
            list.add (at == 0 ? 0 : t0 + at,
                      std::span (bytes).subspan (i, std::min (midi::PacketList::maxPacketBytes, bytes.size() - i)));

        return midi::send (out, dest, list);
    }
};

TEST_F (SystemMidiTest, AMessageStampedForLaterWaitsInTheQueueUntilItsTime)
{
    start();
    Scheduling s (*fake);

    ASSERT_EQ (s.send ({ 0x90, 0x3C, 0x64 }, 50 * ms), ok);
    ASSERT_EQ (s.send ({ 0xB0, 0x07, 0x40 }, 0), ok); // now, but behind what the port scheduled
    midi::flush();
    EXPECT_TRUE (s.synth.take().empty());
    EXPECT_EQ (fake->scheduledWaiting(), 2u);

    fake->moveClock (s.t0 + 50 * ms - 1);
    EXPECT_TRUE (s.synth.take().empty());

    fake->moveClock (s.t0 + 50 * ms);
    const auto events = s.synth.take();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (bytesOf (events[0]), (Bytes { 0x90, 0x3C, 0x64 }));
    EXPECT_EQ (events[0].scheduledFor(), s.t0 + 50 * ms);
    EXPECT_EQ (bytesOf (events[1]), (Bytes { 0xB0, 0x07, 0x40 }));
    EXPECT_EQ (events[1].scheduledFor(), s.t0 + 50 * ms);

    // Once what it scheduled has long left, a message for now goes direct.
    fake->moveClock (s.t0 + 100 * ms);
    ASSERT_EQ (s.send ({ 0xB0, 0x07, 0x41 }, 0), ok);
    ASSERT_EQ (s.send ({ 0x80, 0x3C, 0x00 }, 20 * ms), ok); // already past: direct too
    midi::flush();
    const auto direct = s.synth.take();
    ASSERT_EQ (direct.size(), 2u);
    EXPECT_EQ (direct[0].scheduledFor(), 0u);
    EXPECT_EQ (direct[1].scheduledFor(), 0u);
    EXPECT_EQ (fake->scheduledWaiting(), 0u);
}

TEST_F (SystemMidiTest, AStampFarAheadIsScheduledNoFurtherThanTheLongestLatency)
{
    start();
    Scheduling s (*fake);

    // A wrong stamp an hour ahead would hold everything the port sends after it for an hour.
    ASSERT_EQ (s.send ({ 0x90, 0x3C, 0x64 }, 3600'000 * ms), ok);
    ASSERT_EQ (s.send ({ 0x80, 0x3C, 0x00 }, 0), ok);
    midi::flush();
    fake->moveClock (s.t0 + midi::detail::alsa::maxScheduleAheadNanos);

    const auto events = s.synth.take();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].scheduledFor(), s.t0 + midi::detail::alsa::maxScheduleAheadNanos);
    EXPECT_EQ (bytesOf (events[1]), (Bytes { 0x80, 0x3C, 0x00 }));
}

TEST_F (SystemMidiTest, WhatOneSenderSendsArrivesInTheOrderItWasSent)
{
    struct Message
    {
        Bytes bytes;
        std::uint64_t at; // after t0; 0 for now
    };

    struct Case
    {
        const char* name;
        std::vector<Message> sent;
    };

    const Bytes longSysEx = [] {
        Bytes b (500, 0x11); // two pieces, in one list
        b.front() = 0xF0;
        b.back() = 0xF7;
        return b;
    }();

    const Case cases[] {
        { "a note-off and the next note-on at one time",
          { { { 0x90, 0x3C, 0x64 }, 10 * ms }, { { 0x80, 0x3C, 0x00 }, 30 * ms }, { { 0x90, 0x3C, 0x50 }, 30 * ms } } },
        { "a message stamped earlier than one sent before it",
          { { { 0x90, 0x40, 0x64 }, 30 * ms }, { { 0x80, 0x40, 0x00 }, 20 * ms } } },
        { "a message for now after scheduled ones",
          { { { 0x90, 0x41, 0x64 }, 10 * ms }, { { 0x80, 0x41, 0x00 }, 40 * ms }, { { 0xB0, 0x7B, 0x00 }, 0 } } },
        { "a SysEx after a scheduled note",
          { { { 0x90, 0x42, 0x64 }, 10 * ms }, { { 0xF0, 0x7D, 0x01, 0xF7 }, 0 }, { { 0x80, 0x42, 0x00 }, 15 * ms } } },
        { "a long SysEx in pieces between notes",
          { { { 0x90, 0x43, 0x64 }, 10 * ms }, { longSysEx, 0 }, { { 0x80, 0x43, 0x00 }, 12 * ms } } },
    };

    start();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scheduling s (*fake);

        for (const auto& m : c.sent)
            ASSERT_EQ (s.send (m.bytes, m.at), ok);

        midi::flush();
        fake->moveClock (s.t0 + 1000 * ms);

        std::vector<Bytes> arrived;
        Bytes sysEx;

        for (const auto& e : s.synth.take())
        {
            const auto bytes = bytesOf (e);

            if (e.type() != SND_SEQ_EVENT_SYSEX)
                arrived.push_back (bytes);
            else if (sysEx.insert (sysEx.end(), bytes.begin(), bytes.end()); sysEx.back() == 0xF7)
                arrived.push_back (std::exchange (sysEx, {}));
        }

        std::vector<Bytes> expected;

        for (const auto& m : c.sent)
            expected.push_back (m.bytes);

        EXPECT_EQ (arrived, expected);
    }
}

TEST_F (SystemMidiTest, WhatAClientScheduledStillLeavesWhenItOrItsPortGoes)
{
    start();

    for (const bool wholeClient : { true, false })
    {
        SCOPED_TRACE (wholeClient ? "the client goes" : "its port goes");
        Scheduling s (*fake);

        ASSERT_EQ (s.send ({ 0x90, 0x3C, 0x64 }, 10 * ms), ok);
        ASSERT_EQ (s.send ({ 0x80, 0x3C, 0x00 }, 60 * ms), ok);
        midi::flush();
        fake->moveClock (s.t0 + 20 * ms);
        ASSERT_EQ (s.synth.take().size(), 1u); // the note sounds

        if (wholeClient)
            ASSERT_EQ (midi::clientDispose (std::exchange (s.ours.ref, 0)), ok);
        else
            ASSERT_EQ (midi::portDispose (s.out), ok);

        const auto events = s.synth.take();
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (bytesOf (events[0]), (Bytes { 0x80, 0x3C, 0x00 }));
    }
}

// A receiver whose buffer is full drops a scheduled event when it falls due, without an error to the
// sender, and at its next read loses everything that waited, the note-offs it had taken among them.
// The sequencer bounces the refusal back to the sending port: once the receiver reads again, every
// note we started there ends, whether we sent to it or to the subscribers of our source.
TEST_F (SystemMidiTest, NotesScheduledToAReceiverThatStoppedReadingEndOnceItReadsAgain)
{
    start();

    for (const bool fromSource : { false, true })
    {
        SCOPED_TRACE (fromSource ? "to the subscribers of our source" : "to a destination");
        OurClient ours;
        Peer synth (*fake, "Synth");
        const auto in = synth.port ("in", writable);
        midi::PortRef out = 0;
        midi::EndpointRef source = 0;
        ASSERT_EQ (midi::outputPortCreate (ours.ref, "out", &out), ok);
        ASSERT_EQ (midi::sourceCreate (ours.ref, "TarveloSource0", &source), ok);
        midi::flush();
        const auto dest = listedNamed (false, "Synth: in");
        ASSERT_EQ (synth.seq->connectFrom (in.port, portNamed (*fake, "TarveloSource0")->address), 0);
        const auto t0 = platform::hostTimeNanos();
        fake->holdClock (t0);

        const auto send = [&] (std::uint8_t status, int note, std::uint64_t at)
        {
            midi::PacketList list;
            list.add (t0 + at, Bytes { status, (std::uint8_t) note, status == 0x90 ? (std::uint8_t) 100 : (std::uint8_t) 0 });
            return fromSource ? midi::received (source, list) : midi::send (out, dest, list);
        };

        // What the synth sounds, from what it read: a lost read changes nothing it plays.
        std::set<int> sounding;
        const auto play = [&] (const std::vector<Event>& events)
        {
            for (const auto& e : events)
            {
                if (e.type() == SND_SEQ_EVENT_NOTEON && e.ev.data.note.velocity > 0)
                    sounding.insert (e.ev.data.note.note);
                else if (e.type() == SND_SEQ_EVENT_NOTEOFF || e.type() == SND_SEQ_EVENT_NOTEON)
                    sounding.erase (e.ev.data.note.note);
            }
        };

        for (int note = 60; note < 64; ++note)
            ASSERT_EQ (send (0x90, note, 10 * ms), ok);

        midi::flush();
        fake->moveClock (t0 + 10 * ms);
        play (synth.take());
        ASSERT_EQ (sounding, (std::set<int> { 60, 61, 62, 63 }));

        // The synth stops reading: it takes the four note-offs and two controller changes, refuses
        // the last, and at its next read loses all it took.
        fake->setCapacity (synth.id, 6);

        for (int note = 60; note < 64; ++note)
            ASSERT_EQ (send (0x80, note, 20 * ms), ok);

        for (int i = 0; i < 3; ++i)
            ASSERT_EQ (send (0xB0, 7, 30 * ms), ok);

        midi::flush();
        fake->moveClock (t0 + 40 * ms);

        const auto before = sounding;
        synth.takeUntil ([&] (const std::vector<Event>& taken)
        {
            sounding = before;
            play (taken);
            return sounding.empty();
        });
        EXPECT_EQ (synth.lost, 1);
        EXPECT_TRUE (sounding.empty()) << sounding.size() << " note(s) left sounding";
    }
}

} // namespace
} // namespace alsatest

// What one output road carried, and how a switch turned off and a sender that looks at it again
// after recording end it between them: every note once, whichever of them comes first.

#include "processor/roads/RoadRecord.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

struct Ended
{
    std::vector<Bytes> messages;

    auto send()
    {
        return [this] (const std::uint8_t* bytes, int length) { messages.emplace_back (bytes, bytes + length); };
    }
};

void record (RoadRecord& road, const Bytes& message, std::uint32_t run = 0)
{
    road.sent (message.data(), (int) message.size(), run);
}

const Bytes on60 { 0x90, 60, 100 }, off60 { 0x80, 60, 0 }, on64ch3 { 0x93, 64, 90 }, off64ch3 { 0x83, 64, 0 };
const Bytes start { 0xFA }, resume { 0xFB }, halt { 0xFC };

} // namespace

// Ending the road: a note-off for each note-on still sounding there (as many as went out), then a
// stop where a start or continue went out and no stop since; then it holds nothing.
TEST (RoadRecord, EndingTheRoadEndsWhatStillSoundsAndStopsWhatRuns)
{
    const struct
    {
        const char* what;
        std::vector<Bytes> sent;
        std::vector<Bytes> ended;
    } cases[] = {
        { "nothing", {}, {} },
        { "a note sounding", { on60 }, { off60 } },
        { "a note ended", { on60, { 0x80, 60, 64 } }, {} },
        { "a note ended by a note-on of velocity 0", { on60, { 0x90, 60, 0 } }, {} },
        { "the same key twice", { on60, on60 }, { off60, off60 } },
        { "a note-off of a note never sent", { off60, on60 }, { off60 } },
        { "two channels and a start", { on64ch3, start, on60 }, { off60, off64ch3, halt } },
        { "a start stopped", { start, halt }, {} },
        { "a continue", { resume }, { halt } },
        { "controllers and clock", { { 0xB0, 7, 100 }, { 0xF8 }, { 0xC0, 5 } }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RoadRecord road;
        for (const auto& m : c.sent)
            record (road, m, 1);

        Ended ended;
        road.end (ended.send());
        EXPECT_EQ (ended.messages, c.ended);

        Ended again;
        road.end (again.send());
        EXPECT_TRUE (again.messages.empty());
        EXPECT_FALSE (road.running());
    }
}

// A sender records what it sent and looks at the switch again; the switch, turned off, ends what the
// record holds. In either order each note and each run is ended exactly once.
TEST (RoadRecord, TheSwitchAndALateSenderEndEachNoteOnce)
{
    for (const auto& message : { on60, start })
    {
        SCOPED_TRACE ((int) message[0]);
        const Bytes expected = message == start ? halt : off60;

        // The switch ends the road before the sender recorded: the sender, finding it off, ends it.
        {
            RoadRecord road;
            Ended bySwitch, bySender;
            road.end (bySwitch.send());
            record (road, message, 1);
            road.unwind (message.data(), (int) message.size(), bySender.send());
            EXPECT_TRUE (bySwitch.messages.empty());
            EXPECT_EQ (bySender.messages, std::vector<Bytes> { expected });
        }

        // The sender recorded first: the switch ends it, and the sender, finding the switch off
        // too, has nothing left to end.
        {
            RoadRecord road;
            Ended bySwitch, bySender;
            record (road, message, 1);
            road.end (bySwitch.send());
            road.unwind (message.data(), (int) message.size(), bySender.send());
            EXPECT_EQ (bySwitch.messages, std::vector<Bytes> { expected });
            EXPECT_TRUE (bySender.messages.empty());
        }
    }

    // What another sender left sounding on the same key stays for the switch to end: the late
    // sender ends the key's notes, the switch finds none left.
    RoadRecord road;
    Ended bySwitch, bySender;
    record (road, on60);
    record (road, on60);
    road.unwind (on60.data(), 3, bySender.send());
    road.end (bySwitch.send());
    EXPECT_EQ (bySender.messages, (std::vector<Bytes> { off60, off60 }));
    EXPECT_TRUE (bySwitch.messages.empty());
}

// A device following the clock by the road: it misses a run going on when no start or continue of
// that run went out since the last stop, and is brought along by continue when the road got the
// run's start before, else by start; nothing is missed while the transport stands.
TEST (RoadRecord, ARoadMissesARunItDidNotSeeStart)
{
    RoadRecord road;
    EXPECT_FALSE (road.behind (0));
    EXPECT_TRUE (road.behind (1));
    EXPECT_EQ (road.catchUp (1), 0xFA);

    record (road, start, 1);
    EXPECT_FALSE (road.behind (1));
    record (road, halt, 1); // the road switched off
    EXPECT_TRUE (road.behind (1));
    EXPECT_EQ (road.catchUp (1), 0xFB);
    record (road, resume, 1);
    EXPECT_FALSE (road.behind (1));

    EXPECT_TRUE (road.behind (2)) << "another run";
    EXPECT_EQ (road.catchUp (2), 0xFA);
}

#include "processor/BlockMidi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using Event = std::pair<int, std::vector<std::uint8_t>>;

std::vector<Event> eventsOf (const juce::MidiBuffer& buffer)
{
    std::vector<Event> r;
    for (const auto m : buffer)
        r.push_back ({ m.samplePosition, std::vector<std::uint8_t> (m.data, m.data + m.numBytes) });
    return r;
}
} // namespace

// The block's messages are appended to the host's buffer; the result reads exactly as JUCE's own
// addEvent would have made it, and a buffer that reserved nothing gets the reserved storage.
TEST (BlockMidi, WritesWhatAddEventWouldInTheReservedStorage)
{
    BlockMidi block;
    juce::MidiBuffer expected, host;
    const std::uint8_t clock[] = { 0xF8 };
    host.addEvent (clock, 1, 3); // the host's input, replaced

    const Event events[] = { { 0, { 0xF8 } }, { 0, { 0x90, 60, 100 } }, { 17, { 0xC3, 5 } },
                             { 17, { 0x80, 60, 0 } }, { 511, { 0xE0, 0, 64 } } };
    for (const auto& [position, bytes] : events)
    {
        ASSERT_TRUE (block.add (bytes.data(), (int) bytes.size(), position));
        expected.addEvent (bytes.data(), (int) bytes.size(), position);
    }

    block.writeTo (host, 512);
    EXPECT_EQ (eventsOf (host), eventsOf (expected));
    EXPECT_EQ (host.data.getRawDataPointer(), block.reservedStorage());
    EXPECT_EQ (block.size(), 0);

    // The host keeps the storage: the next block writes into it again. Positions stay within the
    // block and never go backwards.
    const std::uint8_t note[] = { 0x90, 61, 1 };
    block.add (note, 3, 700);
    block.add (note, 3, 5);
    block.writeTo (host, 512);
    EXPECT_EQ (eventsOf (host), (std::vector<Event> { { 511, { 0x90, 61, 1 } }, { 511, { 0x90, 61, 1 } } }));
    EXPECT_EQ (host.data.getRawDataPointer(), block.reservedStorage());

    // An empty block leaves an empty buffer.
    block.writeTo (host, 512);
    EXPECT_TRUE (host.isEmpty());
}

// Room for what a block of the announced length may make, and no more.
TEST (BlockMidi, RefusesMessagesBeyondItsCapacity)
{
    for (const int blockSamples : { 1, 64, 512, 8192 })
    {
        SCOPED_TRACE (blockSamples);
        BlockMidi block (blockSamples);
        const int capacity = std::max (BlockMidi::minimumCapacity, blockSamples * 2);
        EXPECT_EQ (block.messageCapacity(), capacity);
        const std::uint8_t note[] = { 0x90, 60, 1 };
        for (int i = 0; i < capacity; ++i)
            ASSERT_TRUE (block.add (note, 3, i / 4));
        EXPECT_FALSE (block.add (note, 3, 0));

        juce::MidiBuffer host;
        block.writeTo (host, 8192);
        EXPECT_EQ (host.getNumEvents(), capacity);
        EXPECT_EQ (host.data.getRawDataPointer(), block.reservedStorage()); // room for all of them
    }
}

// A full list (a block longer than announced): a note-off or MIDI stop makes room by sending away
// the latest messages that need not arrive, an eighth of the list at a time; from then on in that
// block only note-offs and stop get in, and when nothing else is left to send away they are
// refused too. Everything left out is counted by the next writeTo.
TEST (BlockMidi, AFullListMakesRoomForNoteOffsAndStop)
{
    BlockMidi block (1);
    const int capacity = block.messageCapacity(), chunk = capacity / 8;
    const std::uint8_t on[] = { 0x90, 60, 100 }, cc[] = { 0xB0, 1, 5 }, off[] = { 0x80, 60, 0 }, stop[] = { 0xFC };
    for (int i = 0; i < capacity - 2; ++i)
        ASSERT_TRUE (block.add (on, 3, i));
    ASSERT_TRUE (block.add (off, 3, capacity - 2));
    ASSERT_TRUE (block.add (cc, 3, capacity - 1)); // full now

    EXPECT_FALSE (block.add (cc, 3, capacity));
    EXPECT_TRUE (block.add (off, 3, capacity + 1)); // the controller and the latest note-ons leave
    EXPECT_TRUE (block.add (stop, 1, capacity + 2));
    EXPECT_FALSE (block.add (on, 3, capacity + 3)); // room is kept for what must arrive

    juce::MidiBuffer host;
    EXPECT_EQ (block.writeTo (host, capacity + 4), 1 + chunk + 1);
    const auto out = eventsOf (host);
    ASSERT_EQ ((int) out.size(), capacity - chunk + 2);
    const int notesKept = capacity - 2 - (chunk - 1);
    EXPECT_EQ (out[(size_t) notesKept - 1], (Event { notesKept - 1, { 0x90, 60, 100 } }));
    EXPECT_EQ (out[(size_t) notesKept], (Event { capacity - 2, { 0x80, 60, 0 } }));
    EXPECT_EQ (out[(size_t) notesKept + 1], (Event { capacity + 1, { 0x80, 60, 0 } }));
    EXPECT_EQ (out[(size_t) notesKept + 2], (Event { capacity + 2, { 0xFC } }));

    // The next block takes everything again; a list of nothing but note-offs refuses the next one.
    for (int i = 0; i < capacity; ++i)
        ASSERT_TRUE (block.add (i == 0 ? on : off, 3, i));
    EXPECT_TRUE (block.add (off, 3, capacity)); // the one note-on leaves
    EXPECT_FALSE (block.add (off, 3, capacity));
    EXPECT_EQ (block.writeTo (host, capacity + 1), 2);
    EXPECT_EQ (host.getNumEvents(), capacity);
    EXPECT_EQ (block.writeTo (host, 1), 0); // counted once
}

// A host buffer that takes fewer messages than the block made: note-offs and MIDI stop keep their
// places, the others go out in time order while room is left, and the count of those left out is
// returned.
TEST (BlockMidi, AFullHostBufferKeepsNoteOffsAndStop)
{
    const Event made[] = { { 0, { 0xB0, 1, 64 } }, { 0, { 0x90, 60, 100 } }, { 3, { 0xF8 } }, { 5, { 0xB0, 1, 65 } },
                           { 9, { 0x80, 60, 0 } }, { 9, { 0x90, 62, 100 } }, { 12, { 0xFC } }, { 14, { 0x82, 62, 0 } } };
    const struct
    {
        int room;
        std::vector<int> kept; // indexes into `made`
    } cases[] = {
        { 100, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { 8, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { 5, { 0, 1, 4, 6, 7 } },
        { 3, { 4, 6, 7 } },
        { 2, { 4, 6 } }, // more that must arrive than room: the earliest of them
        { 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.room);
        BlockMidi block;
        for (const auto& [position, bytes] : made)
            block.add (bytes.data(), (int) bytes.size(), position);

        juce::MidiBuffer host;
        const int left = block.writeTo (host, 512, c.room);

        std::vector<Event> expected;
        for (const int i : c.kept)
            expected.push_back (made[(std::size_t) i]);
        EXPECT_EQ (eventsOf (host), expected);
        EXPECT_EQ (left, (int) std::size (made) - (int) c.kept.size());
    }
}

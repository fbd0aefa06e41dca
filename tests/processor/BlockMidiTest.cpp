#include "processor/BlockMidi.h"

#include <gtest/gtest.h>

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

TEST (BlockMidi, RefusesMessagesBeyondItsCapacity)
{
    BlockMidi block;
    const std::uint8_t note[] = { 0x90, 60, 1 };
    for (int i = 0; i < BlockMidi::capacity; ++i)
        ASSERT_TRUE (block.add (note, 3, i / 4));
    EXPECT_FALSE (block.add (note, 3, 0));

    juce::MidiBuffer host;
    block.writeTo (host, 8192);
    EXPECT_EQ (host.getNumEvents(), BlockMidi::capacity);
    EXPECT_EQ (host.data.getRawDataPointer(), block.reservedStorage()); // room for all of them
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

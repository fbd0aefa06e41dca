#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <utility>

// The MIDI 1.0 messages of one audio block, each with the sample it belongs to, on their way to
// the host's MIDI buffer. Audio thread only.
//
// Messages are added in time order (the messages other threads left in the host ring first, at
// sample 0, then what the block makes, sample by sample), so they are written to the host's buffer
// by appending: JUCE's addEvent looks for the place of every event from the start of the buffer.
//
// The host's buffer may be too small for a dense block (the VST3 wrapper reserves 2048 bytes, a
// host may reserve nothing), and growing it would allocate on the audio thread. So a buffer with
// room for a full block is reserved up front and swapped in whenever the host's buffer does not
// hold that storage already; a host that keeps its buffer (the plug-in wrappers do) keeps the large
// storage from then on. One that hands a different buffer every block may see JUCE grow it.
//
// The room is made for the block length the host announces (prepareToPlay), not for the longest
// block any host might use: the list is most of what an instance keeps.
class BlockMidi
{
public:
    // The densest block the parameters allow in practice: four sequences with steps of a
    // thirty-second triplet at 900 BPM, re-triggered five times a step and shortened by half by a
    // time shift, each trigger a note-off, a note-on and four controller rows of up to two
    // messages: ten messages every 25 samples at 44.1 kHz, some 13,100 in an 8192-sample block.
    // Two a sample hold it.
    static constexpr int messagesPerSample = 2;
    static constexpr int minimumCapacity = 256;
    static constexpr int maxMessageBytes = 3;
    // Bytes one event takes in a juce::MidiBuffer: sample position, size, data.
    static constexpr int eventHeaderBytes = (int) (sizeof (std::int32_t) + sizeof (std::uint16_t));

    // The messages a block of `blockSamples` samples may make at most.
    static int capacityFor (int blockSamples) noexcept
    {
        return juce::jlimit (minimumCapacity, 1 << 22, blockSamples * messagesPerSample);
    }

    // Room for blocks of `blockSamples` samples (allocates: not on the audio thread).
    explicit BlockMidi (int blockSamples = 1024)
        : capacity (capacityFor (blockSamples)),
          entries (std::make_unique<Entry[]> ((size_t) capacity))
    {
        // Exactly that much (reserving would round up by half as much again).
        spare.data.resize (capacity * (eventHeaderBytes + maxMessageBytes));
        spare.data.minimiseStorageOverheads();
        spare.data.clearQuick();
        reserved = spare.data.getRawDataPointer();
    }

    BlockMidi (const BlockMidi&) = delete;
    BlockMidi& operator= (const BlockMidi&) = delete;

    // Exchanges the storage (and what it holds) of two lists; the caller keeps the audio thread out.
    void swap (BlockMidi& other) noexcept
    {
        std::swap (capacity, other.capacity);
        std::swap (entries, other.entries);
        std::swap (count, other.count);
        std::swap (leftOut, other.leftOut);
        std::swap (overflowed, other.overflowed);
        spare.swapWith (other.spare);
        std::swap (reserved, other.reserved);
    }

    int messageCapacity() const noexcept { return capacity; }

    // Adds a message of `length` bytes (1..3) at `position`; false when it was not stored.
    //
    // A block longer than the host announced (or a host that announced none) can make more than
    // the list holds. Then note-offs and MIDI stop still get in, so that no note hangs and a
    // receiver stops: the latest other messages leave to make room (a chunk at a time, so that a
    // long block costs one pass over the list per chunk, not one per message), and for the rest of
    // the block only such messages are taken. Whatever is left out is counted in what writeTo
    // returns.
    bool add (const std::uint8_t* bytes, int length, int position) noexcept
    {
        const bool must = mustArrive (bytes[0]);

        if ((overflowed && ! must) || (count >= capacity && ! (must && makeRoom())))
        {
            ++leftOut;
            return false;
        }

        auto& e = entries[(size_t) count++];
        e.length = (std::uint8_t) juce::jlimit (1, maxMessageBytes, length);
        e.position = position;
        for (int i = 0; i < e.length; ++i)
            e.bytes[i] = bytes[i];
        return true;
    }

    int size() const noexcept { return count; }
    // The storage reserved for a full block (handed to the host's buffer when it needs it).
    const std::uint8_t* reservedStorage() const noexcept { return reserved; }

    // Replaces the contents of `host` with the messages (positions limited to the block's
    // `numSamples`) and empties the list. At most `room` messages go out (what the host's buffer
    // holds): when there are more, note-offs and MIDI stop keep their places, so that no note
    // hangs and a receiver stops, and the other messages go out in time order while room is left.
    // Returns how many messages were left out, here and by add since the last writeTo.
    int writeTo (juce::MidiBuffer& host, int numSamples, int room = INT_MAX) noexcept
    {
        host.clear();

        int left = std::exchange (leftOut, 0);
        overflowed = false;

        if (count == 0)
            return left;

        if (host.data.getRawDataPointer() != reserved && spare.data.getRawDataPointer() == reserved)
        {
            host.swapWith (spare);
            spare.clear();
        }

        int mustCount = 0;
        if (count > room)
            for (int i = 0; i < count; ++i)
                mustCount += mustArrive (entries[(size_t) i]) ? 1 : 0;

        int mustRoom = juce::jmin (mustCount, juce::jmax (0, room));
        int otherRoom = count > room ? juce::jmax (0, room - mustCount) : count;

        const int last = juce::jmax (0, numSamples - 1);
        int previous = 0;

        for (int i = 0; i < count; ++i)
        {
            const auto& e = entries[(size_t) i];
            int& roomLeft = mustArrive (e) ? mustRoom : otherRoom;
            if (count > room && roomLeft-- <= 0)
            {
                ++left;
                continue;
            }
            // Never earlier than the event before it: the buffer stays sorted whatever came in.
            const int position = juce::jlimit (previous, last, e.position);
            previous = position;

            std::uint8_t record[eventHeaderBytes + maxMessageBytes];
            juce::writeUnaligned<std::int32_t> (record, position);
            juce::writeUnaligned<std::uint16_t> (record + sizeof (std::int32_t), (std::uint16_t) e.length);
            for (int b = 0; b < e.length; ++b)
                record[eventHeaderBytes + b] = e.bytes[b];

            host.data.addArray (static_cast<const std::uint8_t*> (record), eventHeaderBytes + e.length);
        }

        count = 0;
        return left;
    }

private:
    struct Entry
    {
        std::int32_t position;
        std::uint8_t bytes[maxMessageBytes];
        std::uint8_t length;
    };

    // Note-offs and MIDI stop: what a receiver must get even when the host's buffer is too small.
    static bool mustArrive (std::uint8_t status) noexcept { return (status & 0xF0) == 0x80 || status == 0xFC; }
    static bool mustArrive (const Entry& e) noexcept { return mustArrive (e.bytes[0]); }

    // A full list: the latest messages that need not arrive leave, up to an eighth of the list (a
    // note-on left out this way leaves its note-off without a note, which a receiver ignores).
    // False when there are none.
    bool makeRoom() noexcept
    {
        overflowed = true;

        const int wanted = juce::jmax (1, capacity / 8);
        int from = count, found = 0;
        while (from > 0 && found < wanted)
            found += mustArrive (entries[(size_t) --from]) ? 0 : 1;

        int kept = from;
        for (int i = from; i < count; ++i)
            if (mustArrive (entries[(size_t) i]))
                entries[(size_t) kept++] = entries[(size_t) i];

        leftOut += count - kept;
        count = kept;
        return count < capacity;
    }

    int capacity;
    std::unique_ptr<Entry[]> entries;
    int count = 0;
    int leftOut = 0;         // by add, since the last writeTo
    bool overflowed = false; // the list was full in this block: only note-offs and stop get in
    juce::MidiBuffer spare;
    const std::uint8_t* reserved = nullptr;
};

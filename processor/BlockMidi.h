#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <climits>
#include <cstdint>
#include <memory>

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
class BlockMidi
{
public:
    // The densest block the parameters allow in practice: four sequences with steps of a
    // thirty-second triplet at 900 BPM, re-triggered five times a step and shortened by half by a
    // time shift, each trigger a note-off, a note-on and four controller rows of up to two
    // messages: ten messages every 25 samples at 44.1 kHz, some 13,100 in an 8192-sample block.
    static constexpr int capacity = 16384;
    static constexpr int maxMessageBytes = 3;
    // Bytes one event takes in a juce::MidiBuffer: sample position, size, data.
    static constexpr int eventHeaderBytes = (int) (sizeof (std::int32_t) + sizeof (std::uint16_t));

    BlockMidi() : entries (std::make_unique<Entry[]> ((size_t) capacity))
    {
        spare.ensureSize ((size_t) capacity * (size_t) (eventHeaderBytes + maxMessageBytes));
        reserved = spare.data.getRawDataPointer();
    }

    // Adds a message of `length` bytes (1..3) at `position`; false, storing nothing, when full.
    bool add (const std::uint8_t* bytes, int length, int position) noexcept
    {
        if (count >= capacity)
            return false;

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
    // Returns how many messages were left out.
    int writeTo (juce::MidiBuffer& host, int numSamples, int room = INT_MAX) noexcept
    {
        host.clear();

        if (count == 0)
            return 0;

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
        int left = 0;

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
    static bool mustArrive (const Entry& e) noexcept { return (e.bytes[0] & 0xF0) == 0x80 || e.bytes[0] == 0xFC; }

    std::unique_ptr<Entry[]> entries;
    int count = 0;
    juce::MidiBuffer spare;
    const std::uint8_t* reserved = nullptr;
};

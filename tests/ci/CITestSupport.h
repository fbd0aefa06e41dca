#pragma once

// A MIDI-CI initiator of the tests' own: 7-bit SysEx packing and unpacking and the MIDI-CI message
// layouts written from the published formats, sharing no code with the responder, and an
// application on the MIDI services that talks to the plug-in's transport with them.

#include "midi/MidiWrapper.h"
#include "platform/MidiServices.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace citest
{

namespace midi = platform::midi;
using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint32_t>;

inline constexpr std::uint32_t broadcast = 0x7F7F7F7Fu;

// ---- UMP 7-bit SysEx ----------------------------------------------------------------------------------

// One message as packets of up to six bytes: complete (0) when it fits in one, else start (1),
// continue (2) and end (3).
inline Words encodeSysex7 (const Bytes& message, int group)
{
    Words words;
    const std::size_t n = message.size();
    std::size_t at = 0;

    do
    {
        const std::size_t count = std::min<std::size_t> (6, n - at);
        const bool first = at == 0;
        const bool last = at + count == n;
        const std::uint32_t status = first && last ? 0 : first ? 1 : last ? 3 : 2;
        std::uint8_t b[6] {};

        for (std::size_t i = 0; i < count; ++i)
            b[i] = message[at + i];

        words.push_back (0x30000000u | ((std::uint32_t) (group & 0xF) << 24) | (status << 20)
                         | ((std::uint32_t) count << 16) | ((std::uint32_t) b[0] << 8) | b[1]);
        words.push_back (((std::uint32_t) b[2] << 24) | ((std::uint32_t) b[3] << 16) | ((std::uint32_t) b[4] << 8) | b[5]);
        at += count;
    }
    while (at < n);

    return words;
}

struct Sysex7Packet
{
    int group = 0;
    int status = 0;
    int count = 0;
    std::uint32_t word1 = 0;
};

struct Sysex7Message
{
    int group = 0;
    Bytes bytes;
    std::vector<Sysex7Packet> packets;
    bool complete = false;
};

struct Decoded
{
    std::vector<Sysex7Message> sysex;
    std::vector<Words> others; // every other Universal MIDI Packet, whole
};

// Splits words into Universal MIDI Packets by message type and joins 7-bit SysEx packets into messages.
inline Decoded decodeUmp (const Words& words)
{
    static constexpr int sizes[16] { 1, 1, 1, 2, 2, 4, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4 };
    Decoded out;
    std::optional<Sysex7Message> open;

    for (std::size_t i = 0; i < words.size();)
    {
        const auto w0 = words[i];
        const auto size = (std::size_t) sizes[w0 >> 28];

        if (i + size > words.size())
            break;

        if ((w0 >> 28) != 3)
        {
            out.others.emplace_back (words.begin() + (std::ptrdiff_t) i, words.begin() + (std::ptrdiff_t) (i + size));
            i += size;
            continue;
        }

        const auto w1 = words[i + 1];
        Sysex7Packet p { (int) ((w0 >> 24) & 0xF), (int) ((w0 >> 20) & 0xF), (int) ((w0 >> 16) & 0xF), w1 };
        const std::uint8_t b[6] { (std::uint8_t) (w0 >> 8), (std::uint8_t) w0, (std::uint8_t) (w1 >> 24),
                                  (std::uint8_t) (w1 >> 16), (std::uint8_t) (w1 >> 8), (std::uint8_t) w1 };

        if (p.status == 0 || p.status == 1)
        {
            if (open)
                out.sysex.push_back (*open);

            open = Sysex7Message { p.group, {}, {}, false };
        }

        if (open)
        {
            open->packets.push_back (p);

            for (int k = 0; k < std::min (p.count, 6); ++k)
                open->bytes.push_back (b[k]);

            if (p.status == 0 || p.status == 3)
            {
                open->complete = true;
                out.sysex.push_back (*open);
                open.reset();
            }
        }

        i += 2;
    }

    if (open)
        out.sysex.push_back (*open);

    return out;
}

// ---- MIDI-CI layouts ---------------------------------------------------------------------------------

inline void putMuid (Bytes& b, std::uint32_t muid)
{
    for (int s = 0; s < 32; s += 8)
        b.push_back ((std::uint8_t) ((muid >> s) & 0x7F));
}

inline void put14 (Bytes& b, int value)
{
    b.push_back ((std::uint8_t) (value & 0x7F));
    b.push_back ((std::uint8_t) ((value >> 7) & 0x7F));
}

inline void putText (Bytes& b, const std::string& text)
{
    b.insert (b.end(), text.begin(), text.end());
}

inline std::uint32_t muidAt (const Bytes& b, std::size_t at)
{
    return (std::uint32_t) b[at] | ((std::uint32_t) b[at + 1] << 8) | ((std::uint32_t) b[at + 2] << 16)
           | ((std::uint32_t) b[at + 3] << 24);
}

inline int get14 (const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 7);
}

// Universal SysEx 7E <device> 0D <sub-ID#2> <version> <source> <destination> <body>.
inline Bytes ciMessage (int subId, std::uint32_t source, std::uint32_t destination, const Bytes& body = {},
                        int version = 2, int deviceId = 0x7F)
{
    Bytes b { 0x7E, (std::uint8_t) deviceId, 0x0D, (std::uint8_t) subId, (std::uint8_t) version };
    putMuid (b, source);
    putMuid (b, destination);
    b.insert (b.end(), body.begin(), body.end());
    return b;
}

struct CIMessage
{
    int deviceId = 0;
    int subId = 0;
    int version = 0;
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
    Bytes body;
    int group = 0;
};

inline std::optional<CIMessage> parseCI (const Sysex7Message& m)
{
    const auto& b = m.bytes;

    if (! m.complete || b.size() < 13 || b[0] != 0x7E || b[2] != 0x0D)
        return std::nullopt;

    return CIMessage { b[1], b[3], b[4], muidAt (b, 5), muidAt (b, 9), Bytes (b.begin() + 13, b.end()), m.group };
}

// Discovery body: manufacturer, family, model, software revision, category, maximum SysEx size, and
// from version 2 the output path instance ID.
inline Bytes discoveryBody (int version, int outputPath)
{
    Bytes b { 0x00, 0x11, 0x22, 0x01, 0x00, 0x02, 0x00, 0x01, 0x02, 0x03, 0x04, 0x1C, 0x00, 0x02, 0x00, 0x00 };

    if (version >= 2)
        b.push_back ((std::uint8_t) outputPath);

    return b;
}

// Property exchange body: request ID, header, chunk numbers, data.
inline Bytes peBody (int requestId, const std::string& header, int numChunks = 1, int thisChunk = 1,
                     const std::string& data = {})
{
    Bytes b { (std::uint8_t) requestId };
    put14 (b, (int) header.size());
    putText (b, header);
    put14 (b, numChunks);
    put14 (b, thisChunk);
    put14 (b, (int) data.size());
    putText (b, data);
    return b;
}

struct PEReply
{
    int requestId = 0;
    std::string header;
    int numChunks = -1, thisChunk = -1;
    std::string data;
    bool hasChunkFields = false;
};

inline PEReply parsePE (const CIMessage& m)
{
    PEReply r;
    const auto& b = m.body;
    EXPECT_GE (b.size(), 3u);

    if (b.size() < 3)
        return r;

    r.requestId = b[0];
    const auto headerLength = (std::size_t) get14 (b, 1);
    EXPECT_GE (b.size(), 3 + headerLength);
    r.header.assign (b.begin() + 3, b.begin() + 3 + (std::ptrdiff_t) std::min (headerLength, b.size() - 3));
    const std::size_t at = 3 + headerLength;

    if (b.size() >= at + 6)
    {
        r.hasChunkFields = true;
        r.numChunks = get14 (b, at);
        r.thisChunk = get14 (b, at + 2);
        const auto length = (std::size_t) get14 (b, at + 4);
        EXPECT_EQ (b.size(), at + 6 + length);
        r.data.assign (b.begin() + (std::ptrdiff_t) (at + 6), b.end());
    }

    return r;
}

// ---- an application that talks MIDI-CI to the plug-in -----------------------------------------------

class Initiator
{
public:
    Initiator (MIDI_WRAPPER::midi_wrapper& pluginTransport, std::uint32_t ownMuid, const std::string& name = "Initiator")
        : plugin (pluginTransport), muid (ownMuid)
    {
        EXPECT_EQ (midi::clientCreate (name, {}, &client), midi::status::ok);
        EXPECT_EQ (midi::outputPortCreate (client, name + " out", &outPort), midi::status::ok);
        EXPECT_EQ (midi::destinationCreateWithProtocol (client, name + " in", midi::Protocol::midi2, collect (toDestination),
                                                        &destination),
                   midi::status::ok);
        EXPECT_EQ (midi::inputPortCreateWithProtocol (client, name + " listen", midi::Protocol::midi2,
                                                      collect (fromSource), &listenPort),
                   midi::status::ok);
        EXPECT_EQ (midi::portConnectSource (listenPort, plugin.mVirtualSource.load(), nullptr), midi::status::ok);
        settle(); // the plug-in learns of our destination
    }

    ~Initiator() { midi::clientDispose (client); }

    Initiator (const Initiator&) = delete;
    Initiator& operator= (const Initiator&) = delete;

    // Sends a message to the plug-in's virtual destination, in event lists of up to 60 words.
    void send (const Bytes& message, int group = 0) { sendWords (encodeSysex7 (message, group)); }

    void sendWords (const Words& words)
    {
        for (std::size_t at = 0; at < words.size(); at += 60)
        {
            midi::EventList list (midi::Protocol::midi2);
            list.add (0, std::span<const std::uint32_t> (words.data() + at, std::min<std::size_t> (60, words.size() - at)));
            EXPECT_EQ (midi::sendEventList (outPort, plugin.mVirtualDest.load(), list), midi::status::ok);
        }
    }

    // Everything sent before, and everything sent in answer, has arrived.
    static void settle()
    {
        midi::flush();
        midi::flush();
    }

    // What reached our destination (the plug-in's "to all destinations" side), and what came from the
    // plug-in's virtual source; each call takes what arrived since the last one.
    Decoded takeAtDestination() { return take (toDestination); }
    Decoded takeFromSource() { return take (fromSource); }

    // The MIDI-CI messages that reached our destination.
    std::vector<CIMessage> repliesAtDestination() { return ciOf (takeAtDestination()); }
    std::vector<CIMessage> repliesFromSource() { return ciOf (takeFromSource()); }

    // Sends and waits; returns what reached our destination. Whatever the source side got is dropped.
    std::vector<CIMessage> ask (const Bytes& message, int group = 0)
    {
        send (message, group);
        settle();
        takeFromSource();
        return repliesAtDestination();
    }

    static std::vector<CIMessage> ciOf (const Decoded& d)
    {
        std::vector<CIMessage> out;

        for (const auto& m : d.sysex)
        {
            const auto ci = parseCI (m);
            EXPECT_TRUE (ci.has_value()) << "a 7-bit SysEx message that is not MIDI-CI";

            if (ci)
                out.push_back (*ci);
        }

        return out;
    }

    MIDI_WRAPPER::midi_wrapper& plugin;
    const std::uint32_t muid;
    midi::ClientRef client = 0;
    midi::PortRef outPort = 0;
    midi::PortRef listenPort = 0;
    midi::EndpointRef destination = 0;

private:
    midi::ReceiveBlock collect (Words& into)
    {
        return [this, &into] (const midi::EventList& list, void*)
        {
            std::lock_guard<std::mutex> lock (mutex);

            for (std::size_t i = 0; i < list.size(); ++i)
                into.insert (into.end(), list[i].words.begin(), list[i].words.end());
        };
    }

    Decoded take (Words& from)
    {
        midi::flush();
        std::lock_guard<std::mutex> lock (mutex);
        return decodeUmp (std::exchange (from, {}));
    }

    std::mutex mutex;
    Words toDestination, fromSource;
};

// A plug-in transport with MIDI 2.0 input and output open, its user defaults in memory.
struct PluginTransport
{
    PluginTransport()
    {
        transport = std::make_unique<MIDI_WRAPPER::midi_wrapper>();
        transport->open_output (true);
        transport->open_input (true);
        midi::flush();
    }

    platform::InMemoryUserDefaults defaults;
    platform::ScopedUserDefaults scope { defaults };
    std::unique_ptr<MIDI_WRAPPER::midi_wrapper> transport;
};

} // namespace citest

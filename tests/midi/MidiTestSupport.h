/*
 * Shared helpers for the MIDI transport tests. OtherApp stands in for another program with its own
 * client: its destinations and input ports record what is delivered to them under a name, and its
 * sources feed data in. CallbackLog installs the transport's callbacks so that each one appends to
 * a vector. Both guard their records with a mutex, because delivery and callbacks may run on other
 * threads. Every take method calls midi::flush first, then swaps the record out and leaves it
 * empty, so a test sees everything sent before the call.
 */
#pragma once

#include "midi/MidiWrapper.h"
#include "platform/MidiServices.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <cstdint>
#include <vector>

namespace miditest
{

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint32_t>;

namespace midi = platform::midi;

// Another application on the system: it owns a client with destinations that record what the
// plug-in sends, input ports that listen to the plug-in's source, and sources that send into the
// plug-in.
class OtherApp
{
public:
    // Creation failures are non-fatal EXPECT checks, so the test goes on with client or outPort
    // possibly left at 0.
    explicit OtherApp (const std::string& name = "Other")
    {
        EXPECT_EQ (midi::clientCreate (name, {}, &client), midi::status::ok);
        EXPECT_EQ (midi::outputPortCreate (client, name + " out", &outPort), midi::status::ok);
    }

    ~OtherApp() { midi::clientDispose (client); }

    // Copying is deleted because the receive blocks from bytesTo and wordsTo capture this; a copy
    // would leave those blocks recording into the original object.
    OtherApp (const OtherApp&) = delete;
    OtherApp& operator= (const OtherApp&) = delete;

    // Returns 0 when creation fails. With ump set, deliveries go to eventLists; otherwise they go
    // to bytes.
    midi::EndpointRef addDestination (const std::string& name, bool ump = false)
    {
        midi::EndpointRef dest = 0;

        if (ump)
            EXPECT_EQ (midi::destinationCreateWithProtocol (client, name, midi::Protocol::midi2, wordsTo (name), &dest),
                       midi::status::ok);
        else
            EXPECT_EQ (midi::destinationCreate (client, name, bytesTo (name), &dest), midi::status::ok);

        return dest;
    }

    midi::EndpointRef addSource (const std::string& name)
    {
        midi::EndpointRef source = 0;
        EXPECT_EQ (midi::sourceCreate (client, name, &source), midi::status::ok);
        return source;
    }

    // Listens to `source` (e.g. the plug-in's virtual source); what arrives is recorded under `name`.
    midi::PortRef listenTo (midi::EndpointRef source, const std::string& name, bool ump = false)
    {
        // The port only hears the source once portConnectSource has succeeded; the port is
        // returned either way.
        midi::PortRef port = 0;

        if (ump)
            EXPECT_EQ (midi::inputPortCreateWithProtocol (client, name, midi::Protocol::midi2, wordsTo (name), &port),
                       midi::status::ok);
        else
            EXPECT_EQ (midi::inputPortCreate (client, name, bytesTo (name), &port), midi::status::ok);

        EXPECT_EQ (midi::portConnectSource (port, source, nullptr), midi::status::ok);
        return port;
    }

    void sendBytes (midi::EndpointRef source, std::vector<std::uint8_t> data)
    {
        // A single packet with timestamp 0, passed through the services as if the source had sent
        // it.
        midi::PacketList list;
        list.add (0, data);
        EXPECT_EQ (midi::received (source, list), midi::status::ok);
    }

    void sendWords (midi::EndpointRef source, std::vector<std::uint32_t> words)
    {
        midi::EventList list (midi::Protocol::midi2);
        list.add (0, words);
        EXPECT_EQ (midi::receivedEventList (source, list), midi::status::ok);
    }

    // Everything received so far under each name (after delivering what is on its way), then forgets it.
    std::map<std::string, std::vector<std::uint8_t>> takeBytes()
    {
        // Flushing first delivers pending data before the lock is taken. std::exchange then
        // returns the map and leaves an empty one in its place.
        midi::flush();
        std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (bytes, {});
    }

    std::map<std::string, std::vector<std::vector<std::uint32_t>>> takeEventLists()
    {
        midi::flush();
        std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (eventLists, {});
    }

    midi::ClientRef client = 0;
    midi::PortRef outPort = 0;

private:
    // The name is captured by value, because the caller's string may be gone by the time the block
    // runs.
    midi::ReadBlock bytesTo (const std::string& name)
    {
        return [this, name] (const midi::PacketList& list, void*)
        {
            std::lock_guard<std::mutex> lock (mutex);

            // All packets are appended into one flat byte vector per name, so packet boundaries
            // are not kept.
            for (std::size_t i = 0; i < list.size(); ++i)
                bytes[name].insert (bytes[name].end(), list[i].bytes.begin(), list[i].bytes.end());
        };
    }

    midi::ReceiveBlock wordsTo (const std::string& name)
    {
        return [this, name] (const midi::EventList& list, void*)
        {
            std::lock_guard<std::mutex> lock (mutex);
            std::vector<std::uint32_t> words;

            // Each event list becomes one entry, holding the words of all its packets joined
            // together.
            for (std::size_t i = 0; i < list.size(); ++i)
                words.insert (words.end(), list[i].words.begin(), list[i].words.end());

            eventLists[name].push_back (words);
        };
    }

    std::mutex mutex;
    // Keyed by the name given to addDestination or listenTo. operator[] creates an entry on the
    // first delivery, so a name that received nothing is absent.
    std::map<std::string, std::vector<std::uint8_t>> bytes;
    std::map<std::string, std::vector<std::vector<std::uint32_t>>> eventLists;
};

// Records what the transport's receive callbacks get.
struct CallbackLog
{
    using V1 = std::tuple<int, int, int, int>;                                  // status, channel, data1, data2
    using V2 = std::tuple<int, int, int, int, std::uint32_t, int, int>;         // group, status, channel, index, value, attr type, attr data
    using Realtime = std::tuple<std::uint64_t, int, float, float>;

    std::mutex mutex;
    std::vector<V1> v1;
    std::vector<V2> v2;
    std::vector<Realtime> realtime;
    std::vector<void*> contexts;
    std::vector<int> setupChanges;

    void install (MIDI_WRAPPER::midi_wrapper& t)
    {
        // This log object is registered as the v1 context and recorded, so tests can check the
        // same pointer comes back.
        t.set_v1_receive_callback ([this] (void* context, int s, int c, int d1, int d2)
        {
            std::lock_guard<std::mutex> lock (mutex);
            v1.emplace_back (s, c, d1, d2);
            contexts.push_back (context);
        }, this);
        // The v2 timestamp and context arguments are not recorded.
        t.set_v2_receive_callback ([this] (void*, std::uint64_t, int g, int s, int c, int i, std::uint32_t v, int at, int ad)
        {
            std::lock_guard<std::mutex> lock (mutex);
            v2.emplace_back (g, s, c, i, v, at, ad);
        }, this);
        t.set_realtime_callback ([this] (std::uint64_t ticks, int s, float shortBpm, float longBpm)
        {
            std::lock_guard<std::mutex> lock (mutex);
            realtime.emplace_back (ticks, s, shortBpm, longBpm);
        });
        t.set_setup_changed_callback ([this] (int count)
        {
            std::lock_guard<std::mutex> lock (mutex);
            setupChanges.push_back (count);
        });
    }

    // Same flush-then-swap pattern as OtherApp::takeBytes.
    std::vector<V1> takeV1()
    {
        midi::flush();
        std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (v1, {});
    }

    std::vector<V2> takeV2()
    {
        midi::flush();
        std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (v2, {});
    }

    std::vector<Realtime> takeRealtime()
    {
        midi::flush();
        std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (realtime, {});
    }
};

inline midi::PacketList packetOf (std::vector<std::uint8_t> bytes)
{
    midi::PacketList list;
    list.add (0, bytes);
    return list;
}

// Each list holds one message in the MIDI 2.0 protocol; the timestamp defaults to 0.
inline midi::EventList eventsOf (std::vector<std::uint32_t> words, std::uint64_t timeStamp = 0)
{
    midi::EventList list (midi::Protocol::midi2);
    list.add (timeStamp, words);
    return list;
}

// A transport with its output side (and optionally its input side) open, settled.
inline std::unique_ptr<MIDI_WRAPPER::midi_wrapper> openTransport (bool midiV2, bool input)
{
    // The output side is opened first, and the input side only when asked. The flush lets the
    // setup settle before the test sends anything.
    auto t = std::make_unique<MIDI_WRAPPER::midi_wrapper>();
    t->open_output (midiV2);

    if (input)
        t->open_input (midiV2);

    midi::flush();
    return t;
}

} // namespace miditest

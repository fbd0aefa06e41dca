/*
 * Tests a MIDI service layer: references for clients, ports and endpoints, string and integer
 * properties with unique ids, enumeration, delivery on each client's own thread along connections,
 * return-route tags on incoming lists, change notifications, disposal during a running callback,
 * conversion between MIDI 1.0 bytes and 32-bit words, packet list limits, the byte parser, and
 * bounded per-client queues. Recorder collects delivered bytes, words, notifications and calling
 * threads under one mutex, and Client creates a client around a Recorder and disposes it on
 * destruction. The tests call flush before checking what a recorder received.
 */
#include "common/MidiLists.h"
#include "platform/MidiConversion.h"
#include "platform/MidiServices.h"
#include "platform/midi/MidiBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace midi = platform::midi;
using midi::status::ok;

namespace
{

// Concatenates the bytes of every packet in order, so a whole delivery compares with one vector
// however it was split into packets.
std::vector<std::uint8_t> flatten (const midi::PacketList& list)
{
    std::vector<std::uint8_t> bytes;

    for (std::size_t i = 0; i < list.size(); ++i)
        bytes.insert (bytes.end(), list[i].bytes.begin(), list[i].bytes.end());

    return bytes;
}

// The same for event lists: concatenates each event's 32-bit words in order.
std::vector<std::uint32_t> flatten (const midi::EventList& list)
{
    std::vector<std::uint32_t> words;

    for (std::size_t i = 0; i < list.size(); ++i)
        words.insert (words.end(), list[i].words.begin(), list[i].words.end());

    return words;
}

using miditest::eventsOf;
using miditest::packetOf;

// A client that records what arrives, and on which thread.
struct Recorder
{
    // Every callback below locks this before touching the fields, since they run on another thread
    // than the test.
    std::mutex mutex;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> words;
    std::vector<midi::Notification> notes;
    // Ids of every thread that ran a callback; one test checks there is exactly one and it is not
    // the caller's.
    std::set<std::thread::id> threads;

    // The returned callbacks capture this, so the Recorder must outlive whatever endpoint or
    // client holds them.
    midi::ReadBlock readBlock()
    {
        return [this] (const midi::PacketList& list, void*)
        {
            std::lock_guard<std::mutex> lock (mutex);
            const auto b = flatten (list);
            bytes.insert (bytes.end(), b.begin(), b.end());
            threads.insert (std::this_thread::get_id());
        };
    }

    midi::ReceiveBlock receiveBlock()
    {
        return [this] (const midi::EventList& list, void*)
        {
            std::lock_guard<std::mutex> lock (mutex);
            const auto w = flatten (list);
            words.insert (words.end(), w.begin(), w.end());
            threads.insert (std::this_thread::get_id());
        };
    }

    midi::NotifyBlock notifyBlock()
    {
        return [this] (const midi::Notification& n)
        {
            std::lock_guard<std::mutex> lock (mutex);
            notes.push_back (n);
            threads.insert (std::this_thread::get_id());
        };
    }
};

struct Client
{
    // Zero until creation succeeds; the destructor disposes only a nonzero ref, so a test that
    // disposes the client itself sets this back to 0.
    midi::ClientRef ref = 0;
    Recorder recorder;

    explicit Client (bool withNotifications = false, const char* name = "test")
    {
        // Passes an empty NotifyBlock unless asked, so only clients built with true record
        // notifications.
        EXPECT_EQ (midi::clientCreate (name, withNotifications ? recorder.notifyBlock() : midi::NotifyBlock(), &ref), ok);
    }

    ~Client()
    {
        if (ref != 0)
            midi::clientDispose (ref);
    }
};

TEST (MidiServices, ReferencesAreNonZeroNeverReusedAndStaleOnesGiveErrors)
{
    std::set<midi::ObjectRef> seen;
    midi::EndpointRef stale = 0;
    midi::PortRef stalePort = 0;

    for (int round = 0; round < 50; ++round)
    {
        // Each round's Client is disposed at the end of the round, so its refs go stale; the set
        // shows none of the 150 refs repeats even after disposal.
        Client app;
        midi::EndpointRef source = 0;
        midi::PortRef port = 0;
        ASSERT_EQ (midi::sourceCreate (app.ref, "s", &source), ok);
        ASSERT_EQ (midi::outputPortCreate (app.ref, "o", &port), ok);

        for (auto ref : { app.ref, source, port })
        {
            EXPECT_NE (ref, 0u);
            EXPECT_TRUE (seen.insert (ref).second) << "reference reused";
        }

        // Keeps the last round's refs, already disposed when the loop ends, to probe the error
        // codes below.
        stale = source;
        stalePort = port;
    }

    midi::EndpointRef dest = 0;
    Client app;
    ASSERT_EQ (midi::destinationCreate (app.ref, "d", app.recorder.readBlock(), &dest), ok);
    std::string name;

    EXPECT_EQ (midi::received (stale, packetOf ({ 0xF8 })), midi::status::unknownEndpoint);
    // A disposed port gives invalidPort, while a disposed endpoint gives unknownEndpoint or
    // objectNotFound depending on the call.
    EXPECT_EQ (midi::send (stalePort, dest, packetOf ({ 0xF8 })), midi::status::invalidPort);
    EXPECT_EQ (midi::getStringProperty (stale, midi::Property::name, &name), midi::status::objectNotFound);
    EXPECT_EQ (midi::endpointDispose (stale), midi::status::unknownEndpoint);
    EXPECT_EQ (midi::clientDispose (0), midi::status::invalidClient);
    EXPECT_EQ (midi::clientDispose (0xDEADBEEF), midi::status::invalidClient);
    EXPECT_EQ (midi::portDispose (dest), midi::status::invalidPort); // a destination is not a port
    EXPECT_EQ (midi::send (0, dest, packetOf ({ 0xF8 })), midi::status::invalidPort);
    EXPECT_EQ (midi::sourceCreate (stale, "x", &dest), midi::status::invalidClient);
}

TEST (MidiServices, PropertiesAndUniqueIds)
{
    Client app;
    midi::EndpointRef a = 0, b = 0, unnamed = 0;
    ASSERT_EQ (midi::sourceCreate (app.ref, "Alpha", &a), ok);
    ASSERT_EQ (midi::destinationCreate (app.ref, "Beta", app.recorder.readBlock(), &b), ok);
    // An empty name is accepted at creation; below, its displayName is reported as unknown rather
    // than as an empty string.
    ASSERT_EQ (midi::sourceCreate (app.ref, "", &unnamed), ok);

    std::string text;
    EXPECT_EQ (midi::getStringProperty (a, midi::Property::name, &text), ok);
    EXPECT_EQ (text, "Alpha");
    EXPECT_EQ (midi::getStringProperty (a, midi::Property::displayName, &text), ok);
    EXPECT_EQ (text, "Alpha");
    // manufacturer is absent until set, and reading it then fails with unknownProperty.
    EXPECT_EQ (midi::getStringProperty (a, midi::Property::manufacturer, &text), midi::status::unknownProperty);
    EXPECT_EQ (midi::setStringProperty (a, midi::Property::manufacturer, "Maker"), ok);
    EXPECT_EQ (midi::getStringProperty (a, midi::Property::manufacturer, &text), ok);
    EXPECT_EQ (text, "Maker");
    EXPECT_EQ (midi::getStringProperty (unnamed, midi::Property::displayName, &text), midi::status::unknownProperty);
    // uniqueID is an integer property, so the string getter rejects it by type.
    EXPECT_EQ (midi::getStringProperty (a, midi::Property::uniqueID, &text), midi::status::wrongPropertyType);

    std::int32_t idA = 0, idB = 0;
    ASSERT_EQ (midi::getIntegerProperty (a, midi::Property::uniqueID, &idA), ok);
    ASSERT_EQ (midi::getIntegerProperty (b, midi::Property::uniqueID, &idB), ok);
    EXPECT_NE (idA, 0);
    EXPECT_NE (idA, idB);

    // A taken id is refused and the endpoint keeps its own; a free one is taken.
    EXPECT_EQ (midi::setIntegerProperty (b, midi::Property::uniqueID, idA), midi::status::idNotUnique);
    // The refused set must leave b's original id in place.
    std::int32_t readBack = 0;
    midi::getIntegerProperty (b, midi::Property::uniqueID, &readBack);
    EXPECT_EQ (readBack, idB);
    EXPECT_EQ (midi::setIntegerProperty (b, midi::Property::uniqueID, 12345), ok);
    midi::getIntegerProperty (b, midi::Property::uniqueID, &readBack);
    EXPECT_EQ (readBack, 12345);
    // Zero is refused as an id, in line with every id checked here being nonzero.
    EXPECT_EQ (midi::setIntegerProperty (b, midi::Property::uniqueID, 0), midi::status::invalidArgument);

    // A disposed endpoint's id is free again.
    ASSERT_EQ (midi::endpointDispose (a), ok);
    // Once a is disposed, b can take the id a held.
    EXPECT_EQ (midi::setIntegerProperty (b, midi::Property::uniqueID, idA), ok);
}

TEST (MidiServices, EnumerationListsEveryClientsEndpointsInCreationOrder)
{
    // Indices are measured from the counts taken before this test, so endpoints that already exist
    // do not affect it.
    const int sourcesBefore = midi::numberOfSources();
    const int destsBefore = midi::numberOfDestinations();
    Client one, two;
    midi::EndpointRef s1 = 0, s2 = 0, d1 = 0;
    midi::sourceCreate (one.ref, "s1", &s1);
    midi::sourceCreate (two.ref, "s2", &s2);
    midi::destinationCreate (two.ref, "d1", two.recorder.readBlock(), &d1);

    ASSERT_EQ (midi::numberOfSources(), sourcesBefore + 2);
    EXPECT_EQ (midi::getSource (sourcesBefore), s1);
    EXPECT_EQ (midi::getSource (sourcesBefore + 1), s2);
    EXPECT_EQ (midi::getDestination (destsBefore), d1);
    // Out-of-range indices on either side give 0 rather than an error.
    EXPECT_EQ (midi::getSource (-1), 0u);
    EXPECT_EQ (midi::getSource (sourcesBefore + 2), 0u);

    // Disposing a client removes all its endpoints, so s2 and d1 leave the counts.
    midi::clientDispose (two.ref);
    // Cleared so that ~Client does not dispose it a second time.
    two.ref = 0;
    EXPECT_EQ (midi::numberOfSources(), sourcesBefore + 1);
    EXPECT_EQ (midi::numberOfDestinations(), destsBefore);
}

TEST (MidiServices, CallbacksRunOnTheClientsOwnThreadAndFollowConnections)
{
    Client sender, listener (true);
    midi::EndpointRef source = 0, dest = 0;
    midi::PortRef in = 0, out = 0;
    ASSERT_EQ (midi::sourceCreate (sender.ref, "src", &source), ok);
    ASSERT_EQ (midi::outputPortCreate (sender.ref, "out", &out), ok);
    ASSERT_EQ (midi::inputPortCreate (listener.ref, "in", listener.recorder.readBlock(), &in), ok);
    ASSERT_EQ (midi::destinationCreate (listener.ref, "dst", listener.recorder.readBlock(), &dest), ok);

    // Not connected yet: nothing arrives from the source.
    EXPECT_EQ (midi::received (source, packetOf ({ 0x90, 60, 100 })), ok);
    // Flushed before checking, so an unconnected source's message would already have arrived if it
    // were routed.
    midi::flush();
    EXPECT_TRUE (listener.recorder.bytes.empty());

    // Connecting the input port makes received on this source reach the listener's read block.
    ASSERT_EQ (midi::portConnectSource (in, source, nullptr), ok);
    EXPECT_EQ (midi::received (source, packetOf ({ 0x90, 61, 100 })), ok);
    // send reaches a destination directly, with no connection needed.
    EXPECT_EQ (midi::send (out, dest, packetOf ({ 0x80, 62, 0 })), ok);
    midi::flush();

    {
        std::lock_guard<std::mutex> lock (listener.recorder.mutex);
        EXPECT_EQ (listener.recorder.bytes, (std::vector<std::uint8_t> { 0x90, 61, 100, 0x80, 62, 0 }));
        ASSERT_EQ (listener.recorder.threads.size(), 1u); // notifications and data: one thread
        EXPECT_NE (*listener.recorder.threads.begin(), std::this_thread::get_id());
    }

    ASSERT_EQ (midi::portDisconnectSource (in, source), ok);
    // A second disconnect finds no connection left.
    EXPECT_EQ (midi::portDisconnectSource (in, source), midi::status::noConnection);
    EXPECT_EQ (midi::received (source, packetOf ({ 0x90, 63, 100 })), ok);
    midi::flush();
    // Still the six bytes from before: note 63 from the disconnected source is not delivered.
    EXPECT_EQ (listener.recorder.bytes.size(), 6u);
}

// Each list says whether it came by a road that can carry the receiver's own output back: from a
// loopback, or from a client the receiver's output reaches (one that listens to its source, one it
// sent to, one the program reaches by another road), the unique id of the port it came from, which
// names it, and how many copies of a message sent each way reach that client; from anybody else 0,
// and from another instance of the receiver's program, however reached, which passes nothing on.
TEST (MidiServices, ListsSayTheReturnRouteTheyCameBy)
{
    std::mutex mutex;
    std::map<int, midi::ReturnRoad> roadOfNote;
    // Keys each list's return road by its note number, byte 1 of the first packet; our destination
    // and our input port both use it, so a list arriving by either road is recorded.
    const auto record = [&] (const midi::PacketList& list, void*)
    {
        std::lock_guard<std::mutex> lock (mutex);
        roadOfNote[list[0].bytes[1]] = list.returnRoad();
    };
    using Copies = std::array<std::uint8_t, midi::wayCount>;
    // From the cases below: the first entry counts copies through the client's destinations, the
    // second through its ports reading our source, and 255 in every entry marks a loopback.
    const auto copiesOf = [&] (int note)
    {
        std::lock_guard<std::mutex> lock (mutex);
        return roadOfNote[note].copies;
    };

    // Our client's name matters: two other clients below carry the same name.
    Client ours (false, "Tarvelo");
    midi::EndpointRef ourSource = 0, ourDest = 0;
    midi::PortRef ourIn = 0, ourOut = 0;
    ASSERT_EQ (midi::sourceCreate (ours.ref, "TarveloSource0", &ourSource), ok);
    ASSERT_EQ (midi::destinationCreate (ours.ref, "TarveloDest0", record, &ourDest), ok);
    ASSERT_EQ (midi::inputPortCreate (ours.ref, "in", record, &ourIn), ok);
    ASSERT_EQ (midi::outputPortCreate (ours.ref, "out", &ourOut), ok);

    // Another program's source and output port, each sending into us (the source by our input port).
    struct Program
    {
        Client client;
        midi::EndpointRef source = 0;
        midi::PortRef out = 0;

        Program (const char* name, midi::PortRef ourIn) : client (false, name)
        {
            EXPECT_EQ (midi::sourceCreate (client.ref, name, &source), ok);
            EXPECT_EQ (midi::outputPortCreate (client.ref, "out", &out), ok);
            EXPECT_EQ (midi::portConnectSource (ourIn, source, nullptr), ok);
        }
    };

    // Four other programs, each with a source already connected to our input port.
    Program keys ("Keys", ourIn), daw ("DAW", ourIn), synth ("Synth", ourIn), loop ("Loop", ourIn);
    midi::PortRef dawIn = 0;
    ASSERT_EQ (midi::inputPortCreate (daw.client.ref, "in", daw.client.recorder.readBlock(), &dawIn), ok);
    // The DAW now listens to our source, which is what gives its traffic a return road.
    ASSERT_EQ (midi::portConnectSource (dawIn, ourSource, nullptr), ok);
    midi::EndpointRef synthIn = 0;
    ASSERT_EQ (midi::destinationCreate (synth.client.ref, "in", synth.client.recorder.readBlock(), &synthIn), ok);
    ASSERT_EQ (midi::setIntegerProperty (loop.source, midi::Property::loopback, 1), ok);

    const auto idOf = [] (midi::ObjectRef ref)
    {
        std::int32_t id = 0;
        EXPECT_EQ (midi::getIntegerProperty (ref, midi::Property::uniqueID, &id), ok);
        return (std::uint32_t) id;
    };
    // Sends one note-on with the given note number, flushes, and returns the recorded route, or
    // ~0u if nothing with that note arrived, so a lost message cannot pass as route 0.
    const auto routeOf = [&] (int note, const auto& send)
    {
        send (midi::PacketList (packetOf ({ 0x90, (std::uint8_t) note, 100 })));
        midi::flush();
        std::lock_guard<std::mutex> lock (mutex);
        return roadOfNote.count (note) != 0 ? roadOfNote[note].route : ~0u;
    };
    // fromSource makes the program's source emit the list, reaching us through ourIn; fromPort
    // writes from its output port straight into our destination.
    const auto fromSource = [] (const Program& p)
    {
        return [source = p.source] (const midi::PacketList& l) { midi::received (source, l); };
    };
    const auto fromPort = [ourDest] (const Program& p)
    {
        return [out = p.out, ourDest] (const midi::PacketList& l) { midi::send (out, ourDest, l); };
    };

    // Route 0 means no return road: Keys never hears our output.
    EXPECT_EQ (routeOf (1, fromSource (keys)), 0u) << "a keyboard";
    EXPECT_EQ (routeOf (2, fromPort (keys)), 0u) << "a program writing into our destination";
    EXPECT_EQ (routeOf (3, fromSource (daw)), idOf (daw.source)) << "one that listens to our source";
    EXPECT_EQ (routeOf (4, fromPort (daw)), idOf (daw.out)) << "the same, writing into our destination";
    EXPECT_EQ (copiesOf (4), (Copies { 0, 1, 0 })) << "one of its ports reads our source";
    EXPECT_EQ (routeOf (5, fromPort (synth)), 0u) << "one we never sent to";
    // This one send to Synth's destination makes Synth reachable; note 5 just above, sent before
    // it, still got 0.
    ASSERT_EQ (midi::send (ourOut, synthIn, packetOf ({ 0x90, 60, 100 })), ok);
    EXPECT_EQ (routeOf (6, fromPort (synth)), idOf (synth.out)) << "one we just sent to";
    EXPECT_EQ (copiesOf (6), (Copies { 1, 0, 0 })) << "one of its destinations";
    // For a loopback, the route is the loopback source's own id.
    EXPECT_EQ (routeOf (7, fromSource (loop)), idOf (loop.source)) << "a loopback";
    EXPECT_EQ (copiesOf (7), (Copies { 255, 255, 255 })) << "a loopback hands back whatever reaches it";

    ASSERT_EQ (midi::portDisconnectSource (dawIn, ourSource), ok);
    // Disconnecting removes the road at once.
    EXPECT_EQ (routeOf (8, fromSource (daw)), 0u) << "one that no longer listens";

    // Another instance of our program listens to our source, and we send to it. A client that only
    // has our name (the framework's own, in the standalone program) may pass things on.
    Program another ("Tarvelo", ourIn), namesake ("Tarvelo", ourIn);
    midi::EndpointRef anotherDest = 0;
    ASSERT_EQ (midi::destinationCreate (another.client.ref, "TarveloDest0", another.client.recorder.readBlock(), &anotherDest), ok);

    for (auto* reader : { &another, &namesake })
    {
        midi::PortRef in = 0;
        ASSERT_EQ (midi::inputPortCreate (reader->client.ref, "in", reader->client.recorder.readBlock(), &in), ok);
        ASSERT_EQ (midi::portConnectSource (in, ourSource, nullptr), ok);
    }

    // We send into another's destination, which is named like ours, and both other instances
    // listen to our source.
    ASSERT_EQ (midi::send (ourOut, anotherDest, packetOf ({ 0x90, 60, 100 })), ok);
    // another differs from namesake only by having a destination named like ours, and only it gets
    // route 0, by either road.
    EXPECT_EQ (routeOf (9, fromSource (another)), 0u) << "another instance of ours";
    EXPECT_EQ (routeOf (10, fromPort (another)), 0u) << "another instance of ours, writing into our destination";
    // namesake shares only our client name and listens to our source, so it is treated like any
    // program that hears us.
    EXPECT_EQ (routeOf (11, fromSource (namesake)), idOf (namesake.source)) << "a client of our name";

    // The program's output reaches a device by another road (the standalone's MIDI output device):
    // while it holds it, and a while after it lets go.
    Program device ("Device", ourIn);
    midi::EndpointRef deviceIn = 0;
    ASSERT_EQ (midi::destinationCreate (device.client.ref, "in", device.client.recorder.readBlock(), &deviceIn), ok);
    // Device has a destination, but we never sent to it, so there is no road yet.
    EXPECT_EQ (routeOf (12, fromSource (device)), 0u) << "a device not reached";
    // Declares, by the destination's unique id, that our output reaches this device another way.
    midi::reachedByAnotherRoad ((std::int32_t) idOf (deviceIn), true);
    EXPECT_EQ (routeOf (13, fromSource (device)), idOf (device.source)) << "a device reached by another road";
    midi::reachedByAnotherRoad ((std::int32_t) idOf (deviceIn), false);
    // Released just before, yet traffic from its output port still carries a route.
    EXPECT_EQ (routeOf (14, fromPort (device)), idOf (device.out)) << "just let go";

    std::string name;
    // getRouteName takes the id a route reports; for DAW's source, the expected name joins the
    // client and endpoint names with a colon.
    EXPECT_EQ (midi::getRouteName (idOf (daw.source), &name), ok);
    EXPECT_EQ (name, "DAW: DAW");
    // Route 0, meaning no road, has no name.
    EXPECT_EQ (midi::getRouteName (0, &name), midi::status::objectNotFound);
}

TEST (MidiServices, EndpointChangesAreAnnouncedToEveryClient)
{
    Client watcher (true), owner;
    midi::EndpointRef dest = 0;
    ASSERT_EQ (midi::destinationCreate (owner.ref, "d", owner.recorder.readBlock(), &dest), ok);
    // Renaming produces a propertyChanged notice for name.
    ASSERT_EQ (midi::setStringProperty (dest, midi::Property::name, "renamed"), ok);
    ASSERT_EQ (midi::endpointDispose (dest), ok);
    midi::PortRef port = 0;
    ASSERT_EQ (midi::outputPortCreate (owner.ref, "ports are not announced", &port), ok);
    midi::flush();

    std::lock_guard<std::mutex> lock (watcher.recorder.mutex);
    const auto& notes = watcher.recorder.notes;
    // Five notices in order: added, setup change, the rename, removed, setup change; the rename
    // brings no setupChanged of its own and the port adds none.
    ASSERT_EQ (notes.size(), 5u);
    EXPECT_EQ (notes[0].kind, midi::NotificationKind::objectAdded);
    EXPECT_EQ (notes[0].child, dest);
    EXPECT_EQ (notes[0].childType, midi::ObjectType::destination);
    EXPECT_EQ (notes[0].parent, owner.ref);
    EXPECT_EQ (notes[1].kind, midi::NotificationKind::setupChanged);
    EXPECT_EQ (notes[2].kind, midi::NotificationKind::propertyChanged);
    EXPECT_EQ (notes[2].property, midi::Property::name);
    EXPECT_EQ (notes[3].kind, midi::NotificationKind::objectRemoved);
    EXPECT_EQ (notes[4].kind, midi::NotificationKind::setupChanged);
}

// Disposing waits for a callback that is running and none runs afterwards.
TEST (MidiServices, DisposeWaitsForARunningCallbackAndStopsDelivery)
{
    Client sender;
    midi::ClientRef listener = 0;
    // inCallback shows the first delivery has started, release is set by a separate thread after
    // 30 ms so that dispose begins while the callback is still blocked, and finished records that
    // the callback returned.
    std::atomic<bool> inCallback { false }, release { false }, finished { false };
    std::atomic<int> calls { 0 };
    ASSERT_EQ (midi::clientCreate ("listener", {}, &listener), ok);

    midi::EndpointRef dest = 0;
    midi::PortRef out = 0;
    ASSERT_EQ (midi::destinationCreate (listener, "d", [&] (const midi::PacketList&, void*)
    {
        calls.fetch_add (1);
        inCallback = true;

        while (! release.load())
            std::this_thread::yield();

        finished = true;
    }, &dest), ok);
    ASSERT_EQ (midi::outputPortCreate (sender.ref, "o", &out), ok);

    // Two messages: the first blocks inside the callback, and the second waits behind it.
    ASSERT_EQ (midi::send (out, dest, packetOf ({ 0xF8 })), ok);
    ASSERT_EQ (midi::send (out, dest, packetOf ({ 0xF8 })), ok);

    while (! inCallback.load())
        std::this_thread::yield();

    std::thread releaser ([&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        release = true;
    });

    ASSERT_EQ (midi::clientDispose (listener), ok);
    EXPECT_TRUE (finished.load()); // the running callback ended before dispose returned
    releaser.join();

    // The destination went with its client, so sending to it now fails.
    EXPECT_EQ (midi::send (out, dest, packetOf ({ 0xF8 })), midi::status::unknownEndpoint);
    midi::flush();
    EXPECT_EQ (calls.load(), 1); // the second message, queued before the dispose, never ran
}

TEST (MidiServices, ProtocolsAreConvertedForTheReceiver)
{
    Client sender, listener;
    midi::PortRef out = 0;
    midi::EndpointRef umpDest = 0, bytesDest = 0;
    ASSERT_EQ (midi::outputPortCreate (sender.ref, "o", &out), ok);
    // umpDest takes 32-bit words under MIDI 2.0, and bytesDest takes MIDI 1.0 bytes.
    ASSERT_EQ (midi::destinationCreateWithProtocol (listener.ref, "ump", midi::Protocol::midi2,
                                                    listener.recorder.receiveBlock(), &umpDest), ok);
    Recorder bytesRecorder;
    ASSERT_EQ (midi::destinationCreate (listener.ref, "bytes", bytesRecorder.readBlock(), &bytesDest), ok);

    // MIDI 1.0 to a MIDI 2.0 receiver: type 2 for channel voice, type 1 for system.
    midi::send (out, umpDest, packetOf ({ 0x93, 0x3C, 0x64, 0xF8, 0xB1, 7, 100 }));
    // MIDI 2.0 to a MIDI 1.0 receiver: note-on with 16-bit velocity, control change with 32 bits.
    midi::sendEventList (out, bytesDest, eventsOf ({ 0x40933C00, 0xFFFF0000, 0x40B10700, 0x80000000, 0x10F80000 }));
    midi::flush();

    // From bytes: note-on 0x93 0x3C 0x64 becomes 0x20933C64, the clock 0xF8 becomes 0x10F80000,
    // and control change 0xB1 7 100 becomes 0x20B10764.
    EXPECT_EQ (listener.recorder.words, (std::vector<std::uint32_t> { 0x20933C64, 0x10F80000, 0x20B10764 }));
    // From words: velocity 0xFFFF arrives as 0x7F, control value 0x80000000 as 0x40, and the clock
    // follows them.
    EXPECT_EQ (bytesRecorder.bytes, (std::vector<std::uint8_t> { 0x93, 0x3C, 0x7F, 0xB1, 0x07, 0x40, 0xF8 }));
}

TEST (MidiConversion, SysExTravelsBothWays)
{
    std::vector<std::uint8_t> sysex { 0xF0 };

    // Thirteen data bytes, 0 to 12, between F0 and F7.
    for (int i = 0; i < 13; ++i)
        sysex.push_back ((std::uint8_t) i);

    sysex.push_back (0xF7);
    const auto ump = midi::bytesToUmp (packetOf (sysex));
    ASSERT_EQ (ump.size(), 1u);
    const auto words = flatten (ump[0]);
    // 13 bytes: start (6), continue (6), end (1)
    EXPECT_EQ (words, (std::vector<std::uint32_t> { 0x30160001, 0x02030405, 0x30260607, 0x08090A0B,
                                                    0x30310C00, 0x00000000 }));

    // Converting back must reproduce the original bytes from F0 to F7.
    const auto back = midi::umpToBytes (ump[0]);
    ASSERT_EQ (back.size(), 1u);
    EXPECT_EQ (flatten (back[0]), sysex);

    // A SysEx packet with a byte of 0x80 or more is not valid and is dropped whole.
    const auto bad = midi::umpToBytes (eventsOf ({ 0x30028081, 0 }));
    EXPECT_TRUE (bad.empty());
}

TEST (MidiConversion, UmpToBytesSkipsWhatHasNoMidi1FormAndCutMessages)
{
    // utility, 128-bit data, a note-on, a type 4 message cut off by the end of the packet
    const auto lists = midi::umpToBytes (eventsOf ({ 0x00000000, 0x50000000, 1, 2, 3, 0x20903C40, 0x40903C00 }));
    // Of the seven words, only the type 2 note-on yields bytes.
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (flatten (lists[0]), (std::vector<std::uint8_t> { 0x90, 0x3C, 0x40 }));

    // A MIDI 1.0 protocol UMP receiver gets type 4 as type 2.
    const auto forMidi1 = midi::umpForProtocol (eventsOf ({ 0x40903C00, 0x80000000 }), midi::Protocol::midi1);
    ASSERT_EQ (forMidi1.size(), 1u);
    // The velocity 0x8000 in the second word arrives as 0x40 in a single type 2 word.
    EXPECT_EQ (flatten (forMidi1[0]), (std::vector<std::uint32_t> { 0x20903C40 }));
}

TEST (MidiServices, FailureHookFailsTheNextCreationOrSendOnce)
{
    Client app;
    midi::EndpointRef source = 0;

    // failNext makes only the next create return the given code; source stays 0 and the following
    // create succeeds.
    midi::testing::failNext (midi::testing::Operation::create, -4242);
    EXPECT_EQ (midi::sourceCreate (app.ref, "s", &source), -4242);
    EXPECT_EQ (source, 0u);
    EXPECT_EQ (midi::sourceCreate (app.ref, "s", &source), ok);

    // The same for send, and received counts as a send here.
    midi::testing::failNext (midi::testing::Operation::send, -77);
    EXPECT_EQ (midi::received (source, packetOf ({ 0xF8 })), -77);
    EXPECT_EQ (midi::received (source, packetOf ({ 0xF8 })), ok);
}

TEST (MidiPackets, ListsRefuseWhatDoesNotFit)
{
    midi::PacketList list;
    std::vector<std::uint8_t> big (257, 0x10);
    // A 257-byte packet is refused while 256 fits; two of those fill the list's 512 bytes, so one
    // more byte is refused.
    EXPECT_FALSE (list.add (0, big));
    big.resize (256);
    EXPECT_TRUE (list.add (0, big));
    EXPECT_TRUE (list.add (0, big));
    EXPECT_FALSE (list.add (0, std::vector<std::uint8_t> { 0xF8 })); // 512 bytes used
    EXPECT_EQ (list.size(), 2u);

    midi::EventList events;
    // 64 words fill an event list, so a 65th word is refused.
    std::vector<std::uint32_t> words (64, 0);
    EXPECT_TRUE (events.add (0, words));
    EXPECT_FALSE (events.add (0, std::vector<std::uint32_t> { 1 }));
}

// name labels a failure, runningStatus goes to the parser, and out lists the messages expected, in
// order.
struct ParserCase
{
    const char* name;
    std::vector<std::uint8_t> in;
    bool runningStatus;
    std::vector<std::vector<std::uint8_t>> out;
};

TEST (Midi1Parser, SplitsMessagesAndNeverTakesAStatusByteAsData)
{
    // Real-time bytes are delivered at once, even inside another message or SysEx, and data bytes
    // with no status in force are dropped.
    const std::vector<ParserCase> cases {
        { "clock then note", { 0xF8, 0x90, 0x3C, 0x64 }, false, { { 0xF8 }, { 0x90, 0x3C, 0x64 } } },
        { "three ticks", { 0xF8, 0xF8, 0xF8 }, false, { { 0xF8 }, { 0xF8 }, { 0xF8 } } },
        { "real-time inside a message", { 0x90, 0x3C, 0xFA, 0x64 }, false, { { 0xFA }, { 0x90, 0x3C, 0x64 } } },
        { "no running status", { 0x90, 0x3C, 0x64, 0x3C, 0x00 }, false, { { 0x90, 0x3C, 0x64 } } },
        { "running status", { 0x90, 0x3C, 0x64, 0x3E, 0x00 }, true, { { 0x90, 0x3C, 0x64 }, { 0x90, 0x3E, 0x00 } } },
        { "program change has one data byte", { 0xC3, 0x05, 0x40 }, false, { { 0xC3, 0x05 } } },
        { "system common lengths", { 0xF1, 0x11, 0xF2, 0x01, 0x02, 0xF3, 0x05, 0xF6 }, false,
          { { 0xF1, 0x11 }, { 0xF2, 0x01, 0x02 }, { 0xF3, 0x05 }, { 0xF6 } } },
        { "system common ends running status", { 0x90, 0x3C, 0x64, 0xF6, 0x3E, 0x00 }, true, { { 0x90, 0x3C, 0x64 }, { 0xF6 } } },
        { "new status abandons a message", { 0x90, 0x3C, 0x80, 0x3C, 0x00 }, false, { { 0x80, 0x3C, 0x00 } } },
        { "sysex is consumed, real-time inside it is not", { 0xF0, 0x7E, 0xF8, 0x01, 0xF7, 0xB0, 0x07, 0x10 }, false,
          { { 0xF8 }, { 0xB0, 0x07, 0x10 } } },
        { "stray end of sysex", { 0xF7, 0x10, 0xFE }, false, { { 0xFE } } },
    };

    for (const auto& c : cases)
    {
        // The second field is the SysEx limit, 6 in the next test; with 0 here, no SysEx is
        // delivered, as the sysex case expects.
        midi::Midi1Parser parser ({ c.runningStatus, 0 });
        std::vector<std::vector<std::uint8_t>> got;
        parser.feed (c.in, [&] (std::span<const std::uint8_t> m) { got.emplace_back (m.begin(), m.end()); });
        EXPECT_EQ (got, c.out) << c.name;
    }
}

TEST (Midi1Parser, DeliversSysExWithinItsLimit)
{
    // Limit 6: the 5-byte message fits, and the 7-byte one is dropped whole.
    midi::Midi1Parser parser ({ true, 6 });
    std::vector<std::vector<std::uint8_t>> got;
    const auto collect = [&] (std::span<const std::uint8_t> m) { got.emplace_back (m.begin(), m.end()); };

    parser.feed (std::vector<std::uint8_t> { 0xF0, 1, 2 }, collect); // split across two feeds
    parser.feed (std::vector<std::uint8_t> { 3, 0xF7 }, collect);
    parser.feed (std::vector<std::uint8_t> { 0xF0, 1, 2, 3, 4, 5, 0xF7 }, collect); // 7 bytes: too long
    EXPECT_EQ (got, (std::vector<std::vector<std::uint8_t>> { { 0xF0, 1, 2, 3, 0xF7 } }));
}

} // namespace

// A client whose callback does not return holds what comes for it in a bounded queue: beyond the
// bound new lists are dropped and counted, and a note-off is never among them.
TEST (MidiServices, ACallbackThatDoesNotKeepUpLosesNotesButNeverNoteOffs)
{
    Client sender, listener;
    std::mutex gateMutex;
    std::condition_variable gate;
    bool open = false;
    std::atomic<bool> inCallback { false };
    std::atomic<int> noteOns { 0 }, noteOffs { 0 };
    midi::EndpointRef dest = 0;
    midi::PortRef out = 0;
    ASSERT_EQ (midi::destinationCreate (listener.ref, "d", [&] (const midi::PacketList& list, void*)
    {
        // Only the first call blocks on the gate until open is set; later calls run straight
        // through.
        if (! inCallback.exchange (true))
        {
            std::unique_lock<std::mutex> lock (gateMutex);
            gate.wait (lock, [&] { return open; });
        }

        for (std::size_t i = 0; i < list.size(); ++i)
            ((list[i].bytes[0] & 0xF0) == 0x90 ? noteOns : noteOffs).fetch_add (1);
    }, &dest), ok);
    ASSERT_EQ (midi::outputPortCreate (sender.ref, "o", &out), ok);

    // Retries while send reports queueFull, so every message is eventually accepted by send and
    // the drops counted below happen after that.
    const auto sendAll = [&] (std::uint8_t status, int count)
    {
        for (int i = 0; i < count; ++i)
            while (midi::send (out, dest, packetOf ({ status, (std::uint8_t) (i & 0x7F), status == 0x90 ? (std::uint8_t) 100 : (std::uint8_t) 0 }))
                   == midi::status::queueFull)
                std::this_thread::yield();
    };

    const auto droppedBefore = midi::detail::deliveriesDropped();
    sendAll (0x90, 1);

    while (! inCallback.load())
        std::this_thread::yield();

    // One list is in the callback; the bound's worth waits; the rest of the note-ons go.
    constexpr int more = (int) midi::detail::maxQueuedLists + 500;
    sendAll (0x90, more);
    // These 100 note-offs arrive while the queue is full, yet every one must be delivered.
    sendAll (0x80, 100);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    // Waits up to 10 s for the 500 drops to be counted before opening the gate.
    while (midi::detail::deliveriesDropped() - droppedBefore < 500 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    {
        std::lock_guard<std::mutex> lock (gateMutex);
        open = true;
    }
    gate.notify_all();
    midi::flush();

    // Exactly 500 drops, all note-ons: 1 + maxQueuedLists note-ons and all 100 note-offs run.
    EXPECT_EQ (midi::detail::deliveriesDropped() - droppedBefore, 500u);
    EXPECT_EQ (noteOns.load(), 1 + (int) midi::detail::maxQueuedLists);
    EXPECT_EQ (noteOffs.load(), 100);
}

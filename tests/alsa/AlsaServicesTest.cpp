// The MIDI services on the ALSA sequencer, driven through their free functions on a fake sequencer.

#include "AlsaTestSupport.h"

#include "common/MidiLists.h"
#include "platform/Log.h"
#include "platform/MidiConversion.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace alsatest
{
namespace
{

using midi::status::ok;

constexpr unsigned ourType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE | SND_SEQ_PORT_TYPE_APPLICATION;

using miditest::eventsOf;
using miditest::packetOf;

// Our client with an output port, and another program with one port, listed as "Synth: in".
struct ToASynth
{
    OurClient ours;
    midi::PortRef out = 0;
    Peer synth;
    Address in;
    midi::EndpointRef dest = 0;

    explicit ToASynth (FakeSystem& fake) : synth (fake, "Synth")
    {
        synth.seq->setInputRoom (2000, 65536); // as much as the kernel gives
        EXPECT_EQ (midi::outputPortCreate (ours.ref, "out", &out), midi::status::ok);
        in = synth.port ("in", writable);
        midi::flush();
        dest = listedNamed (false, "Synth: in");
    }
};

TEST_F (SystemMidiTest, EachClientIsASequencerClientWithPortsNamedAndTypedAsMade)
{
    start();
    OurClient one, two; // two instances: two clients with the same port names

    for (auto* client : { &one, &two })
    {
        midi::PortRef in = 0, out = 0;
        midi::EndpointRef source = 0, dest = 0;
        ASSERT_EQ (midi::inputPortCreate (client->ref, "TarveloIn Port", client->bytesTo ("in"), &in), ok);
        ASSERT_EQ (midi::outputPortCreate (client->ref, "TarveloOut Port", &out), ok);
        ASSERT_EQ (midi::sourceCreate (client->ref, "TarveloSource0", &source), ok);
        ASSERT_EQ (midi::destinationCreate (client->ref, "TarveloDest0", client->bytesTo ("dest"), &dest), ok);
    }

    const auto names = fake->clientNames();
    std::vector<int> ours;

    for (const auto& [id, name] : names)
        if (name == "Tarvelo")
            ours.push_back (id);

    ASSERT_EQ (ours.size(), 2u);

    struct Expected
    {
        int number;
        const char* name;
        unsigned capability;
    };

    // Only the virtual endpoints can be subscribed to by others; they come first, with fixed
    // numbers whatever order they were made in, so "Tarvelo:0" names the source. The sending ports
    // are writable, not for subscribers: the sequencer's reports of what it failed to deliver
    // arrive there.
    const Expected expected[] {
        { 0, "TarveloSource0", readable | SND_SEQ_PORT_CAP_WRITE },
        { 1, "TarveloDest0", writable },
        { 240, "TarveloIn Port", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT },
        { 241, "TarveloOut Port", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT },
    };

    for (const int id : ours)
    {
        std::vector<fakeseq::PortInfo> ports;

        for (const auto& p : fake->allPorts())
            if (p.address.client == id)
                ports.push_back (p);

        ASSERT_EQ (ports.size(), std::size (expected));

        for (std::size_t i = 0; i < ports.size(); ++i)
        {
            EXPECT_EQ (ports[i].address.port, expected[i].number) << expected[i].name;
            EXPECT_EQ (ports[i].portName, expected[i].name);
            EXPECT_EQ (ports[i].capability, expected[i].capability) << expected[i].name;
            EXPECT_EQ (ports[i].type, ourType) << expected[i].name;
        }
    }

    // The endpoint's id is its address, and cannot be made anything else.
    const auto source = listedNamed (true, "Tarvelo: TarveloSource0");
    std::int32_t id = 0;
    ASSERT_EQ (midi::getIntegerProperty (source, midi::Property::uniqueID, &id), ok);
    EXPECT_EQ (id, (ours[0] << 8) | 0);
    EXPECT_EQ (midi::setIntegerProperty (source, midi::Property::uniqueID, id), ok);
    EXPECT_EQ (midi::setIntegerProperty (source, midi::Property::uniqueID, 12345), midi::status::notPermitted);
    EXPECT_EQ (nameOf (source, midi::Property::name), "TarveloSource0");

    // Disposing an endpoint removes its port; disposing the client, the client.
    ASSERT_EQ (midi::endpointDispose (source), ok);
    const auto ports = fake->allPorts();
    EXPECT_EQ (std::count_if (ports.begin(), ports.end(), [&] (const fakeseq::PortInfo& p)
                              { return p.address.client == ours[0] && p.portName == "TarveloSource0"; }),
               0);
    ASSERT_EQ (midi::clientDispose (one.ref), ok);
    one.ref = 0;
    EXPECT_EQ (fake->clientNames().count (ours[0]), 0u);
    EXPECT_EQ (fake->clientNames().count (ours[1]), 1u);
}

TEST_F (SystemMidiTest, SourcesAndDestinationsAreTheSystemsPortsInClientPortOrder)
{
    Peer early (*fake, "Early Synth"); // there before the services start
    early.port ("in", writable);
    start();

    Peer keys (*fake, "Keys");
    keys.port ("out", readable);
    keys.port ("thru", readable | writable);
    keys.port ("private", SND_SEQ_PORT_CAP_WRITE);                         // no subscriptions
    keys.port ("unexported", writable | SND_SEQ_PORT_CAP_NO_EXPORT);       // none by others
    OurClient ours;
    midi::EndpointRef dest = 0;
    ASSERT_EQ (midi::destinationCreate (ours.ref, "TarveloDest0", ours.bytesTo ("d"), &dest), ok);
    midi::flush();

    EXPECT_EQ (listedNames (false), (std::vector<std::string> { "Early Synth: in", "Keys: thru", "Tarvelo: TarveloDest0" }));
    EXPECT_EQ (listedNames (true), (std::vector<std::string> { "Keys: out", "Keys: thru" })); // no System ports
    EXPECT_EQ (midi::getDestination (2), dest);
    EXPECT_EQ (midi::getDestination (3), 0u);
    EXPECT_EQ (midi::getDestination (-1), 0u);
    EXPECT_EQ (nameOf (midi::getDestination (1), midi::Property::name), "thru");

    // References stay while the port lives, whatever else changes.
    const auto thru = midi::getDestination (1);
    Peer later (*fake, "Later");
    later.port ("in", writable);
    midi::flush();
    EXPECT_EQ (midi::numberOfDestinations(), 4);
    EXPECT_EQ (listedNamed (false, "Keys: thru"), thru);

    std::int32_t id = 0;
    ASSERT_EQ (midi::getIntegerProperty (thru, midi::Property::uniqueID, &id), ok);
    EXPECT_EQ (id, (keys.id << 8) | 1);
    EXPECT_EQ (midi::setStringProperty (thru, midi::Property::name, "mine"), midi::status::notPermitted);
}

TEST_F (SystemMidiTest, PortsComingGoingAndChangingAreNotified)
{
    start();
    OurClient ours;
    Peer device (*fake, "USB Keys");
    ours.takeNotes();

    const auto kinds = [] (const std::vector<midi::Notification>& notes)
    {
        std::vector<midi::NotificationKind> k;

        for (const auto& n : notes)
            k.push_back (n.kind);

        return k;
    };

    using K = midi::NotificationKind;

    // Plugged in: a port that is both a source and a destination.
    const auto port = device.port ("MIDI 1", readable | writable);
    auto notes = ours.takeNotes();
    EXPECT_EQ (kinds (notes), (std::vector<K> { K::objectAdded, K::objectAdded, K::setupChanged }));
    const auto source = listedNamed (true, "USB Keys: MIDI 1");
    const auto dest = listedNamed (false, "USB Keys: MIDI 1");
    ASSERT_NE (source, 0u);
    ASSERT_NE (dest, 0u);
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0].child, source);
    EXPECT_EQ (notes[0].childType, midi::ObjectType::source);
    EXPECT_EQ (notes[1].child, dest);

    // Renamed (port, then client).
    device.seq->setPortName (port.port, "MIDI A");
    notes = ours.takeNotes();
    EXPECT_EQ (kinds (notes), (std::vector<K> { K::propertyChanged, K::propertyChanged, K::setupChanged }));
    EXPECT_EQ (notes[0].property, midi::Property::name);
    EXPECT_EQ (nameOf (dest), "USB Keys: MIDI A");
    device.seq->setClientName ("Keys");
    notes = ours.takeNotes();
    ASSERT_FALSE (notes.empty());
    EXPECT_EQ (notes[0].property, midi::Property::displayName);
    EXPECT_EQ (nameOf (dest), "Keys: MIDI A");
    EXPECT_EQ (listedNamed (false, "Keys: MIDI A"), dest); // the same references

    // Unplugged: removed, gone from the lists, its references stale.
    device.seq->deletePort (port.port);
    notes = ours.takeNotes();
    EXPECT_EQ (kinds (notes), (std::vector<K> { K::objectRemoved, K::objectRemoved, K::setupChanged }));
    EXPECT_EQ (midi::numberOfDestinations(), 0);
    EXPECT_EQ (nameOf (dest), "<none>");

    // Plugged in again at the same address: new references.
    device.port ("MIDI A", writable);
    ours.takeNotes();
    const auto again = listedNamed (false, "Keys: MIDI A");
    EXPECT_NE (again, 0u);
    EXPECT_NE (again, dest);

    // The program quits: its ports go with it.
    device.seq.reset();
    notes = ours.takeNotes();
    EXPECT_EQ (kinds (notes), (std::vector<K> { K::objectRemoved, K::setupChanged }));
    EXPECT_EQ (midi::numberOfDestinations(), 0);
}

TEST_F (SystemMidiTest, SendsGoToTheDestinationOrToTheSourcesSubscribers)
{
    start();
    OurClient ours;
    midi::PortRef out = 0;
    midi::EndpointRef source = 0;
    ASSERT_EQ (midi::outputPortCreate (ours.ref, "TarveloOut Port", &out), ok);
    ASSERT_EQ (midi::sourceCreate (ours.ref, "TarveloSource0", &source), ok);

    Peer synth (*fake, "Synth");
    const auto synthIn = synth.port ("in", writable);
    const auto listener = synth.port ("listen", SND_SEQ_PORT_CAP_WRITE);
    midi::flush();
    const auto synthDest = listedNamed (false, "Synth: in");
    const auto outAddress = portNamed (*fake, "TarveloOut Port")->address;
    const auto sourceAddress = portNamed (*fake, "TarveloSource0")->address;

    EXPECT_FALSE (midi::sourceHasListeners (source));
    ASSERT_EQ (synth.seq->connectFrom (listener.port, sourceAddress), 0);
    midi::flush();
    EXPECT_TRUE (midi::sourceHasListeners (source));

    ASSERT_EQ (midi::send (out, synthDest, packetOf ({ 0x93, 0x3C, 0x64 })), ok);
    ASSERT_EQ (midi::received (source, packetOf ({ 0xB2, 0x07, 0x40 })), ok);
    midi::flush();

    const auto events = synth.take();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].dest(), synthIn);
    EXPECT_EQ (events[0].source(), outAddress);
    EXPECT_EQ (bytesOf (events[0]), (Bytes { 0x93, 0x3C, 0x64 }));
    EXPECT_EQ (events[1].dest(), listener);
    EXPECT_EQ (events[1].source(), sourceAddress);
    EXPECT_EQ (bytesOf (events[1]), (Bytes { 0xB2, 0x07, 0x40 }));

    // A listener unsubscribing, or its port going away unannounced as a subscription, is seen.
    ASSERT_EQ (synth.seq->disconnectFrom (listener.port, sourceAddress), 0);
    midi::flush();
    EXPECT_FALSE (midi::sourceHasListeners (source));
    ASSERT_EQ (synth.seq->connectFrom (listener.port, sourceAddress), 0);
    midi::flush();
    EXPECT_TRUE (midi::sourceHasListeners (source));
    synth.seq->deletePort (listener.port);
    midi::flush();
    EXPECT_FALSE (midi::sourceHasListeners (source));
}

TEST_F (SystemMidiTest, UniversalMidiPacketsLeaveAsMidi1WithSysExWholeAndRealTimeAsMade)
{
    start();
    ToASynth to (*fake);
    auto& [ours, out, synth, in, dest] = to;

    // MIDI 2.0 channel voice translated; clock as it is; a type with no MIDI 1.0 form dropped.
    ASSERT_EQ (midi::sendEventList (out, dest, eventsOf ({ 0x40913C00, 0xFFFF0000,   // note-on, velocity 0xFFFF
                                                           0x40B20700, 0x80000000,   // control change 7, half
                                                           0x10F80000,               // clock
                                                           0x50000000, 0, 0, 0 })),  // 128-bit data
               ok);
    midi::flush();
    auto events = synth.take();
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (bytesOf (events[0]), (Bytes { 0x91, 0x3C, 0x7F }));
    EXPECT_EQ (bytesOf (events[1]), (Bytes { 0xB2, 0x07, 0x40 }));
    EXPECT_EQ (events[2].type(), SND_SEQ_EVENT_CLOCK);

    // A 2000-byte SysEx spread over event lists of at most 60 words, a clock between two of them:
    // the clock goes out at once, the SysEx once it is whole, in pieces a receiver with the kernel's
    // default pool takes, in order.
    Bytes sysex { 0x7E, 0x7F, 0x0D, 0x71 };

    for (int i = 0; sysex.size() < 2000; ++i)
        sysex.push_back ((std::uint8_t) (i & 0x7F));

    midi::EventList all (midi::Protocol::midi2);
    auto words = [&]
    {
        std::vector<std::uint32_t> w;
        Bytes full { 0xF0 };
        full.insert (full.end(), sysex.begin(), sysex.end());
        full.push_back (0xF7);

        for (const auto& list : midi::messagesToUmp (full, 0))
            for (std::size_t i = 0; i < list.size(); ++i)
                w.insert (w.end(), list[i].words.begin(), list[i].words.end());

        return w;
    }();

    for (std::size_t at = 0; at < words.size(); at += 60)
    {
        const auto n = std::min<std::size_t> (60, words.size() - at);
        ASSERT_EQ (midi::sendEventList (out, dest, eventsOf ({ words.begin() + (std::ptrdiff_t) at,
                                                               words.begin() + (std::ptrdiff_t) (at + n) })),
                   ok);

        if (at == 60)
        {
            ASSERT_EQ (midi::sendEventList (out, dest, eventsOf ({ 0x10F80000 })), ok);
        }
    }

    midi::flush();
    events = synth.take();
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events[0].type(), SND_SEQ_EVENT_CLOCK);
    EXPECT_EQ (std::count_if (events.begin(), events.end(), [] (const Event& e) { return e.type() == SND_SEQ_EVENT_SYSEX; }),
               (std::ptrdiff_t) events.size() - 1);
    Bytes expected { 0xF0 };
    expected.insert (expected.end(), sysex.begin(), sysex.end());
    expected.push_back (0xF7);
    std::size_t longest = 0;
    EXPECT_EQ (sysExOf (events, &longest), std::vector<Bytes> { expected });
    EXPECT_LE (longest, 256u);

    // MIDI 1.0 bytes: a SysEx in one packet goes out as one event too.
    ASSERT_EQ (midi::send (out, dest, packetOf ({ 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 })), ok);
    midi::flush();
    events = synth.take();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].data, (Bytes { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }));
}

TEST_F (SystemMidiTest, ArrivingEventsReachReceiversInTheirOwnFormWithSysExWhole)
{
    start();
    OurClient ours;
    midi::EndpointRef dest = 0, umpDest = 0;
    midi::PortRef in = 0;
    ASSERT_EQ (midi::destinationCreate (ours.ref, "TarveloDest0", ours.bytesTo ("dest"), &dest), ok);
    ASSERT_EQ (midi::destinationCreateWithProtocol (ours.ref, "ump", midi::Protocol::midi2, ours.wordsTo ("ump"), &umpDest), ok);
    ASSERT_EQ (midi::inputPortCreate (ours.ref, "TarveloIn Port", ours.bytesTo ("in"), &in), ok);

    Peer keys (*fake, "Keys");
    const auto keysOut = keys.port ("out", readable);
    midi::flush();
    int refCon = 0;
    ASSERT_EQ (midi::portConnectSource (in, listedNamed (true, "Keys: out"), &refCon), ok);
    EXPECT_EQ (fake->readersOf (keysOut).size(), 1u);

    const auto destAddress = portNamed (*fake, "TarveloDest0")->address;
    const auto umpAddress = portNamed (*fake, "ump")->address;

    // A note to the destination; the subscribers of Keys' port (our input port) get a control change.
    keys.send (keysOut.port, destAddress, { 0x90, 0x3C, 0x64 });
    keys.send (keysOut.port, std::nullopt, { 0xB0, 0x40, 0x7F });

    // A SysEx in three pieces, as a device's driver delivers a long one, with a clock in between.
    const Bytes whole { 0xF0, 0x7E, 0x7F, 0x0D, 0x70, 0x02, 0x11, 0x22, 0x33, 0x44, 0xF7 };
    for (const auto& target : { destAddress, umpAddress })
    {
        keys.send (keysOut.port, target, { whole.begin(), whole.begin() + 4 });
        keys.send (keys.port ("other", readable).port, target, { 0xF8 });
        keys.send (keysOut.port, target, { whole.begin() + 4, whole.begin() + 8 });
        keys.send (keysOut.port, target, { whole.begin() + 8, whole.end() });
    }

    auto bytes = ours.takeBytes();
    Bytes expected { 0x90, 0x3C, 0x64, 0xF8 };
    expected.insert (expected.end(), whole.begin(), whole.end());
    EXPECT_EQ (bytes["dest"], expected);
    EXPECT_EQ (bytes["in"], (Bytes { 0xB0, 0x40, 0x7F }));
    EXPECT_EQ (ours.refConOf ("in"), &refCon);
    EXPECT_EQ (ours.refConOf ("dest"), nullptr);

    // The UMP receiver gets the clock and the SysEx as 7-bit SysEx packets that make the same bytes.
    const auto words = ours.takeWords()["ump"];
    ASSERT_FALSE (words.empty());
    EXPECT_EQ (words[0], 0x10F80000u);
    midi::EventList list (midi::Protocol::midi1);
    list.add (0, std::span (words).subspan (1));
    const auto back = midi::umpToBytes (list);
    ASSERT_EQ (back.size(), 1u);
    EXPECT_EQ (Bytes (back[0][0].bytes.begin(), back[0][0].bytes.end()), whole);

    // A SysEx cut off by a note from the same sender is dropped; the note arrives.
    keys.send (keysOut.port, destAddress, { 0xF0, 0x7E, 0x01 });
    keys.send (keysOut.port, destAddress, { 0x80, 0x3C, 0x00 });
    EXPECT_EQ (ours.takeBytes()["dest"], (Bytes { 0x80, 0x3C, 0x00 }));

    // Disconnecting stops the subscription.
    ASSERT_EQ (midi::portDisconnectSource (in, listedNamed (true, "Keys: out")), ok);
    EXPECT_TRUE (fake->readersOf (keysOut).empty());
    EXPECT_EQ (midi::portDisconnectSource (in, listedNamed (true, "Keys: out")), midi::status::noConnection);
}

TEST_F (SystemMidiTest, ASequencerThatDoesNotOpenLeavesTheInProcessServicesWithOneLine)
{
    for (const int error : { -ENOENT, -EACCES })
    {
        platform::log::CaptureSink log;
        fake->failNextOpen (error);
        EXPECT_EQ (midi::detail::openSystemServices (fake), nullptr);
        const auto lines = log.lines();
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_NE (lines[0].text.find (snd_strerror (error)), std::string::npos) << lines[0].text;
        EXPECT_NE (lines[0].text.find ("stays inside"), std::string::npos) << lines[0].text;
    }

    // Once open, a client the sequencer refuses is an error with a line, not a crash.
    start();
    platform::log::CaptureSink log;
    fake->failNextOpen (-EMFILE);
    midi::ClientRef client = 0;
    EXPECT_EQ (midi::clientCreate ("Tarvelo", {}, &client), midi::status::systemError);
    EXPECT_EQ (client, 0u);
    EXPECT_TRUE (log.contains ("no sequencer client for Tarvelo"));
}

TEST_F (SystemMidiTest, ADestinationVanishingMidSendIsACountedDropWithALine)
{
    start();
    ToASynth to (*fake);
    auto& [ours, out, synth, in, dest] = to;

    platform::log::CaptureSink log;
    const auto before = midi::droppedCount();
    fake->removePortSilently (in); // gone before the sequencer says so

    for (int i = 0; i < 50; ++i)
        ASSERT_EQ (midi::send (out, dest, packetOf ({ 0x90, 0x3C, 0x64 })), ok);

    midi::flush();
    EXPECT_EQ (midi::droppedCount() - before, 50u);
    EXPECT_EQ (log.count ("not delivered"), 1); // at most one line a second
}

TEST_F (SystemMidiTest, AFullReceiverDropsNotesButItsNoteOffsArriveOnceThereIsRoom)
{
    start();
    ToASynth to (*fake);
    auto& [ours, out, synth, in, dest] = to;
    fake->setCapacity (synth.id, 4);

    platform::log::CaptureSink log;
    const auto before = midi::droppedCount();

    for (std::uint8_t note = 60; note < 65; ++note) // the fifth finds no room
        ASSERT_EQ (midi::send (out, dest, packetOf ({ 0x90, note, 0x64 })), ok);

    midi::flush();
    EXPECT_EQ (midi::droppedCount() - before, 1u);
    EXPECT_TRUE (log.contains ("not delivered"));

    // Still full: the note-offs wait for room instead of being lost.
    for (std::uint8_t note = 60; note < 64; ++note)
        ASSERT_EQ (midi::send (out, dest, packetOf ({ 0x80, note, 0x00 })), ok);

    midi::flush();
    EXPECT_EQ (midi::droppedCount() - before, 1u);

    // The synth reads (losing what waited when it overflowed, as the sequencer does); the note-offs
    // follow, in order.
    const auto offs = synth.takeUntil ([] (const std::vector<Event>& e)
    {
        return std::count_if (e.begin(), e.end(), [] (const Event& x) { return x.type() == SND_SEQ_EVENT_NOTEOFF; }) >= 4;
    });
    Bytes offNotes;

    for (const auto& e : offs)
        if (e.type() == SND_SEQ_EVENT_NOTEOFF)
            offNotes.push_back (e.ev.data.note.note);

    EXPECT_EQ (offNotes, (Bytes { 60, 61, 62, 63 }));
    EXPECT_EQ (synth.lost, 1);
}

TEST_F (SystemMidiTest, SendersNeverWaitForAStalledSequencer)
{
    start();
    ToASynth to (*fake);
    auto& [ours, out, synth, in, dest] = to;

    // The services' thread hangs in its first sequencer call.
    fake->holdOutput (true);
    ASSERT_EQ (midi::send (out, dest, packetOf ({ 0xF8 })), ok);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (fake->outputsWaiting() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    ASSERT_EQ (fake->outputsWaiting(), 1);

    // A structured binding is captured by name only from C++20 on, which clang 14 does not do yet.
    auto sends = std::async (std::launch::async, [&, out = out, dest = dest]
    {
        int refused = 0;

        for (int i = 0; i < 3000; ++i)
        {
            const auto st = midi::send (out, dest, packetOf ({ 0xF8 }));
            EXPECT_TRUE (st == ok || st == midi::status::queueFull) << st;
            refused += st == midi::status::queueFull ? 1 : 0;
        }

        return refused;
    });

    ASSERT_EQ (sends.wait_for (std::chrono::seconds (20)), std::future_status::ready) << "a sender waited";
    EXPECT_GE (sends.get(), 3000 - 1024); // what the queue cannot hold is refused at once
    fake->holdOutput (false);
    midi::flush();
}

TEST_F (SystemMidiTest, AFullSendQueueRefusesNewNotesFirstCountsThemAndStillTakesNoteOffs)
{
    start();
    ToASynth to (*fake);
    auto& [ours, out, synth, in, dest] = to;
    platform::log::CaptureSink log;
    const auto before = midi::droppedCount();

    // The services' thread hangs in a sequencer call while notes keep coming.
    fake->holdOutput (true);
    const std::unique_ptr<FakeSystem, void (*) (FakeSystem*)> release (fake.get(), [] (FakeSystem* f) { f->holdOutput (false); });
    ASSERT_EQ (midi::send (out, dest, packetOf ({ 0xF8 })), ok);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (fake->outputsWaiting() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    ASSERT_EQ (fake->outputsWaiting(), 1);

    int notesTaken = 0;
    std::uint64_t refused = 0;

    for (int i = 0; i < 2000; ++i)
    {
        const auto st = midi::send (out, dest, packetOf ({ 0x90, (std::uint8_t) (i & 0x7F), 0x64 }));
        ASSERT_TRUE (st == ok || st == midi::status::queueFull) << st;
        notesTaken += st == ok ? 1 : 0;
        refused += st == ok ? 0 : 1;
    }

    ASSERT_GT (refused, 0u);

    // The notes taken can still be ended, in both protocols.
    for (int i = 0; i < 30; ++i)
    {
        ASSERT_EQ (midi::send (out, dest, packetOf ({ 0x80, (std::uint8_t) i, 0x00 })), ok) << i;
        midi::EventList off (midi::Protocol::midi2);
        const std::uint32_t words[] { 0x40800000u | ((std::uint32_t) i << 8), 0 };
        off.add (0, words);
        ASSERT_EQ (midi::sendEventList (out, dest, off), ok) << i;
    }

    EXPECT_EQ (midi::droppedCount() - before, refused);
    fake->holdOutput (false);
    midi::flush();

    const auto events = synth.take();
    EXPECT_EQ (std::count_if (events.begin(), events.end(), [] (const Event& e) { return e.type() == SND_SEQ_EVENT_NOTEON; }), notesTaken);
    EXPECT_EQ (std::count_if (events.begin(), events.end(), [] (const Event& e) { return e.type() == SND_SEQ_EVENT_NOTEOFF; }), 60);
    EXPECT_EQ (log.count ("not delivered"), 1); // one line for the lot
    EXPECT_TRUE (log.contains (std::to_string (refused) + " message(s) not delivered"));
}

TEST_F (SystemMidiTest, WhatWasSentBeforeAClientGoesStillLeaves)
{
    start();
    ToASynth to (*fake);

    // A transport's last note-offs, queued just before its client goes: every one leaves.
    constexpr int sent = 1000;

    for (int i = 0; i < sent; ++i)
        ASSERT_EQ (midi::send (to.out, to.dest, packetOf ({ 0x80, (std::uint8_t) (i & 0x7F), 0x00 })), ok) << i;

    ASSERT_EQ (midi::clientDispose (to.ours.ref), ok);
    to.ours.ref = 0;
    EXPECT_EQ ((int) to.synth.take().size(), sent);
}

// How many threads of this process bear `name` (as the services name theirs). A thread that was
// joined may still be listed for a moment: the kernel lets its joiner go before it removes it.
int threadsNamed (const std::string& name)
{
    int n = 0;
    std::error_code error;

    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task", error))
    {
        std::ifstream comm (task.path() / "comm");
        std::string shown;
        std::getline (comm, shown);
        n += shown == name ? 1 : 0;
    }

    return n;
}

// Whether there are soon `n` threads named so (a thread names itself once it runs).
bool soonThreadsNamed (const std::string& name, int n)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (threadsNamed (name) != n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    return threadsNamed (name) == n;
}

// The input-output thread and the client that listens to the system's announcements live while
// clients of ours do: when the last one goes the thread is joined and the listening client closes,
// so nothing of the services runs or stays open in a host that then unloads the plug-in. The next
// client starts both again, with the ports read afresh.
TEST_F (SystemMidiTest, TheServicesThreadAndListeningClientLiveWhileClientsDo)
{
    start();
    Peer synth (*fake, "Synth");
    const auto listening = [&]
    {
        const auto names = fake->clientNames();
        return (int) std::count_if (names.begin(), names.end(), [] (const auto& c) { return c.second == "Tarvelo MIDI services"; });
    };

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        // A port that came while no client of ours was there is listed all the same.
        const auto portName = "in " + std::to_string (round);
        const auto in = synth.port (portName, writable);
        {
            OurClient one, two;
            midi::PortRef out = 0;
            ASSERT_EQ (midi::outputPortCreate (two.ref, "out", &out), ok);
            midi::flush();
            EXPECT_EQ (listening(), 1);
            EXPECT_TRUE (soonThreadsNamed ("Tarvelo MIDI io", 1));
            EXPECT_TRUE (soonThreadsNamed ("Tarvelo deliver", 2));
            const auto dest = listedNamed (false, "Synth: " + portName);
            ASSERT_NE (dest, 0u);
            ASSERT_EQ (midi::send (out, dest, packetOf ({ 0x90, 0x3C, 0x64 })), ok);
            midi::flush();
            const auto events = synth.take();
            ASSERT_EQ (events.size(), 1u);
            EXPECT_EQ (events[0].dest(), in);
            ASSERT_EQ (midi::clientDispose (one.ref), ok);
            one.ref = 0;
            EXPECT_EQ (listening(), 1); // one client is still there
        }

        EXPECT_EQ (listening(), 0);
        EXPECT_TRUE (soonThreadsNamed ("Tarvelo MIDI io", 0));
        EXPECT_TRUE (soonThreadsNamed ("Tarvelo deliver", 0));
    }
}

// A road our output may come back by is named for the log through the listening client, which
// closes with the last client of ours: a name asked for afterwards (a late line about an echo) is
// not found, and nothing fails.
TEST_F (SystemMidiTest, NoRoadIsNamedOnceTheLastClientWent)
{
    start();
    Peer daw (*fake, "DAW");
    const auto out = daw.port ("out", SND_SEQ_PORT_CAP_READ); // it only sends: listed nowhere
    const auto route = (std::uint32_t) (out.client << 8 | out.port);
    std::string name;
    {
        OurClient ours;
        midi::flush();
        ASSERT_EQ (midi::getRouteName (route, &name), ok);
        EXPECT_EQ (name, "DAW: out");
    }

    EXPECT_EQ (midi::getRouteName (route, &name), midi::status::objectNotFound);
}

TEST_F (SystemMidiTest, LostInputIsReportedAndReceivingGoesOn)
{
    start();
    IntoOurDestination into (*fake);
    auto& [ours, dest, address, keys, out] = into;

    platform::log::CaptureSink log;
    fake->setCapacity (address.client, 0); // our client's buffer overflows

    keys.send (out.port, address, { 0x90, 0x3C, 0x64 });

    ours.takeBytes();
    EXPECT_TRUE (log.contains ("incoming MIDI was lost"));

    fake->setCapacity (address.client, 100);
    keys.send (out.port, address, { 0x80, 0x3C, 0x00 });
    EXPECT_EQ (ours.takeBytes()["dest"], (Bytes { 0x80, 0x3C, 0x00 }));
}

} // namespace
} // namespace alsatest

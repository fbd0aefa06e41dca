// What the system's MIDI services and the transport do so that nothing is lost, left sounding or sent
// round in a loop: loopback ports, refusing receivers, long SysEx, ports that come and go, bounded
// queues, and the end of the process.

#include "AlsaTestSupport.h"

#include "midi/MidiWrapper.h"
#include "platform/Log.h"
#include "platform/midi/alsa/AlsaServices.h"

#include <atomic>
#include <condition_variable>
#include <thread>

namespace alsatest
{
namespace
{

using Transport = MIDI_WRAPPER::midi_wrapper;
constexpr auto ok = midi::status::ok;
constexpr unsigned kernelPortType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_PORT;

midi::PacketList packetOf (const Bytes& bytes)
{
    midi::PacketList list;
    list.add (0, bytes);
    return list;
}

Bytes sysExOfLength (std::size_t length)
{
    Bytes bytes { 0xF0 };

    for (std::size_t i = 0; bytes.size() + 1 < length; ++i)
        bytes.push_back ((std::uint8_t) (i % 0x7F));

    bytes.push_back (0xF7);
    return bytes;
}

int countOf (const std::vector<Event>& events, int type, int note)
{
    return (int) std::count_if (events.begin(), events.end(), [&] (const Event& e)
                                { return e.type() == type && e.ev.data.note.note == note; });
}

// The kernel's loopback is recognised by what its client and port are, not by name: a kernel client
// without a card, a software port. A virtual raw MIDI port (a card's client) and a hardware port are
// not loopbacks, nor is a program's port, whatever they are called.
TEST_F (SystemMidiTest, LoopbacksAreRecognisedByTheirClientAndPortNotTheirName)
{
    fake->addKernelPort (14, "Midi Through", -1, "Midi Through Port-0", kernelPortType | SND_SEQ_PORT_TYPE_SOFTWARE, true);
    fake->addKernelPort (20, "Virtual Raw MIDI 1-0", 1, "VirMIDI 1-0", kernelPortType | SND_SEQ_PORT_TYPE_SOFTWARE, false);
    fake->addKernelPort (24, "USB Keys", 2, "USB Keys MIDI 1", kernelPortType | SND_SEQ_PORT_TYPE_HARDWARE, false);
    fake->addKernelPort (30, "Renamed Through", -1, "Loop", kernelPortType | SND_SEQ_PORT_TYPE_SOFTWARE, true);
    Peer program (*fake, "Midi Through");
    program.port ("Midi Through Port-0", readable | writable);
    start();

    const std::pair<const char*, int> cases[] {
        { "Midi Through: Midi Through Port-0", 1 },
        { "Renamed Through: Loop", 1 },
        { "Virtual Raw MIDI 1-0: VirMIDI 1-0", 0 },
        { "USB Keys: USB Keys MIDI 1", 0 },
    };

    for (const auto& [name, loopback] : cases)
    {
        for (const bool sources : { true, false })
        {
            const auto ref = listedNamed (sources, name);
            ASSERT_NE (ref, 0u) << name;
            std::int32_t value = -1;
            ASSERT_EQ (midi::getIntegerProperty (ref, midi::Property::loopback, &value), ok) << name;
            EXPECT_EQ (value, loopback) << name;
            EXPECT_EQ (midi::setIntegerProperty (ref, midi::Property::loopback, 1 - loopback), midi::status::notPermitted);
        }
    }

    // The program that calls its port "Midi Through" is not one (its port is listed after the kernel's).
    int loopbacks = 0;

    for (int i = 0; i < midi::numberOfDestinations(); ++i)
        loopbacks += midi::isLoopback (midi::getDestination (i)) ? 1 : 0;

    EXPECT_EQ (loopbacks, 2);
}

// "All" never sends to a loopback and the transport never listens to one on its own: what goes in
// comes back out to every listener, ourselves included. Chosen in "TO", the loopback gets what is
// sent, and it is still not listened to.
TEST_F (SystemMidiTest, TheTransportNeitherSendsToNorListensToALoopbackUnlessChosen)
{
    const auto through = fake->addKernelPort (14, "Midi Through", -1, "Midi Through Port-0",
                                              kernelPortType | SND_SEQ_PORT_TYPE_SOFTWARE, true);
    const auto virmidi = fake->addKernelPort (20, "Virtual Raw MIDI 1-0", 1, "VirMIDI 1-0",
                                              kernelPortType | SND_SEQ_PORT_TYPE_SOFTWARE, false);
    Peer listener (*fake, "Listener");
    const auto listen = listener.port ("listen", SND_SEQ_PORT_CAP_WRITE);
    ASSERT_EQ (listener.seq->connectFrom (listen.port, through), 0);
    start();

    Transport t;
    ASSERT_TRUE (t.open_output (false));
    ASSERT_TRUE (t.open_input (false));
    midi::flush();

    // Listed in "TO" for a choice of its own.
    t.copy_dest_names_for_ui();
    std::vector<std::string> names;

    for (const auto& [id, name] : t.mDestNamesForUI)
        names.push_back (name);

    EXPECT_NE (std::find (names.begin(), names.end(), "Midi Through: Midi Through Port-0"), names.end());

    const auto ourInput = [&]
    {
        for (const auto& p : fake->allPorts())
            if (p.clientName == "Tarvelo" && p.portName == "TarveloIn Port")
                return p.address;

        return Address {};
    }();

    const auto listened = [&] (Address port) { return fake->readersOf (port).count (ourInput) != 0; };
    EXPECT_FALSE (listened (through));
    EXPECT_TRUE (listened (virmidi));

    t.setSendModeAndDestName (1, "");
    t.send_to_all_dest (Bytes { 0x90, 0x3C, 0x64 }, 0);
    midi::flush();
    EXPECT_TRUE (listener.take().empty()) << "All sent to the loopback";

    t.setSendModeAndDestName (4, "Midi Through: Midi Through Port-0");
    t.send_to_all_dest (Bytes { 0x90, 0x3E, 0x64 }, 0);
    midi::flush();
    const auto events = listener.take();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].ev.data.note.note, 0x3E);
    EXPECT_FALSE (listened (through));
}

// A receiver whose buffer is full refuses an event, and at its next read the kernel clears all that
// waited for it: a note-off it had accepted goes too. Once it takes events again, that note-off is
// sent again.
TEST_F (SystemMidiTest, NoteOffsWipedByAReceiversOverflowAreSentAgain)
{
    start();
    OurClient ours;
    midi::PortRef out = 0;
    ASSERT_EQ (midi::outputPortCreate (ours.ref, "out", &out), ok);
    Peer synth (*fake, "Synth");
    synth.port ("in", writable);
    midi::flush();
    const auto dest = listedNamed (false, "Synth: in");
    platform::log::CaptureSink log;

    fake->setCapacity (synth.id, 2);
    ASSERT_EQ (midi::send (out, dest, packetOf ({ 0x90, 60, 100 })), ok);
    midi::flush();
    ASSERT_EQ (countOf (synth.take(), SND_SEQ_EVENT_NOTEON, 60), 1); // the synth plays note 60

    ASSERT_EQ (midi::send (out, dest, packetOf ({ 0x80, 60, 0 })), ok);  // accepted, waiting
    ASSERT_EQ (midi::send (out, dest, packetOf ({ 0x90, 62, 100 })), ok); // accepted: the buffer is full
    ASSERT_EQ (midi::send (out, dest, packetOf ({ 0x90, 64, 100 })), ok); // refused
    midi::flush();

    // The synth reads the overflow: what waited is gone. Once it takes events again, note 60 ends.
    const auto events = synth.takeUntil ([] (const std::vector<Event>& e) { return countOf (e, SND_SEQ_EVENT_NOTEOFF, 60) > 0; });
    EXPECT_EQ (synth.lost, 1);
    EXPECT_EQ (countOf (events, SND_SEQ_EVENT_NOTEOFF, 60), 1);
}

// A SysEx of any length up to the services' limit leaves as consecutive pieces of at most 256 bytes
// (each fits the kernel's default pool of 200 cells), in order, and arrives whole; so does one that
// another program sends us in such pieces.
TEST_F (SystemMidiTest, LongSysExLeavesInPiecesAndArrivesWhole)
{
    start();
    OurClient ours;
    midi::PortRef out = 0;
    midi::EndpointRef ourDest = 0;
    ASSERT_EQ (midi::outputPortCreate (ours.ref, "out", &out), ok);
    ASSERT_EQ (midi::destinationCreate (ours.ref, "TarveloDest0", ours.bytesTo ("dest"), &ourDest), ok);
    Peer synth (*fake, "Synth");
    const auto synthIn = synth.port ("in", writable | readable);
    synth.seq->setInputRoom (2000, 65536); // room for it all: the pieces are what is checked
    midi::flush();
    const auto dest = listedNamed (false, "Synth: in");
    const auto ourAddress = portNamed (*fake, "TarveloDest0")->address;

    for (const std::size_t length : { (std::size_t) 257, (std::size_t) 32768, midi::detail::alsa::maxSysExBytes })
    {
        const auto sysex = sysExOfLength (length);

        // As the transport sends a long one: 7-bit SysEx packets over several event lists.
        for (const auto& list : midi::messagesToUmp (sysex, 0))
            ASSERT_EQ (midi::sendEventList (out, dest, list), ok);

        midi::flush();
        std::size_t longest = 0;
        const auto events = synth.take();
        EXPECT_EQ (sysExOf (events, &longest), std::vector<Bytes> { sysex }) << length;
        EXPECT_LE (longest, 256u) << length;
        EXPECT_EQ (synth.lost, 0) << length;

        // Back into our destination, in pieces as the kernel's own ports deliver them.
        for (std::size_t at = 0; at < sysex.size(); at += 256)
            ASSERT_GE (synth.send (synthIn.port, ourAddress, Bytes (sysex.begin() + (std::ptrdiff_t) at,
                                                                     sysex.begin() + (std::ptrdiff_t) std::min (at + 256, sysex.size()))),
                       0);

        EXPECT_EQ (ours.takeBytes()["dest"], sysex) << length;
    }
}

// A long SysEx leaves in bursts of a few pieces over tens of milliseconds; meanwhile the messages of
// every other sender go out between the bursts: another port of the same instance, another instance.
// What the SysEx's own port sends after it still comes after it.
TEST_F (SystemMidiTest, ALongSysExBeingPacedOutHoldsNoOtherSendersMessages)
{
    start();
    OurClient ours, other;
    midi::PortRef sysExPort = 0, secondPort = 0, otherPort = 0;
    ASSERT_EQ (midi::outputPortCreate (ours.ref, "out", &sysExPort), ok);
    ASSERT_EQ (midi::outputPortCreate (ours.ref, "second out", &secondPort), ok);
    ASSERT_EQ (midi::outputPortCreate (other.ref, "out", &otherPort), ok);
    Peer synth (*fake, "Synth");
    synth.port ("in", writable);
    synth.seq->setInputRoom (2000, 65536); // room for the whole SysEx: what is checked is the order
    midi::flush();
    const auto dest = listedNamed (false, "Synth: in");
    const auto sysex = sysExOfLength (32768);
    const Bytes note { 0x90, 0x3C, 0x64 };

    const struct
    {
        const char* sender;
        midi::PortRef port;
        bool behind; // after the whole SysEx; else within its first burst
    } cases[] { { "another port of the same instance", secondPort, false },
                { "another instance", otherPort, false },
                { "the port sending the SysEx", sysExPort, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sender);

        // The services' thread is held in the write of the SysEx's first piece while the note is sent.
        fake->holdOutput (true);
        for (const auto& list : midi::messagesToUmp (sysex, 0))
            ASSERT_EQ (midi::sendEventList (sysExPort, dest, list), ok);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (fake->outputsWaiting() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();

        ASSERT_EQ (fake->outputsWaiting(), 1);
        ASSERT_EQ (midi::send (c.port, dest, packetOf (note)), ok);
        fake->holdOutput (false);
        midi::flush();

        const auto events = synth.take();
        const auto at = std::find_if (events.begin(), events.end(), [] (const Event& e) { return e.type() == SND_SEQ_EVENT_NOTEON; });
        ASSERT_NE (at, events.end());
        const auto piecesBefore = std::count_if (events.begin(), at, [] (const Event& e) { return e.type() == SND_SEQ_EVENT_SYSEX; });
        const auto pieces = std::count_if (events.begin(), events.end(), [] (const Event& e) { return e.type() == SND_SEQ_EVENT_SYSEX; });
        EXPECT_EQ (piecesBefore, c.behind ? pieces : midi::detail::alsa::sysExBurstPieces);
        EXPECT_EQ (sysExOf (events), std::vector<Bytes> { sysex });
        EXPECT_EQ (synth.lost, 0);
    }
}

// A barrier (a flush; a port, an instance going) waits for what was sent before it, a SysEx still
// being paced out among it, and for nothing sent after it: a stream of long SysEx from another sender
// (another instance's dumps, MIDI-CI replies), each sent while the one before is still leaving, does
// not hold it.
TEST_F (SystemMidiTest, ABarrierWaitsOnlyForTheSysExSentBeforeIt)
{
    start();
    OurClient ours, other;
    midi::PortRef before = 0, stream = 0;
    ASSERT_EQ (midi::outputPortCreate (ours.ref, "before", &before), ok);
    ASSERT_EQ (midi::outputPortCreate (other.ref, "stream", &stream), ok);
    Peer synth (*fake, "Synth");
    synth.port ("in", writable);
    synth.seq->setInputRoom (2000, 1 << 20);
    midi::flush();
    const auto dest = listedNamed (false, "Synth: in");
    const auto streamAddress = portNamed (*fake, "stream")->address;
    const auto sysex = sysExOfLength (32768);
    const auto send = [&] (midi::PortRef port)
    {
        for (const auto& list : midi::messagesToUmp (sysex, 0))
            ASSERT_EQ (midi::sendEventList (port, dest, list), ok);
    };

    // The first SysEx is being paced out (the services' thread is held in its first piece) when the
    // barrier comes.
    fake->holdOutput (true);
    send (before);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (fake->outputsWaiting() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ (fake->outputsWaiting(), 1);

    std::atomic<bool> flushing { false }, flushed { false };
    std::thread barrier ([&] {
        flushing = true;
        midi::flush();
        flushed = true;
    });
    while (! flushing.load())
        std::this_thread::yield();
    fake->holdOutput (false);

    // From here on another sender always has a SysEx leaving: the next goes once the one before
    // began to arrive.
    const auto begunIn = [&] (const std::vector<Event>& events)
    {
        return (int) std::count_if (events.begin(), events.end(), [&] (const Event& e)
        {
            return e.type() == SND_SEQ_EVENT_SYSEX && e.source() == streamAddress && ! e.data.empty() && e.data[0] == 0xF0;
        });
    };
    constexpr int most = 40;
    int sent = 0, begun = 0;
    while (! flushed.load() && sent < most)
    {
        send (stream);
        ++sent;
        begun += begunIn (synth.takeUntil ([&] (const std::vector<Event>& events) { return begun + begunIn (events) >= sent || flushed.load(); }));
    }

    barrier.join();
    EXPECT_LT (sent, most) << "the barrier waited for the SysEx sent after it";

    midi::flush();
    synth.take();
}

// When our own input overflowed in the middle of a SysEx, the rest of it is not delivered cut: the
// message is dropped whole and counted.
TEST_F (SystemMidiTest, ASysExThatLostAPieceIsDroppedWholeAndCounted)
{
    start();
    IntoOurDestination into (*fake);
    auto& [ours, dest, address, keys, port] = into;
    platform::log::CaptureSink log;

    const auto sysex = sysExOfLength (3 * 256);
    const auto piece = [&] (int i) { return Bytes (sysex.begin() + i * 256, sysex.begin() + (i + 1) * 256); };

    ASSERT_GE (keys.send (port.port, address, piece (0)), 0);
    EXPECT_TRUE (ours.takeBytes().empty());
    fake->setCapacity (address.client, 0);
    EXPECT_LT (keys.send (port.port, address, piece (1)), 0); // lost
    fake->setCapacity (address.client, 100);
    ours.takeBytes(); // our input reads the overflow
    ASSERT_GE (keys.send (port.port, address, piece (2)), 0);
    EXPECT_TRUE (ours.takeBytes().empty()) << "a SysEx was delivered without its middle";
    EXPECT_TRUE (log.contains ("1 incoming SysEx message(s) dropped"));

    // The next one arrives.
    ASSERT_GE (keys.send (port.port, address, { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }), 0);
    EXPECT_EQ (ours.takeBytes()["dest"], (Bytes { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }));
}

// The transport listens to every source by difference: a port plugged in or removed is connected or
// disconnected alone, and the connections to the others stay as they were (what they send meanwhile
// is not lost).
TEST_F (SystemMidiTest, PortsComingAndGoingLeaveTheOtherSubscriptionsAlone)
{
    start();
    Peer keys (*fake, "Keys");
    const auto keysOut = keys.port ("out", readable);
    Transport t;
    ASSERT_TRUE (t.open_input (false));
    midi::flush();
    ASSERT_EQ (fake->readersOf (keysOut).size(), 1u);
    const auto before = fake->unsubscriptions (keysOut);

    auto pads = std::make_unique<Peer> (*fake, "Pads");
    const auto padsOut = pads->port ("out", readable);
    midi::flush();
    EXPECT_EQ (fake->readersOf (padsOut).size(), 1u);
    pads.reset();
    midi::flush();

    EXPECT_EQ (fake->unsubscriptions (keysOut), before);
    EXPECT_EQ (fake->readersOf (keysOut).size(), 1u);
}

// Ports plugged in while the transport goes through the list of sources (a module's ports, announced
// one by one) move the sources after them down the list, past the count taken first: a source it
// listens to stays connected all along, and every new port is listened to in the end.
TEST_F (SystemMidiTest, PortsPluggedInWhileTheSourcesAreGoneThroughLeaveTheOthersConnected)
{
    start();
    Peer keys (*fake, "Keys");
    const auto keysOut = keys.port ("out", readable);
    Transport t;
    ASSERT_TRUE (t.open_input (false));
    midi::flush();
    ASSERT_EQ (fake->readersOf (keysOut).size(), 1u);
    const auto before = fake->unsubscriptions (keysOut);

    constexpr int plugged = 200;
    std::atomic<bool> plugging { true };
    std::thread module ([&]
    {
        for (int i = 0; i < plugged; ++i)
        {
            fake->addKernelPort (20, "Virtual Raw MIDI 1-0", 1, "VirMIDI 1-" + std::to_string (i),
                                 kernelPortType | SND_SEQ_PORT_TYPE_SOFTWARE, false);
            std::this_thread::yield();
        }

        plugging = false;
    });

    // The transport's own passes (one per port announced) run on its delivery thread meanwhile.
    while (plugging)
        t.connect_source_endpoints();

    module.join();

    // Every port plugged in is listened to once the services have read all their announcements.
    for (int pass = 0; pass < 100000 && t.connected_sources().size() < (std::size_t) plugged + 1; ++pass)
    {
        midi::flush();
        t.connect_source_endpoints();
    }

    EXPECT_EQ (fake->unsubscriptions (keysOut), before);
    EXPECT_EQ (fake->readersOf (keysOut).size(), 1u);
    EXPECT_EQ (t.connected_sources().size(), (std::size_t) plugged + 1);
}

} // namespace
} // namespace alsatest

namespace alsatest
{
namespace
{

// The process ends (exit, static destructors) while instances still send and receive from threads
// of their own: the services outlive them, and nothing uses what is gone (the AddressSanitizer build
// runs this too).
TEST_F (SystemMidiTest, TheProcessEndsCleanlyWhileInstancesStillSend)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
        {
            midi::detail::adoptSystemServices (midi::detail::openSystemServices (fake));
            static std::atomic<int> received { 0 };

            for (int instance = 0; instance < 2; ++instance)
            {
                midi::ClientRef client = 0;
                midi::PortRef out = 0;
                midi::EndpointRef dest = 0;
                midi::clientCreate ("Tarvelo", {}, &client);
                midi::outputPortCreate (client, "TarveloOut Port", &out);
                midi::destinationCreate (client, "TarveloDest0", [] (const midi::PacketList&, void*) { received.fetch_add (1); }, &dest);

                std::thread ([out, dest]
                {
                    for (std::uint8_t note = 0;; ++note)
                    {
                        midi::send (out, dest, packetOf ({ 0x90, (std::uint8_t) (note & 0x7F), 100 }));
                        midi::send (out, dest, packetOf ({ 0x80, (std::uint8_t) (note & 0x7F), 0 }));
                        std::this_thread::sleep_for (std::chrono::microseconds (200));
                    }
                }).detach();
            }

            while (received.load() < 10)
                std::this_thread::yield();

            std::exit (0);
        },
        ::testing::ExitedWithCode (0), "");
}

} // namespace
} // namespace alsatest

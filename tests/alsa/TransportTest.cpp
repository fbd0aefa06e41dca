// The plug-in's MIDI transport on the ALSA sequencer's services (a fake sequencer): what other
// programs see of it and get from it, and what it gets from them.

#include "AlsaTestSupport.h"

#include "ci/CITestSupport.h"
#include "midi/MidiWrapper.h"

#include <atomic>

namespace alsatest
{
namespace
{

using Transport = MIDI_WRAPPER::midi_wrapper;

std::vector<std::string> namesForUi (Transport& t)
{
    t.copy_dest_names_for_ui();
    std::vector<std::string> names;

    for (const auto& [id, name] : t.mDestNamesForUI)
        names.push_back (name);

    return names;
}

Bytes withFrame (const Bytes& body)
{
    Bytes b { 0xF0 };
    b.insert (b.end(), body.begin(), body.end());
    b.push_back (0xF7);
    return b;
}

// What the processor's send routine does with one message and MIDI 2.0 off.
void sendAsTheProcessorDoes (Transport& t, Bytes message)
{
    t.send_to_all_dest (message, 0);
    t.send_from_our_sourceEP (message, 0);
}

TEST_F (SystemMidiTest, TheTransportIsOneClientNamedAfterTheProductWithItsPorts)
{
    start();
    Transport one, two;

    for (auto* t : { &one, &two })
    {
        ASSERT_TRUE (t->open_output (false));
        ASSERT_TRUE (t->open_input (false));
    }

    midi::flush();
    std::map<int, std::vector<std::string>> portsByClient;

    for (const auto& p : fake->allPorts())
        if (p.clientName == "Tarvelo")
            portsByClient[p.address.client].push_back (p.portName);

    ASSERT_EQ (portsByClient.size(), 2u);

    for (const auto& [client, names] : portsByClient)
        EXPECT_EQ (names, (std::vector<std::string> { "TarveloSource0", "TarveloDest0", "TarveloIn Port", "TarveloOut Port" }));

    // Each sees the other's destination, never its own.
    EXPECT_EQ (namesForUi (one), (std::vector<std::string> { "Tarvelo: TarveloDest0" }));
    EXPECT_NE (one.mVirtualDestUniqueID.load(), two.mVirtualDestUniqueID.load());

    one.shutdown();
    midi::flush();
    std::size_t left = 0;

    for (const auto& p : fake->allPorts())
        left += p.clientName == "Tarvelo" ? 1u : 0u;

    EXPECT_EQ (left, 4u); // the other's ports only
}

TEST_F (SystemMidiTest, TheDestinationsFollowPortsPluggedInAndOut)
{
    Peer synth (*fake, "Synth");
    synth.port ("in", writable);
    start();

    Transport t;
    std::atomic<int> setupChanges { 0 };
    t.set_setup_changed_callback ([&] (int) { ++setupChanges; });
    ASSERT_TRUE (t.open_output (false));
    ASSERT_TRUE (t.open_input (false));
    midi::flush();
    EXPECT_EQ (namesForUi (t), (std::vector<std::string> { "Synth: in" }));

    // A device plugged in after the transport: listed, and the processor told.
    const int before = setupChanges.load();
    auto drums = std::make_unique<Peer> (*fake, "Drums");
    drums->port ("in", writable);
    midi::flush();
    EXPECT_GT (setupChanges.load(), before);
    EXPECT_EQ (namesForUi (t), (std::vector<std::string> { "Synth: in", "Drums: in" }));

    // Chosen by name; unplugged; plugged in again (a new client, a new address): still the choice.
    t.setSendModeAndDestName (4, "Drums: in");
    drums.reset();
    midi::flush();
    EXPECT_EQ (namesForUi (t), (std::vector<std::string> { "Synth: in" }));
    drums = std::make_unique<Peer> (*fake, "Drums");
    const auto drumsIn = drums->port ("in", writable);
    midi::flush();
    sendAsTheProcessorDoes (t, { 0x99, 0x24, 0x64 });
    midi::flush();
    const auto events = drums->take();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].dest(), drumsIn);
    EXPECT_TRUE (synth.take().empty());

    // A source plugged in is listened to.
    Peer keys (*fake, "Keys");
    const auto keysOut = keys.port ("out", readable);
    midi::flush();
    EXPECT_EQ (fake->readersOf (keysOut).size(), 1u);
}

TEST_F (SystemMidiTest, SendModesReachTheirPorts)
{
    start();
    Peer synth (*fake, "Synth");
    synth.port ("in", writable);
    Peer drums (*fake, "Drums");
    drums.port ("in", writable);

    Transport t;
    ASSERT_TRUE (t.open_output (false));
    midi::flush();

    Peer listener (*fake, "Recorder");
    const auto listen = listener.port ("listen", SND_SEQ_PORT_CAP_WRITE);
    ASSERT_EQ (listener.seq->connectFrom (listen.port, portNamed (*fake, "TarveloSource0")->address), 0);
    midi::flush();

    struct Case
    {
        int mode;
        const char* chosen;
        int toSynth, toDrums, toListener;
    };

    const Case cases[] {
        { 1, "", 1, 1, 0 },            // "All"
        { 2, "", 0, 0, 1 },            // "From Source Only"
        { 3, "", 1, 1, 1 },            // "All + Source"
        { 4, "Drums: in", 0, 1, 0 },   // one destination
        { 4, "Nobody: here", 1, 1, 0 } // a name nobody has: every destination, as before a choice
    };

    for (const auto& c : cases)
    {
        t.setSendModeAndDestName (1, ""); // forgets an earlier choice, which a name not found keeps
        t.setSendModeAndDestName (c.mode, c.chosen);
        sendAsTheProcessorDoes (t, { 0x90, 0x3C, 0x64 });
        midi::flush();
        EXPECT_EQ ((int) synth.take().size(), c.toSynth) << c.mode << " " << c.chosen;
        EXPECT_EQ ((int) drums.take().size(), c.toDrums) << c.mode << " " << c.chosen;
        EXPECT_EQ ((int) listener.take().size(), c.toListener) << c.mode << " " << c.chosen;
    }
}

TEST_F (SystemMidiTest, NotesAndClockFromOtherProgramsReachTheCallbacks)
{
    start();
    Peer keys (*fake, "Keys");
    const auto keysOut = keys.port ("out", readable);

    Transport t;
    std::mutex mutex;
    std::vector<std::array<int, 4>> received;
    std::vector<int> realtime;
    t.set_v1_receive_callback ([&] (void*, int status, int channel, int d1, int d2)
    {
        std::lock_guard<std::mutex> lock (mutex);
        received.push_back ({ status, channel, d1, d2 });
    }, nullptr);
    t.set_realtime_callback ([&] (std::uint64_t, int status, float, float)
    {
        std::lock_guard<std::mutex> lock (mutex);
        realtime.push_back (status);
    });
    ASSERT_TRUE (t.open_input (false));
    midi::flush();

    const auto dest = portNamed (*fake, "TarveloDest0")->address;
    keys.send (keysOut.port, dest, { 0x92, 0x40, 0x50 });      // into TarveloDest0
    keys.send (keysOut.port, std::nullopt, { 0x82, 0x40, 0x00 }); // to Keys' subscribers: our input port
    keys.send (keysOut.port, std::nullopt, { 0xFA });
    midi::flush();

    std::lock_guard<std::mutex> lock (mutex);
    EXPECT_EQ (received, (std::vector<std::array<int, 4>> { { 0x90, 2, 0x40, 0x50 }, { 0x80, 2, 0x40, 0 }, { 0xFA, 0x0A, 0, 0 } }));
    EXPECT_EQ (realtime, (std::vector<int> { 0xFA }));
}

TEST_F (SystemMidiTest, AMidiCIDiscoveryFromAnotherProgramGetsItsReplyWhole)
{
    start();
    Peer peer (*fake, "CI Tool");
    const auto port = peer.port ("ci", readable | writable);

    Transport t;
    ASSERT_TRUE (t.open_input (true)); // MIDI 2.0: the UMP receive road that answers MIDI-CI
    t.setSendModeAndDestName (1, "");
    midi::flush();

    const std::uint32_t peerMuid = 0x01020304;
    const auto dest = portNamed (*fake, "TarveloDest0")->address;
    peer.send (port.port, dest, withFrame (citest::ciMessage (0x70, peerMuid, citest::broadcast, citest::discoveryBody (2, 0))));

    const auto events = peer.takeUntil ([] (const std::vector<Event>& e) { return ! e.empty(); });
    ASSERT_EQ (events.size(), 1u);
    ASSERT_EQ (events[0].type(), SND_SEQ_EVENT_SYSEX);
    const auto& reply = events[0].data;
    ASSERT_GE (reply.size(), 15u);
    EXPECT_EQ (reply.front(), 0xF0);
    EXPECT_EQ (reply.back(), 0xF7);
    EXPECT_EQ (reply[4], 0x71); // Discovery Reply
    EXPECT_EQ (citest::muidAt (reply, 10), peerMuid);

    // A property exchange reply several UMP lists long arrives as one SysEx too.
    const std::uint32_t ourMuid = citest::muidAt (reply, 6);
    peer.send (port.port, dest, withFrame (citest::ciMessage (0x34, peerMuid, ourMuid,
                                                              citest::peBody (1, "{\"resource\":\"ResourceList\"}"))));
    const auto pe = sysExOf (peer.takeUntil (endsWithWholeSysEx));
    ASSERT_EQ (pe.size(), 1u);
    EXPECT_EQ (pe[0][4], 0x35);
    EXPECT_GT (pe[0].size(), 180u); // more than one event list of 7-bit SysEx carries
    EXPECT_EQ (pe[0].back(), 0xF7);
    EXPECT_EQ (std::count (pe[0].begin(), pe[0].end(), 0xF0), 1);
}

} // namespace
} // namespace alsatest

// Which roads can carry one of our clients' own output back to it, on a fake sequencer that forwards
// and announces as the kernel does.

#include "AlsaTestSupport.h"

#include "common/MidiLists.h"

namespace alsatest
{
namespace
{

using midi::status::ok;
using miditest::packetOf;

std::uint32_t idOf (Address a)
{
    return (std::uint32_t) (a.client << 8 | a.port);
}

midi::EndpointRef destinationWithId (std::uint32_t id)
{
    for (int i = 0; i < midi::numberOfDestinations(); ++i)
    {
        std::int32_t its = 0;

        if (midi::getIntegerProperty (midi::getDestination (i), midi::Property::uniqueID, &its) == ok && (std::uint32_t) its == id)
            return midi::getDestination (i);
    }

    return 0;
}

// What arrives at our destination and input port, by note number: the return road it came by.
struct Routes
{
    std::mutex mutex;
    std::map<int, midi::ReturnRoad> ofNote;

    midi::ReadBlock block()
    {
        return [this] (const midi::PacketList& list, void*)
        {
            std::lock_guard<std::mutex> lock (mutex);

            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i].bytes.size() == 3)
                    ofNote[list[i].bytes[1]] = list.returnRoad();
        };
    }

    midi::ReturnRoad roadOf (int note)
    {
        midi::flush();
        std::lock_guard<std::mutex> lock (mutex);
        return ofNote.count (note) != 0 ? ofNote[note] : midi::ReturnRoad { ~0u, {} };
    }

    std::uint32_t of (int note) { return roadOf (note).route; }
};

// The copies of one message sent each way that reach a road's program: to its ports, from our
// source to its ports that read it, beside the services.
using Copies = std::array<std::uint8_t, midi::wayCount>;
constexpr auto any = midi::ReturnRoad::anyCopies;

// The kernel's loopback sends what it is sent from its own port; another program sends back from a
// port of its own client. What comes from a program our output does not reach cannot be ours, however
// it comes in.
TEST_F (SystemMidiTest, ReturnRoutesAreTheRoadsOurOutputCanComeBackBy)
{
    const auto through = fake->addKernelPort (14, "Midi Through", -1, "Midi Through Port-0",
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_PORT | SND_SEQ_PORT_TYPE_SOFTWARE, true);
    start();

    Routes routes;
    OurClient ours;
    midi::EndpointRef source = 0, dest = 0;
    midi::PortRef in = 0, out = 0;
    ASSERT_EQ (midi::sourceCreate (ours.ref, "TarveloSource0", &source), ok);
    ASSERT_EQ (midi::destinationCreate (ours.ref, "TarveloDest0", routes.block(), &dest), ok);
    ASSERT_EQ (midi::inputPortCreate (ours.ref, "TarveloIn Port", routes.block(), &in), ok);
    ASSERT_EQ (midi::outputPortCreate (ours.ref, "TarveloOut Port", &out), ok);
    const auto ourSource = portNamed (*fake, "TarveloSource0")->address;
    const auto ourDest = portNamed (*fake, "TarveloDest0")->address;

    // Keys that we listen to; a DAW that reads our source and writes into our destination from a port
    // nobody can subscribe to; a synth that takes MIDI and sends some; a patchbay that somebody else
    // connected to our source.
    Peer keys (*fake, "Keys"), daw (*fake, "DAW"), synth (*fake, "Synth"), patch (*fake, "Patch");
    const auto keysOut = keys.port ("out", readable);
    const auto dawIn = daw.port ("in", writable);
    const auto dawOut = daw.port ("out", SND_SEQ_PORT_CAP_READ);
    [[maybe_unused]] const auto synthIn = synth.port ("in", writable); // it takes MIDI, and nobody sends there
    const auto synthOut = synth.port ("out", readable);
    const auto patchIn = patch.port ("in", writable);
    const auto patchOut = patch.port ("out", readable);
    midi::flush();
    ASSERT_EQ (midi::portConnectSource (in, listedNamed (true, "Keys: out"), nullptr), ok);
    ASSERT_EQ (daw.seq->connectFrom (dawIn.port, ourSource), 0);
    fake->connect (ourSource, patchIn);
    midi::flush();

    EXPECT_EQ (keys.send (keysOut.port, std::nullopt, { 0x90, 1, 100 }), (int) sizeof (snd_seq_event_t));
    EXPECT_EQ (routes.of (1), 0u) << "keys we listen to";
    keys.send (keysOut.port, ourDest, { 0x90, 2, 100 });
    EXPECT_EQ (routes.of (2), 0u) << "a program that writes into our destination";
    daw.send (dawOut.port, ourDest, { 0x90, 3, 100 });
    EXPECT_EQ (routes.roadOf (3), (midi::ReturnRoad { idOf (dawOut), Copies { 0, 1, 0 } })) << "one that reads our source";
    patch.send (patchOut.port, ourDest, { 0x90, 4, 100 });
    EXPECT_EQ (routes.roadOf (4), (midi::ReturnRoad { idOf (patchOut), Copies { 0, 1, 0 } }))
        << "one that somebody connected to our source";
    synth.send (synthOut.port, ourDest, { 0x90, 5, 100 });
    EXPECT_EQ (routes.of (5), 0u) << "one we never sent to";
    ASSERT_EQ (midi::send (out, listedNamed (false, "Synth: in"), packetOf ({ 0x90, 60, 100 })), ok);
    midi::flush();
    ASSERT_EQ (synth.take().size(), 1u);
    synth.send (synthOut.port, ourDest, { 0x90, 6, 100 });
    EXPECT_EQ (routes.roadOf (6), (midi::ReturnRoad { idOf (synthOut), Copies { 1, 0, 0 } })) << "one we just sent to";

    // Each port of a program counts: a second input we send to, and one that reads our source.
    synth.port ("second in", writable);
    const auto synthListen = synth.port ("listen", SND_SEQ_PORT_CAP_WRITE);
    midi::flush();
    ASSERT_EQ (midi::send (out, listedNamed (false, "Synth: second in"), packetOf ({ 0x90, 60, 100 })), ok);
    ASSERT_EQ (synth.seq->connectFrom (synthListen.port, ourSource), 0);
    midi::flush();
    synth.send (synthOut.port, ourDest, { 0x90, 14, 100 });
    EXPECT_EQ (routes.roadOf (14), (midi::ReturnRoad { idOf (synthOut), Copies { 2, 1, 0 } }))
        << "two inputs sent to, one reading";
    ASSERT_EQ (synth.seq->disconnectFrom (synthListen.port, ourSource), 0);
    midi::flush();

    // A loop through the kernel's loopback, which the patchbay feeds what it gets from our source:
    // that comes back from the loopback's port.
    fake->connect (through, ourDest);
    midi::flush();
    patch.send (patchOut.port, through, { 0x90, 7, 100 });
    EXPECT_EQ (routes.roadOf (7), (midi::ReturnRoad { idOf (through), Copies { any, any, any } }))
        << "the loopback, which passes on whatever reaches it";

    ASSERT_EQ (daw.seq->disconnectFrom (dawIn.port, ourSource), 0);
    midi::flush();
    daw.send (dawOut.port, ourDest, { 0x90, 8, 100 });
    EXPECT_EQ (routes.of (8), 0u) << "one that no longer reads our source";

    // Another instance of our program (in another process: its source and destination at 0 and 1,
    // and a port that reads every source) reads our source, and we send to it; a client that only
    // has our name (the framework's own, in the standalone program) reads it too.
    Peer another (*fake, "Tarvelo"), namesake (*fake, "Tarvelo");
    const auto anotherSource = another.port ("TarveloSource0", readable);
    const auto anotherDest = another.port ("TarveloDest0", writable);
    const auto anotherIn = another.port ("TarveloIn Port", SND_SEQ_PORT_CAP_WRITE);
    const auto namesakeOut = namesake.port ("out", readable);
    const auto namesakeIn = namesake.port ("in", SND_SEQ_PORT_CAP_WRITE);
    ASSERT_EQ (anotherDest.port, 1);
    midi::flush();
    ASSERT_EQ (another.seq->connectFrom (anotherIn.port, ourSource), 0);
    ASSERT_EQ (namesake.seq->connectFrom (namesakeIn.port, ourSource), 0);
    ASSERT_EQ (midi::send (out, destinationWithId (idOf (anotherDest)), packetOf ({ 0x90, 60, 100 })), ok);
    midi::flush();
    another.send (anotherSource.port, ourDest, { 0x90, 9, 100 });
    EXPECT_EQ (routes.of (9), 0u) << "another instance of ours";
    namesake.send (namesakeOut.port, ourDest, { 0x90, 10, 100 });
    EXPECT_EQ (routes.roadOf (10), (midi::ReturnRoad { idOf (namesakeOut), Copies { 0, 1, 0 } })) << "a client of our name";

    // A device the program reaches by another road (the standalone's MIDI output device, through the
    // framework's client): while the program holds it, and a while after it let go.
    const auto roadBy = [&] (Peer& sender, Address from, int note)
    {
        sender.send (from.port, ourDest, { 0x90, (std::uint8_t) note, 100 });
        return routes.roadOf (note);
    };
    const midi::ReturnRoad none {};
    Peer device (*fake, "Device");
    const auto deviceIn = device.port ("in", writable);
    const auto deviceOut = device.port ("out", readable);
    const midi::ReturnRoad deviceRoad { idOf (deviceOut), Copies { 0, 0, 1 } };
    midi::flush();
    EXPECT_EQ (roadBy (device, deviceOut, 11), none) << "a device not reached";
    midi::reachedByAnotherRoad ((std::int32_t) idOf (deviceIn), true);
    EXPECT_EQ (roadBy (device, deviceOut, 12), deviceRoad) << "a device reached by another road";
    midi::reachedByAnotherRoad ((std::int32_t) idOf (deviceIn), false);
    EXPECT_EQ (roadBy (device, deviceOut, 13), deviceRoad) << "just let go";

    // Our own destination as the device (the standalone program's own TarveloDest0 chosen as its
    // MIDI output): the framework's client of this process sends there what the program gives it,
    // and is the road; a client of another process that writes there, though named as ours, is not.
    Peer framework (*fake, "Tarvelo", true), stranger (*fake, "Tarvelo");
    const auto frameworkOut = framework.port ("TarveloDest0", SND_SEQ_PORT_CAP_READ);
    const auto strangerOut = stranger.port ("TarveloDest0", SND_SEQ_PORT_CAP_READ);
    midi::flush();
    EXPECT_EQ (roadBy (framework, frameworkOut, 15), none) << "the framework's, while the program sends elsewhere";
    midi::reachedByAnotherRoad ((std::int32_t) idOf (ourDest), true);
    EXPECT_EQ (roadBy (framework, frameworkOut, 16), (midi::ReturnRoad { idOf (frameworkOut), Copies { 0, 0, 1 } }))
        << "the framework's, sending to our own destination";
    EXPECT_EQ (roadBy (stranger, strangerOut, 17), none) << "a client of another process";
    // Which process a client belongs to is asked once, not at each of its events.
    for (int note = 18; note < 22; ++note)
    {
        EXPECT_EQ (roadBy (framework, frameworkOut, note).route, idOf (frameworkOut));
        EXPECT_EQ (roadBy (stranger, strangerOut, note + 10), none);
    }
    EXPECT_EQ (fake->processQueries (framework.id), 1);
    EXPECT_EQ (fake->processQueries (stranger.id), 1);
    midi::reachedByAnotherRoad ((std::int32_t) idOf (ourDest), false);

    // The road is named for the log, listed or not.
    std::string name;
    EXPECT_EQ (midi::getRouteName (idOf (through), &name), ok);
    EXPECT_EQ (name, "Midi Through: Midi Through Port-0");
    EXPECT_EQ (midi::getRouteName (idOf (dawOut), &name), ok);
    EXPECT_EQ (name, "DAW: out");
    EXPECT_EQ (midi::getRouteName (idOf ({ 99, 0 }), &name), midi::status::objectNotFound);
}

} // namespace
} // namespace alsatest

// How many copies of its own output the transport takes back by each road, on the sequencer's
// services (a fake sequencer that delivers as the kernel does: one copy to each destination sent to,
// one to each port that reads a source): a program hands back at most the copies that reached it,
// and what it passes on beyond those is somebody else's and heard.

#include "AlsaTestSupport.h"

#include "midi/MidiWrapper.h"

namespace alsatest
{
namespace
{

using Transport = MIDI_WRAPPER::midi_wrapper;

const Bytes note { 0x92, 0x40, 0x64 };

// A transport on the sequencer's services, with programs around it that pass on everything they
// get (a thru that hands back what reaches its input, or its second input that reads TarveloSource0;
// a merger with two inputs and one output), and a synth that only takes MIDI.
struct World
{
    std::shared_ptr<FakeSystem> fake = std::make_shared<FakeSystem>();
    std::unique_ptr<midi::detail::Backend> services;
    std::optional<midi::detail::ScopedBackend> inUse;
    std::optional<Peer> synth, thru, merger;
    std::optional<Transport> transport;
    std::mutex mutex;
    int heard = 0; // note-ons with the bytes of `note` that reached the transport's receiver

    World()
    {
        services = midi::detail::openSystemServices (fake);
        inUse.emplace (*services);
        synth.emplace (*fake, "Synth");
        synth->port ("in", writable);
        thru.emplace (*fake, "Thru");
        thru->port ("in", writable);
        thru->port ("out", readable);
        thru->port ("listen", SND_SEQ_PORT_CAP_WRITE); // no destination: it only reads what it connects to
        merger.emplace (*fake, "Merger");
        merger->port ("In A", writable);
        merger->port ("In B", writable);
        merger->port ("Out", readable);

        transport.emplace();
        transport->set_v1_receive_callback ([this] (void*, int status, int channel, int d1, int d2)
        {
            std::lock_guard<std::mutex> lock (mutex);
            heard += status == 0x90 && channel == 2 && d1 == 0x40 && d2 == 0x64 ? 1 : 0;
        }, nullptr);
        EXPECT_TRUE (transport->open_output (false));
        EXPECT_TRUE (transport->open_input (false));
        midi::flush();
    }

    ~World()
    {
        transport.reset();
        synth.reset();
        thru.reset();
        merger.reset();
        inUse.reset();
        services.reset();
    }

    Peer& program (const std::string& name) { return name == "Thru" ? *thru : *merger; }

    // The program's input `port` reads TarveloSource0.
    void reads (const std::string& name, const std::string& port)
    {
        auto& p = program (name);
        const auto source = portNamed (*fake, "TarveloSource0")->address;

        for (const auto& info : fake->allPorts())
        {
            if (info.address.client == p.id && info.portName == port)
            {
                EXPECT_EQ (p.seq->connectFrom (info.address.port, source), 0);
            }
        }

        midi::flush();
    }

    // The program passes on through its output every copy of the note that reached it, then plays
    // the same note itself `more` times (another program's, which it passes on too), all at once.
    // Returns the copies that reached it.
    int handsBack (const std::string& name, int more)
    {
        midi::flush();
        auto& p = program (name);
        const int out = name == "Thru" ? 1 : 2;
        int got = 0;

        for (const auto& e : p.take())
            if (bytesOf (e) == note)
                ++got;

        for (int i = 0; i < got + more; ++i)
            p.send (out, std::nullopt, note);

        midi::flush();
        return got;
    }

    int heardSoFar()
    {
        midi::flush();
        std::lock_guard<std::mutex> lock (mutex);
        return heard;
    }
};

// TO "All" (three destinations), From Source Only, All + Source and one chosen destination: the
// program that hands the note back gets one copy at each of its inputs sent to and at each that
// reads TarveloSource0, and those are Tarvelo's own; two more identical notes it passes on within
// the same quarter second are another program's, and heard. A loopback chosen alone hands back the
// one copy that reached it.
TEST (SystemMidiEcho, EachProgramHandsBackOnlyTheCopiesThatReachedIt)
{
    struct Case
    {
        const char* name;
        int mode;
        const char* chosen;                // mode 4
        const char* program;               // the one that hands the note back
        std::vector<std::string> reading;  // its inputs that read TarveloSource0
        int reached;                       // copies that reached it
        int heard;                         // of the two identical notes it then passes on
    };

    const std::vector<Case> cases {
        { "All: one copy to a thru", 1, "", "Thru", {}, 1, 2 },
        { "All: a merger reached on both inputs", 1, "", "Merger", {}, 2, 2 },
        { "From Source Only: a merger that reads on both inputs", 2, "", "Merger", { "In A", "In B" }, 2, 2 },
        { "From Source Only: a thru that reads on one input", 2, "", "Thru", { "listen" }, 1, 2 },
        { "All + Source: a thru reached at one input and reading on another", 3, "", "Thru", { "listen" }, 2, 2 },
        { "All + Source: a merger reached on both inputs, reading on none", 3, "", "Merger", {}, 2, 2 },
        { "a chosen destination: the thru", 4, "Thru: in", "Thru", {}, 1, 2 },
        { "a chosen destination: one input of the merger", 4, "Merger: In B", "Merger", {}, 1, 2 },
        { "a chosen destination: the synth, the thru only reading", 4, "Synth: in", "Thru", { "listen" }, 0, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        World world;

        for (const auto& port : c.reading)
            world.reads (c.program, port);

        world.transport->setSendModeAndDestName (c.mode, c.chosen);
        world.transport->send_to_all_dest (note, 0);
        world.transport->send_from_our_sourceEP (note, 0);
        EXPECT_EQ (world.handsBack (c.program, 2), c.reached);
        EXPECT_EQ (world.heardSoFar(), c.heard);
        EXPECT_EQ (world.transport->own_echoes_ignored(), (std::uint64_t) c.reached);
    }
}

// The standalone program's own TarveloDest0 chosen as its MIDI output device: the framework's client,
// of this very process, sends there what the program gives it, and that is the program's own output
// coming back, one copy of each message; the same note from a client of another process is heard.
TEST_F (SystemMidiTest, WhatTheProgramSendsToItsOwnDestinationBesideTheServicesIsItsOwn)
{
    start();
    Transport t;
    int heard = 0;
    std::mutex mutex;
    t.set_v1_receive_callback ([&] (void*, int status, int, int, int)
    {
        std::lock_guard<std::mutex> lock (mutex);
        heard += status == 0x90 ? 1 : 0;
    }, nullptr);
    ASSERT_TRUE (t.open_input (false));
    midi::flush();

    const auto dest = portNamed (*fake, "TarveloDest0")->address;
    Peer framework (*fake, "Tarvelo", true), keys (*fake, "Keys");
    const auto frameworkOut = framework.port ("TarveloDest0", SND_SEQ_PORT_CAP_READ);
    const auto keysOut = keys.port ("out", SND_SEQ_PORT_CAP_READ);
    midi::reachedByAnotherRoad ((std::int32_t) (dest.client << 8 | dest.port), true);

    t.note_sent_elsewhere (note);
    framework.send (frameworkOut.port, dest, note);
    keys.send (keysOut.port, dest, note);
    framework.send (frameworkOut.port, dest, note);
    midi::flush();
    midi::reachedByAnotherRoad ((std::int32_t) (dest.client << 8 | dest.port), false);

    std::lock_guard<std::mutex> lock (mutex);
    EXPECT_EQ (heard, 2) << "the keyboard's note, and a second copy of a note sent once";
    EXPECT_EQ (t.own_echoes_ignored(), 1u);
}

} // namespace
} // namespace alsatest

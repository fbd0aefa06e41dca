// A JACK client that rolls the server's transport and counts the note-ons a MIDI output sends
// meanwhile, for scripts/jalv-check (an LV2 host that writes the transport to a plug-in only when
// it changes):
//
//     tarvelo_jacktransport --from PORT [--wait S] [--seconds S] [--after S] [--settle S]
//                           [--bpm B [--later-bpm B2] [--every-cycle]]
//     tarvelo_jacktransport --ports
//
// It connects PORT (a MIDI output, "client:port") to a MIDI input of its own, waiting up to --wait
// seconds (default 0) for a client that is still starting to have it, keeps the transport stopped
// at frame 0 for --settle seconds (default 1), starts it, lets it roll for --seconds (default 10),
// stops it and listens --after seconds more (default 2), then prints
//
//     rolling <frames rolled>
//     noteons <note-ons in the first S seconds of rolling>
//     gaps <frames between those note-ons, one after the other>
//     after <note-ons once the transport had stopped>
//     xruns <cycles the server reported late>
//
// Frames are the server's, so the figures do not depend on how the machine schedules anything as
// long as no client misses a cycle: a server running asynchronously (JACK's default) lets a client
// that was not finished in time miss it on a busy machine, so what that client sends comes a cycle
// later or, for this one, not at all. A synchronous server (jackd --sync) waits for every client.
// With --bpm the client is the transport's timebase master and gives the bar, beat and tempo: B,
// and B2 from half the roll on. --every-cycle makes the tempo it gives differ in every cycle by an
// amount a float does not hold (under 1e-6 BPM), so a host that writes a position only when the
// tempo changes writes one in every cycle, while the tempo the plug-in reads stays B.
//
// --ports prints the server's ports, one a line, and ends (status 1 while no server answers).
//
// How it joins and leaves the server keeps a check from hanging. The JACK library (1.9.21) cancels
// a closing client's notification thread wherever it is: when that thread was taking the server's
// word of another client joining or leaving, it dies holding a lock that jack_client_close then
// waits on for ever. A client opened and closed over and over to look for a port (jack_lsp in a
// loop) can meet the host's client joining so, and hang. So the port is awaited here, in
// the client that rolls the transport, open until the roll is over, when no client comes or goes;
// and --ports ends without closing its client (the server drops it as the process ends). The
// library also names the socket a client hears the server on after the client alone, whatever the
// server: two clients of one name on two servers at once cross, and one of them fails to join or
// hears the other's server. So each client here has a name of its own, its process number in it.
// Exit status: 0 done, 1 failed, 3 PORT did not come in --wait seconds.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct Settings
{
    bool ports = false;
    std::string from;
    double wait = 0.0, seconds = 10.0, after = 2.0, settle = 1.0;
    double bpm = 0.0, laterBpm = 0.0;
    bool everyCycle = false;
};

// What the process callback records: the note-ons, each with the frame it came at and whether the
// transport rolled then. Filled by the JACK thread alone (a fixed array), read once it has stopped.
struct NoteOn
{
    std::uint64_t frame;
    bool rolling;
};

struct Shared
{
    jack_client_t* client = nullptr;
    jack_port_t* input = nullptr;
    Settings settings;
    double rate = 48000.0;

    std::vector<NoteOn> notes = std::vector<NoteOn> (1 << 16);
    std::atomic<std::size_t> noteCount { 0 };
    std::atomic<bool> rolled { false };          // the transport has rolled once
    std::atomic<std::uint64_t> rollStart { 0 };  // the first frame it rolled on
    std::atomic<std::uint64_t> rolledFrames { 0 };
    std::atomic<std::uint64_t> cycles { 0 };
    std::atomic<std::uint64_t> frames { 0 };     // every frame the callback has seen
    std::atomic<int> xruns { 0 };
};

Shared shared;

int process (jack_nframes_t frames, void*)
{
    jack_position_t position;
    const bool rolling = jack_transport_query (shared.client, &position) == JackTransportRolling;
    const std::uint64_t start = jack_last_frame_time (shared.client);

    if (rolling)
    {
        if (! shared.rolled.load (std::memory_order_relaxed))
        {
            shared.rollStart.store (start, std::memory_order_relaxed);
            shared.rolled.store (true, std::memory_order_release);
        }
        shared.rolledFrames.fetch_add (frames, std::memory_order_relaxed);
    }

    void* buffer = jack_port_get_buffer (shared.input, frames);
    const auto count = jack_midi_get_event_count (buffer);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event;
        if (jack_midi_event_get (&event, buffer, i) != 0 || event.size < 3)
            continue;
        if ((event.buffer[0] & 0xF0) != 0x90 || event.buffer[2] == 0)
            continue;
        const auto n = shared.noteCount.load (std::memory_order_relaxed);
        if (n < shared.notes.size())
        {
            shared.notes[n] = { start + event.time, rolling };
            shared.noteCount.store (n + 1, std::memory_order_release);
        }
    }

    shared.frames.fetch_add (frames, std::memory_order_relaxed);
    shared.cycles.fetch_add (1, std::memory_order_release);
    return 0;
}

int xrun (void*)
{
    shared.xruns.fetch_add (1, std::memory_order_relaxed);
    return 0;
}

// The bar, beat and tempo while this client is the timebase master.
void timebase (jack_transport_state_t, jack_nframes_t, jack_position_t* position, int, void*)
{
    const auto& s = shared.settings;
    const bool later = s.laterBpm > 0.0 && (double) shared.rolledFrames.load (std::memory_order_relaxed) >= s.seconds * shared.rate / 2.0;
    double bpm = later ? s.laterBpm : s.bpm;
    if (s.everyCycle)
    {
        static std::uint32_t calls = 0; // the timebase callback's own thread
        bpm += (double) (++calls % 1000) * 1.0e-9;
    }

    const double ticksPerBeat = 1920.0;
    const double beats = (double) position->frame / (double) position->frame_rate * bpm / 60.0;
    const auto wholeBeats = (std::int64_t) std::floor (beats);

    position->valid = JackPositionBBT;
    position->beats_per_bar = 4.0f;
    position->beat_type = 4.0f;
    position->ticks_per_beat = ticksPerBeat;
    position->beats_per_minute = bpm;
    position->bar = (std::int32_t) (wholeBeats / 4 + 1);
    position->beat = (std::int32_t) (wholeBeats % 4 + 1);
    position->tick = (std::int32_t) ((beats - (double) wholeBeats) * ticksPerBeat);
    position->bar_start_tick = (double) (wholeBeats / 4) * 4.0 * ticksPerBeat;
}

// Waits until `frames` more frames have gone through the process callback, at most `limit` seconds.
bool waitFrames (std::uint64_t frames, double limit)
{
    const auto until = shared.frames.load() + frames;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (limit);
    while (shared.frames.load (std::memory_order_acquire) < until)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

int fail (const char* message)
{
    std::fprintf (stderr, "tarvelo_jacktransport: %s\n", message);
    return 1;
}

enum class Connection { made, noPort, refused };

// Connects the port the notes come from to the input, trying until `limit` seconds have passed: a
// host that is starting registers its ports before it activates its client, and the server
// refuses to connect the port of a client not yet active.
Connection connectWithin (double limit)
{
    const auto& from = shared.settings.from;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (limit);
    for (;;)
    {
        const bool there = jack_port_by_name (shared.client, from.c_str()) != nullptr;
        if (there && jack_connect (shared.client, from.c_str(), jack_port_name (shared.input)) == 0)
            return Connection::made;
        if (std::chrono::steady_clock::now() > deadline)
            return there ? Connection::refused : Connection::noPort;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

// Prints every port of the server, one a line, each after `indent`.
void printPorts (std::FILE* out, const char* indent)
{
    if (const char** ports = jack_get_ports (shared.client, nullptr, nullptr, 0))
    {
        for (auto** port = ports; *port != nullptr; ++port)
            std::fprintf (out, "%s%s\n", indent, *port);
        jack_free (ports);
    }
}

// Says that the port did not come in time, and which ports the server had then.
void failedWait (const char* what)
{
    const auto& s = shared.settings;
    std::fprintf (stderr, "tarvelo_jacktransport: %s %s in %g s; the server's ports:\n", s.from.c_str(), what, s.wait);
    printPorts (stderr, "  ");
}

// Joins the server under a name no other client on the machine has (see above).
jack_client_t* join (const char* name)
{
    const auto unique = std::string (name) + "-" + std::to_string (getpid());
    jack_status_t status {};
    return jack_client_open (unique.c_str(), JackNoStartServer, &status);
}

bool parse (int argc, char** argv, Settings& s)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--every-cycle")
            s.everyCycle = true;
        else if (arg == "--ports")
            s.ports = true;
        else if (arg == "--from" && hasValue)
            s.from = argv[++i];
        else if (arg == "--wait" && hasValue)
            s.wait = std::atof (argv[++i]);
        else if (arg == "--seconds" && hasValue)
            s.seconds = std::atof (argv[++i]);
        else if (arg == "--after" && hasValue)
            s.after = std::atof (argv[++i]);
        else if (arg == "--settle" && hasValue)
            s.settle = std::atof (argv[++i]);
        else if (arg == "--bpm" && hasValue)
            s.bpm = std::atof (argv[++i]);
        else if (arg == "--later-bpm" && hasValue)
            s.laterBpm = std::atof (argv[++i]);
        else
            return false;
    }
    if (s.ports)
        return argc == 2;
    return ! s.from.empty() && s.wait >= 0.0 && s.seconds > 0.0 && s.after >= 0.0 && s.settle >= 0.0
           && (s.bpm > 0.0 || (s.laterBpm == 0.0 && ! s.everyCycle));
}

} // namespace

int main (int argc, char** argv)
{
    auto& s = shared.settings;
    if (! parse (argc, argv, s))
        return fail ("usage: tarvelo_jacktransport --from PORT [--wait S] [--seconds S] [--after S] [--settle S] "
                     "[--bpm B [--later-bpm B2] [--every-cycle]] | --ports");

    if (s.ports)
    {
        shared.client = join ("tarvelo-ports");
        if (shared.client == nullptr)
            return 1;
        printPorts (stdout, "");
        std::fflush (stdout);
        std::_Exit (0); // without closing the client
    }

    shared.client = join ("tarvelo-transport");
    if (shared.client == nullptr)
        return fail ("no JACK server to join");

    shared.rate = (double) jack_get_sample_rate (shared.client);
    shared.input = jack_port_register (shared.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (shared.input == nullptr || jack_set_process_callback (shared.client, process, nullptr) != 0
        || jack_set_xrun_callback (shared.client, xrun, nullptr) != 0)
        return fail ("could not register the MIDI input");

    jack_transport_stop (shared.client);
    jack_transport_locate (shared.client, 0);

    if (s.bpm > 0.0 && jack_set_timebase_callback (shared.client, 0, timebase, nullptr) != 0)
        return fail ("could not become the timebase master");
    if (jack_activate (shared.client) != 0)
        return fail ("could not activate");
    switch (connectWithin (s.wait))
    {
        case Connection::made:
            break;
        case Connection::noPort:
            failedWait ("never came");
            return 3;
        case Connection::refused:
            failedWait ("was there but could not be connected");
            return 3;
    }

    const auto framesOf = [] (double seconds) { return (std::uint64_t) std::llround (seconds * shared.rate); };
    const double slack = 30.0; // a server that does not run frames in this much more time is stuck

    if (! waitFrames (framesOf (s.settle), s.settle + slack))
        return fail ("the server does not run");

    jack_transport_start (shared.client);
    const auto target = framesOf (s.seconds);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (s.seconds + slack);
    while (shared.rolledFrames.load() < target)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return fail ("the transport does not roll");
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    jack_transport_stop (shared.client);

    if (! waitFrames (framesOf (s.after), s.after + slack))
        return fail ("the server stopped running");

    jack_deactivate (shared.client);
    const auto rolledFrames = shared.rolledFrames.load();
    const auto rollStart = shared.rollStart.load();

    std::vector<std::uint64_t> rolling;
    std::size_t after = 0;
    for (std::size_t i = 0, n = shared.noteCount.load (std::memory_order_acquire); i < n; ++i)
    {
        const auto& note = shared.notes[i];
        if (note.frame >= rollStart && note.frame - rollStart < target && note.rolling)
            rolling.push_back (note.frame);
        else if (note.frame >= rollStart && ! note.rolling)
            ++after;
    }

    std::printf ("rolling %llu\nnoteons %zu\ngaps", (unsigned long long) rolledFrames, rolling.size());
    for (std::size_t i = 1; i < rolling.size(); ++i)
        std::printf (" %llu", (unsigned long long) (rolling[i] - rolling[i - 1]));
    std::printf ("\nafter %zu\nxruns %d\n", after, shared.xruns.load());

    jack_client_close (shared.client);
    return 0;
}

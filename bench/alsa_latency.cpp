// MIDI latency through the ALSA sequencer (needs one: run it where /dev/snd/seq opens, e.g. in the
// guest of scripts/guest), between the plug-in's transport and another sequencer client made here
// with libasound alone:
// - input: from the other client writing a note-on to TarveloDest0 to the transport's read
//   procedure handing it to the receive callback;
// - output: from the transport's send (as the audio thread calls it) to the other client's read,
//   woken by poll() on its own descriptors.
// Reported per message: median (p50) and 99th percentile in microseconds.

#include "midi/MidiWrapper.h"
#include "platform/Clock.h"
#include "platform/MidiServices.h"

#include <alsa/asoundlib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace
{
namespace midi = platform::midi;

constexpr int messages = 400;

struct Percentiles
{
    double p50, p99;
};

Percentiles percentiles (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return { v[v.size() / 2], v[std::min (v.size() - 1, v.size() * 99 / 100)] };
}

// Another program on the sequencer, one port.
struct OtherClient
{
    snd_seq_t* seq = nullptr;
    int port = -1;

    explicit OtherClient (unsigned capability)
    {
        if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        {
            seq = nullptr;
            return;
        }

        snd_seq_set_client_name (seq, "Latency probe");
        port = snd_seq_create_simple_port (seq, "probe", capability, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }

    ~OtherClient()
    {
        if (seq != nullptr)
            snd_seq_close (seq);
    }

    int send (int client, int destPort, int note, int velocity)
    {
        snd_seq_event_t ev;
        snd_seq_ev_clear (&ev);
        ev.type = SND_SEQ_EVENT_NOTEON;
        ev.data.note.note = (unsigned char) note;
        ev.data.note.velocity = (unsigned char) velocity;
        snd_seq_ev_set_source (&ev, port);
        snd_seq_ev_set_dest (&ev, client, destPort);
        snd_seq_ev_set_direct (&ev);
        return snd_seq_event_output_direct (seq, &ev);
    }

    // Blocks in poll() until an event arrives (at most a second); the arrival time, or 0.
    std::uint64_t receive()
    {
        std::vector<pollfd> fds ((std::size_t) snd_seq_poll_descriptors_count (seq, POLLIN));
        snd_seq_poll_descriptors (seq, fds.data(), (unsigned) fds.size(), POLLIN);

        for (int round = 0; round < 2; ++round)
        {
            snd_seq_event_t* ev = nullptr;

            if (snd_seq_event_input (seq, &ev) >= 0 && ev != nullptr)
                return platform::hostTimeNanos();

            if (round == 0)
                ::poll (fds.data(), fds.size(), 1000);
        }

        return 0;
    }
};

bool onTheSequencer (benchmark::State& state)
{
    if (midi::useServices (midi::Services::system) == midi::Services::system)
        return true;

    state.SkipWithError ("the ALSA sequencer is not available here");
    return false;
}

void report (benchmark::State& state, const std::vector<double>& micros)
{
    if (micros.empty())
    {
        state.SkipWithError ("nothing arrived");
        return;
    }

    const auto p = percentiles (micros);
    state.counters["p50_us"] = p.p50;
    state.counters["p99_us"] = p.p99;
    state.counters["messages"] = (double) micros.size();
}

void BM_InputLatency (benchmark::State& state)
{
    if (! onTheSequencer (state))
        return;

    MIDI_WRAPPER::midi_wrapper transport;
    std::mutex mutex;
    std::condition_variable wake;
    std::uint64_t arrived = 0; // under mutex
    transport.set_v1_receive_callback ([&] (void*, int, int, int, int)
    {
        const auto now = platform::hostTimeNanos();
        std::lock_guard<std::mutex> lock (mutex);
        arrived = now;
        wake.notify_one();
    }, nullptr);
    transport.open_input (false);
    midi::flush();

    OtherClient other (SND_SEQ_PORT_CAP_READ);
    const int id = transport.mVirtualDestUniqueID.load();
    std::vector<double> micros;

    for (auto _ : state)
    {
        micros.clear();

        for (int i = 0; i < messages; ++i)
        {
            std::unique_lock<std::mutex> lock (mutex);
            arrived = 0;
            const auto sent = platform::hostTimeNanos();
            other.send (id >> 8, id & 0xFF, 60 + (i & 1), (i & 1) != 0 ? 0 : 100);

            if (wake.wait_for (lock, std::chrono::seconds (1), [&] { return arrived != 0; }))
                micros.push_back ((double) (arrived - sent) / 1000.0);
        }
    }

    report (state, micros);
}

void BM_OutputLatency (benchmark::State& state)
{
    if (! onTheSequencer (state))
        return;

    OtherClient other (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    MIDI_WRAPPER::midi_wrapper transport;
    transport.open_output (false);
    midi::flush();
    transport.setSendModeAndDestName (4, "Latency probe: probe");
    std::vector<double> micros;

    for (auto _ : state)
    {
        micros.clear();

        for (int i = 0; i < messages; ++i)
        {
            const std::uint8_t note[] { 0x90, (std::uint8_t) (60 + (i & 1)), (std::uint8_t) ((i & 1) != 0 ? 0 : 100) };
            const auto sent = platform::hostTimeNanos();
            transport.send_to_all_dest (note, 0);

            if (const auto at = other.receive(); at != 0)
                micros.push_back ((double) (at - sent) / 1000.0);
        }
    }

    report (state, micros);
}

BENCHMARK (BM_InputLatency)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OutputLatency)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

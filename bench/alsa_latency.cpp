// MIDI latency through the ALSA sequencer (needs one: run it where /dev/snd/seq opens, e.g. in the
// guest of scripts/guest), between the plug-in's transport and another sequencer client made here
// with libasound alone:
// - input: from the other client writing a note-on to TarveloDest0 to the transport's read
//   procedure handing it to the receive callback;
// - output: from the transport's send (as the audio thread calls it) to the other client's read,
//   woken by poll() on its own descriptors.
// Reported per message: median (p50) and 99th percentile in microseconds.
// - spacing: note-ons due every 20 ms, each handed to the transport at a moment scattered over 5 ms
//   as audio blocks arrive, stamped with its due time plus the fixed latency (scheduled) or not at
//   all (direct); the other client has the kernel stamp each arrival. Reported: the standard
//   deviation of the middle 95 % of the intervals (sd95_us), and how late after its stamp a
//   scheduled note arrived (p50, p99).

#include "midi/MidiWrapper.h"
#include "platform/Clock.h"
#include "platform/MidiServices.h"
#include "platform/midi/SampleClock.h"

#include <alsa/asoundlib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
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

// Another program whose port has the kernel stamp each arrival with its own queue's time.
struct StampingClient
{
    snd_seq_t* seq = nullptr;
    int queue = -1;
    std::int64_t hostMinusQueue = 0;

    StampingClient()
    {
        if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        {
            seq = nullptr;
            return;
        }

        snd_seq_set_client_name (seq, "Spacing probe");
        snd_seq_set_client_pool_input (seq, 2000);
        queue = snd_seq_alloc_queue (seq);
        snd_seq_start_queue (seq, queue, nullptr);
        snd_seq_drain_output (seq);

        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_malloc (&info);
        snd_seq_port_info_set_name (info, "probe");
        snd_seq_port_info_set_capability (info, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
        snd_seq_port_info_set_type (info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        snd_seq_port_info_set_timestamping (info, 1);
        snd_seq_port_info_set_timestamp_real (info, 1);
        snd_seq_port_info_set_timestamp_queue (info, queue);
        snd_seq_create_port (seq, info);
        snd_seq_port_info_free (info);

        // Host time of the queue's zero, to compare arrivals with stamps.
        snd_seq_queue_status_t* status = nullptr;
        snd_seq_queue_status_malloc (&status);
        const auto before = platform::hostTimeNanos();
        snd_seq_get_queue_status (seq, queue, status);
        const auto after = platform::hostTimeNanos();
        const auto* t = snd_seq_queue_status_get_real_time (status);
        hostMinusQueue = (std::int64_t) (before + (after - before) / 2) - ((std::int64_t) t->tv_sec * 1000000000 + t->tv_nsec);
        snd_seq_queue_status_free (status);
    }

    ~StampingClient()
    {
        if (seq != nullptr)
            snd_seq_close (seq);
    }

    // The host times of the note-ons that arrived so far.
    void take (std::vector<std::uint64_t>& arrivals)
    {
        snd_seq_event_t* ev = nullptr;

        while (snd_seq_event_input (seq, &ev) >= 0 && ev != nullptr)
            if (ev->type == SND_SEQ_EVENT_NOTEON && ev->data.note.velocity != 0)
                arrivals.push_back ((std::uint64_t) ((std::int64_t) ev->time.time.tv_sec * 1000000000 + ev->time.time.tv_nsec
                                                     + hostMinusQueue));
    }
};

double middleSpread (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const auto cut = v.size() * 25 / 1000;
    const std::vector<double> middle (v.begin() + (std::ptrdiff_t) cut, v.end() - (std::ptrdiff_t) cut);
    double mean = 0.0, square = 0.0;
    for (const double x : middle)
        mean += x;
    mean /= (double) middle.size();
    for (const double x : middle)
        square += (x - mean) * (x - mean);
    return std::sqrt (square / (double) std::max<std::size_t> (1, middle.size() - 1));
}

void spacing (benchmark::State& state, bool scheduled)
{
    if (! onTheSequencer (state))
        return;

    StampingClient other;
    MIDI_WRAPPER::midi_wrapper transport;
    transport.open_output (false);
    midi::flush();
    transport.setSendModeAndDestName (4, "Spacing probe: probe");
    constexpr std::uint64_t period = 20'000'000;
    constexpr int notes = 300;
    std::mt19937 random (7);
    std::uniform_int_distribution<std::uint64_t> scatter (0, 5'000'000);
    std::vector<std::uint64_t> arrivals, stamps;

    for (auto _ : state)
    {
        arrivals.clear();
        stamps.clear();
        const auto start = platform::hostTimeNanos() + 50'000'000;

        for (int i = 0; i < notes; ++i)
        {
            const auto due = start + (std::uint64_t) i * period;
            std::this_thread::sleep_for (std::chrono::nanoseconds ((std::int64_t) (due + scatter (random) - platform::hostTimeNanos())));
            const std::uint8_t note[] { 0x90, 60, 100 };
            const auto stamp = due + platform::midi::systemMidiLatencyNanos;
            transport.send_to_all_dest (note, scheduled ? stamp : 0);
            stamps.push_back (stamp);
            other.take (arrivals);
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        other.take (arrivals);
    }

    if (arrivals.size() < 10)
    {
        state.SkipWithError ("nothing arrived");
        return;
    }

    std::vector<double> intervals, late;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        intervals.push_back ((double) (arrivals[i] - arrivals[i - 1]) / 1000.0);
    for (std::size_t i = 0; i < arrivals.size() && i < stamps.size(); ++i)
        late.push_back (((double) arrivals[i] - (double) stamps[i]) / 1000.0);

    state.counters["sd95_us"] = middleSpread (intervals);
    state.counters["messages"] = (double) arrivals.size();

    if (scheduled)
    {
        const auto p = percentiles (late);
        state.counters["late_p50_us"] = p.p50;
        state.counters["late_p99_us"] = p.p99;
    }
}

void BM_SpacingScheduled (benchmark::State& state)
{
    spacing (state, true);
}

void BM_SpacingDirect (benchmark::State& state)
{
    spacing (state, false);
}

BENCHMARK (BM_InputLatency)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OutputLatency)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SpacingScheduled)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SpacingDirect)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

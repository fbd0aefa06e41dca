// MIDI clock output jitter at 120 BPM over 10 s, seen by another application's destination of the
// MIDI services: deviation of each tick from the ideal grid (one period = 20833 microseconds),
// 50th and 99th percentile, at the receiving callback (after the services' router and client
// hand-offs) and at the send (the event list's time stamp, taken just before the send); also the
// deviation of each interval from the period. For comparison, bare_late_* is how late a thread
// with the same schedule (a sleep to each tick's absolute time) and no MIDI at all reaches its
// deadlines on this machine: the floor any clock thread here can reach. BM_IdleInstanceClockOn is
// the CPU one instance without audio takes with clock output on, sending its ticks to the MIDI
// services; BM_IdleInstanceClockOnSendExtOff the same with SEND : EXT off (nothing to send).

#include "platform/Clock.h"
#include "platform/MidiServices.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
namespace midi = platform::midi;

struct Arrival
{
    std::uint64_t received, sent;
};

struct Percentiles
{
    double p50, p99;
};

Percentiles percentiles (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return { v[v.size() / 2], v[std::min (v.size() - 1, v.size() * 99 / 100)] };
}

// |deviation| in microseconds of each tick from the ideal grid t0 + k * period. The grid is placed
// by the median offset of the ticks within half a beat on either side, so that a stall after which
// the clock drops missed ticks (and starts a new grid) shifts only the ticks around it.
Percentiles gridDeviation (const std::vector<std::uint64_t>& times, double periodNanos)
{
    std::vector<double> offsets;
    for (std::size_t k = 0; k < times.size(); ++k)
        offsets.push_back ((double) (times[k] - times[0]) - (double) k * periodNanos);

    std::vector<double> deviations;
    for (std::size_t k = 0; k < offsets.size(); ++k)
    {
        const std::size_t from = k >= 12 ? k - 12 : 0, to = std::min (offsets.size(), k + 13);
        std::vector<double> near (offsets.begin() + (std::ptrdiff_t) from, offsets.begin() + (std::ptrdiff_t) to);
        std::sort (near.begin(), near.end());
        deviations.push_back (std::abs (offsets[k] - near[near.size() / 2]) / 1000.0);
    }
    return percentiles (deviations);
}

// |interval - period| in microseconds.
Percentiles intervalDeviation (const std::vector<std::uint64_t>& times, double periodNanos)
{
    std::vector<double> deviations;
    for (std::size_t k = 1; k < times.size(); ++k)
        deviations.push_back (std::abs ((double) (times[k] - times[k - 1]) - periodNanos) / 1000.0);
    return percentiles (deviations);
}

// The same schedule without any MIDI (a sleep to the absolute deadline): how late a
// thread of this machine gets to its deadline at all.
Percentiles bareScheduleLateness (std::chrono::seconds length)
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds (20833);
    std::vector<double> late;
    auto deadline = Clock::now() + period;
    const auto end = Clock::now() + length;

    while (deadline < end)
    {
        std::this_thread::sleep_until (deadline);
        late.push_back (std::chrono::duration<double, std::micro> (Clock::now() - deadline).count());
        deadline += period;
    }
    return percentiles (late);
}

void BM_MidiClockJitter (benchmark::State& state)
{
    // Measured at a destination of the in-process services, whatever MIDI the machine has.
    midi::useServices (midi::Services::inProcess);
    std::mutex mutex;
    std::vector<Arrival> arrivals;
    arrivals.reserve (4096);

    midi::ClientRef client = 0;
    midi::EndpointRef dest = 0;
    midi::clientCreate ("Clock listener", {}, &client);
    midi::destinationCreateWithProtocol (client, "Clock in", midi::Protocol::midi2,
                                         [&] (const midi::EventList& list, void*)
                                         {
                                             const auto now = platform::hostTimeNanos();
                                             std::lock_guard<std::mutex> lock (mutex);
                                             for (std::size_t i = 0; i < list.size(); ++i)
                                                 if (((list[i].words[0] >> 16) & 0xFF) == 0xF8)
                                                     arrivals.push_back ({ now, list[i].timeStamp });
                                         },
                                         &dest);

    for (auto _ : state)
    {
        TarveloAudioProcessor p;
        p.sendMidiToHost = 0;
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer buffer;
        p.processBlock (audio, buffer); // applies 120 BPM
        p.midi_send_cmd (0xB0, 0, 120, 0, 0.0f, -1);
        p.setMidiSendTarget (1, {});    // to every destination: the listener's too, not only to our source
        p.timerCallback();              // the transport is made and opened on the message thread

        auto* clock = p.parameterForKey (tarvelo_params::kEnableSendMidiRTClock);
        clock->setValueNotifyingHost (clock->convertTo0to1 (1.0f));
        std::this_thread::sleep_for (std::chrono::seconds (10));
        clock->setValueNotifyingHost (clock->convertTo0to1 (0.0f));
        midi::flush();
    }

    std::vector<std::uint64_t> received, sent;
    {
        std::lock_guard<std::mutex> lock (mutex);
        for (const auto& a : arrivals)
        {
            received.push_back (a.received);
            sent.push_back (a.sent);
        }
    }

    if (std::getenv ("TARVELO_CLOCK_DUMP") != nullptr)
        for (std::size_t k = 1; k < received.size(); ++k)
            std::printf ("%zu %lld %lld\n", k, (long long) (received[k] - received[k - 1]), (long long) (sent[k] - sent[k - 1]));

    const double period = 20833.0 * 1000.0;
    const auto receiveGrid = gridDeviation (received, period), sendGrid = gridDeviation (sent, period);
    const auto receiveInterval = intervalDeviation (received, period);
    const auto bare = bareScheduleLateness (std::chrono::seconds (10));
    state.counters["ticks"] = (double) received.size();
    state.counters["recv_p50_us"] = receiveGrid.p50;
    state.counters["recv_p99_us"] = receiveGrid.p99;
    state.counters["send_p50_us"] = sendGrid.p50;
    state.counters["send_p99_us"] = sendGrid.p99;
    state.counters["recv_interval_p50_us"] = receiveInterval.p50;
    state.counters["recv_interval_p99_us"] = receiveInterval.p99;
    state.counters["bare_late_p50_us"] = bare.p50;
    state.counters["bare_late_p99_us"] = bare.p99;

    midi::clientDispose (client);
}
} // namespace

BENCHMARK (BM_MidiClockJitter)->Iterations (1)->Unit (benchmark::kSecond);

namespace
{
double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// One idle instance at 120 BPM with clock output on and no audio running: the CPU the process takes
// over 10 s, as a percentage of one core (the process at rest is included), and the clock thread's
// wake-ups per second. With SEND : EXT on and a receiver, the thread sends every tick (48 a second);
// with SEND : EXT off it has nothing to send and sleeps until woken.
void idleInstanceClockOn (benchmark::State& state, bool sendExt)
{
    midi::useServices (midi::Services::inProcess);
    midi::ClientRef client = 0;
    midi::EndpointRef dest = 0;
    midi::clientCreate ("Clock listener", {}, &client);
    midi::destinationCreateWithProtocol (client, "Clock in", midi::Protocol::midi2, [] (const midi::EventList&, void*) {}, &dest);

    for (auto _ : state)
    {
        TarveloAudioProcessor p;
        p.sendMidiToHost = 0;
        p.setMidiSendTarget (1, {}); // to every destination: the listener's too
        p.midi_send_cmd (0xB0, 0, 120, 0, 0.0f, -1);
        p.timerCallback();           // the transport is made and opened on the message thread
        p.setSendMidiToExternal (sendExt);
        p.appliedBpm = 120.0f;
        auto* clock = p.parameterForKey (tarvelo_params::kEnableSendMidiRTClock);
        clock->setValueNotifyingHost (clock->convertTo0to1 (1.0f));
        std::this_thread::sleep_for (std::chrono::milliseconds (200)); // past construction's work
        const double cpu0 = processCpuSeconds();
        const auto waits0 = p.clockThreadWaits.load() / 2;
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::seconds (10));
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        state.counters["cpu_percent_of_core"] = 100.0 * (processCpuSeconds() - cpu0) / wall;
        state.counters["clock_wakes_per_s"] = (double) (p.clockThreadWaits.load() / 2 - waits0) / wall;
        state.counters["ticks"] = (double) p.midiClockTickCount.load();
    }

    midi::clientDispose (client);
}

void BM_IdleInstanceClockOn (benchmark::State& state) { idleInstanceClockOn (state, true); }
void BM_IdleInstanceClockOnSendExtOff (benchmark::State& state) { idleInstanceClockOn (state, false); }
} // namespace

BENCHMARK (BM_IdleInstanceClockOn)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (BM_IdleInstanceClockOnSendExtOff)->Iterations (1)->Unit (benchmark::kSecond);

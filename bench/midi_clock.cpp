// MIDI clock output jitter at 120 BPM over 10 s, seen by another application's destination of the
// MIDI services: deviation of each tick from the ideal grid (one period = 20833 microseconds),
// 50th and 99th percentile, at the receiving callback (after the services' router and client
// hand-offs) and at the send (the event list's time stamp, taken just before the send).

#include "platform/Clock.h"
#include "platform/MidiServices.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// |deviation| percentiles, in microseconds, of times from the grid t0 + k * period, the grid
// placed at the median offset (so the first tick's own lateness does not shift every other one).
std::pair<double, double> jitter (const std::vector<std::uint64_t>& times, double periodNanos)
{
    std::vector<double> offsets;
    for (std::size_t k = 0; k < times.size(); ++k)
        offsets.push_back ((double) (times[k] - times[0]) - (double) k * periodNanos);
    auto sorted = offsets;
    std::sort (sorted.begin(), sorted.end());
    const double anchor = sorted[sorted.size() / 2];

    std::vector<double> deviations;
    for (const double o : offsets)
        deviations.push_back (std::abs (o - anchor) / 1000.0);
    std::sort (deviations.begin(), deviations.end());
    return { deviations[deviations.size() / 2], deviations[std::min (deviations.size() - 1, deviations.size() * 99 / 100)] };
}

void BM_MidiClockJitter (benchmark::State& state)
{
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

    const double period = 20833.0 * 1000.0;
    const auto [receiveP50, receiveP99] = jitter (received, period);
    const auto [sendP50, sendP99] = jitter (sent, period);
    state.counters["ticks"] = (double) received.size();
    state.counters["recv_p50_us"] = receiveP50;
    state.counters["recv_p99_us"] = receiveP99;
    state.counters["send_p50_us"] = sendP50;
    state.counters["send_p99_us"] = sendP99;

    midi::clientDispose (client);
}
} // namespace

BENCHMARK (BM_MidiClockJitter)->Iterations (1)->Unit (benchmark::kSecond);

#include "ProcessorTestSupport.h"

#include "../midi/MidiTestSupport.h"
#include "platform/Threads.h"

#include <algorithm>
#include <mutex>
#include <vector>
#include <chrono>
#include <thread>

using namespace proctest;
using namespace std::chrono_literals;

namespace
{
using Clock = std::chrono::steady_clock;

// Waits until `done` holds or `limit` passes.
template <typename Done>
bool waitFor (Done&& done, std::chrono::milliseconds limit = 3000ms)
{
    const auto end = Clock::now() + limit;
    while (! done())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for (1ms);
    }
    return true;
}

// Clock ticks waiting in the host ring (taken out).
int takeTicks (TarveloAudioProcessor& p)
{
    int ticks = 0;
    p.hostMidiRing.drain ([&] (std::uint32_t e) { ticks += (e & 0xFF) == 0xF8 ? 1 : 0; });
    return ticks;
}
} // namespace

namespace
{
namespace midi = platform::midi;

// A destination in another program that keeps the time stamp of every MIDI clock tick it receives.
class TickTimes
{
public:
    TickTimes()
    {
        EXPECT_EQ (midi::clientCreate ("Tick times", {}, &client), midi::status::ok);
        EXPECT_EQ (midi::destinationCreateWithProtocol (client, "ticks", midi::Protocol::midi2,
                                                        [this] (const midi::EventList& list, void*)
                                                        {
                                                            const std::lock_guard<std::mutex> lock (mutex);
                                                            for (std::size_t i = 0; i < list.size(); ++i)
                                                                for (const auto w : list[i].words)
                                                                    if ((w >> 28) == 1 && ((w >> 16) & 0xFF) == 0xF8)
                                                                        stamps.push_back (list[i].timeStamp);
                                                        },
                                                        &destination),
                   midi::status::ok);
    }

    ~TickTimes() { midi::clientDispose (client); }

    std::vector<std::uint64_t> taken()
    {
        midi::flush();
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (stamps, {});
    }

    std::size_t count()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return stamps.size();
    }

private:
    midi::ClientRef client = 0;
    midi::EndpointRef destination = 0;
    std::mutex mutex;
    std::vector<std::uint64_t> stamps;
};
} // namespace

// The thread's ticks go to the MIDI services (the host's come from the audio loop, at their samples).
TEST (ClockOutput, TicksAtTheTempoInEffect)
{
    TickTimes times;
    TarveloAudioProcessor p;
    openTransport (p);
    for (auto& counter : p.midiOutActivity)
        counter = 0;
    p.appliedBpm = 900.0f; // a period of 2777 microseconds
    setParam (p, "EnableSendMidiRTClock", 1.0f);

    // The ticks are stamped when they leave. A busy machine may hold the thread up now and then
    // (the ticks it missed are dropped, the grid starts again), which makes a few intervals long;
    // the usual interval, the median, is the period. A clock at another tempo, or one that loses
    // or doubles ticks, moves the median.
    ASSERT_TRUE (waitFor ([&] { return times.count() >= 81; }, 10000ms));
    const int threadTicks = p.midiClockTickCount;
    setParam (p, "EnableSendMidiRTClock", 0.0f);
    EXPECT_TRUE (waitFor ([&] { return p.midiClockTickCount.load() == 0; }));
    const auto stamps = times.taken();
    ASSERT_GE (stamps.size(), 81u);
    EXPECT_GE ((int) stamps.size(), threadTicks - 1); // each tick the thread counted arrived

    std::vector<double> intervals;
    for (std::size_t i = 1; i < stamps.size(); ++i)
        intervals.push_back ((double) (stamps[i] - stamps[i - 1]) / 1000.0);
    std::nth_element (intervals.begin(), intervals.begin() + (std::ptrdiff_t) intervals.size() / 2, intervals.end());
    const double median = intervals[intervals.size() / 2];
    EXPECT_NEAR (median, 2777.0, 2777.0 * 0.1) << "microseconds between ticks";

    EXPECT_EQ (takeTicks (p), 0); // nothing for the host from this thread

    // Clock ticks never light an activity LED.
    for (const auto& counter : p.midiOutActivity)
        EXPECT_EQ (counter.load(), 0);
}

TEST (ClockOutput, ModesAndQualityOfService)
{
    platform::QosRecorder qos;
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;
    p.appliedBpm = 900.0f;

    // Mode 2 (and any other value but 0 and 1) ticks only while a sequence plays: on, running, its
    // start condition open and a step made. STOP ends the ticks at once.
    auto& seq = p.sequencers[3];
    for (const float mode : { 2.0f, 5.0f })
    {
        setParam (p, "EnableSendMidiRTClock", mode);
        std::this_thread::sleep_for (40ms);
        EXPECT_EQ (p.midiClockTickCount.load(), 0) << mode;

        seq.seqOn = 1;
        seq.running = 1;
        seq.isPlaying = 1;
        EXPECT_TRUE (waitFor ([&] { return p.midiClockTickCount.load() > 3; })) << mode;
        seq.running = 0; // stopped, though it made a step
        EXPECT_TRUE (waitFor ([&] { return p.midiClockTickCount.load() == 0; })) << mode;
        seq.running = 1;
        EXPECT_TRUE (waitFor ([&] { return p.midiClockTickCount.load() > 3; })) << mode;
        seq.isPlaying = 0;
        EXPECT_TRUE (waitFor ([&] { return p.midiClockTickCount.load() == 0; })) << mode;
    }

    // Off: no ticks, the counter restarts, the thread drops to the utility class; on again: back up.
    const auto clockThreadClasses = [&]
    {
        std::vector<platform::QosClass> classes;
        for (const auto& change : qos.changes())
            if (change.thread != std::this_thread::get_id())
                classes.push_back (change.qos);
        return classes;
    };
    using Q = platform::QosClass;
    const auto before = clockThreadClasses();
    ASSERT_FALSE (before.empty());
    EXPECT_EQ (before.front(), Q::userInteractive);
    EXPECT_EQ (before.back(), Q::userInteractive);

    setParam (p, "EnableSendMidiRTClock", 0.0f);
    EXPECT_TRUE (waitFor ([&] { return clockThreadClasses().size() == before.size() + 1; }));
    EXPECT_EQ (p.midiClockTickCount.load(), 0);
    setParam (p, "EnableSendMidiRTClock", 1.0f);
    EXPECT_TRUE (waitFor ([&] { return p.midiClockTickCount.load() > 3; }));

    const auto after = clockThreadClasses();
    ASSERT_EQ (after.size(), before.size() + 2);
    EXPECT_EQ (after[before.size()], Q::utility);
    EXPECT_EQ (after[before.size() + 1], Q::userInteractive);
}

TEST (ClockOutput, ShutsDownPromptlyAtAnyTempo)
{
    for (const float mode : { 0.0f, 1.0f })
    {
        const auto t0 = Clock::now();
        {
            TarveloAudioProcessor p; // the tempo in effect is 1 BPM until the first block: 2.5 s periods
            p.sendMidiToExternal = 0;
            setParam (p, "EnableSendMidiRTClock", mode);
            std::this_thread::sleep_for (20ms);
        }
        EXPECT_LT (Clock::now() - t0, 1000ms) << mode;
    }
}

// The tempo in effect starts at 1 BPM (2.5 s periods) until the first block applies the tempo; that
// block's tempo rise wakes the thread, and the next tick follows at the new tempo's period instead
// of the old one.
TEST (ClockOutput, ATempoRiseShortensThePeriodUnderWay)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;
    setParam (p, "EnableSendMidiRTClock", 1.0f);
    ASSERT_TRUE (waitFor ([&] { return p.midiClockTickCount.load() >= 1; }));
    std::this_thread::sleep_for (5ms);
    ASSERT_EQ (p.midiClockTickCount.load(), 1);

    Host host (p); // applies 120 BPM: 20.8 ms periods
    const auto t0 = Clock::now();
    host.block();
    EXPECT_EQ (p.appliedBpm.load(), 120.0f);
    ASSERT_TRUE (waitFor ([&] { return p.midiClockTickCount.load() >= 2; }, 2000ms));
    EXPECT_LT (Clock::now() - t0, 300ms);
}

// A rise of the tempo in effect wakes the clock thread (a system call on the audio thread) only
// while clock output is on.
TEST (ClockOutput, ATempoRiseWakesTheThreadOnlyWhileClockOutputIsOn)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;
    Host host (p);
    host.block(); // from 1 BPM to 120
    setParam (p, "Seq_BPM", 130.0f);
    host.block();
    EXPECT_EQ (p.clockWakes.load(), 0);

    setParam (p, "EnableSendMidiRTClock", 1.0f);
    EXPECT_EQ (p.clockWakes.load(), 1); // switched on
    setParam (p, "Seq_BPM", 140.0f);
    host.block();
    EXPECT_EQ (p.clockWakes.load(), 2);
    setParam (p, "Seq_BPM", 100.0f); // a fall waits for the period under way to end
    host.block();
    EXPECT_EQ (p.clockWakes.load(), 2);
}

// Clock output switched on before the thread first sleeps ticks once, not twice: the wake that the
// switch posted is answered by the tick the thread sends anyway.
TEST (ClockOutput, SwitchingOnAtOnceTicksOnce)
{
    for (int run = 0; run < 4; ++run)
    {
        TarveloAudioProcessor p; // 1 BPM: one tick, then 2.5 s to the next
        p.sendMidiToExternal = 0;
        setParam (p, "EnableSendMidiRTClock", 1.0f);
        std::this_thread::sleep_for (300ms);
        EXPECT_EQ (p.midiClockTickCount.load(), 1) << run;
    }
}

#include "ProcessorTestSupport.h"

#include "../midi/MidiTestSupport.h"
#include "platform/Clock.h"
#include "platform/Threads.h"

#include <algorithm>
#include <atomic>
#include <span>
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

// A destination in another program that keeps every message it receives, with its time stamp: the
// status byte of each (channel messages with their channel, in either protocol).
class Received
{
public:
    struct Message
    {
        int status;
        std::uint64_t stamp;
    };

    Received()
    {
        EXPECT_EQ (midi::clientCreate ("Clock receiver", {}, &client), midi::status::ok);
        EXPECT_EQ (midi::destinationCreateWithProtocol (client, "clock in", midi::Protocol::midi2,
                                                        [this] (const midi::EventList& list, void*)
                                                        {
                                                            const std::lock_guard<std::mutex> lock (mutex);
                                                            midi::forEachUmpMessage (
                                                                list, [] (const auto&) {},
                                                                [this] (std::span<const std::uint32_t> words, const auto& packet)
                                                                {
                                                                    const auto type = words[0] >> 28;
                                                                    if (type == 1 || type == 2 || type == 4)
                                                                        messages.push_back ({ (int) ((words[0] >> 16) & 0xFF), packet.timeStamp });
                                                                });
                                                        },
                                                        &destination),
                   midi::status::ok);
    }

    ~Received() { midi::clientDispose (client); }

    std::vector<Message> all()
    {
        midi::flush();
        const std::lock_guard<std::mutex> lock (mutex);
        return messages;
    }

    std::vector<std::uint64_t> tickStamps()
    {
        std::vector<std::uint64_t> stamps;
        for (const auto& m : all())
            if (m.status == 0xF8)
                stamps.push_back (m.stamp);
        return stamps;
    }

    // Ticks received so far (without waiting for those under way).
    std::size_t ticks()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (std::size_t) std::count_if (messages.begin(), messages.end(), [] (const Message& m) { return m.status == 0xF8; });
    }

private:
    midi::ClientRef client = 0;
    midi::EndpointRef destination = 0;
    std::mutex mutex;
    std::vector<Message> messages;
};

// The clock thread is in a wait without a time limit (it sleeps until woken), having come out of
// `waits` waits before it.
bool sleepsUntilWoken (const TarveloAudioProcessor& p, std::int64_t waits)
{
    return p.clockThreadWaits.load() == waits * 2 + 1;
}
} // namespace

// The thread's ticks go to the MIDI services (the host's come from the audio loop, at their samples).
TEST (ClockOutput, TicksAtTheTempoInEffect)
{
    Received times;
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
    ASSERT_TRUE (waitFor ([&] { return times.ticks() >= 81; }, 10000ms));
    const int threadTicks = p.midiClockTickCount;
    setParam (p, "EnableSendMidiRTClock", 0.0f);
    EXPECT_TRUE (waitFor ([&] { return p.midiClockTickCount.load() == 0; }));
    const auto stamps = times.tickStamps();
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
    Received receiver; // the thread sends while its ticks reach somebody
    TarveloAudioProcessor p;
    openTransport (p);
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

// Blocks never wake the clock thread (a system call on the audio thread): while they run they make
// the ticks themselves, and the thread takes the tempo in effect when it takes the clock over.
TEST (ClockOutput, BlocksNeverWakeTheClockThread)
{
    TarveloAudioProcessor p;
    Host host (p);
    host.block(); // from 1 BPM to 120
    setParam (p, "EnableSendMidiRTClock", 1.0f);
    EXPECT_EQ (p.clockWakes.load(), 1); // switched on
    for (const float bpm : { 130.0f, 140.0f, 100.0f, 900.0f })
    {
        setParam (p, "Seq_BPM", bpm);
        host.block();
    }
    EXPECT_EQ (p.appliedBpm.load(), 900.0f);
    EXPECT_EQ (p.clockWakes.load(), 1);
}

// Clock output switched on before the thread first sleeps ticks once, not twice: the wake that the
// switch posted is answered by the tick the thread sends anyway.
TEST (ClockOutput, SwitchingOnAtOnceTicksOnce)
{
    for (int run = 0; run < 4; ++run)
    {
        Received receiver;
        TarveloAudioProcessor p; // 1 BPM: one tick, then 2.5 s to the next
        openTransport (p);
        setParam (p, "EnableSendMidiRTClock", 1.0f);
        std::this_thread::sleep_for (300ms);
        EXPECT_EQ (p.midiClockTickCount.load(), 1) << run;
        EXPECT_EQ (receiver.ticks(), 1u) << run;
    }
}

// While blocks run, the MIDI services get the blocks' ticks: the host's, on the grid the steps play
// on, sent at their samples the way the notes are. What the services receive is what the host
// gets, in the same order: ratcheted notes fall between the ticks, so a tick made elsewhere, or one
// too many or too few, shows among them.
TEST (ClockOutput, TheServicesGetTheBlocksTicksAtTheHostsSamples)
{
    Received receiver;
    TarveloAudioProcessor p;
    openTransport (p);
    Host host (p, 48000.0, 512);
    host.block(); // the blocks hold the clock before it is switched on
    for (auto& step : p.sequencers[0].steps[0])
        step.ratchet_mode = 4; // five notes an eighth: 2400 samples apart, ticks every 1000
    setParam (p, "EnableSendMidiRTClock", 1.0f);
    start (p);
    host.run (200);

    const auto wanted = [] (int status) { return status == 0xF8 || (status & 0xF0) == 0x90; };
    std::vector<int> toHost, toServices;
    for (const auto& e : host.out)
        if (wanted (e.bytes[0]))
            toHost.push_back (e.bytes[0]);
    for (const auto& m : receiver.all())
        if (wanted (m.status))
            toServices.push_back (m.status);

    EXPECT_EQ (host.withStatus (0xF8, false).size(), 103u); // 102,400 samples from START: a tick every 1000
    EXPECT_GT (host.withStatus (0x90).size(), 40u);
    // Only a quarter of a second without a block (this thread held up that long) lets the clock
    // thread take over, and then it rightly sends a tick of its own.
    if (p.clockThreadLastTick.load() != 0)
        GTEST_SKIP() << "no block came for a quarter of a second: the clock thread took over";
    EXPECT_EQ (toServices, toHost);
    EXPECT_GT (p.midiClockTickCount.load(), 100); // the LED: ticks leave
}

// With SEND : EXT off there is nothing for the thread to send: whatever blocks do, it sleeps until
// woken, and switching SEND : EXT on wakes it.
TEST (ClockOutput, WithSendExtOffTheThreadSleepsUntilWoken)
{
    TarveloAudioProcessor p;
    p.setSendMidiToExternal (false);
    ASSERT_TRUE (waitFor ([&] { return sleepsUntilWoken (p, 0); })); // clock output off
    setParam (p, "EnableSendMidiRTClock", 1.0f);
    ASSERT_TRUE (waitFor ([&] { return sleepsUntilWoken (p, 1); })); // on, with SEND : EXT off

    Host host (p);
    start (p);
    for (const float bpm : { 120.0f, 180.0f, 900.0f })
    {
        setParam (p, "Seq_BPM", bpm);
        host.run (40);
    }
    EXPECT_TRUE (sleepsUntilWoken (p, 1)); // in the same wait all along
    EXPECT_GT (host.withStatus (0xF8, false).size(), 100u);
    EXPECT_NE (p.midiClockTickCount.load(), 0); // the host's ticks leave

    p.setSendMidiToExternal (true);
    EXPECT_TRUE (waitFor ([&] { return p.clockThreadWaits.load() >= 4; }));
}

// The MIDI CLOCK LED counts the ticks that leave: once blocks stopped coming (a quarter of a second
// at 512 samples, 48 kHz) and the thread has nothing to send, it goes out.
TEST (ClockOutput, TheClockLedGoesOutWhenBlocksStopAndNothingTakesOver)
{
    TarveloAudioProcessor p;
    p.setSendMidiToExternal (false);
    Host host (p);
    setParam (p, "EnableSendMidiRTClock", 1.0f);
    host.run (10);
    ASSERT_GT (p.midiClockTickCount.load(), 0);

    p.stopClockLedWithoutBlocks (1000); // the timer sees the blocks so far
    p.stopClockLedWithoutBlocks (1250);
    EXPECT_GT (p.midiClockTickCount.load(), 0); // a quarter of a second: blocks may still come
    host.block();
    p.stopClockLedWithoutBlocks (1260);
    p.stopClockLedWithoutBlocks (1500);
    EXPECT_GT (p.midiClockTickCount.load(), 0);
    p.stopClockLedWithoutBlocks (1520);
    EXPECT_EQ (p.midiClockTickCount.load(), 0);
}

// The MIDI services' clock passes from the thread to the blocks when blocks start, and back when
// they stop, without a double tick: the blocks leave out a tick less than half a period after the
// thread's last one, the thread sends nothing while blocks run, and it takes over only well after
// the blocks' last tick.
TEST (ClockOutput, HandOverBetweenThreadAndBlocksMakesNoDoubleTick)
{
    constexpr double rate = 48000.0, period = 1000.0; // samples, at 120 BPM
    constexpr int block = 4800;
    const auto nanos = [&] (double samples) { return (std::int64_t) (samples / rate * 1.0e9); };

    Received receiver;
    TarveloAudioProcessor p;
    openTransport (p);
    setParam (p, "EnableSendMidiRTClock", 1.0f); // 1 BPM: the thread ticks at once, then in 2.5 s
    ASSERT_TRUE (waitFor ([&] { return receiver.ticks() == 1; }));

    // Thread to blocks: the first block (120 BPM) has ticks at 0, 1000, ... 4000.
    Host host (p, rate, block);
    const auto fromThread = receiver.tickStamps().size();
    host.block();
    const auto afterBlock = (std::int64_t) platform::hostTimeNanos();
    const auto threadTick = (std::int64_t) p.clockThreadLastTick.load(); // none after the block began
    ASSERT_EQ (host.withStatus (0xF8, false).size(), 5u);
    const int fromBlock = (int) (receiver.tickStamps().size() - fromThread);
    ASSERT_GE (fromBlock, 4); // those half a period after the thread's tick or more all leave
    const double firstSample = (5 - fromBlock) * period;
    EXPECT_GE (afterBlock + nanos (firstSample) - threadTick, nanos (period / 2.0)) << fromBlock;

    // Blocks running (faster than real time, paced a little): the thread comes out of its waits
    // and sends nothing; the services get exactly the host's ticks.
    const auto before = receiver.tickStamps().size();
    host.out.clear();
    std::atomic<bool> stopBlocks { false };
    std::atomic<std::int64_t> lastBlockStart { 0 };
    std::int64_t longestGap = 0;
    std::size_t hostTicks = 0;
    std::thread audio ([&]
    {
        while (! stopBlocks.load())
        {
            const auto now = (std::int64_t) platform::hostTimeNanos();
            if (lastBlockStart.load() != 0)
                longestGap = std::max (longestGap, now - lastBlockStart.load());
            lastBlockStart = now;
            host.block();
            hostTicks += host.withStatus (0xF8, false).size();
            host.out.clear();
            std::this_thread::sleep_for (10ms);
        }
    });
    const auto waits = p.clockThreadWaits.load();
    const bool threadWoke = waitFor ([&] { return p.clockThreadWaits.load() >= waits + 6; }, 20000ms);
    stopBlocks = true;
    audio.join();
    ASSERT_TRUE (threadWoke);
    // Blocks come every 10 ms or so; only if this machine held them up for near the thread's wait
    // (400 ms at 4800 samples) may the thread rightly have taken over in between.
    if (longestGap < nanos (rate / 5.0))
    {
        EXPECT_EQ (receiver.tickStamps().size() - before, hostTicks);
    }

    // Blocks to thread: its first tick comes more than half a period after the blocks' last one.
    const auto afterBlocks = receiver.tickStamps().size();
    ASSERT_TRUE (waitFor ([&] { return receiver.ticks() > afterBlocks; }, 20000ms));
    const auto taken = (std::int64_t) receiver.tickStamps()[afterBlocks];
    EXPECT_GE (taken - lastBlockStart.load(), nanos (block + period / 2.0));
}

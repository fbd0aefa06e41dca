#include "MidiTestSupport.h"

#include "platform/Log.h"

#include <cmath>

using namespace miditest;
using MIDI_WRAPPER::midi_wrapper;

namespace
{

// Drives the tempo measurement with tick times of its own (microseconds).
class ClockMeasurement : public ::testing::Test
{
protected:
    struct Report
    {
        std::uint64_t tick;
        float shortBpm, longBpm;
    };

    void SetUp() override
    {
        t.set_realtime_callback ([this] (std::uint64_t ticks, int status, float s, float l)
        {
            EXPECT_EQ (status, 0xF8);
            reports.push_back ({ ticks, s, l });
        });
    }

    // Ticks `count` times, `period` microseconds apart.
    void ticks (int count, double period)
    {
        for (int i = 0; i < count; ++i)
        {
            time += period;
            t.handle_midi_clock_at ((std::int64_t) std::llround (time));
        }
    }

    static double periodOf (double bpm) { return 60000000.0 / (bpm * 24.0); }

    midi_wrapper t;
    std::vector<Report> reports;
    double time = 1.0e9;
};

TEST_F (ClockMeasurement, SteadyClockReportsFromTheFirstBeatOn)
{
    ticks (60, 20833);

    // Tick 1 restarts (the previous time is 0) and reports what it kept; tick 5 makes the first
    // measurement and reports the kept tempos again; from tick 25 every tick reports.
    ASSERT_GE (reports.size(), 3u);
    EXPECT_EQ (reports[0].tick, 1u);
    EXPECT_EQ (reports[0].shortBpm, -1.0f);
    EXPECT_EQ (reports[1].tick, 5u);
    EXPECT_EQ (reports[1].longBpm, -1.0f);
    ASSERT_EQ (reports.size(), 2u + 36u);

    for (std::size_t i = 2; i < reports.size(); ++i)
    {
        EXPECT_EQ (reports[i].tick, 23u + i);
        EXPECT_NEAR (reports[i].shortBpm, 120.0f, 0.01f);
        EXPECT_NEAR (reports[i].longBpm, 120.0f, 0.01f);
    }

    EXPECT_EQ (t.mClockUpdateCount, 0);
    EXPECT_EQ (t.mClockWatchdog.load(), 0);
}

TEST_F (ClockMeasurement, TicksTooFarApartRestartEveryTime)
{
    platform::log::CaptureSink sink;
    ticks (6, 600000);

    ASSERT_EQ (reports.size(), 6u);

    for (const auto& r : reports)
        EXPECT_EQ (r.tick, 1u);

    EXPECT_EQ (sink.count ("RESET MidiClock"), 6);
    EXPECT_EQ (sink.count ("clk period 600000 "), 5);
}

TEST_F (ClockMeasurement, AJumpIsFollowedQuicklyShortTermAndSlowlyLongTerm)
{
    ticks (200, periodOf (120));
    reports.clear();
    ticks (24, periodOf (130));

    ASSERT_FALSE (reports.empty());
    EXPECT_NEAR (reports.back().shortBpm, 130.0f, 0.05f);
    EXPECT_GT (reports.back().longBpm, 120.5f);
    EXPECT_LT (reports.back().longBpm, 125.0f);
}

TEST_F (ClockMeasurement, AKeptRiseCutsTheHistorySoTheLongTermFollows)
{
    ticks (300, periodOf (120));
    double bpm = 120.0;

    for (int i = 0; i < 48; ++i)
    {
        bpm += 0.5;
        ticks (1, periodOf (bpm));
    }

    EXPECT_GE (t.mClockUpdateCount, 3);
    EXPECT_LT (t.mClockTimes.size(), 40);
    EXPECT_NEAR (reports.back().longBpm, reports.back().shortBpm, 3.0f);
}

TEST_F (ClockMeasurement, JitterWithinTheToleranceNeverCutsTheHistory)
{
    for (int i = 0; i < 400; ++i)
        ticks (1, periodOf (i % 2 == 0 ? 120.05 : 119.95));

    EXPECT_LT (t.mClockUpdateCount, 3);
    EXPECT_EQ (t.mClockTimes.size(), 400);
    EXPECT_NEAR (reports.back().longBpm, 120.0f, 0.02f);
}

TEST_F (ClockMeasurement, APauseAfterStopRestartsButWithoutStopItIsMeasured)
{
    for (const bool stop : { true, false })
    {
        reports.clear();
        ticks (40, periodOf (120));

        if (stop)
            ++t.mClockStopSeen; // as a received MIDI stop does

        ticks (1, 200000);
        ASSERT_FALSE (reports.empty());
        EXPECT_EQ (reports.back().tick, stop ? 1u : 42u) << (stop ? "after stop" : "without stop");
        EXPECT_EQ (t.mClockStopSeen, 0);

        ticks (1, 600000); // a restart for the next round
    }
}

TEST_F (ClockMeasurement, TicksStampedAlikeNeverGiveAnEndlessTempo)
{
    ticks (1, 0);
    ticks (2000, 0); // same time stamp: period 0, skipped
    ticks (40, 2600);

    for (const auto& r : reports)
    {
        EXPECT_TRUE (std::isfinite (r.shortBpm));
        EXPECT_TRUE (std::isfinite (r.longBpm));
    }
}

// A history full of one stamp makes the measured tempo absurdly high, and that tempo widens the
// window past the span of real ticks in it: the mean period of the next tick rounds down to zero.
TEST_F (ClockMeasurement, AWindowWiderThanItsTicksNeverGivesAnEndlessTempo)
{
    constexpr int full = midi_wrapper::ClockHistory::capacity;
    ticks (1, 0);
    ticks (full, 0);
    ticks (1, 2501);
    while (t.mClockTickCount % 4 != 3)
        ticks (1, 0);
    ticks (1, 2501);
    ASSERT_GT (t.mClockTimes.size(), 3000);
    ticks (full, 0);
    ticks (1, 2501);

    for (const auto& r : reports)
    {
        EXPECT_TRUE (std::isfinite (r.shortBpm));
        EXPECT_TRUE (std::isfinite (r.longBpm));
    }
}

// MIDI stop seen through the receive path: the pause after it is not averaged in.
TEST (MidiClockReceive, StopThroughTheReadProcedureRestartsAfterAPause)
{
    midi_wrapper t;
    CallbackLog calls;
    calls.install (t);
    std::int64_t now = 1000000000;
    std::int64_t step = 20833;
    t.set_clock_source ([&] { return now += step; });

    midi::PacketList tick;
    tick.add (0, std::vector<std::uint8_t> { 0xF8 });

    for (int i = 0; i < 30; ++i)
        MIDI_WRAPPER::myMidiInReadProc (&tick, &t, nullptr);

    const auto stop = packetOf ({ 0xFC });
    MIDI_WRAPPER::myMidiInReadProc (&stop, &t, nullptr);
    step = 200000;
    MIDI_WRAPPER::myMidiInReadProc (&tick, &t, nullptr);

    const auto rt = calls.takeRealtime();
    ASSERT_GE (rt.size(), 2u);
    EXPECT_EQ (std::get<1> (rt[rt.size() - 2]), 0xFC);
    EXPECT_EQ (std::get<0> (rt.back()), 1u); // restarted
}

} // namespace

#include "ProcessorTestSupport.h"

#include <cmath>

using namespace proctest;

namespace
{
// What happens between blocks: a new tempo, START or STOP. Each takes effect with the first block
// that starts at or after its sample.
struct Change
{
    enum Kind { tempo, startPressed, stopPressed };
    std::int64_t sample;
    Kind kind;
    float bpm = 0.0f;
};

struct Scenario
{
    const char* name;
    double rate;
    float bpm;
    int mode; // EnableSendMidiRTClock: 1 always, 2 while a sequence plays
    std::vector<Change> changes;
    std::int64_t samples;
};

std::int64_t takesEffect (std::int64_t sample, int block)
{
    return (sample + block - 1) / block * block;
}

// The exact times of the ticks the host should get: 24 a quarter note on a grid that begins at the
// first sample and again where START takes effect, moving at the tempo in effect (a new tempo goes
// on from the beat position reached); in mode 2 only while the sequences play.
std::vector<double> idealTicks (const Scenario& s, int block)
{
    const auto period = [&] (float bpm) { return s.rate * 60.0 / ((double) bpm * 24.0); };
    double p = period (s.bpm), next = 0.0;
    bool playing = false;
    std::vector<double> ticks;

    const auto tickUntil = [&] (double end)
    {
        for (; next < end; next += p)
            if (s.mode == 1 || playing)
                ticks.push_back (next);
    };

    for (const auto& c : s.changes)
    {
        const auto at = (double) takesEffect (c.sample, block);
        tickUntil (at);
        switch (c.kind)
        {
            case Change::tempo:
            {
                const double q = period (c.bpm);
                next = at + (next - at) * q / p;
                p = q;
                break;
            }
            case Change::startPressed: next = at; playing = true; break;
            case Change::stopPressed: playing = false; break;
        }
    }
    tickUntil ((double) s.samples);
    return ticks;
}

// The samples of the ticks the host got, playing the scenario in blocks of `block`.
std::vector<std::int64_t> hostTicks (const Scenario& s, int block)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;
    Host host (p, s.rate, block);
    setParam (p, "Seq_BPM", s.bpm);
    setParam (p, "EnableSendMidiRTClock", (float) s.mode);

    std::size_t nextChange = 0;
    for (std::int64_t done = 0; done < s.samples; done += block)
    {
        for (; nextChange < s.changes.size() && takesEffect (s.changes[nextChange].sample, block) == done; ++nextChange)
        {
            const auto& c = s.changes[nextChange];
            if (c.kind == Change::tempo)
                setParam (p, "Seq_BPM", c.bpm);
            else
                setParam (p, "Seq_MasterOn", c.kind == Change::startPressed ? 1.0f : 0.0f);
        }
        host.block ({}, {}, (int) std::min<std::int64_t> (block, s.samples - done));
    }

    std::vector<std::int64_t> ticks;
    for (const auto& e : host.out)
        if (e.bytes == std::vector<std::uint8_t> { 0xF8 })
            ticks.push_back (e.block * block + e.position);
    EXPECT_EQ (p.hostMidiDropped.load(), 0);
    return ticks;
}
} // namespace

// Every clock tick reaches the host at its sample on the grid of the tempo in effect, whatever the
// block size: through tempo changes, START (which begins the grid again with the first step) and
// STOP (after which the "while playing" mode sends nothing).
TEST (HostClock, TicksAtTheirSampleOnTheTempoGrid)
{
    using C = Change;
    const Scenario scenarios[] = {
        { "always, 120 BPM at 48 kHz", 48000.0, 120.0f, 1, {}, 100000 },
        { "always, 137 BPM at 44.1 kHz, slower then faster", 44100.0, 137.0f, 1,
          { { 30000, C::tempo, 90.5f }, { 70001, C::tempo, 173.0f } }, 120000 },
        { "always, START begins the grid again", 48000.0, 133.0f, 1, { { 33333, C::startPressed } }, 90000 },
        { "while playing: START, STOP and START again, 151 BPM at 96 kHz", 96000.0, 151.0f, 2,
          { { 10000, C::startPressed }, { 90000, C::stopPressed }, { 120000, C::startPressed } }, 200000 },
        { "while playing, a tempo change under way at 900 BPM", 44100.0, 900.0f, 2,
          { { 5000, C::startPressed }, { 40000, C::tempo, 411.0f } }, 70000 },
    };

    for (const auto& s : scenarios)
    {
        SCOPED_TRACE (s.name);
        for (const int block : { 1, 64, 512, 4096, 777 })
        {
            SCOPED_TRACE (block);
            const auto ideal = idealTicks (s, block);
            const auto got = hostTicks (s, block);
            ASSERT_GT (ideal.size(), 50u);
            ASSERT_EQ (got.size(), ideal.size());
            double worst = 0.0;
            for (std::size_t k = 0; k < got.size(); ++k)
                worst = std::max (worst, std::abs ((double) got[k] - ideal[k]));
            EXPECT_LE (worst, 1.0);
        }
    }
}

// The ticks share the host's buffer with the notes, in time order; after MIDI start the first tick
// falls on the sample of the first step.
TEST (HostClock, StartThenTheFirstTickWithTheFirstStep)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;
    Host host (p, 48000.0, 512);
    setParam (p, "EnableSendMidiRTPlay", 1.0f);
    setParam (p, "EnableSendMidiRTClock", 2.0f);
    host.run (3);
    EXPECT_TRUE (host.withStatus (0xF8, false).empty()); // nothing plays: no ticks
    host.out.clear();
    start (p);
    host.run (30); // 15360 samples: ticks every 1000, an eighth step every 12000

    ASSERT_GE (host.out.size(), 3u);
    EXPECT_EQ (host.out[0].bytes, (std::vector<std::uint8_t> { 0xFA }));
    EXPECT_EQ (host.out[0].position, 0);
    const auto ticks = host.withStatus (0xF8, false);
    ASSERT_EQ (ticks.size(), 16u);
    EXPECT_EQ (ticks[0].block, 3);
    EXPECT_EQ (ticks[0].position, 0);
    EXPECT_EQ ((ticks[12].block - 3) * 512 + ticks[12].position, 12000); // with the second step
    const auto notes = host.withStatus (0x90);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].block, 3);
    EXPECT_EQ (notes[0].position, 0);

    // STOP: MIDI stop at the first sample of the next block, and no tick from there on.
    setParam (p, "Seq_MasterOn", 0.0f);
    const auto before = host.out.size();
    host.run (10);
    ASSERT_GT (host.out.size(), before);
    EXPECT_EQ (host.out.back().bytes, (std::vector<std::uint8_t> { 0xFC }));
    EXPECT_EQ (host.withStatus (0xF8, false).size(), 16u);
}

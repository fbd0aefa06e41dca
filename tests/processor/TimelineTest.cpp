#include "ProcessorTestSupport.h"

#include <algorithm>
#include <cmath>
#include <set>

using namespace proctest;

// Steps and MIDI clock for the host on one timeline: whatever moves the tempo and whenever the
// host starts the steps again, a clock follower and the notes keep the same beat.

namespace
{
using Bytes = std::vector<std::uint8_t>;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// What moves the tempo.
enum class Source { own, host, followedClock };

const char* nameOf (Source s)
{
    switch (s)
    {
        case Source::own: return "own tempo";
        case Source::host: return "host tempo";
        case Source::followedClock: return "tempo of incoming clock";
    }
    return "";
}

// The tempo of each block from `from` on: a few jumps, or a ramp with a change every block.
struct Move
{
    const char* name;
    std::vector<std::pair<int, float>> tempoAtBlock; // block -> tempo from that block on
};

Move jumps()
{
    // Doubled 3,072 samples into an eighth step, then slower at an odd moment, then a little faster.
    return { "jumps", { { 6, 240.0f }, { 41, 97.3f }, { 80, 133.0f } } };
}

Move ramp()
{
    // +0.5 BPM a block from 120 to 180, then down by 0.7 a block to 131.
    Move m { "ramp", {} };
    int block = 6;
    for (float bpm = 120.5f; bpm <= 180.0f; bpm += 0.5f)
        m.tempoAtBlock.push_back ({ block++, bpm });
    for (float bpm = 179.3f; bpm >= 131.0f; bpm -= 0.7f)
        m.tempoAtBlock.push_back ({ block++, bpm });
    return m;
}

// How the steps are shaped: swing and ratchets, chosen so that at a steady tempo every note-on
// (re-triggers too) falls on a tick for the step lengths below.
struct Shape
{
    const char* name;
    float swing;   // percent
    bool ratchets; // halves, quarters, quarter and three quarters, length factors 3/2 and 1/2
    int resync;    // bars
};

void shape (TarveloAudioProcessor& p, int stepKey, const Shape& s)
{
    setParam (p, "SEQ_barfrac_S0", (float) stepKey);
    setParam (p, "SEQ_nrnotes_S0", 8.0f);
    setParam (p, "Feel_S0", s.swing);
    setParam (p, "Resync_S0", (float) s.resync);
    if (s.ratchets)
    {
        auto& steps = p.sequencers[0].steps[0];
        const bool quarters = s.swing == 0.0f; // a swung step's quarters are off the ticks
        steps[0].ratchet_mode = 1;
        steps[1].ratchet_mode = quarters ? 3 : 1;
        steps[2].ratchet_mode = RM_ThreeHalves;
        steps[3].ratchet_mode = quarters ? 7 : 1;
        steps[4].ratchet_mode = RM_Half;
        steps[6].ratchet_mode = 1;
    }
}

struct Run
{
    std::vector<std::int64_t> noteOns;
    std::vector<std::int64_t> ticks;
    std::int64_t checkedFrom = 0; // the first sample whose notes must sit on ticks (0: all)
};

// Plays 8 steps of `stepKey` from START at 120 BPM, with clock output always on, moving the tempo
// from `source` as `move` says, and collects the samples of the note-ons and of the ticks.
// Incoming clock is followed only while clock output is off: then the ticks are switched on after
// the last move and the notes are checked from there on.
Run play (Source source, const Move& move, int stepKey, const Shape& s)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;
    Host host (p, kRate, kBlock);
    shape (p, stepKey, s);
    const bool following = source == Source::followedClock;
    setParam (p, "EnableSendMidiRTClock", following ? 0.0f : 1.0f);
    if (source == Source::host)
        p.syncTempoToHost = 1;
    if (following)
    {
        p.createMidiCtrl();
        p.syncTempoToMidiClock = 1;
    }
    start (p);

    const int lastMove = move.tempoAtBlock.back().first;
    const int blocks = lastMove + 700; // about 7 s after the last move
    std::size_t next = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (; next < move.tempoAtBlock.size() && move.tempoAtBlock[next].first == b; ++next)
        {
            const float bpm = move.tempoAtBlock[next].second;
            switch (source)
            {
                case Source::own: setParam (p, "Seq_BPM", bpm); break;
                case Source::host: host.head.bpm = bpm; break;
                case Source::followedClock: p.midiRealtimeCallback ((std::uint64_t) b, 0xF8, bpm, bpm); break;
            }
        }
        if (following && b == lastMove + 1)
            setParam (p, "EnableSendMidiRTClock", 1.0f);
        host.block();
    }

    EXPECT_EQ (p.hostMidiDropped.load(), 0);
    EXPECT_NEAR (p.appliedBpm.load(), move.tempoAtBlock.back().second, 0.5f);

    Run r;
    r.checkedFrom = following ? (std::int64_t) (lastMove + 1) * kBlock : 0;
    for (const auto& e : host.out)
    {
        const auto at = e.block * kBlock + e.position;
        if ((e.bytes[0] & 0xF0) == 0x90)
            r.noteOns.push_back (at);
        else if (e.bytes[0] == 0xF8)
            r.ticks.push_back (at);
    }
    return r;
}

// The note-ons from `from` on that have no tick within one sample.
std::vector<std::int64_t> offTheTicks (const Run& r, std::int64_t from)
{
    const std::set<std::int64_t> ticks (r.ticks.begin(), r.ticks.end());
    std::vector<std::int64_t> off;
    for (const auto n : r.noteOns)
        if (n >= from && ticks.count (n) == 0 && ticks.count (n - 1) == 0 && ticks.count (n + 1) == 0)
            off.push_back (n);
    return off;
}

std::string firstFew (const std::vector<std::int64_t>& v)
{
    std::string s;
    for (std::size_t k = 0; k < std::min<std::size_t> (v.size(), 5); ++k)
        s += std::to_string (v[k]) + " ";
    return s;
}
} // namespace

// After a tempo jump or through a ramp, from the plug-in's own tempo, the host's or that of
// incoming clock, every note-on (re-triggers included) still falls on a tick of the clock the host
// gets, within one sample: what was left of the step, its re-triggers and the bar went on at the
// new tempo from the beat position reached, as the clock did.
TEST (Timeline, NotesStayOnTheirTicksThroughTempoMoves)
{
    const Move moves[] = { jumps(), ramp() };
    const struct { const char* name; int key; } lengths[] = { { "quarters", 8 }, { "eighths", 11 }, { "eighth triplets", 12 } };
    const Shape shapes[] = {
        { "plain", 0.0f, false, 0 },
        { "swing 50 %", 50.0f, false, 0 },
        { "ratchets", 0.0f, true, 0 },
        { "swing and ratchets", 50.0f, true, 0 },
        { "resynchronised every bar", 0.0f, false, 1 },
    };

    for (const auto source : { Source::own, Source::host, Source::followedClock })
        for (const auto& move : moves)
            for (const auto& length : lengths)
                for (const auto& s : shapes)
                {
                    SCOPED_TRACE (testing::Message()
                                  << nameOf (source) << ", " << move.name << ", " << length.name << ", " << s.name);
                    const auto run = play (source, move, length.key, s);
                    ASSERT_GT (run.ticks.size(), 300u);
                    const auto checked = std::count_if (run.noteOns.begin(), run.noteOns.end(),
                                                        [&] (std::int64_t n) { return n >= run.checkedFrom; });
                    EXPECT_GT (checked, 15);
                    const auto off = offTheTicks (run, run.checkedFrom);
                    EXPECT_TRUE (off.empty()) << off.size() << " of " << checked << " note-ons off their tick, the first at "
                                              << firstFew (off);
                }
}

namespace
{
// A host whose play state the test sets, with sequence 1 waiting for the host's transport and going
// back to step 1 when it starts (START pressed), clock output always on and clock start and stop
// output as given.
struct HostStart
{
    explicit HostStart (bool startStopOut)
    {
        p.sendMidiToExternal = 0;
        setParam (p, "StartMode_S0", (float) SM_HostTransport);
        setParam (p, "StopGotoStep1_S0", 1.0f);
        setParam (p, "EnableSendMidiRTClock", 1.0f);
        setParam (p, "EnableSendMidiRTPlay", startStopOut ? 1.0f : 0.0f);
        host.head.playing = false;
        start (p);
        host.run (2);
        host.out.clear();
    }

    // The messages of the block with this index, in their order.
    std::vector<HostEvent> ofBlock (std::int64_t block) const
    {
        std::vector<HostEvent> r;
        for (const auto& e : host.out)
            if (e.block == block)
                r.push_back (e);
        return r;
    }

    TarveloAudioProcessor p;
    Host host { p, kRate, kBlock };
};

std::vector<std::int64_t> samplesOf (const std::vector<HostEvent>& events)
{
    std::vector<std::int64_t> r;
    for (const auto& e : events)
        r.push_back (e.block * kBlock + e.position);
    return r;
}
} // namespace

// The host starts 4,608 samples after START, at no tick: the steps begin again on that sample, and
// so do the ticks, headed by MIDI start, so that a clock follower counts from the same downbeat.
// The host's stop then stops the follower; the next host start starts it again.
TEST (Timeline, HostStartBeginsTheClockWithTheSteps)
{
    HostStart h (true);
    h.host.run (7); // the ticks run from START on, 1000 samples apart
    const auto startBlock = h.host.blocks;
    h.host.head.playing = true;
    h.host.run (40);

    const auto first = h.ofBlock (startBlock);
    ASSERT_GE (first.size(), 3u);
    EXPECT_EQ (first[0].bytes, (Bytes { 0xFA }));
    EXPECT_EQ (first[0].position, 0);
    const auto notes = h.host.withStatus (0x90);
    ASSERT_GE (notes.size(), 2u);
    EXPECT_EQ (notes[0].block, startBlock);
    EXPECT_EQ (notes[0].position, 0);
    // MIDI start comes before the tick that counts as the first, and both with the first step.
    const auto ticks = h.host.withStatus (0xF8, false);
    const auto tickSamples = samplesOf (ticks);
    const auto firstTick = std::find (tickSamples.begin(), tickSamples.end(), startBlock * kBlock);
    ASSERT_NE (firstTick, tickSamples.end());
    EXPECT_EQ (h.host.withStatus (0xFA, false).size(), 1u);
    // The second step comes 12 ticks after the first (eighths at 120 BPM: a tick every 1000 samples).
    EXPECT_EQ (samplesOf (notes)[1], startBlock * kBlock + 12000);
    EXPECT_NE (std::find (tickSamples.begin(), tickSamples.end(), startBlock * kBlock + 12000), tickSamples.end());

    // The host stops: note-off, then MIDI stop (the ticks go on: clock output is always on).
    h.host.out.clear();
    h.host.head.playing = false;
    h.host.block();
    std::vector<Bytes> stopped;
    for (const auto& e : h.host.out)
        if (e.bytes[0] != 0xF8)
            stopped.push_back (e.bytes);
    ASSERT_EQ (stopped.size(), 2u);
    EXPECT_EQ (stopped[0][0] & 0xF0, 0x80);
    EXPECT_EQ (stopped[1], (Bytes { 0xFC }));
    h.host.run (3);

    // And starts again: MIDI start, the first step and a tick on one sample.
    h.host.out.clear();
    const auto again = h.host.blocks;
    h.host.head.playing = true;
    h.host.block();
    const auto restart = h.ofBlock (again);
    ASSERT_GE (restart.size(), 3u);
    EXPECT_EQ (restart[0].bytes, (Bytes { 0xFA }));
    EXPECT_EQ (restart[0].position, 0);
    EXPECT_EQ (h.host.withStatus (0x90).at (0).position, 0);
    EXPECT_EQ (h.host.withStatus (0xF8, false).at (0).position, 0);
}

// Without clock start and stop output the grid still begins with the steps, and nothing but
// ticks and notes goes out.
TEST (Timeline, HostStartBeginsTheGridWithoutStartStopOutput)
{
    HostStart h (false);
    h.host.run (7);
    const auto startBlock = h.host.blocks;
    h.host.head.playing = true;
    h.host.run (3);
    const auto ticks = samplesOf (h.host.withStatus (0xF8, false));
    EXPECT_NE (std::find (ticks.begin(), ticks.end(), startBlock * kBlock), ticks.end());
    EXPECT_EQ (samplesOf (h.host.withStatus (0x90)).at (0), startBlock * kBlock);
    for (const auto& e : h.host.out)
        EXPECT_TRUE (e.bytes[0] == 0xF8 || (e.bytes[0] & 0xF0) == 0x90) << (int) e.bytes[0];

    h.host.out.clear();
    h.host.head.playing = false;
    h.host.block();
    EXPECT_TRUE (h.host.withStatus (0xFC, false).empty());
}

// A sequence that keeps its place (here one that plays regardless of the host) keeps the shared
// grid: the host's start restarts only its own sequences, and the ticks go on where they were,
// without MIDI start. A host start in the block that takes START sends one MIDI start, not two.
TEST (Timeline, HostStartLeavesTheGridToASequencePlayingOn)
{
    HostStart h (true);
    setParam (h.p, "SEQ_on_S1", 1.0f); // manual start: plays from START on
    h.host.run (30);
    ASSERT_FALSE (h.host.withStatus (0x90).empty());
    h.host.out.clear();
    h.host.head.playing = true;
    h.host.run (8);
    EXPECT_TRUE (h.host.withStatus (0xFA, false).empty());
    // The ticks keep the grid that began with START.
    for (const auto t : samplesOf (h.host.withStatus (0xF8, false)))
        EXPECT_EQ (t % 1000, 0) << t;

    HostStart both (true);
    both.host.run (3);
    both.host.out.clear();
    both.host.head.playing = true;
    setParam (both.p, "Seq_MasterOn", 0.0f); // off and on again before the block: START is taken
    start (both.p);
    both.host.block();
    EXPECT_EQ (both.host.withStatus (0xFA, false).size(), 1u);
}

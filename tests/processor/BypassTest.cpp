// The host's bypass: the notes that sound stop, and nothing plays until the bypass ends.

#include "ProcessorTestSupport.h"

#include <algorithm>

using namespace proctest;

namespace
{

// Note-ons (velocity above 0) and note-offs among the host events from block `from` on.
int noteOnsFrom (const Host& host, std::int64_t from)
{
    int n = 0;
    for (const auto& e : host.withStatus (0x90))
        n += e.block >= from && e.bytes.size() == 3 && e.bytes[2] > 0 ? 1 : 0;
    return n;
}

std::vector<HostEvent> noteOffsIn (const Host& host, std::int64_t block)
{
    std::vector<HostEvent> r;
    for (const auto& e : host.out)
        if (e.block == block && ((e.bytes[0] & 0xF0) == 0x80 || ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] == 0)))
            r.push_back (e);
    return r;
}

// A processor playing long notes on two sequences (every step a whole bar).
struct Playing
{
    TarveloAudioProcessor p;
    Host host { p, 48000.0, 512 };

    Playing()
    {
        setParam (p, "SEQ_on_S1", 1.0f);
        setParam (p, "MidiChan_S1", 3.0f);
        for (int s = 0; s < 2; ++s)
            for (auto& step : p.sequencers[(size_t) s].steps[0])
                step.steptimedelta = 0.0f;
        start (p);
        host.run (3);
    }
};

} // namespace

TEST (Bypass, TheFirstBypassedBlockReleasesTheSoundingNotes)
{
    Playing play;
    auto& host = play.host;
    ASSERT_EQ (noteOnsFrom (host, 0), 2);
    const auto sounding = host.withStatus (0x90);

    host.bypassed = true;
    const auto first = host.blocks;
    host.block();

    // One note-off for each sounding note, on its own channel, in the first bypassed block.
    const auto offs = noteOffsIn (host, first);
    ASSERT_EQ (offs.size(), 2u);
    for (size_t i = 0; i < offs.size(); ++i)
    {
        EXPECT_EQ (offs[i].bytes[0] & 0x0F, sounding[i].bytes[0] & 0x0F);
        EXPECT_EQ (offs[i].bytes[1], sounding[i].bytes[1]);
    }

    // While bypassed nothing plays, a step boundary passes, and the host's notes are not passed on.
    for (int b = 0; b < 200; ++b)
        host.block ({}, { { 0, { 0x90, 64, 100 } }, { 100, { 0x80, 64, 0 } } });
    EXPECT_EQ (noteOnsFrom (host, first), 0);
    EXPECT_EQ (std::count_if (host.out.begin(), host.out.end(), [first] (const HostEvent& e) { return e.block >= first; }),
               (std::ptrdiff_t) offs.size());

    // After the bypass the sequences go on playing.
    host.bypassed = false;
    const auto after = host.blocks;
    host.run (200);
    EXPECT_GT (noteOnsFrom (host, after), 0);
}

TEST (Bypass, ANoteStartedWhileBypassedStopsAtTheNextBlock)
{
    Playing play;
    auto& host = play.host;
    host.bypassed = true;
    host.block();

    play.p.do_single_step(); // the editor's single step plays a note meanwhile
    const auto next = host.blocks;
    host.block();
    ASSERT_EQ (noteOnsFrom (host, next), 2);
    EXPECT_EQ (noteOffsIn (host, next).size(), 2u);
}

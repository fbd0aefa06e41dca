#include "ProcessorTestSupport.h"

#include "platform/Log.h"

#include <functional>

using namespace proctest;

namespace
{
using Bytes = std::vector<std::uint8_t>;

struct Timed
{
    std::int64_t sample;
    Bytes bytes;
    bool operator== (const Timed& o) const { return sample == o.sample && bytes == o.bytes; }
};

std::ostream& operator<< (std::ostream& os, const Timed& t)
{
    os << t.sample << ":";
    for (auto b : t.bytes)
        os << " " << std::hex << (int) b << std::dec;
    return os;
}

// Plays `samples` samples from START in blocks of `block` and returns every message with the sample
// of the whole run it landed on.
std::vector<Timed> play (const std::function<void (TarveloAudioProcessor&)>& setUp, int block, int samples,
                         double rate = 48000.0)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;
    Host host (p, rate, block);
    setUp (p);
    start (p);

    for (int done = 0; done < samples; done += block)
        host.block ({}, {}, std::min (block, samples - done));

    EXPECT_EQ (p.hostMidiDropped.load(), 0);

    std::vector<Timed> r;
    for (const auto& e : host.out)
        r.push_back ({ e.block * block + e.position, e.bytes });
    return r;
}

} // namespace

// Each message reaches the host at the sample the engine made it, whatever the block size: the
// same messages at the same samples as with blocks of one sample, where every message is at the
// start of its own block.
TEST (SampleAccuracy, MessagesLandAtTheirSampleAtEveryBlockSize)
{
    const struct
    {
        const char* name;
        std::function<void (TarveloAudioProcessor&)> setUp;
        int samples;
    } cases[] = {
        { "eighths", [] (TarveloAudioProcessor&) {}, 60000 },
        { "swung eighth triplets, shifted and ratcheted steps",
          [] (TarveloAudioProcessor& p)
          {
              setParam (p, "SEQ_barfrac_S0", 12.0f);
              setParam (p, "Feel_S0", 33.0f);
              setParam (p, "Seq_BPM", 133.0f);
              p.sequencers[0].steps[0][1].steptimedelta = -40.0f;
              p.sequencers[0].steps[0][2].ratchet_mode = 7;
              p.sequencers[0].steps[0][5].ratchet_mode = 14;
          },
          60000 },
        { "four dense sequences at 900 BPM", [] (TarveloAudioProcessor& p) { fourDenseSequences (p, 900.0f, 20); }, 20000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reference = play (c.setUp, 1, c.samples);
        ASSERT_GT (reference.size(), 8u);

        for (const int block : { 64, 512, 4096, 777 })
        {
            SCOPED_TRACE (block);
            EXPECT_EQ (play (c.setUp, block, c.samples), reference);
        }
    }

    // And the engine's samples themselves: eighths at 120 BPM and 48 kHz are 12000 samples apart.
    const auto eighths = play ([] (TarveloAudioProcessor&) {}, 512, 40000);
    std::vector<std::int64_t> noteOns;
    for (const auto& m : eighths)
        if ((m.bytes[0] & 0xF0) == 0x90)
            noteOns.push_back (m.sample);
    EXPECT_EQ (noteOns, (std::vector<std::int64_t> { 0, 12000, 24000, 36000 }));
}

// The densest settings: four sequences of thirty-second triplets at 900 BPM, five triggers a step,
// four controller rows (one of them two messages), in blocks of up to 8192 samples at 44.1 kHz:
// nothing is dropped, every note-on has its note-off.
TEST (SampleAccuracy, NothingIsLostAtTheDensestSettings)
{
    const auto setUp = [] (TarveloAudioProcessor& p) { fourDenseSequences (p, 900.0f, 20); };
    const auto all = play (setUp, 8192, 8192 * 3, 44100.0);
    EXPECT_EQ (play (setUp, 64, 8192 * 3, 44100.0), all);

    int perBlock[3] {};
    int sounding = 0;
    for (const auto& m : all)
    {
        ++perBlock[(size_t) (m.sample / 8192)];
        if ((m.bytes[0] & 0xF0) == 0x90)
            ++sounding;
        if ((m.bytes[0] & 0xF0) == 0x80)
            --sounding;
    }
    EXPECT_GT (perBlock[1], 3000);
    EXPECT_LE (sounding, 4); // at most the notes still held at the end
}

// Through the audio loop too, sixteenths at 137 BPM stay on the tempo's exact grid: after five
// minutes the k-th step still starts within a sample of k times 4828.47 samples (44.1 kHz).
TEST (SampleAccuracy, StepsKeepTheTempoOverALongRun)
{
    constexpr int block = 512;
    const auto all = play ([] (TarveloAudioProcessor& p) { setParam (p, "Seq_BPM", 137.0f); setParam (p, "SEQ_barfrac_S0", 14.0f); },
                           block, 44100 * 300, 44100.0);
    const double step = 44100.0 * 0.25 * 60.0 / 137.0;
    std::int64_t k = 0;
    double worst = 0.0;
    for (const auto& m : all)
        if ((m.bytes[0] & 0xF0) == 0x90)
            worst = std::max (worst, std::abs ((double) m.sample - (double) k++ * step));
    EXPECT_GT (k, 2700);
    EXPECT_LT (worst, 1.0);
}

// A host whose MIDI output takes fewer messages than a dense block makes (an LV2 host that gives a
// smaller port than the plug-in asks for): every note-off still arrives at its sample, controllers
// and note-ons give way, and what was left out is counted and reported.
TEST (SampleAccuracy, ASmallHostBufferKeepsTheNoteOffsAndCountsTheRest)
{
    constexpr int block = 4096, blocks = 3;
    const auto setUp = [] (TarveloAudioProcessor& p) { fourDenseSequences (p, 900.0f, 20); };
    const auto all = play (setUp, block, block * blocks, 44100.0);

    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;
    Host host (p, 44100.0, block);
    setUp (p);
    std::uint32_t hostBytes = 500 * 24 + 1000; // what the host writes into its port before each block
    p.setHostMidiOutputCosts (1000, 24);
    p.setHostMidiOutputSizeField (&hostBytes);
    start (p);
    host.run (blocks);

    std::vector<Timed> small;
    for (const auto& e : host.out)
        small.push_back ({ e.block * block + e.position, e.bytes });

    const auto noteOffs = [] (const std::vector<Timed>& list)
    {
        std::vector<Timed> offs;
        for (const auto& m : list)
            if ((m.bytes[0] & 0xF0) == 0x80)
                offs.push_back (m);
        return offs;
    };
    EXPECT_EQ (noteOffs (small), noteOffs (all));
    EXPECT_EQ (small.size(), (std::size_t) (500 * blocks));
    EXPECT_EQ (p.hostMidiDropped.load(), (int) (all.size() - small.size()));
    int controllers = 0;
    for (const auto& m : small)
        controllers += (m.bytes[0] & 0xF0) >= 0xA0 ? 1 : 0;
    EXPECT_LT (controllers, (int) small.size() / 2);

    platform::log::CaptureSink log;
    p.reportDroppedHostMidi (1000);
    EXPECT_EQ (log.count (std::to_string (all.size() - small.size()) + " messages dropped"), 1);
    EXPECT_EQ (p.hostMidiDropped.load(), 0);
}

// Messages a block sends to the MIDI services carry the time of their sample, a fixed latency after
// the block: the same spacing the host's buffer gives them by position.

#include "ProcessorTestSupport.h"

#include "platform/Clock.h"

#include <mutex>

using namespace proctest;

namespace
{
namespace midi = platform::midi;

// A destination in another program that keeps every note-on with its time stamp.
class NoteOnTimes
{
public:
    NoteOnTimes()
    {
        EXPECT_EQ (midi::clientCreate ("Note-on times", {}, &client), midi::status::ok);
        EXPECT_EQ (midi::destinationCreate (client, "notes",
                                            [this] (const midi::PacketList& list, void*)
                                            {
                                                const std::lock_guard<std::mutex> lock (mutex);
                                                for (std::size_t i = 0; i < list.size(); ++i)
                                                    if (const auto b = list[i].bytes; b.size() == 3 && (b[0] & 0xF0) == 0x90 && b[2] != 0)
                                                        stamps.push_back (list[i].timeStamp);
                                            },
                                            &destination),
                   midi::status::ok);
    }

    ~NoteOnTimes() { midi::clientDispose (client); }

    std::vector<std::uint64_t> taken()
    {
        midi::flush();
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (stamps, {});
    }

private:
    midi::ClientRef client = 0;
    midi::EndpointRef destination = 0;
    std::mutex mutex;
    std::vector<std::uint64_t> stamps;
};
} // namespace

TEST (SystemRoadTimes, NotesOfABlockAreStampedTheirSamplesApartAFixedLatencyAfterTheBlock)
{
    constexpr double rate = 48000.0;
    constexpr std::uint64_t latency = platform::midi::systemMidiLatencyNanos;
    NoteOnTimes times;
    TarveloAudioProcessor p;
    Host host (p, rate, 2048);
    openTransport (p);
    p.sendMidiToHost = 1;
    fourDenseSequences (p, 300.0f, 20);
    start (p);

    std::vector<std::uint64_t> blockStarts;

    for (int b = 0; b < 12; ++b)
    {
        blockStarts.push_back (platform::hostTimeNanos());
        host.block();
        midi::flush(); // the services' queue holds a few blocks of these at most
    }

    const auto stamps = times.taken();
    std::vector<HostEvent> positions;
    for (const auto& e : host.withStatus (0x90))
        if (e.bytes[2] != 0)
            positions.push_back (e);

    ASSERT_EQ (stamps.size(), positions.size());
    ASSERT_GT (stamps.size(), 40u);

    int sameBlockPairs = 0;

    for (std::size_t i = 0; i < stamps.size(); ++i)
    {
        const auto block = (std::size_t) positions[i].block;
        EXPECT_GE (stamps[i], blockStarts[block] + latency) << i;

        if (i == 0 || positions[i - 1].block != positions[i].block)
            continue;

        // Their samples apart at the sample rate, within a percent or so (the blocks here come
        // right after each other, far faster than real time).
        const double apart = (double) (stamps[i] - stamps[i - 1]);
        const double expected = (positions[i].position - positions[i - 1].position) * 1e9 / rate;
        EXPECT_NEAR (apart, expected, expected * 0.02 + 1.0) << i;
        ++sameBlockPairs;
    }

    EXPECT_GT (sameBlockPairs, 20);
}

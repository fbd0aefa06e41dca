#include "ProcessorTestSupport.h"

#include "common/AllocationCounter.h"
#include "common/LockCounter.h"

#include <atomic>
#include <thread>

using namespace proctest;

TEST (RealtimeSafety, ProcessBlockAllocatesNothing)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 1;
    Host host (p, 48000.0, 512);

    for (int s = 0; s < 4; ++s)
    {
        const juce::String n (s);
        setParam (p, "SEQ_on_S" + n, 1.0f);
        setParam (p, "SEQ_barfrac_S" + n, 17.0f);
        setParam (p, "NoteOnMode_S" + n, 1.0f);
        auto& seq = p.sequencers[(size_t) s];
        seq.cmd_[0] = PRC_ControlChange;
        seq.data1_[0] = 1;
        seq.cmd_[1] = PRC_Pitch;
        seq.cmd_[2] = PRC_ProgramChange;
        seq.cmd_[3] = PRC_PitchPerNote;
        for (auto& step : seq.steps[0])
        {
            step.ratchet_mode = 3;
            step.data2_[2] = 4.0f;
        }
    }
    setParam (p, "StartMode_S3", 5.0f);
    setParam (p, "EnableSendMidiRTPlay", 1.0f);
    setParam (p, "EnableSendMidiRTClock", 1.0f);
    host.head.playing = true;
    start (p);
    host.block();
    p.timerCallback(); // the transport is made and opened on the message thread

    juce::AudioBuffer<float> audio (2, 512);
    for (int i = 0; i < 512; ++i)
        audio.setSample (0, i, i % 2 == 0 ? 0.3f : -0.3f);
    auto& midi = host.midi; // reserved nothing, as a host need not
    int out = 0;

    counting = true;
    for (int b = 0; b < 400; ++b)
    {
        midi.clear();
        const std::uint8_t note[] = { (std::uint8_t) (b % 2 == 0 ? 0x90 : 0x80), (std::uint8_t) (40 + b / 2 % 30), 90 };
        midi.addEvent (note, 3, b % 512);
        if (b == 200)
            host.head.playing = false;
        if (b == 300)
            p.setParameterValue (kSeqMasterOn, 0.0f); // STOP from the audio thread, as automation
        p.processBlock (audio, midi);
        out += midi.getNumEvents();
    }
    counting = false;

    EXPECT_EQ (allocations, 0);
    EXPECT_GT (out, 1000);
    // JUCE grows a MidiBuffer with realloc, which the counter does not see: the buffer must hold
    // the storage the processor reserved instead of storage grown during a block.
    EXPECT_EQ (midi.data.getRawDataPointer(), p.blockMidi.reservedStorage());
}

// The LV2's blocks without a position of the host continue the last one on the audio thread.
TEST (RealtimeSafety, AnLV2BlockContinuingTheHostsPositionAllocatesNothing)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    TarveloAudioProcessor p;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    p.sendMidiToExternal = 0;
    Host host (p, 48000.0, 512);
    setParam (p, "StartMode_S0", 2.0f);
    start (p);
    host.block();

    juce::AudioBuffer<float> audio (2, 512);
    auto& midi = host.midi;
    counting = true;
    for (int b = 0; b < 200; ++b)
    {
        host.head.hasPosition = b % 50 == 0;
        host.head.playing = b < 150;
        midi.clear();
        p.processBlock (audio, midi);
    }
    counting = false;
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (p.sequencers[0].hostPlaying.load(), 0);
}

// A host that plays blocks longer than it announced in prepareToPlay (here 4096 samples after 256,
// at the densest settings): the block's list holds what 256 samples make, so messages are left out,
// but nothing is allocated on the audio thread, every note-off arrives at its sample, and what was
// left out is counted.
TEST (RealtimeSafety, BlocksLongerThanAnnouncedAllocateNothingAndKeepTheNoteOffs)
{
    constexpr double rate = 44100.0;
    constexpr int block = 4096, blocks = 3;
    using Timed = std::pair<std::int64_t, std::vector<std::uint8_t>>;

    const auto play = [&] (int announced, int& dropped, int& allocated)
    {
        TarveloAudioProcessor p;
        p.sendMidiToExternal = 0;
        Host host (p, rate, announced);
        fourDenseSequences (p, 900.0f, 20);
        start (p);

        juce::AudioBuffer<float> audio (2, block);
        juce::MidiBuffer midi;
        std::vector<Timed> out;
        allocations = 0;
        counting = true;
        for (int b = 0; b < blocks; ++b)
        {
            audio.clear();
            midi.clear();
            p.processBlock (audio, midi);
            counting = false;
            for (const auto m : midi)
                out.push_back ({ (std::int64_t) b * block + m.samplePosition,
                                 std::vector<std::uint8_t> (m.data, m.data + m.numBytes) });
            EXPECT_EQ (midi.data.getRawDataPointer(), p.blockMidi.reservedStorage()); // not grown by JUCE
            counting = true;
        }
        counting = false;
        allocated = allocations;
        allocations = 0;
        dropped = p.hostMidiDropped.load();
        return out;
    };

    int droppedAll = 0, droppedShort = 0, allocatedAll = 0, allocatedShort = 0;
    const auto all = play (block, droppedAll, allocatedAll);
    const auto shortList = play (256, droppedShort, allocatedShort);

    const auto noteOffs = [] (const std::vector<Timed>& list)
    {
        std::vector<Timed> offs;
        for (const auto& m : list)
            if ((m.second[0] & 0xF0) == 0x80)
                offs.push_back (m);
        return offs;
    };
    EXPECT_EQ (droppedAll, 0);
    EXPECT_GT (all.size(), 3u * 1000u);
    EXPECT_EQ (allocatedShort, 0);
    EXPECT_EQ (noteOffs (shortList), noteOffs (all));
    EXPECT_LT (shortList.size(), all.size());
    EXPECT_EQ (droppedShort, (int) (all.size() - shortList.size()));
}

TEST (RealtimeSafety, BypassedBlocksAllocateNothing)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 1;
    Host host (p, 48000.0, 512);
    setParam (p, "SEQ_on_S1", 1.0f);
    start (p);
    host.run (3);
    p.timerCallback(); // the transport is made and opened on the message thread
    ASSERT_FALSE (host.withStatus (0x90).empty());

    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    int out = 0;

    counting = true;
    for (int b = 0; b < 50; ++b)
    {
        midi.clear();
        p.processBlockBypassed (audio, midi);
        out += midi.getNumEvents();
    }
    counting = false;

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (out, 2); // the two sounding notes released
}

// Four producers push while the audio thread drains: every message arrives once, and each
// producer's messages arrive in the order it pushed them.
TEST (RealtimeSafety, HostRingWithFourProducersAndTheDrain)
{
    HostMidiRing ring;
    constexpr int perProducer = 20000;
    std::atomic<bool> go { false };
    std::atomic<int> producersDone { 0 };
    std::vector<std::thread> producers;

    for (int t = 0; t < 4; ++t)
        producers.emplace_back ([&, t]
        {
            while (! go.load())
                ;
            for (int i = 0; i < perProducer;)
                if (ring.push (HostMidiRing::pack (0x90, t, i & 0x7F, (i >> 7) & 0xFF)))
                    ++i;
                else
                    std::this_thread::yield();
            producersDone.fetch_add (1);
        });

    std::array<int, 4> next {};
    int received = 0, outOfOrder = 0;
    go = true;

    while (producersDone.load() < 4 || ring.size() > 0)
    {
        ring.drain ([&] (std::uint32_t e)
        {
            const int t = (int) ((e >> 8) & 0xFF);
            const int i = (int) ((e >> 16) & 0x7F) | (int) ((e >> 24) & 0xFF) << 7;
            outOfOrder += i != next[(size_t) t] ? 1 : 0;
            next[(size_t) t] = i + 1;
            ++received;
        });
    }

    for (auto& t : producers)
        t.join();

    EXPECT_EQ (received, 4 * perProducer);
    EXPECT_EQ (outOfOrder, 0);
    EXPECT_LE (ring.size(), 0);
}

// A parameter change on the audio thread asks for an editor refresh without taking a lock: the
// thread is told apart without the message manager (whose check locks).
TEST (RealtimeSafety, ParameterChangesOffTheMessageThreadTakeNoLock)
{
    if (! kLockCounterAvailable)
        GTEST_SKIP() << "no lock counting under ThreadSanitizer";

    TarveloAudioProcessor p;
    const int before = p.uiRefreshRequests;
    int locks = -1;

    std::thread ([&]
    {
        countingLocks = true;
        locksTaken = 0;
        p.applyParameter (kSeqStartMode, 1.0f);
        p.applyParameter (kSeqBPM, 140.0f);
        p.triggerUI();
        countingLocks = false;
        locks = locksTaken;
    }).join();

    EXPECT_EQ (locks, 0);
    EXPECT_EQ (p.uiRefreshRequests - before, 3);
}

// The roads switched while Tarvelo plays, with MIDI start, stop and clock sent: what a block does
// for it (a road closed ends its notes and stops its followers, one opened starts them) and what
// ending the services' road does allocate nothing and take no lock.
TEST (RealtimeSafety, SwitchingTheRoadsWhilePlayingAllocatesNothingAndTakesNoLock)
{
    TarveloAudioProcessor p;
    Host host (p, 48000.0, 512);
    openTransport (p);
    setParam (p, "EnableSendMidiRTPlay", 1.0f);
    setParam (p, "EnableSendMidiRTClock", 1.0f);
    start (p);
    host.run (4);

    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    int roadEnds = 0;

    counting = true;
    countingLocks = true;
    locksTaken = 0;
    for (int b = 0; b < 120; ++b)
    {
        if (b % 20 == 0)
            p.sendMidiToHost = (b / 20) % 2 == 0 ? 0 : 1;
        if (b % 20 == 10)
            p.setSendMidiToExternal ((b / 20) % 2 != 0);
        midi.clear();
        p.processBlock (audio, midi);
        for (const auto m : midi)
            roadEnds += m.data[0] == 0xFC ? 1 : 0;
    }
    const int locks = locksTaken;
    countingLocks = false;
    counting = false;

    EXPECT_EQ (allocations, 0);
    if (kLockCounterAvailable)
    {
        EXPECT_EQ (locks, 0);
    }
    EXPECT_EQ (roadEnds, 3); // DAW switched off three times while playing
}

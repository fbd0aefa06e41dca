#include "ProcessorTestSupport.h"

#include "platform/Log.h"

#include <climits>

using namespace proctest;

namespace
{
using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> bytesOf (const std::vector<HostEvent>& events)
{
    std::vector<Bytes> r;
    for (const auto& e : events)
        r.push_back (e.bytes);
    return r;
}

// The start of the block that holds sample `s` of the run.
std::int64_t blockOf (std::int64_t sample, int blockSize) { return sample / blockSize; }

// A processor made as the given format's wrapper makes it.
std::unique_ptr<TarveloAudioProcessor> madeBy (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto p = std::make_unique<TarveloAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

// The samples of the run at which the host got the note-ons.
std::vector<std::int64_t> noteOnSamples (const Host& host)
{
    std::vector<std::int64_t> samples;
    for (const auto& e : host.withStatus (0x90))
        samples.push_back (e.block * host.blockSize + e.position);
    return samples;
}
} // namespace

TEST (Processor, HostFacingOperations)
{
    TarveloAudioProcessor p;
    EXPECT_EQ (p.getName(), "Tarvelo");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);

    for (const auto& set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create5point1() })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_TRUE (p.checkBusesLayoutSupported (layout));
    }

    // A fresh instance: only the first sequence on, no edit counted, no transport, a STOP pending.
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ (paramValue (p, "SEQ_on_S" + juce::String (s)), s == 0 ? 1.0f : 0.0f);
    EXPECT_EQ (p.sequencers[0].seqOn.load(), 1);
    EXPECT_EQ (p.sequencers[1].seqOn.load(), 0);
    EXPECT_EQ (p.mModifiedCount.load(), 0);
    EXPECT_FALSE (p.midiWrapper.exists());
    EXPECT_EQ (p.startStopRequest.load(), 0);
    EXPECT_EQ (p.appliedBpm.load(), 1.0f);
}

TEST (Processor, PrepareToPlayAndTheFirstBlock)
{
    {
        TarveloAudioProcessor p;
        p.prepareToPlay (44100.0, 512);
        EXPECT_EQ (p.sampleRate.load(), 44100.0f);
        EXPECT_EQ (p.blockSize.load(), 512);
        for (const auto& seq : p.sequencers)
        {
            EXPECT_EQ (seq.sampleRate.load(), 44100.0f);
            EXPECT_EQ (seq.bpm.load(), 120.0f);
        }

        // The block's list of messages holds what blocks of the announced length can make.
        EXPECT_EQ (p.blockMidi.messageCapacity(), 1024);

        p.prepareToPlay (0.0, 0);
        EXPECT_EQ (p.sampleRate.load(), 44100.0f);
        EXPECT_EQ (p.blockSize.load(), 512);
        EXPECT_EQ (p.blockMidi.messageCapacity(), 1024);

        Host host (p, 44100.0, 512);
        host.block();
        EXPECT_EQ (p.appliedBpm.load(), 120.0f);
        EXPECT_EQ (p.sequencers[2].samplesPerBeat.load(), 22050);
        EXPECT_TRUE (host.out.empty()); // the STOP of the first block sends nothing
        EXPECT_EQ (p.startStopRequest.load(), -1);

        // A new sample rate reaches the sequencers at the next block, the tempo unchanged.
        p.prepareToPlay (96000.0, 512);
        host.block();
        EXPECT_EQ (p.sequencers[0].samplesPerBeat.load(), 48000);
        EXPECT_EQ (p.sequencers[0].samplesPerStep.load(), 24000);

        // Longer blocks announced: a larger list, which the host's buffer gets at the next block.
        p.prepareToPlay (96000.0, 8192);
        EXPECT_EQ (p.blockMidi.messageCapacity(), 16384);
        start (p);
        host.block();
        EXPECT_EQ (host.midi.data.getRawDataPointer(), p.blockMidi.reservedStorage());
    }

    // Without prepareToPlay the first block applies the tempo at 48 kHz.
    TarveloAudioProcessor p;
    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer midi;
    p.processBlock (audio, midi);
    EXPECT_EQ (p.sequencers[0].samplesPerBeat.load(), 24000);
}

TEST (Processor, EmptyBlockAndBlockSizeNotice)
{
    TarveloAudioProcessor p;
    Host host (p, 48000.0, 256);
    platform::log::CaptureSink log;

    start (p);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    const std::uint8_t noteOn[] = { 0x90, 60, 100 };
    midi.addEvent (noteOn, 3, 0);
    p.midi_send_cmd (0x90, 0, 64, 100, -1.0f, -1); // queued by another thread: waits for a block with samples
    p.processBlock (empty, midi);
    EXPECT_EQ (midi.getNumEvents(), 0);               // nothing passes through, nothing is played
    EXPECT_EQ (p.startStopRequest.load(), 1);         // nothing consumed
    EXPECT_EQ (p.appliedBpm.load(), 1.0f);
    EXPECT_EQ (p.heldNotes[60].load(), 0);

    host.block();
    int queued = 0, echoed = 0; // the queued note comes now; the host's never does
    for (const auto& e : host.withStatus (0x90))
    {
        queued += e.bytes == std::vector<std::uint8_t> { 0x90, 64, 100 } ? 1 : 0;
        echoed += e.bytes == std::vector<std::uint8_t> { 0x90, 60, 100 } ? 1 : 0;
    }
    EXPECT_EQ (queued, 1);
    EXPECT_EQ (echoed, 0);
    host.block ({}, {}, 300);
    host.block ({}, {}, 300);
    host.block ({}, {}, 256);
    EXPECT_EQ (log.count ("blocksize changed"), 0); // nothing logged from the audio thread
    p.reportCountedFaults (1000);
    EXPECT_EQ (log.count ("blocksize changed to 256  (was 300)  !!!!!!!!!!! (2 changes)"), 1);
    EXPECT_EQ (log.count ("blocksize changed"), 1);
    host.block ({}, {}, 300);
    p.reportCountedFaults (2000);
    EXPECT_EQ (log.count ("blocksize changed to 300  (was 256)  !!!!!!!!!!! (1 changes)"), 1);
}

// Hosts that render offline hand over long blocks: the notice gives their sizes as they are.
TEST (Processor, BlockSizeNoticeGivesLongBlocksAsTheyAre)
{
    TarveloAudioProcessor p;
    Host host (p, 48000.0, 256);
    platform::log::CaptureSink log;
    host.block();

    const struct
    {
        int samples;
        const char* line;
    } cases[] { { 32768, "blocksize changed to 32768  (was 256)" },
                { 65536, "blocksize changed to 65536  (was 32768)" },
                { 100000, "blocksize changed to 100000  (was 65536)" },
                { 512, "blocksize changed to 512  (was 100000)" } };

    std::uint32_t nowMs = 0;

    for (const auto& c : cases)
    {
        host.block ({}, {}, c.samples);
        p.reportCountedFaults (nowMs += 1000);
        EXPECT_EQ (log.count (c.line), 1) << c.samples;
    }
}

// The block counter goes on past 2^31 blocks (33 days of 64-sample blocks at 48 kHz).
TEST (Processor, TheBlockCounterDoesNotWrap)
{
    TarveloAudioProcessor p;
    Host host (p, 48000.0, 64);
    p.processBlockCount = INT_MAX;
    host.block();
    host.block();
    EXPECT_EQ (p.processBlockCount.load(), (std::int64_t) INT_MAX + 2);
}

TEST (AudioLoop, FollowsTheHostTempo)
{
    TarveloAudioProcessor p;
    Host host (p);
    host.block();

    p.syncTempoToHost = 1;
    p.mModifiedCount = 0;
    host.head.bpm = 90.0;
    host.block();
    EXPECT_EQ (paramValue (p, "Seq_BPM"), 90.0f);
    EXPECT_EQ (p.mModifiedCount.load(), 1);
    EXPECT_EQ (p.appliedBpm.load(), 90.0f);
    for (const auto& seq : p.sequencers)
    {
        EXPECT_EQ (seq.samplesPerBeat.load(), 32000);
        EXPECT_EQ (seq.samplesPerBar.load(), 128000);
    }

    // A tempo a float cannot hold exactly is followed once, not again in every block.
    host.head.bpm = 133.33;
    host.run (3);
    EXPECT_EQ (paramValue (p, "Seq_BPM"), 133.33f);
    EXPECT_EQ (p.mModifiedCount.load(), 2);

    // Without following, the host tempo is only recorded; without a position it counts as 120.
    p.syncTempoToHost = 0;
    host.head.bpm = 100.0;
    host.block();
    EXPECT_EQ (p.hostBpm.load(), 100.0f);
    EXPECT_EQ (p.appliedBpm.load(), 133.33f);
    host.head.hasPosition = false;
    host.block();
    EXPECT_EQ (p.hostBpm.load(), 120.0f);
}

TEST (AudioLoop, HostTransportEdges)
{
    TarveloAudioProcessor p;
    Host host (p);
    setParam (p, "StartMode_S0", 2.0f);
    setParam (p, "StopGotoStep1_S0", 1.0f);
    start (p);
    host.head.playing = true;
    host.run (2);
    // A first block that finds the host playing is no start edge.
    EXPECT_EQ (p.sequencers[0].hostPlaying.load(), 0);
    EXPECT_TRUE (host.withStatus (0x90).empty());

    host.head.playing = false;
    host.block();
    host.head.playing = true;
    host.block();
    EXPECT_EQ (p.sequencers[0].hostPlaying.load(), 1);
    ASSERT_EQ (host.withStatus (0x90).size(), 1u);
    EXPECT_EQ (host.withStatus (0x90)[0].bytes, (Bytes { 0x90, 60, 127 }));

    host.run (30); // into the second step
    ASSERT_EQ (host.withStatus (0x90).size(), 2u);
    EXPECT_EQ (host.withStatus (0x90)[1].bytes[1], 61);

    // The host stops: the note is released; when it plays again the sequence restarts at step 1.
    host.out.clear();
    host.head.playing = false;
    host.block();
    EXPECT_EQ (bytesOf (host.out), (std::vector<Bytes> { { 0x80, 61, 0 } }));
    host.head.playing = true;
    host.block();
    ASSERT_EQ (host.withStatus (0x90).size(), 1u);
    EXPECT_EQ (host.withStatus (0x90)[0].bytes[1], 60);
}

// An LV2 host may write the position only when the transport changes (jalv does): the framework's
// wrapper then gives none for the blocks in between. In the LV2 they continue the last position,
// rolling while it said rolling, until a position says the transport stands still. The other
// formats give a position in every block: one without is read as the host stopped, as before.
TEST (AudioLoop, AnLV2BlockWithoutAPositionContinuesTheLastOne)
{
    const std::pair<juce::AudioProcessor::WrapperType, std::size_t> cases[] = {
        { juce::AudioProcessor::wrapperType_LV2, 11 }, // a step every 12,000 samples for 120,320 samples
        { juce::AudioProcessor::wrapperType_VST3, 1 },
        { juce::AudioProcessor::wrapperType_Undefined, 1 },
    };

    for (const auto& [type, notes] : cases)
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (type));
        auto p = madeBy (type);
        Host host (*p);
        setParam (*p, "StartMode_S0", 2.0f);
        setParam (*p, "StopGotoStep1_S0", 1.0f); // step 1 where the host starts
        start (*p);
        host.block(); // stopped

        host.head.playing = true; // the position of the start, then none
        host.block();
        host.head.hasPosition = false;
        host.run (234);
        const auto played = noteOnSamples (host);
        ASSERT_EQ (played.size(), notes);
        for (std::size_t n = 0; n < played.size(); ++n)
            EXPECT_EQ (played[n], 512 + 12000 * (std::int64_t) n);

        // A position saying the transport stands still stops it, and the blocks after it too.
        host.head.hasPosition = true;
        host.head.playing = false;
        host.block();
        host.head.hasPosition = false;
        host.out.clear();
        host.run (100);
        EXPECT_TRUE (host.withStatus (0x90).empty());
        EXPECT_EQ (p->sequencers[0].hostPlaying.load(), 0);
    }
}

// The host's tempo, given once with the position where it changed, holds in the blocks without a
// position (the LV2): a tempo followed from the host stays.
TEST (AudioLoop, AnLV2HostsTempoHoldsBetweenItsPositions)
{
    auto p = madeBy (juce::AudioProcessor::wrapperType_LV2);
    Host host (*p);
    host.block();
    p->syncTempoToHost = 1;
    host.head.playing = true;
    host.head.bpm = 90.0;
    host.block();
    host.head.hasPosition = false;
    host.run (20);
    EXPECT_EQ (paramValue (*p, "Seq_BPM"), 90.0f);
    EXPECT_EQ (p->hostBpm.load(), 90.0f);
    EXPECT_EQ (p->appliedBpm.load(), 90.0f);

    // A position that arrives always wins.
    host.head.hasPosition = true;
    host.head.bpm = 100.0;
    host.block();
    host.head.hasPosition = false;
    host.run (5);
    EXPECT_EQ (paramValue (*p, "Seq_BPM"), 100.0f);
    EXPECT_EQ (p->hostBpm.load(), 100.0f);
}

// A position that comes while the host bypasses the LV2 is not lost: the host stopped meanwhile,
// and the blocks after the bypass, without a position, stay stopped.
TEST (AudioLoop, AnLV2HostsPositionDuringABypassCounts)
{
    auto p = madeBy (juce::AudioProcessor::wrapperType_LV2);
    Host host (*p);
    setParam (*p, "StartMode_S0", 2.0f);
    start (*p);
    host.block();
    host.head.playing = true;
    host.block();
    host.head.hasPosition = false;
    host.run (30);
    ASSERT_FALSE (host.withStatus (0x90).empty());

    host.bypassed = true;
    host.head.hasPosition = true;
    host.head.playing = false;
    host.block();
    host.head.hasPosition = false;
    host.run (3);
    host.bypassed = false;
    host.out.clear();
    host.run (100);
    EXPECT_TRUE (host.withStatus (0x90).empty());
    EXPECT_EQ (p->sequencers[0].hostPlaying.load(), 0);
}

TEST (AudioLoop, StartAndStopWithMidiStartAndStop)
{
    TarveloAudioProcessor p;
    Host host (p);
    host.block();
    setParam (p, "EnableSendMidiRTPlay", 1.0f);
    setParam (p, "SEQ_on_S2", 1.0f);

    start (p);
    host.block();
    for (const auto& seq : p.sequencers)
        EXPECT_EQ (seq.running.load(), 1);
    EXPECT_EQ (bytesOf (host.out), (std::vector<Bytes> { { 0xFA }, { 0x90, 60, 127 }, { 0x90, 60, 127 } }));

    host.out.clear();
    setParam (p, "Seq_MasterOn", 0.0f);
    host.block();
    for (const auto& seq : p.sequencers)
        EXPECT_EQ (seq.running.load(), 0);
    EXPECT_EQ (bytesOf (host.out), (std::vector<Bytes> { { 0x80, 60, 0 }, { 0x80, 60, 0 }, { 0xFC } }));

    // Without the setting no start or stop goes out; a request made twice before a block is one.
    host.out.clear();
    setParam (p, "EnableSendMidiRTPlay", 0.0f);
    start (p);
    setParam (p, "Seq_MasterOn", 0.0f);
    start (p);
    host.block();
    EXPECT_EQ (bytesOf (host.out), (std::vector<Bytes> { { 0x90, 60, 127 }, { 0x90, 60, 127 } }));
}

TEST (AudioLoop, AudioLevelStartsAndStopsWithHysteresis)
{
    // A mean square of 0.04 (amplitude 0.2) is above -20 dB (0.01); 0.0063^2 is below -40 dB;
    // 0.03^2 = 0.0009 lies between the two thresholds.
    const auto loud = [] (int i) { return i % 2 == 0 ? 0.2f : -0.2f; };
    const auto quiet = [] (int) { return 0.0063f; };
    const auto middle = [] (int) { return 0.03f; };

    TarveloAudioProcessor p;
    Host host (p, 48000.0, 480); // steps of 12000 samples: 25 blocks
    setParam (p, "StartMode_S0", 5.0f);
    setParam (p, "StopGotoStep1_S0", 1.0f);
    start (p);
    host.run (24);
    EXPECT_TRUE (host.withStatus (0x90).empty());
    EXPECT_EQ (p.sequencers[0].audioTrigger.load(), 0);

    // The window holds the newest 99 squared samples: the trigger starts at the sample where their
    // mean passes 0.01, sample 24 of the loud block (25 values of 0.04 over 99).
    host.block (loud);
    EXPECT_EQ (p.sequencers[0].audioTrigger.load(), 480 - 24);
    EXPECT_TRUE (host.withStatus (0x90).empty());
    host.block (loud); // the next step boundary plays
    ASSERT_EQ (host.withStatus (0x90).size(), 1u);
    EXPECT_EQ (host.withStatus (0x90)[0].bytes[1], 60);

    host.block (middle);
    EXPECT_GT (p.sequencers[0].audioTrigger.load(), 0); // between the thresholds: keeps going
    EXPECT_NEAR (p.sequencers[0].audioLevel.load(), 0.0009f, 1e-6f);

    host.out.clear();
    host.block (quiet);
    EXPECT_EQ (p.sequencers[0].audioTrigger.load(), 0);
    EXPECT_EQ (bytesOf (host.out), (std::vector<Bytes> { { 0x80, 60, 0 } }));

    // Starting again plays step 1 again (stop jumps to step 1), one step length after the stop.
    host.out.clear();
    int blocks = 0;
    while (host.withStatus (0x90).empty() && blocks < 40)
    {
        host.block (loud);
        ++blocks;
    }
    ASSERT_EQ (host.withStatus (0x90).size(), 1u);
    EXPECT_EQ (host.withStatus (0x90)[0].bytes[1], 60);
    EXPECT_EQ (blocks, 25);

    // With no hysteresis a sequence started by the level never stops on it.
    setParam (p, "AudioHystStop_S0", 0.0f);
    host.run (3);
    EXPECT_GT (p.sequencers[0].audioTrigger.load(), 0);

    // STOP clears the trigger.
    setParam (p, "Seq_MasterOn", 0.0f);
    host.block();
    EXPECT_EQ (p.sequencers[0].audioTrigger.load(), 0);
}

// The input level is measured only while a sequence waits for it; a sequence that begins waiting
// measures from its first sample on, not with samples left from the last time one waited.
TEST (AudioLoop, TheLevelWindowIdlesWhileNoSequenceWaitsForIt)
{
    const auto loud = [] (int i) { return i % 2 == 0 ? 0.5f : -0.5f; };
    TarveloAudioProcessor p;
    Host host (p, 48000.0, 512);
    start (p);
    host.run (3, loud);
    EXPECT_EQ (p.levelWindow.size(), 1); // as built: nothing measured
    EXPECT_EQ (p.sequencers[0].audioLevel.load(), 0.0f);

    setParam (p, "StartMode_S1", 5.0f);
    host.block (loud);
    EXPECT_EQ (p.levelWindow.size(), LevelWindow::maxValues);
    EXPECT_NEAR (p.sequencers[1].audioLevel.load(), 0.25f, 1e-6f);
    EXPECT_GT (p.sequencers[1].audioTrigger.load(), 0);

    // Waiting ends, the input falls silent, a sequence waits again: the loud samples are gone.
    setParam (p, "StartMode_S1", 0.0f);
    host.run (2);
    EXPECT_EQ (p.sequencers[1].audioLevel.load(), 0.0f);
    setParam (p, "Seq_MasterOn", 0.0f);
    host.block();
    host.out.clear();
    start (p);
    setParam (p, "StartMode_S0", 5.0f);
    host.block();
    EXPECT_TRUE (host.withStatus (0x90).empty()); // silence starts nothing
    EXPECT_EQ (p.sequencers[0].audioLevel.load(), 0.0f);
}

TEST (AudioLoop, WithoutAnInputChannelTheLevelIsZero)
{
    TarveloAudioProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    ASSERT_EQ (p.getTotalNumInputChannels(), 0);

    Host host (p);
    setParam (p, "StartMode_S0", 5.0f);
    start (p);
    host.run (4);
    host.block ([] (int) { return 0.9f; });
    EXPECT_EQ (p.sequencers[0].audioTrigger.load(), 0);
    EXPECT_EQ (p.sequencers[0].audioLevel.load(), 0.0f);
    EXPECT_TRUE (host.withStatus (0x90).empty());
}

TEST (AudioLoop, HostMidiReachesTheSequencersAtItsSample)
{
    // The second step starts at sample 12000, which is sample 224 of block 23. A note-on setting
    // the root at that very sample is heard in that step; one a sample later is not.
    for (const auto& [position, expectedNote] : { std::pair { 224, 73 }, std::pair { 225, 61 } })
    {
        TarveloAudioProcessor p;
        Host host (p);
        setParam (p, "NoteOnMode_S0", 1.0f);
        start (p);
        host.run (23);
        host.out.clear();
        host.block ({}, { { position, { 0x90, 72, 90 } } });
        ASSERT_EQ (host.withStatus (0x90).size(), 1u) << position;
        EXPECT_EQ (host.withStatus (0x90)[0].bytes[1], expectedNote) << position;
        EXPECT_EQ (p.heldNotes[72].load(), 1);
        for (const auto& e : host.out) // the incoming event is not passed through
            EXPECT_NE (e.bytes, (Bytes { 0x90, 72, 90 }));
    }

    // With MIDI from the MIDI services, the host's input is ignored and still removed.
    TarveloAudioProcessor p;
    Host host (p);
    p.midi_receive_from_DAW = 0;
    setParam (p, "NoteOnMode_S0", 1.0f);
    host.block ({}, { { 3, { 0x90, 72, 90 } } });
    EXPECT_EQ (p.heldNotes[72].load(), 0);
    EXPECT_EQ (p.sequencers[0].AbsSemitNote0.load(), 60);
    EXPECT_EQ (host.midi.getNumEvents(), 0);
}

// The block loop counts quiet stretches in one go; with busy sequences, odd block sizes and host
// notes it must emit exactly what stepping every sequencer sample by sample emits, in the same order
// and in the same block.
TEST (AudioLoop, SkippingQuietSamplesIsExact)
{
    for (const int blockSize : { 64, 512, 1000 })
    {
        SCOPED_TRACE (blockSize);
        TarveloAudioProcessor p;
        Host host (p, 48000.0, blockSize);

        for (int s = 0; s < 4; ++s)
        {
            const juce::String n (s);
            setParam (p, "SEQ_on_S" + n, 1.0f);
            setParam (p, "SEQ_barfrac_S" + n, (float) (14 - s));
            setParam (p, "Feel_S" + n, 10.0f * (float) s);
            setParam (p, "RandomStep_S" + n, 20.0f);
            setParam (p, "Resync_S" + n, (float) s);
            setParam (p, "NoteOnMode_S" + n, s == 3 ? 2.0f : 1.0f);
            setParam (p, "SEQ_nrnotes_S" + n, (float) (5 + s));
            auto& seq = p.sequencers[(size_t) s];
            seq.cmd_[0] = PRC_ControlChange;
            seq.data1_[0] = 7;
            seq.cmd_[1] = PRC_Pitch;
            for (int k = 0; k < 64; ++k)
            {
                auto& step = seq.steps[0][k];
                step.ratchet_mode = (k + s) % 18;
                step.ratchet_rand_prob = 70.0f;
                step.steptimedelta = (float) ((k * 37) % 60 - 30);
                step.step_on_prob = 90.0f;
                step.skipval = k % 7 == 3 ? STEP_Skip : (k % 5 == 1 ? STEP_Mute : STEP_On);
                step.note_rand_prob = 30.0f;
                step.data2_[0] = (float) k;
                step.data2_[1] = (float) (k * 3 - 90);
            }
        }

        // The reference: the same four sequencers stepped one sample at a time.
        std::array<MidiSequencer, 4> reference = p.sequencers;
        for (int s = 0; s < 4; ++s) // a copy draws numbers of its own: give both the same
        {
            p.sequencers[(size_t) s].seedRandom (100 + (std::uint64_t) s);
            reference[(size_t) s].seedRandom (100 + (std::uint64_t) s);
        }
        std::vector<std::pair<std::int64_t, Bytes>> expected;
        std::int64_t now = 0;
        for (auto& seq : reference)
            seq.midiOutput = [&] (int status, int channel, int d1, int d2, float, int)
            {
                const int first = status | (channel & 0x0F);
                if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0)
                    expected.push_back ({ blockOf (now, blockSize), { (std::uint8_t) first, (std::uint8_t) (d1 & 0x7F) } });
                else
                    expected.push_back ({ blockOf (now, blockSize), { (std::uint8_t) first, (std::uint8_t) (d1 & 0x7F), (std::uint8_t) (d2 & 0x7F) } });
            };
        for (auto& seq : reference)
        {
            seq.applyTempo (120.0f);
            seq.seqParamsUpdated();
            seq.running = 1;
            seq.resetRequest = 0;
        }

        const std::vector<std::pair<std::int64_t, int>> notes = { { 777, 64 }, { 20000, 67 }, { 20001, 69 }, { 150000, 71 } };
        start (p);
        const std::int64_t total = 240000;
        for (std::int64_t b = 0; b * blockSize < total; ++b)
        {
            std::vector<std::pair<int, std::vector<std::uint8_t>>> hostMidi;
            for (const auto& [at, note] : notes)
                if (at / blockSize == b)
                    hostMidi.push_back ({ (int) (at % blockSize), { 0x90, (std::uint8_t) note, 100 } });
            host.block ({}, hostMidi);

            for (int i = 0; i < blockSize; ++i, ++now)
            {
                for (const auto& [at, note] : notes)
                    if (at == now)
                    {
                        const int root = reference[0].AbsSemitNote0;
                        for (auto& seq : reference)
                        {
                            seq.transposeRef = root;
                            seq.handle_note_on (note);
                        }
                    }
                for (auto& seq : reference)
                    seq.seqAdvanceCurSample();
            }
        }

        std::vector<std::pair<std::int64_t, Bytes>> actual;
        for (const auto& e : host.out)
            actual.push_back ({ e.block, e.bytes });
        ASSERT_GT (expected.size(), 400u);
        EXPECT_EQ (actual, expected);
    }
}

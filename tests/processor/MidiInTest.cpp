#include "ProcessorTestSupport.h"

#include "../midi/MidiTestSupport.h"
#include "platform/Log.h"

using namespace proctest;

namespace
{
// Records the notes each sequencer was handed, by watching its root note follow them.
struct RootWatcher
{
    TarveloAudioProcessor& p;
    explicit RootWatcher (TarveloAudioProcessor& proc) : p (proc)
    {
        for (int s = 0; s < 4; ++s)
            setParam (p, "NoteOnMode_S" + juce::String (s), 1.0f);
    }
    int root (int seq = 0) const { return p.sequencers[(size_t) seq].AbsSemitNote0; }
};

// The processor takes MIDI from the system and `reader` reads its source (under `name`) once its
// transport's output is ready; its transport.
auto readFrom (TarveloAudioProcessor& p, miditest::OtherApp& reader, const std::string& name)
{
    p.setMidiReceiveFromDAW (0);
    auto transport = p.midiWrapper.acquire();

    if (transport && transport->output_ready())
        reader.listenTo (transport->mVirtualSource.load(), name);

    platform::midi::flush();
    return transport;
}

// Sends each message (status, data 1, data 2) on channel 1 the way the sequencers do.
void sendEach (TarveloAudioProcessor& p, std::initializer_list<std::array<int, 3>> messages)
{
    for (const auto& m : messages)
        p.midi_send_cmd (m[0], 0, m[1], m[2], -1.0f, -1);
}
} // namespace

TEST (MidiIn, FiltersHeldNotesAndVelocityZero)
{
    TarveloAudioProcessor p;
    RootWatcher w (p);
    platform::log::CaptureSink log;

    const struct { int status, channel, note, velocity, rootAfter, held; } steps[] = {
        { 0x90, 0, 64, 100, 64, 1 },
        { 0x90, 5, 64, 100, 64, 1 },    // held already (one table for every channel)
        { 0x90, 0, 62, 0, 64, 0 },      // velocity 0 is a note-off; 62 was not held
        { 0x80, 0, 64, 0, 64, 0 },
        { 0x90, 1, 65, 1, 65, 1 },
        { 0xB0, 0, 66, 1, 65, 0 },      // not a note
        { 0x90, 0, 128, 1, 65, 0 },     // out of range
        { 0x90, 0, -1, 1, 65, 0 },
    };

    for (const auto& s : steps)
    {
        p.midiReceiveCallback (s.status, s.channel, s.note, s.velocity);
        EXPECT_EQ (w.root(), s.rootAfter) << s.note;
        EXPECT_EQ (w.root (3), s.rootAfter) << s.note;
        if (s.note >= 0 && s.note < 128)
        {
            EXPECT_EQ (p.heldNotes[s.note].load(), s.held) << s.note;
        }
    }
    EXPECT_EQ (log.count ("received Note OFF when off already"), 0); // counted; the timer logs it
    p.reportCountedFaults (1000);
    EXPECT_EQ (log.count ("received Note OFF when off already : 62 (1 times)"), 1);

    // The channel filter lets one channel through.
    p.midi_progr_change_channel = 3;
    p.midiReceiveCallback (0x90, 2, 70, 100);
    EXPECT_EQ (w.root(), 65);
    p.midiReceiveCallback (0x90, 3, 70, 100);
    EXPECT_EQ (w.root(), 70);
}

TEST (MidiIn, MidiTwoGroupFilterAndVelocity)
{
    TarveloAudioProcessor p;
    RootWatcher w (p);

    p.midi_v2_grp = 0;
    p.midiV2ReceiveCallback (2, 0x90, 0, 61, 0xFFFF);
    EXPECT_EQ (w.root(), 60);
    p.midiV2ReceiveCallback (0, 0x90, 0, 61, 0xFFFF);
    EXPECT_EQ (w.root(), 61);

    // A 16-bit velocity below 512 is 0: a note-off.
    p.midiV2ReceiveCallback (0, 0x90, 0, 61, 511);
    EXPECT_EQ (p.heldNotes[61].load(), 0);

    p.midi_v2_grp = -1;
    p.midiV2ReceiveCallback (9, 0x90, 0, 66, 600);
    EXPECT_EQ (w.root(), 66);
}

TEST (MidiIn, StepRecordingCompletesOnTheMessageThread)
{
    TarveloAudioProcessor p;
    auto& seq = p.sequencers[0];
    setParam (p, "SEQ_nrnotes_S0", 2.0f);
    seq.recordOn = 1;
    seq.recordIdx = 0;
    p.stepRecordOn = 1;

    std::thread ([&]
    {
        p.midiReceiveCallback (0x90, 0, 50, 100);
        p.midiReceiveCallback (0x80, 0, 50, 0);
        p.midiReceiveCallback (0x90, 0, 55, 100);
    }).join();

    EXPECT_EQ (seq.recordOn.load(), 0);   // the sequencer finished its recording
    EXPECT_EQ (p.stepRecordOn.load(), 1); // the editor's toggle goes off on the message thread
    p.timerCallback();
    EXPECT_EQ (p.stepRecordOn.load(), 0);
    EXPECT_EQ (seq.steps[0][1].semit, 5);
}

TEST (MidiIn, RealtimeMessages)
{
    TarveloAudioProcessor p;
    Host host (p);
    setParam (p, "StartMode_S0", 3.0f);
    setParam (p, "StopGotoStep1_S0", 1.0f);
    setParam (p, "SEQ_on_S1", 1.0f);
    setParam (p, "StartMode_S1", 3.0f);
    start (p);
    host.run (2);
    EXPECT_TRUE (host.withStatus (0x90).empty());

    p.midiRealtimeCallback (0, 0xFA, -1.0f, -1.0f);
    EXPECT_EQ (p.midiTransportState.load(), 1);
    EXPECT_EQ (p.sequencers[0].midiClockRun.load(), 1);
    host.block(); // sequence 0 restarts at step 1 at once; sequence 1 waits for its next step
    EXPECT_EQ (host.withStatus (0x90).size(), 1u);

    host.out.clear();
    p.midiRealtimeCallback (0, 0xFC, -1.0f, -1.0f);
    EXPECT_EQ (p.midiTransportState.load(), 0);
    EXPECT_EQ (p.sequencers[1].midiClockRun.load(), 0);
    host.block();
    EXPECT_EQ (host.out.size(), 1u); // the one sounding note is released
    EXPECT_EQ (host.withStatus (0x80).size(), 1u);

    p.midiRealtimeCallback (0, 0xFB, -1.0f, -1.0f);
    EXPECT_EQ (p.midiTransportState.load(), 2);
    EXPECT_EQ (p.sequencers[1].midiClockRun.load(), 1);

    // A sounding note 0 is a note too.
    p.midiRealtimeCallback (0, 0xFC, -1.0f, -1.0f);
    host.out.clear();
    p.sequencers[2].activeNote.exchange (0, 4, 0);
    p.midiRealtimeCallback (0, 0xFC, -1.0f, -1.0f);
    host.block();
    ASSERT_EQ (host.out.size(), 1u);
    EXPECT_EQ (host.out[0].bytes, (std::vector<std::uint8_t> { 0x84, 0, 0 }));
}

TEST (MidiIn, ClockTempoFollow)
{
    TarveloAudioProcessor p;

    // Without a transport the measured tempo is kept but not applied.
    p.syncTempoToMidiClock = 1;
    p.midiRealtimeCallback (10, 0xF8, 100.0f, -1.0f);
    EXPECT_EQ (p.clockTempo.load(), 100.0f);
    EXPECT_EQ (paramValue (p, "Seq_BPM"), 120.0f);

    p.createMidiCtrl();
    p.mModifiedCount = 0;
    p.midiRealtimeCallback (11, 0xF8, 100.0f, 98.0f);
    EXPECT_EQ (p.clockTempo.load(), 98.0f); // the long-term tempo wins
    EXPECT_EQ (paramValue (p, "Seq_BPM"), 98.0f);
    EXPECT_EQ (p.requestedBpm.load(), 98.0f);
    EXPECT_EQ (p.mModifiedCount.load(), 1);

    p.midiRealtimeCallback (12, 0xF8, -1.0f, -1.0f);
    EXPECT_EQ (p.clockTempo.load(), 98.0f);
    EXPECT_EQ (p.mModifiedCount.load(), 2); // counted also when equal

    // A plug-in that sends clock itself never follows incoming clock.
    setParam (p, "EnableSendMidiRTClock", 1.0f);
    p.midiRealtimeCallback (13, 0xF8, 140.0f, 140.0f);
    EXPECT_EQ (p.clockTempo.load(), 140.0f);
    EXPECT_EQ (paramValue (p, "Seq_BPM"), 98.0f);
    setParam (p, "EnableSendMidiRTClock", 0.0f);

    // The timer shows clock as present until 25 periods pass without a tick.
    auto transport = p.midiWrapper.acquire();
    transport->mClockWatchdog = 0;
    for (int tick = 0; tick < 25; ++tick)
    {
        p.timerCallback();
        EXPECT_EQ (p.midiClockPresent.load(), 1) << tick;
    }
    p.timerCallback();
    EXPECT_EQ (p.midiClockPresent.load(), 0);
}

TEST (MidiIn, FromTheMidiServices)
{
    miditest::OtherApp app;
    const auto source = app.addSource ("keys");

    TarveloAudioProcessor p;
    RootWatcher w (p);

    // While MIDI comes from the host nothing is set up.
    p.enableMidiReceive();
    EXPECT_FALSE (p.midiWrapper.exists());

    p.setMidiReceiveFromDAW (0);
    ASSERT_TRUE (p.midiWrapper.exists());
    platform::midi::flush();

    app.sendBytes (source, { 0x90, 67, 100 });
    platform::midi::flush();
    EXPECT_EQ (w.root(), 67);
    EXPECT_EQ (p.heldNotes[67].load(), 1);

    // Clock start from a source opens the MIDI clock start condition.
    app.sendBytes (source, { 0xFA });
    platform::midi::flush();
    EXPECT_EQ (p.midiTransportState.load(), 1);

    // Back to the host: the sources are disconnected and held notes forgotten.
    p.setMidiReceiveFromDAW (1);
    EXPECT_EQ (p.heldNotes[67].load(), 0);
    app.sendBytes (source, { 0x90, 69, 100 });
    platform::midi::flush();
    EXPECT_EQ (w.root(), 67);

    // MIDI 2.0 input on the configured group only.
    p.setMidiReceiveFromDAW (0);
    platform::midi::flush();
    app.sendWords (source, { 0x42903E00u, 0xFFFF0000u }); // group 2, note 62
    app.sendWords (source, { 0x40903F00u, 0xFFFF0000u }); // group 0, note 63
    platform::midi::flush();
    EXPECT_EQ (w.root(), 63);

    // A new transport (MIDI 2.0 switched) forgets held notes as well.
    p.setMidiV2On (0);
    EXPECT_EQ (p.heldNotes[63].load(), 0);
    EXPECT_TRUE (p.midiWrapper.exists()); // input from the services again
    platform::midi::flush();
    app.sendBytes (source, { 0x90, 70, 100 });
    platform::midi::flush();
    EXPECT_EQ (w.root(), 70);
}

// The standalone program has no host to take MIDI from: a fresh one (its first start, or after
// "Reset to default state", when no saved state is restored) listens to the MIDI services at once.
TEST (MidiIn, AFreshStandaloneListensToTheMidiServices)
{
    miditest::OtherApp app;
    const auto source = app.addSource ("keys");

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    TarveloAudioProcessor p;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    RootWatcher w (p);

    EXPECT_EQ (p.midi_receive_from_DAW.load(), 0);
    ASSERT_TRUE (p.midiWrapper.exists());
    platform::midi::flush();

    app.sendBytes (source, { 0x90, 65, 100 });
    platform::midi::flush();
    EXPECT_EQ (w.root(), 65);
}

// The settings, the state restore and the preset load choose the input road by one rule: input from
// the MIDI services is set up only while MIDI 2.0 or a receive mode asks for it.
TEST (MidiIn, InputFromTheServicesNeedsMidi2OrAReceiveMode)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;
    p.midi_v2_on = 0;
    p.midi_progr_change_mode = 0;
    p.midi_CC_receive_mode = 0;

    p.setMidiReceiveFromDAW (0);
    EXPECT_EQ (p.midi_receive_from_DAW.load(), 0);
    EXPECT_FALSE (p.midiWrapper.exists());

    p.setMidiReceiveFromDAW (1);
    p.midi_CC_receive_mode = 1;
    p.setMidiReceiveFromDAW (0);
    EXPECT_TRUE (p.midiWrapper.exists());
}

// A port the user connected our source to may lead back to our input (the kernel's loopback client
// re-sends what it gets as its own). Our own notes coming back never transpose the sequences, our own
// start and clock never start them or feed the clock measurement; a note from elsewhere still does.
TEST (MidiIn, OwnOutputComingBackIsIgnored)
{
    miditest::OtherApp loop;
    const auto loopOut = loop.addSource ("loop out");

    TarveloAudioProcessor p;
    RootWatcher w (p);
    ASSERT_EQ (p.midiSendMode.load(), 2); // from our source, to whoever the user connected
    const auto transport = readFrom (p, loop, "loop in");
    ASSERT_TRUE (transport && transport->output_ready());

    const int rootBefore = w.root();
    const int transportStateBefore = p.midiTransportState.load();
    sendEach (p, { { 0x90, rootBefore + 5, 100 }, { 0xFA, 0, 0 }, { 0xF8, 0, 0 }, { 0x80, rootBefore + 5, 0 } });
    const auto looped = loop.takeBytes()["loop in"];
    ASSERT_EQ (looped.size(), 8u);
    loop.sendBytes (loopOut, looped);
    platform::midi::flush();

    EXPECT_EQ (w.root(), rootBefore);
    EXPECT_EQ (p.midiTransportState.load(), transportStateBefore);
    EXPECT_EQ (transport->mClockTickCount, 0u);
    EXPECT_EQ (p.heldNotes[rootBefore + 5].load(), 0);
    EXPECT_EQ (transport->own_echoes_ignored(), 4u);

    // The same key from a keyboard, with its own velocity.
    loop.sendBytes (loopOut, { 0x90, (std::uint8_t) (rootBefore + 5), 90 });
    platform::midi::flush();
    EXPECT_EQ (w.root(), rootBefore + 5);
}

// Another program's MIDI is its own, however like ours and however soon after ours, when our output
// does not reach that program: its note-on equal to one we just played transposes, its start, clock
// and stop arrive, while a listener reads ours.
TEST (MidiIn, AnotherProgramsMessagesLikeOursStillCount)
{
    miditest::OtherApp daw ("DAW");
    const auto dawOut = daw.addSource ("DAW out");
    miditest::OtherApp ear ("Ear");

    TarveloAudioProcessor p;
    RootWatcher w (p);
    const auto transport = readFrom (p, ear, "ear");
    ASSERT_TRUE (transport && transport->output_ready());

    const int rootBefore = w.root();
    sendEach (p, { { 0x90, rootBefore + 5, 100 }, { 0xFA, 0, 0 }, { 0xF8, 0, 0 }, { 0xFC, 0, 0 } });
    const auto heard = ear.takeBytes()["ear"];
    ASSERT_EQ (heard.size(), 6u);
    daw.sendBytes (dawOut, heard);
    platform::midi::flush();

    EXPECT_EQ (w.root(), rootBefore + 5);
    EXPECT_EQ (p.midiTransportState.load(), 0); // its start came, then its stop
    EXPECT_EQ (transport->mClockTickCount, 1u);
    EXPECT_EQ (transport->own_echoes_ignored(), 0u);
}

// Another Tarvelo listens to every source, ours among them, yet passes nothing it hears on: what it
// sends is its own, though it plays the same note and clock as we do just after us. (A reader that
// may pass things on, a DAW with MIDI thru, still hands ours back: OwnOutputComingBackIsIgnored.)
TEST (MidiIn, AnotherTarvelosNotesAndClockAreHeard)
{
    TarveloAudioProcessor ours, other;
    RootWatcher w (ours);
    ours.setMidiReceiveFromDAW (0);
    other.setMidiReceiveFromDAW (0);
    platform::midi::flush();
    const auto transport = ours.midiWrapper.acquire();
    ASSERT_TRUE (transport && transport->output_ready());
    ASSERT_EQ (platform::midi::sourceListenerCount (transport->mVirtualSource.load()), 1); // the other one

    const int rootBefore = w.root();
    sendEach (ours, { { 0x90, rootBefore + 5, 100 }, { 0xF8, 0, 0 } });
    sendEach (other, { { 0x90, rootBefore + 5, 100 }, { 0xF8, 0, 0 } });
    platform::midi::flush();

    EXPECT_EQ (w.root(), rootBefore + 5);
    EXPECT_EQ (transport->mClockTickCount, 1u);
    EXPECT_EQ (transport->own_echoes_ignored(), 0u);
}

// The standalone program's MIDI output device may pass on what it gets (soft thru): our notes then
// come back from its client, which the services never saw us send to. What the device road sends
// there is known for our own; a key played on the device is heard.
TEST (MidiIn, OwnNotesBackFromTheMidiOutputDeviceAreIgnored)
{
    miditest::OtherApp synth ("Synth");
    const auto synthIn = synth.addDestination ("in");
    const auto synthOut = synth.addSource ("out");

    TarveloAudioProcessor p;
    RootWatcher w (p);
    p.setMidiReceiveFromDAW (0);
    platform::midi::flush();
    std::int32_t port = -1;
    ASSERT_EQ (platform::midi::getIntegerProperty (synthIn, platform::midi::Property::uniqueID, &port), platform::midi::status::ok);

    // The device passes what the framework's client hands it straight back out.
    const auto send = p.knownForItsEcho ([&] (const std::uint8_t* bytes, int length)
    {
        synth.sendBytes (synthOut, std::vector<std::uint8_t> (bytes, bytes + length));
    }, port);

    const int rootBefore = w.root();
    const std::uint8_t note[] = { 0x90, (std::uint8_t) (rootBefore + 5), 100 };
    send (note, 3);
    platform::midi::flush();
    EXPECT_EQ (w.root(), rootBefore);
    EXPECT_EQ (p.midiWrapper.acquire()->own_echoes_ignored(), 1u);

    synth.sendBytes (synthOut, { 0x90, (std::uint8_t) (rootBefore + 7), 90 });
    platform::midi::flush();
    EXPECT_EQ (w.root(), rootBefore + 7);
}

// Another program's note-offs for keys not held (another instance's output, say) are counted where
// they arrive and logged by the timer, one line a second with the count.
TEST (MidiIn, StrayNoteOffsAreLoggedOnceASecond)
{
    TarveloAudioProcessor p;
    platform::log::CaptureSink log;

    for (int i = 0; i < 40; ++i)
        p.midiReceiveCallback (0x80, 0, 50 + i % 3, 0);

    EXPECT_EQ (log.count ("Note OFF when off already"), 0);
    p.reportCountedFaults (5000);
    EXPECT_EQ (log.count ("received Note OFF when off already : 50 (40 times)"), 1);
    p.midiReceiveCallback (0x80, 0, 60, 0);
    p.reportCountedFaults (5500);
    EXPECT_EQ (log.count ("Note OFF when off already"), 1);
    p.reportCountedFaults (6000);
    EXPECT_EQ (log.count ("received Note OFF when off already : 60 (1 times)"), 1);
}

#include "ProcessorTestSupport.h"

#include "../midi/MidiTestSupport.h"
#include "platform/Log.h"

using namespace proctest;

namespace
{
using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> drained (TarveloAudioProcessor& p)
{
    juce::MidiBuffer out;
    out.ensureSize (4096);
    p.drainHostMidiRing (out);
    std::vector<Bytes> r;
    for (const auto m : out)
    {
        EXPECT_EQ (m.samplePosition, 0);
        r.emplace_back (m.data, m.data + m.numBytes);
    }
    return r;
}
} // namespace

TEST (MidiOut, HostRingPackingAndDrain)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;

    const struct { int status, channel, d1, d2; Bytes bytes; } cases[] = {
        { 0x90, 3, 60, 100, { 0x93, 0x3C, 0x64 } },
        { 0x80, 15, 0, 0, { 0x8F, 0, 0 } },
        { 0xC0, 0, 5, (7 << 24) + 3, { 0xC0, 0x05 } },
        { 0xD0, 2, 99, 0, { 0xD2, 99 } },
        { 0xE0, 1, 0x7F, 0x40, { 0xE1, 0x7F, 0x40 } },
        { 0xB0, 4, 200, 300, { 0xB4, 200 & 0x7F, 300 & 0x7F } }, // data bytes stay below 0x80
        { 0x60, 0, 60, 0, {} },                                    // MIDI 2.0 only: never to the host
        { 0x00, 0, 60, 7, {} },
        { 0xF8, 0, 0, 0, { 0xF8 } },
        { 0xFA, 0, 0, 0, { 0xFA } },
        { 0xFC, 0, 0, 0, { 0xFC } },
        { 0x90, -1, 61, 1, { 0x90, 61, 1 } },                     // the global channel (0)
    };

    for (const auto& c : cases)
    {
        p.midi_send_cmd (c.status, c.channel, c.d1, c.d2, 0.0f, -1);
        const auto out = drained (p);
        if (c.bytes.empty())
            EXPECT_TRUE (out.empty()) << c.status;
        else
            EXPECT_EQ (out, std::vector<Bytes> { c.bytes }) << c.status;
    }

    // Nothing is queued while sending to the host is off. What was queued before goes out with the
    // block that follows the switch, and the notes sounding there end (channel 3's 60, 61 and 64);
    // switched on again, the host gets nothing left over.
    p.midi_send_cmd (0x90, 0, 64, 1, 0.0f, -1);
    p.sendMidiToHost = 0;
    p.midi_send_cmd (0x90, 0, 65, 1, 0.0f, -1);
    EXPECT_EQ (p.hostMidiRing.size(), 1);
    Host host (p);
    host.block();
    std::vector<Bytes> got;
    for (const auto& e : host.out)
        got.push_back (e.bytes);
    EXPECT_EQ (got, (std::vector<Bytes> { { 0x90, 64, 1 }, { 0x80, 61, 0 }, { 0x80, 64, 0 }, { 0x83, 60, 0 } }));
    p.sendMidiToHost = 1;
    host.out.clear();
    host.block();
    EXPECT_TRUE (host.out.empty());
}

// What other threads queue waits in the ring, in order, up to its capacity; beyond it messages are
// dropped and counted, and the count is logged from the message thread at most once a second.
TEST (MidiOut, AFullRingCountsWhatItDropsAndLogsItAtMostOnceASecond)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;
    platform::log::CaptureSink log;
    constexpr int capacity = HostMidiRing::capacity;

    for (int i = 0; i < capacity + 3; ++i)
        p.midi_send_cmd (0xB0, 0, 1, i & 0x7F, 0.0f, -1);

    const auto out = drained (p);
    ASSERT_EQ (out.size(), (size_t) capacity);
    for (int i = 0; i < capacity; ++i)
        ASSERT_EQ (out[(size_t) i][2], i & 0x7F);
    EXPECT_EQ (p.hostMidiDropped.load(), 3);
    EXPECT_EQ (log.count ("send Midi bufer FULL"), 0); // nothing is logged where it happened

    p.reportDroppedHostMidi (5000);
    EXPECT_EQ (log.count ("send Midi bufer FULL !! 3 messages dropped"), 1);

    for (int i = 0; i < capacity + 2; ++i)
        p.midi_send_cmd (0xB0, 0, 1, 0, 0.0f, -1);
    drained (p);
    p.reportDroppedHostMidi (5999); // within the second: kept for later
    EXPECT_EQ (log.count ("send Midi bufer FULL"), 1);
    p.reportDroppedHostMidi (6000);
    EXPECT_EQ (log.count ("send Midi bufer FULL !! 2 messages dropped"), 1);
    p.reportDroppedHostMidi (9000); // nothing new, nothing logged
    EXPECT_EQ (log.count ("send Midi bufer FULL"), 2);

    // Room again after the drain; the order is kept across the wrap of the slots.
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < 600; ++i)
            p.midi_send_cmd (0x90, 1, i & 0x7F, 1, 0.0f, -1);
        const auto again = drained (p);
        ASSERT_EQ (again.size(), 600u);
        for (int i = 0; i < 600; ++i)
            EXPECT_EQ (again[(size_t) i][1], i & 0x7F);
    }
}

TEST (MidiOut, InternalCommands)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;

    // 262 with data 2 = 2 switches on the sequence with index 2; 263 with -1 the one shown.
    p.mModifiedCount = 0;
    p.midi_send_cmd (262, 0, 0, 2, 0.0f, 0);
    EXPECT_EQ (paramValue (p, "SEQ_on_S2"), 1.0f);
    EXPECT_EQ (p.sequencers[2].seqOn.load(), 1);
    EXPECT_EQ (p.mModifiedCount.load(), 1);

    setParam (p, "SelCurLayer", 2.0f);
    p.midi_send_cmd (263, 0, 0, -1, 0.0f, 0);
    EXPECT_EQ (paramValue (p, "SEQ_on_S2"), 0.0f);
    EXPECT_EQ (p.sequencers[2].seqOn.load(), 0);

    p.midi_send_cmd (262, 0, 0, 4, 0.0f, 0); // no such sequence
    EXPECT_EQ (p.mModifiedCount.load(), 2);

    // 264 selects the variation of the sequence shown, or of all four with common switching.
    p.midi_send_cmd (264, 0, 0, 3, 0.0f, 0);
    EXPECT_EQ (p.sequencers[2].curVariation.load(), 3);
    EXPECT_EQ (p.sequencers[0].curVariation.load(), 0);
    setParam (p, "common_var_switching", 1.0f);
    p.midi_send_cmd (264, 0, 0, 1, 0.0f, 0);
    for (const auto& seq : p.sequencers)
        EXPECT_EQ (seq.curVariation.load(), 1);

    // Nothing of the commands is sent.
    EXPECT_TRUE (drained (p).empty());

    // A sequence that switches itself off from a controller row releases its note on the way.
    setParam (p, "common_var_switching", 0.0f);
    setParam (p, "SeqVari_S0", 0.0f);
    Host host (p);
    auto& seq0 = p.sequencers[0];
    seq0.cmd_[0] = PRC_StopSeq;
    seq0.steps[0][1].data2_[0] = 1.0f; // entry 1: sequence index 0
    start (p);
    host.run (30);
    EXPECT_EQ (paramValue (p, "SEQ_on_S0"), 0.0f);
    std::vector<Bytes> notes;
    for (const auto& e : host.out)
        notes.push_back (e.bytes);
    EXPECT_EQ (notes, (std::vector<Bytes> { { 0x90, 60, 127 }, { 0x80, 60, 0 }, { 0x90, 61, 127 }, { 0x80, 61, 0 } }));
}

TEST (MidiOut, ActivityCountersSkipClockTicks)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;
    p.midi_send_cmd (0xF8, 5, 0, 0, -1.0f, -1);
    for (const auto& counter : p.midiOutActivity)
        EXPECT_EQ (counter.load(), 0);

    p.midi_send_cmd (0x90, 0x13, 60, 1, 0.0f, -1); // indexed by channel & 0x0F
    EXPECT_EQ (p.midiOutActivity[3].load(), 50);
    for (int tick = 0; tick < 49; ++tick)
        p.timerCallback();
    EXPECT_EQ (p.midiOutActivity[3].load(), 1);
    p.timerCallback();
    p.timerCallback();
    EXPECT_EQ (p.midiOutActivity[3].load(), 0);
}

// A note played on the global channel is released on the channel it was played on, also after
// the global channel changed while it sounded.
TEST (MidiOut, GlobalChannelChangeKeepsNoteOffsWithTheirNotes)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;
    Host host (p);
    setParam (p, "MidiChan_S0", -1.0f);
    setParam (p, "GlobMidiOutChan", 2.0f);
    start (p);
    host.block();
    setParam (p, "GlobMidiOutChan", 5.0f);
    host.run (23);
    setParam (p, "Seq_MasterOn", 0.0f);
    host.block();

    std::vector<Bytes> notes;
    for (const auto& e : host.out)
        notes.push_back (e.bytes);
    EXPECT_EQ (notes, (std::vector<Bytes> { { 0x92, 60, 127 }, { 0x82, 60, 0 }, { 0x95, 61, 127 }, { 0x85, 61, 0 } }));
}

TEST (MidiOut, ThroughTheTransport)
{
    miditest::OtherApp app;
    app.addDestination ("bytes");
    app.addDestination ("ump", true);

    TarveloAudioProcessor p;
    p.sendMidiToHost = 0;

    // Before the transport exists nothing goes out and nothing is created off the message thread.
    std::thread ([&] { p.midi_send_cmd (0x90, 0, 60, 1, 0.0f, -1); }).join();
    EXPECT_FALSE (p.midiWrapper.exists());
    openTransport (p);
    app.takeBytes();
    app.takeEventLists();

    // MIDI 2.0: a note-on with value -1 and data 2 = 127 goes out with velocity 1.0 in the
    // configured group; a per-note pitch message goes out as MIDI 2.0.
    p.midi_v2_grp = 3;
    p.midi_send_cmd (0x90, 2, 60, 127, -1.0f, -1);
    p.midi_send_cmd (0x60, 2, 60, 0, 0.75f, 1);
    auto lists = app.takeEventLists()["ump"];
    ASSERT_EQ (lists.size(), 2u);
    EXPECT_EQ (lists[0], (std::vector<std::uint32_t> { 0x43923C00u, 0xFFFF0000u }));
    EXPECT_EQ (lists[1][0] & 0xFFFFFF00u, 0x41623C00u);

    // MIDI 1.0 (a new transport): three bytes at once, two for program change; nothing for the
    // MIDI 2.0 opcodes, whose first byte would not be a status byte.
    p.setMidiV2On (0);
    EXPECT_FALSE (p.midiWrapper.exists());
    openTransport (p);
    app.takeBytes();
    p.midi_send_cmd (0x90, 3, 60, 100, 0.0f, -1);
    p.midi_send_cmd (0xC0, 0, 5, 5 << 24, 0.0f, -1);
    p.midi_send_cmd (0x60, 0, 60, 0, 0.5f, -1);
    p.midi_send_cmd (0x00, 0, 60, 3, 0.5f, -1);
    EXPECT_EQ (app.takeBytes()["bytes"], (Bytes { 0x93, 0x3C, 0x64, 0xC0, 0x05 }));
}

TEST (MidiOut, ProgramChangeAnnouncesAChosenBankZero)
{
    miditest::OtherApp app;
    app.addDestination ("ump", true);
    TarveloAudioProcessor p;
    p.sendMidiToHost = 0;
    openTransport (p);
    app.takeEventLists();

    Host host (p);
    auto& seq = p.sequencers[0];
    seq.cmd_[0] = PRC_ProgramChange;
    seq.steps[0][0].data2_[0] = 6.0f; // program 5
    for (const int bank : { 0, -1, 9 })
    {
        seq.data1_[0] = bank;
        seq.resetRequest = 0;
        start (p);
        host.block();
        const auto lists = app.takeEventLists()["ump"];
        std::uint32_t w0 = 0, w1 = 0;
        for (const auto& words : lists)
            if (((words[0] >> 16) & 0xF0) == 0xC0)
                w0 = words[0], w1 = words[1];
        SCOPED_TRACE (bank);
        EXPECT_EQ ((w1 >> 24) & 0x7F, 5u);
        EXPECT_EQ (w0 & 1u, bank >= 0 ? 1u : 0u);
        EXPECT_EQ ((w1 >> 8) & 0x7F, (std::uint32_t) std::max (bank, 0));
    }
}

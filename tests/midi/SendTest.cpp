/*
 * Tests the sending side of midi_wrapper. It packs MIDI 1.0 byte messages into packets sized by
 * their status, packs MIDI-1.0-style arguments into exact UMP words, and routes each message by
 * send mode. The SendModes fixture sets up two byte destinations, one UMP destination and a
 * listener on our virtual source. Its helpers send through both the to-all-destinations and the
 * from-our-source operation, so the mode alone decides what arrives, and app.takeBytes and
 * takeEventLists drain what each named endpoint got. Further tests cover chunking into event lists
 * of at most 60 words without splitting a message, the mode 4 name lookup, error logging deferred
 * to report_faults, can_reach_anyone, and senders that never block on the destination mutex.
 */
#include "MidiTestSupport.h"

#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace miditest;
using MIDI_WRAPPER::midi_wrapper;
namespace plog = platform::log;

namespace
{


// One byte message in and the single packet expected out; an empty out means the call must refuse
// and leave the list empty.
struct PacketCase
{
    Bytes in;
    Bytes out; // empty: dropped
};

TEST (MidiTransportSend, MessagesAreSizedByTheirStatus)
{
    // Each message keeps only the bytes its status needs: 0xC5 keeps two, 0xF8 one and 0xF2 three.
    // Data bytes are cut to seven bits, so 0xC8 & 0x7F = 0x48. SysEx is kept through its 0xF7 and
    // the byte after it is dropped. A data byte with the top bit set, like 0x81, or a missing 0xF7
    // refuses the whole message, as do a lone 0xF7 and the undefined 0xF4.
    const std::vector<PacketCase> cases {
        { { 0x93, 0x3C, 0x64 }, { 0x93, 0x3C, 0x64 } },
        { { 0xB0, 0x07, 0x64 }, { 0xB0, 0x07, 0x64 } },
        { { 0xC5, 0x05, 0x00 }, { 0xC5, 0x05 } },
        { { 0xD2, 0x40, 0x00 }, { 0xD2, 0x40 } },
        { { 0xE0, 0x7F, 0x3F }, { 0xE0, 0x7F, 0x3F } },
        { { 0xF8, 0x00, 0x00 }, { 0xF8 } },
        { { 0xFA, 0x00, 0x00 }, { 0xFA } },
        { { 0xFB, 0x00, 0x00 }, { 0xFB } },
        { { 0xFC, 0x00, 0x00 }, { 0xFC } },
        { { 0xF1, 0x21, 0x00 }, { 0xF1, 0x21 } },
        { { 0xF3, 0x05, 0x00 }, { 0xF3, 0x05 } },
        { { 0xF2, 0x01, 0x02 }, { 0xF2, 0x01, 0x02 } },
        { { 0x60, 0x3C, 0x00 }, {} },       // MIDI-2.0-only statuses with MIDI 2.0 off
        { { 0x00, 0x3C, 0x07 }, {} },
        { { 0x90, 0x3C, 0xC8 }, { 0x90, 0x3C, 0x48 } }, // data kept to seven bits
        { { 0x90, 0x3C }, {} },             // too short for its status
        { { 0xF7, 0x00, 0x00 }, {} },
        { { 0xF4, 0x00, 0x00 }, {} },
        { { 0xF0, 0x7E, 0x01, 0xF7, 0x55 }, { 0xF0, 0x7E, 0x01, 0xF7 } },
        { { 0xF0, 0x7E, 0x81, 0xF7 }, {} },
        { { 0xF0, 0x7E, 0x01 }, {} },
        { {}, {} },
    };

    for (const auto& c : cases)
    {
        midi::PacketList list;
        // The 7 is the time stamp that the one packet must carry.
        const bool built = MIDI_WRAPPER::midi_data_2_packetList (list, c.in, 7);
        EXPECT_EQ (built, ! c.out.empty());

        if (! built)
        {
            EXPECT_TRUE (list.empty());
            continue;
        }

        ASSERT_EQ (list.size(), 1u);
        EXPECT_EQ (Bytes (list[0].bytes.begin(), list[0].bytes.end()), c.out);
        EXPECT_EQ (list[0].timeStamp, 7u);
    }
}

// data2 also carries the program-change argument, with the program in its top byte and bank bits
// below; value is the normalised level for the high-resolution field.
struct UmpCase
{
    const char* name;
    int group, status, channel, data1, data2;
    float value;
    Words out; // empty: nothing to send
};

TEST (MidiTransportSend, MessagesInMidi1TermsPackAsExactUmpWords)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int bank = MIDI_WRAPPER::kProgramChangeBankValid;
    // value, not data2, sets the resolution. A note's velocity fills the top 16 bits of the second
    // word (1.0 gives 0xFFFF, 0.5 gives 0x7FFF); controllers and pressures fill all 32 (0.5 gives
    // 0x80000000, 0.25 gives 0x40000000). Values above 1 clamp to all ones; negative values and
    // NaN give zero. Masking turns group 17 into 1, channel 19 into 3 and note 200 into 0x48. For
    // program change, (5 << 24) | 3 gives 0x05000300 with the bank-valid bit in the first word.
    const std::vector<UmpCase> cases {
        { "note-on, full velocity", 0, 0x90, 3, 60, 127, 1.0f, { 0x40933C00, 0xFFFF0000 } },
        { "note-on, half velocity", 0, 0x90, 3, 60, 64, 0.5f, { 0x40933C00, 0x7FFF0000 } },
        { "note-off", 0, 0x80, 3, 60, 0, 0.0f, { 0x40833C00, 0x00000000 } },
        { "control change 0.5, group 2", 2, 0xB0, 1, 7, 64, 0.5f, { 0x42B10700, 0x80000000 } },
        { "control change 1.0", 0, 0xB0, 0, 7, 127, 1.0f, { 0x40B00700, 0xFFFFFFFF } },
        { "control change above 1", 0, 0xB0, 0, 7, 127, 2.0f, { 0x40B00700, 0xFFFFFFFF } },
        { "control change negative", 0, 0xB0, 0, 7, 0, -0.5f, { 0x40B00700, 0x00000000 } },
        { "control change NaN", 0, 0xB0, 0, 7, 0, nan, { 0x40B00700, 0x00000000 } },
        { "pitch bend centre", 0, 0xE0, 0, 0x00, 0x40, 0.5f, { 0x40E00000, 0x80000000 } },
        { "channel pressure", 0, 0xD0, 2, 64, 0, 0.5f, { 0x40D20000, 0x80000000 } },
        { "poly pressure", 0, 0xA0, 0, 60, 32, 0.25f, { 0x40A03C00, 0x40000000 } },
        { "per-note pitch", 0, 0x60, 0, 60, 0, 0.5f, { 0x40603C00, 0x80000000 } },
        { "registered per-note controller", 0, 0x00, 5, 60, 7, 1.0f, { 0x40053C07, 0xFFFFFFFF } },
        { "assignable per-note goes out like registered", 0, 0x01, 5, 60, 7, 1.0f, { 0x40053C07, 0xFFFFFFFF } },
        { "program change with bank 3", 0, 0xC0, 0, 5, (5 << 24) | 3, 0.0f, { 0x40C00001, 0x05000300 } },
        { "program change without bank", 0, 0xC0, 0, 5, 5 << 24, 0.0f, { 0x40C00000, 0x05000000 } },
        { "program change with bank 0 chosen", 0, 0xC0, 0, 5, (5 << 24) | bank, 0.0f, { 0x40C00001, 0x05000000 } },
        { "clock", 0, 0xF8, 0, 0, 0, -1.0f, { 0x10F80000 } },
        { "start on group 3", 3, 0xFA, 0, 0, 0, 0.0f, { 0x13FA0000 } },
        { "stop", 0, 0xFC, 0, 0, 0, 0.0f, { 0x10FC0000 } },
        { "fields are masked", 17, 0x90, 19, 200, 0, 1.0f, { 0x41934800, 0xFFFF0000 } },
        { "reserved opcode", 0, 0x70, 0, 0, 0, 0.0f, {} },
        { "internal status", 0, 262, 0, 0, 0, 0.0f, {} },
        { "SysEx has no one-word form", 0, 0xF0, 0, 0, 0, 0.0f, {} },
        { "undefined system status", 0, 0xF4, 0, 0, 0, 0.0f, {} },
    };

    for (const auto& c : cases)
    {
        // Zero-filled, and n (0, 1 or 2 in this table) limits the comparison to the words written.
        std::array<std::uint32_t, 2> words {};
        const int n = MIDI_WRAPPER::pack_midiv1_as_ump (words, c.group, c.status, c.channel, c.data1, c.data2, c.value);
        EXPECT_EQ (Words (words.begin(), words.begin() + n), c.out) << c.name;
    }
}

// The processor sends each message with both operations of a pair; the send mode decides which of
// them reaches anything.
class SendModes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app.addDestination ("Ext A");
        app.addDestination ("Ext B");
        // The third argument true makes this a UMP destination, which records event lists instead
        // of bytes.
        app.addDestination ("Ump C", true);
        t = openTransport (true, true); // our own virtual destination exists and must never be hit
        app.listenTo (t->mVirtualSource.load(), "our source");
        calls.install (*t);
        // Flushing delivers the setup notifications, so the transport has read all three
        // destinations before a test sends.
        midi::flush();
    }

    // Sends one note-on through both byte operations under the given mode and returns what each
    // named byte receiver got.
    std::map<std::string, std::vector<std::uint8_t>> sendMidi1 (int mode, const std::string& name)
    {
        t->setSendModeAndDestName (mode, name);
        const std::array<std::uint8_t, 3> noteOn { 0x92, 0x40, 0x50 };
        t->send_to_all_dest (noteOn, 0);
        t->send_from_our_sourceEP (noteOn, 0);
        return app.takeBytes();
    }

    // The same note-on in MIDI 1.0 terms through both UMP operations; value 1.0 sets the velocity,
    // and data2 0x50 does not.
    std::map<std::string, std::vector<std::uint8_t>> sendMidi2 (int mode, const std::string& name)
    {
        t->setSendModeAndDestName (mode, name);
        t->send_midiv1_to_all_dest_v2 (0, 0x90, 2, 0x40, 0x50, 1.0f, 0);
        t->send_midiv1_from_our_sourceEP_v2 (0, 0x90, 2, 0x40, 0x50, 1.0f, 0);
        return app.takeBytes();
    }

    OtherApp app;
    std::unique_ptr<midi_wrapper> t;
    CallbackLog calls;
};

struct ModeCase
{
    int mode;
    const char* destName;
    std::vector<std::string> hit;
};

TEST_F (SendModes, EachModeReachesItsTargetsAndNeverOurOwnDestination)
{
    // Modes 0 and 1 reach the external destinations, 2 only listeners on our source, and 3 both.
    // Mode 4 reaches the destination with the given name, or every external one when no
    // destination has that name.
    const std::vector<ModeCase> cases {
        { 0, "", { "Ext A", "Ext B", "Ump C" } },
        { 1, "", { "Ext A", "Ext B", "Ump C" } },
        { 2, "", { "our source" } },
        { 3, "", { "Ext A", "Ext B", "Ump C", "our source" } },
        { 4, "Ext B", { "Ext B" } },
        { 4, "Nobody", { "Ext A", "Ext B", "Ump C" } },
    };

    for (const bool v2 : { false, true })
    {
        // Under MIDI 2.0 the value 1.0 becomes velocity 0x7F for byte receivers and 0xFFFF for UMP
        // ones; from bytes, a UMP destination gets one type 2 word carrying 0x50.
        const Bytes expectedBytes { 0x92, 0x40, (std::uint8_t) (v2 ? 0x7F : 0x50) };
        const std::vector<Words> expectedWords { v2 ? Words { 0x40924000, 0xFFFF0000 } : Words { 0x20924050 } };

        for (const auto& c : cases)
        {
            // Every case starts from no chosen destination: mode 4 keeps an earlier choice while
            // its name is unknown.
            t->setSendModeAndDestName (1, "");
            const auto bytes = v2 ? sendMidi2 (c.mode, c.destName) : sendMidi1 (c.mode, c.destName);
            // Drained in each case too, so one mode's UMP deliveries never count for the next.
            const auto lists = app.takeEventLists();
            std::vector<std::string> hit;

            for (const auto& [name, got] : bytes)
            {
                hit.push_back (name);
                EXPECT_EQ (got, expectedBytes) << name;
            }

            for (const auto& [name, got] : lists)
            {
                hit.push_back (name);
                EXPECT_EQ (got, expectedWords) << name;
            }

            auto expected = c.hit;
            std::sort (hit.begin(), hit.end());
            std::sort (expected.begin(), expected.end());
            EXPECT_EQ (hit, expected) << "mode " << c.mode << (v2 ? " (MIDI 2.0)" : " (MIDI 1.0)");
            // Our own virtual destination delivers to the transport's callbacks, so any entry here
            // means it was hit.
            EXPECT_TRUE (calls.takeV1().empty()) << "our own destination was hit";
            EXPECT_TRUE (calls.takeV2().empty()) << "our own destination was hit";
        }
    }
}

TEST_F (SendModes, UmpDestinationsGetTheWordsAndClockIsOneWordOnBothSides)
{
    // A second listener on our source that records UMP, so the words on the source side can be
    // checked too.
    const auto ourSourceUmp = app.listenTo (t->mVirtualSource.load(), "our source, UMP", true);
    (void) ourSourceUmp;
    t->setSendModeAndDestName (3, "");
    t->send_midiv1_to_all_dest_v2 (0, 0xF8, 0, 0, 0, -1.0f, 0);
    t->send_midiv1_from_our_sourceEP_v2 (0, 0xF8, 0, 0, 0, -1.0f, 0);
    // The byte receivers' copies are discarded; only the words are checked.
    app.takeBytes();
    const auto lists = app.takeEventLists();

    ASSERT_EQ (lists.count ("Ump C"), 1u);
    EXPECT_EQ (lists.at ("Ump C"), (std::vector<Words> { { 0x10F80000 } }));
    ASSERT_EQ (lists.count ("our source, UMP"), 1u);
    EXPECT_EQ (lists.at ("our source, UMP"), (std::vector<Words> { { 0x10F80000 } }));
}

TEST_F (SendModes, SixtyOneWordsGoOutAsTwoEventListsPerDestination)
{
    app.listenTo (t->mVirtualSource.load(), "our source, UMP", true);
    // 61 one-word clocks, one more than a 60-word event list holds.
    const Words words (61, 0x10F80000);

    // Each operation is called under a mode that lets it through: mode 1 for the destinations,
    // mode 2 for our source.
    t->setSendModeAndDestName (1, "");
    t->send_to_all_dest_v2 (words, 0);
    t->setSendModeAndDestName (2, "");
    t->send_from_our_sourceEP_v2 (words, 0);
    app.takeBytes();
    const auto lists = app.takeEventLists();

    for (const char* name : { "Ump C", "our source, UMP" })
    {
        ASSERT_EQ (lists.count (name), 1u) << name;
        const auto& got = lists.at (name);
        ASSERT_EQ (got.size(), 2u) << name;
        EXPECT_EQ (got[0].size(), 60u);
        EXPECT_EQ (got[1].size(), 1u);
    }
}

TEST_F (SendModes, ChunksNeverSplitAMessage)
{
    // 29 one-word messages then 16 two-word messages: a cut at exactly 60 words would split one.
    Words words (29, 0x10F80000);

    for (int i = 0; i < 16; ++i)
    {
        words.push_back (0x40903C00);
        words.push_back (0xFFFF0000);
    }

    t->setSendModeAndDestName (1, "");
    t->send_to_all_dest_v2 (words, 0);
    app.takeBytes();
    const auto got = app.takeEventLists().at ("Ump C");
    // The first list takes 29 clocks and 15 two-word notes, 59 words. The 16th note would end at
    // word 61, so it starts a second list of 2 words.
    ASSERT_EQ (got.size(), 2u);
    EXPECT_EQ (got[0].size(), 59u);
    EXPECT_EQ (got[1].size(), 2u);
}

TEST (MidiTransportSend, ModeFourFollowsItsNameAndPrefersTheLowerUniqueId)
{
    OtherApp app;
    // Created under distinct names, then both renamed "Twin", with the lower unique ID on the one
    // created second.
    const auto high = app.addDestination ("Twin high");
    const auto low = app.addDestination ("Twin low");
    ASSERT_EQ (midi::setStringProperty (high, midi::Property::name, "Twin"), midi::status::ok);
    ASSERT_EQ (midi::setStringProperty (low, midi::Property::name, "Twin"), midi::status::ok);
    ASSERT_EQ (midi::setIntegerProperty (high, midi::Property::uniqueID, 2000002), midi::status::ok);
    ASSERT_EQ (midi::setIntegerProperty (low, midi::Property::uniqueID, 1000001), midi::status::ok);
    auto t = openTransport (false, false);
    const std::array<std::uint8_t, 3> cc { 0xB0, 0x01, 0x02 };

    t->setSendModeAndDestName (4, "Twin");
    // The lower unique ID wins, whatever the creation order.
    EXPECT_EQ (t->mSendDestEndpoint, low);
    t->send_to_all_dest (cc, 0);
    auto got = app.takeBytes();
    ASSERT_EQ (got.size(), 1u);
    EXPECT_EQ (got.begin()->first, "Twin low"); // recorded under its creation name

    // A name nobody has: every destination until one of that name appears.
    t->setSendModeAndDestName (4, "Late");
    EXPECT_EQ (t->mSendDestEndpoint, low); // keeps the previous choice while the name is unknown
    // Passing through mode 1 clears the choice, so mode 4 with the unknown name now leaves no
    // endpoint and sends to every destination.
    t->setSendModeAndDestName (1, "");
    t->setSendModeAndDestName (4, "Late");
    EXPECT_EQ (t->mSendDestEndpoint, 0u);
    t->send_to_all_dest (cc, 0);
    // Both twins get the control change.
    EXPECT_EQ (app.takeBytes().size(), 2u);

    const auto late = app.addDestination ("Late");
    midi::flush(); // the notification re-reads the destinations and re-resolves the name
    EXPECT_EQ (t->mSendDestEndpoint, late);
    t->send_to_all_dest (cc, 0);
    got = app.takeBytes();
    ASSERT_EQ (got.size(), 1u);
    EXPECT_EQ (got.begin()->first, "Late");

    // Leaving mode 4 forgets the choice.
    t->setSendModeAndDestName (1, "ignored");
    EXPECT_EQ (t->mSendDestEndpoint, 0u);
    EXPECT_TRUE (t->mSendDestName.empty());
}

TEST (MidiTransportSend, SendErrorsAreLoggedAndTheNextDestinationIsStillTried)
{
    OtherApp app;
    app.addDestination ("First");
    app.addDestination ("Second");
    auto t = openTransport (false, false);
    plog::CaptureSink sink;

    // The log line is expected to name the index that system destination 0 holds in the
    // transport's own destination list.
    const int firstIndex = (int) (std::find (t->mDestEndpoints.begin(), t->mDestEndpoints.end(),
                                             midi::getDestination (0)) - t->mDestEndpoints.begin());
    // Only the next send fails, with code -321; later sends go through.
    midi::testing::failNext (midi::testing::Operation::send, -321);
    t->setSendModeAndDestName (1, "");
    const std::array<std::uint8_t, 3> noteOn { 0x90, 0x3C, 0x40 };
    t->send_to_all_dest (noteOn, 0);

    // The other destination still received the note-on after the failure.
    EXPECT_EQ (app.takeBytes().size(), 1u);
    EXPECT_EQ (sink.count ("MIDISend error"), 0); // counted where it happened, logged by the report
    t->report_faults (1000);
    EXPECT_EQ (sink.count ("\nMIDISend error -321  (to dest indx " + std::to_string (firstIndex) + "): 1 messages not sent\n"), 1);
}

TEST (MidiTransportSend, SendingBeforeTheSourceExistsFailsWithALogLine)
{
    midi_wrapper t; // no ports, no endpoints
    plog::CaptureSink sink;
    // Without a virtual source both sends from our source fail; report_faults logs them together
    // as "2 messages not sent" in one line.
    t.setSendModeAndDestName (2, "");
    const std::array<std::uint8_t, 3> noteOn { 0x90, 0x3C, 0x40 };
    t.send_from_our_sourceEP (noteOn, 0);
    t.send_midiv1_from_our_sourceEP_v2 (0, 0x90, 0, 0x3C, 0x40, 0.5f, 0);
    EXPECT_EQ (sink.count ("(Source send !) error"), 0);
    t.report_faults (1000);
    EXPECT_EQ (sink.count ("\nMIDIReceived (Source send !) error"), 1);
    EXPECT_EQ (sink.count (": 2 messages not sent\n"), 1);
}

} // namespace

// Whether a send can reach anybody, so that the processor skips the send when it cannot: a
// destination other than our own (not in mode 2), or, in modes 2 and 3, a port that listens to our
// source; none while nobody is there.
TEST (MidiTransportSend, ReachesAnyoneOnlyWithSomebodyThere)
{
    auto t = openTransport (true, true); // our own destination alone does not count
    const auto reach = [&] (int mode)
    {
        t->setSendModeAndDestName (mode, "");
        return t->can_reach_anyone();
    };

    for (const int mode : { 1, 2, 3 })
        EXPECT_FALSE (reach (mode)) << mode;

    {
        OtherApp listener;
        const auto port = listener.listenTo (t->mVirtualSource.load(), "our source");
        midi::flush();
        // Listeners on our source do not count in mode 1.
        EXPECT_FALSE (reach (1));
        EXPECT_TRUE (reach (2));
        EXPECT_TRUE (reach (3));

        EXPECT_EQ (midi::portDisconnectSource (port, t->mVirtualSource.load()), midi::status::ok);
        // Once the listener's port drops our source, mode 2 again has nobody.
        EXPECT_FALSE (reach (2));
    }

    OtherApp app;
    app.addDestination ("Ext A");
    midi::flush();
    EXPECT_TRUE (reach (1));
    // An external destination does not help mode 2, which sends only from our source.
    EXPECT_FALSE (reach (2));
    EXPECT_TRUE (reach (3));
}

// Senders run on the audio thread: they never wait for the destination list's mutex, which the
// message thread holds while the system's destinations change.
TEST (MidiTransportSend, SendersNeverWaitOnTheDestinationMutex)
{
    OtherApp app;
    app.addDestination ("Ext A");
    app.addDestination ("Ump B", true);
    auto t = openTransport (true, true);
    t->setSendModeAndDestName (3, "");
    std::atomic<bool> done { false };
    std::thread sender;

    {
        // The mutex is held for the sender's whole run; a sender that waited on it would leave
        // done false until the two-second limit.
        std::lock_guard<std::mutex> lock (t->mDestMutex);
        sender = std::thread ([&]
        {
            const std::array<std::uint8_t, 3> noteOn { 0x92, 0x40, 0x50 };
            t->send_to_all_dest (noteOn, 0);
            t->send_from_our_sourceEP (noteOn, 0);
            t->send_midiv1_to_all_dest_v2 (0, 0x90, 2, 0x40, 0x50, 1.0f, 0);
            t->send_midiv1_from_our_sourceEP_v2 (0, 0x90, 2, 0x40, 0x50, 1.0f, 0);
            (void) t->can_reach_anyone();
            done = true;
        });

        // Polls every millisecond for up to two seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (2);
        while (! done.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        EXPECT_TRUE (done.load());
    }

    // Joined after the lock is released, so even a blocked sender can finish and the join cannot
    // hang.
    sender.join();
    midi::flush();
    // The sends made while the lock was held still reached a byte destination.
    EXPECT_FALSE (app.takeBytes().empty());
}

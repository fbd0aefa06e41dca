/*
 * Tests that the MIDI-CI receive path of midi_wrapper drops malformed, foreign, 8-bit, oversized
 * or stale input without growing its internal state, and stays responsive afterwards. The DirectCI
 * fixture feeds Universal MIDI Packet words straight into midi_receive_v2 on the test thread and
 * records what the CI callbacks report. Its time source is the fixture's `now`, so time-outs are
 * crossed by advancing it. Each test builds messages with the citest helpers and ends by checking
 * the callbacks, the pending-request maps, or both.
 */
#include "CITestSupport.h"

#include "platform/Log.h"

#include <random>

using namespace citest;
using MIDI_WRAPPER::midi_wrapper;

namespace
{

// The transport's own MUID, set in the fixture constructor; messages addressed here or to
// broadcast are the ones it should act on.
constexpr std::uint32_t ours = 0x11223344;
constexpr std::uint32_t peerMuid = 0x01020304;

// A transport without ports whose receive routine is driven on the test thread; NAKs and completed
// replies of peers are counted through its MIDI-CI callbacks.
struct DirectCI : ::testing::Test
{
    DirectCI()
    {
        t.mMUID = ours;
        t.setSendModeAndDestName (1, ""); // replies are built; there is nobody to send them to
        // The transport reads `now` as its clock, so tests move time by adding to it instead of
        // sleeping.
        t.set_clock_source ([this] { return now; });
        t.set_ci_callbacks ([this] (int subId, unsigned source, int, int, std::string text)
                            {
                                if (subId == 0x7F)
                                    naks.push_back (source);
                                if (subId == 0x35)
                                    replies.push_back (text);
                            },
                            {}, {});
    }

    void feed (const Words& words)
    {
        // Splits the words into event lists of at most 64 words; 64 is even, so no two-word SysEx7
        // packet is split across lists. For example, 130 words go in as lists of 64, 64 and 2.
        for (std::size_t at = 0; at < words.size(); at += 64)
        {
            midi::EventList list (midi::Protocol::midi2);
            list.add (0, std::span<const std::uint32_t> (words.data() + at, std::min<std::size_t> (64, words.size() - at)));
            t.midi_receive_v2 (&list, nullptr);
        }
    }

    // Encodes the message on group 0 and feeds the resulting packets.
    void feed (const Bytes& message) { feed (encodeSysex7 (message, 0)); }

    static Bytes nak (std::uint32_t from = peerMuid, std::uint32_t to = ours)
    {
        // With the 13-byte CI header the six-byte body makes 19 bytes, which encodeSysex7 packs as
        // 6+6+6+1, so four packets.
        return ciMessage (0x7F, from, to, { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 });
    }

    // The packets of a message as separate two-word pieces.
    static std::vector<Words> packets (const Bytes& message)
    {
        const auto words = encodeSysex7 (message, 0);
        std::vector<Words> out;

        // encodeSysex7 emits exactly two words per packet, so i + 1 is always in range.
        for (std::size_t i = 0; i < words.size(); i += 2)
            out.push_back ({ words[i], words[i + 1] });

        return out;
    }

    static Words join (const std::vector<Words>& pieces)
    {
        Words out;

        for (const auto& p : pieces)
            out.insert (out.end(), p.begin(), p.end());

        return out;
    }

    // Checks each bounded container of the transport against its limit, so a test fails if input
    // makes the state grow past its ceiling.
    void checkBounded() const
    {
        EXPECT_LE (t.mPEBodies.size(), MIDI_WRAPPER::kCIMaxPendingRequests);

        for (const auto& [id, body] : t.mPEBodies)
            EXPECT_LE (body.size(), MIDI_WRAPPER::kCIMaxPropertyBytes);

        EXPECT_LE (t.mPEHeader.size(), 16383u);
        EXPECT_LE (t.mPEChunkSeen.size(), 256u);
        EXPECT_LE (t.mPEPrevChunk.size(), 256u);
        EXPECT_LE (t.mPERequestMicros.size(), 256u);
        EXPECT_LE (t.mCIByteCount, MIDI_WRAPPER::kCIMaxMessageBytes);
    }

    // Declared before `t`, so the in-memory defaults are in scope while the transport is built and
    // are still there when it is destroyed.
    platform::InMemoryUserDefaults defaults;
    platform::ScopedUserDefaults scope { defaults };
    midi_wrapper t;
    std::int64_t now = 1000000;
    std::vector<unsigned> naks;
    std::vector<std::string> replies;
};

TEST_F (DirectCI, MalformedMessagesAreDroppedWhole)
{
    // Differs from `good` only in the source MUID, so a NAK from 0x05060708 shows which of two
    // overlapping messages was kept.
    const auto good = packets (nak());
    const auto other = packets (nak (0x05060708));
    ASSERT_EQ (good.size(), 4u);

    // Byte 0 is the universal SysEx ID, byte 1 the device ID, byte 2 sub-ID#1 and bytes 5 to 8 the
    // source MUID, as laid out by ciMessage.
    auto withByte = [] (std::size_t index, std::uint8_t value)
    {
        auto m = nak();
        m[index] = value;
        return packets (m);
    };

    // Word 0 carries the status in bits 20 to 23 and the byte count in bits 16 to 19. Setting
    // status 3 on good[1] ends the message after 12 bytes, short of the 13-byte header, and a
    // count of 7 exceeds the six bytes a packet holds.
    auto withWord0 = [] (Words packet, std::uint32_t clear, std::uint32_t set)
    {
        packet[0] = (packet[0] & ~clear) | set;
        return packet;
    };

    struct Case
    {
        const char* name;
        std::vector<Words> stream;
        std::vector<unsigned> naks;
    };

    // Each case pairs a packet stream with the source MUIDs of the NAKs it must produce; an empty
    // list means the whole message is dropped.
    const std::vector<Case> cases {
        { "a well-formed NAK", good, { peerMuid } },
        { "a NAK to the broadcast MUID", packets (nak (peerMuid, broadcast)), { peerMuid } },
        { "not universal non-real-time", withByte (0, 0x7F), {} },
        { "not MIDI-CI (sub-ID#1 0x0C)", withByte (2, 0x0C), {} },
        { "from our own MUID", packets (nak (ours)), {} },
        { "ends inside its header", { good[0], withWord0 (good[1], 0x00F00000, 0x00300000) }, {} },
        { "continue and end without a start", { good[1], good[2], good[3] }, {} },
        { "a packet that claims seven bytes", { good[0], withWord0 (good[1], 0x000F0000, 0x00070000), good[2], good[3] }, {} },
        { "packets with other statuses are skipped", { good[0], withWord0 (good[1], 0x00F00000, 0x00500000), good[1],
                                                         withWord0 (good[2], 0x00F00000, 0x00F00000), good[2], good[3] },
          { peerMuid } },
        { "a second start restarts the assembly", { good[0], other[0], other[1], other[2], other[3], good[1], good[2], good[3] },
          { 0x05060708 } },
        { "a lone complete packet", { withWord0 (good[0], 0x00F00000, 0x00000000) }, {} },
        // MIDI-CI is 7-bit: a byte of 0x80 or more anywhere drops the message.
        { "a source MUID byte of 0x90", withByte (6, 0x90), {} },
        { "a device ID of 0x80", withByte (1, 0x80), {} },
        { "a last body byte of 0xFF", withByte (nak().size() - 1, 0xFF), {} },
    };

    for (const auto& c : cases)
    {
        // After each case, a clean NAK must still arrive, which shows a broken message leaves no
        // half-built assembly behind.
        SCOPED_TRACE (c.name);
        naks.clear();
        feed (join (c.stream));
        EXPECT_EQ (naks, c.naks);

        // Whatever came before, the next well-formed message gets through.
        naks.clear();
        feed (nak());
        EXPECT_EQ (naks, std::vector<unsigned> { peerMuid });
    }
}

TEST_F (DirectCI, AHalfAssembledMessageTimesOut)
{
    platform::log::CaptureSink log;
    const auto p = packets (nak());
    feed (join ({ p[0], p[1] }));
    // The continue packet then arrives one microsecond past the time-out, so the partial message
    // is discarded and the remaining packets have no start.
    now += MIDI_WRAPPER::kCITimeoutMicros + 1;
    feed (join ({ p[2], p[3] }));
    EXPECT_TRUE (naks.empty());
    EXPECT_TRUE (log.contains ("timed out"));

    // Slow, but never idle for the time-out: kept.
    for (const auto& packet : p)
    {
        now += MIDI_WRAPPER::kCITimeoutMicros - 1;
        feed (packet);
    }

    EXPECT_EQ (naks, std::vector<unsigned> { peerMuid });
}

TEST_F (DirectCI, EndlessDataStopsAtTheDeclaredLengthsAndTheCeiling)
{
    platform::log::CaptureSink log;

    // A reply chunk that declares 16383 bytes of data and then never ends.
    auto start = ciMessage (0x35, peerMuid, ours, peBody (5, "", 100, 1, "aa"));
    // Guards the offsets used next: bytes 20 and 21 hold the data length, after the 13-byte header
    // plus request ID, header length, chunk count and chunk number.
    ASSERT_EQ (start.size(), 24u);
    // Two 7-bit bytes of 0x7F give 0x7F | 0x7F << 7 = 16383.
    start[20] = 0x7F; // data length 16383
    start[21] = 0x7F;
    Words stream = encodeSysex7 (start, 0);
    // The 24 bytes make four full packets; turning the last from end (3) into continue (2) leaves
    // the message open.
    stream[stream.size() - 2] = (stream[stream.size() - 2] & ~0x00F00000u) | 0x00200000u; // no end
    feed (stream);

    const Words more { 0x30266161u, 0x61616161u }; // continue, six bytes 'a'

    // 20000 six-byte pieces are 120000 bytes, far past the declared 16383, so the stored body must
    // stop at exactly that length.
    for (int i = 0; i < 20000; ++i)
        feed (more);

    ASSERT_EQ (t.mPEBodies.count (5), 1u);
    EXPECT_EQ (t.mPEBodies[5].size(), 16383u);
    EXPECT_TRUE (log.contains ("longer than"));
    checkBounded();

    // Chunk after chunk of a request: its data stops at the ceiling and is dropped.
    const std::string full (16383, 'b');

    // Each later chunk adds another 16383 bytes to request 5. The body passes the ceiling and the
    // whole request is forgotten, so no reply is ever reported.
    for (int chunk = 2; chunk <= 5; ++chunk)
        feed (ciMessage (0x35, peerMuid, ours, peBody (5, "", 100, chunk, full)));

    EXPECT_EQ (t.mPEBodies.count (5), 0u);
    EXPECT_EQ (t.mPEChunkSeen.count (5), 0u);
    EXPECT_TRUE (log.contains ("exceeds"));
    EXPECT_TRUE (replies.empty());
}

// A chunk whose data holds a byte of 0x80 or more is dropped, and with it the request it belonged
// to: its body could only be completed wrongly.
TEST_F (DirectCI, EightBitPropertyDataDropsItsRequest)
{
    // The two escaped bytes are both 0x80 or more, so chunk 1 is dropped and chunk 2 of request 7
    // finds no body to join.
    feed (ciMessage (0x35, peerMuid, ours, peBody (7, "{}", 2, 1, std::string ("ab\xC3\xA9") + "cd")));
    feed (ciMessage (0x35, peerMuid, ours, peBody (7, "", 2, 2, "ef")));
    EXPECT_TRUE (replies.empty());
    EXPECT_TRUE (t.mPEBodies.empty());

    // A clean two-chunk request still completes, and the reported reply text is the data of both
    // chunks joined.
    feed (ciMessage (0x35, peerMuid, ours, peBody (8, "{}", 2, 1, "ab")));
    feed (ciMessage (0x35, peerMuid, ours, peBody (8, "", 2, 2, "cd")));
    EXPECT_EQ (replies, std::vector<std::string> { "abcd" });
}

TEST_F (DirectCI, FewRequestsAreAssembledAtOnceAndIdleOnesAreForgotten)
{
    // Twenty first chunks of two-chunk requests, but the transport keeps only
    // kCIMaxPendingRequests of them.
    for (int id = 0; id < 20; ++id)
        feed (ciMessage (0x35, peerMuid, ours, peBody (id, "{}", 2, 1, "x")));

    EXPECT_EQ (t.mPEBodies.size(), MIDI_WRAPPER::kCIMaxPendingRequests);

    // With every pending request now idle past the time-out, the next chunk causes them to be
    // forgotten, leaving only request 50.
    now += MIDI_WRAPPER::kCITimeoutMicros + 1;
    feed (ciMessage (0x35, peerMuid, ours, peBody (50, "{}", 2, 1, "y")));
    EXPECT_EQ (t.mPEBodies.size(), 1u);
    EXPECT_EQ (t.mPEChunkSeen.size(), 1u);

    // Completing the request removes its entries from every per-request map.
    feed (ciMessage (0x35, peerMuid, ours, peBody (50, "", 2, 2, "z")));
    EXPECT_EQ (replies, std::vector<std::string> { "yz" });
    EXPECT_TRUE (t.mPEBodies.empty());
    EXPECT_TRUE (t.mPEChunkSeen.empty());
    EXPECT_TRUE (t.mPEPrevChunk.empty());
}

TEST_F (DirectCI, PropertyMessagesToOthersLeaveNoTrace)
{
    // 0x05060708 is neither our MUID nor broadcast, so neither the reply chunk nor the
    // subscription start may store anything.
    feed (ciMessage (0x35, peerMuid, 0x05060708, peBody (3, "{}", 2, 1, "x")));
    feed (ciMessage (0x38, peerMuid, 0x05060708, peBody (4, "{\"command\":\"start\",\"resource\":\"ChannelList\"}")));
    EXPECT_TRUE (t.mPEBodies.empty());
    EXPECT_TRUE (t.mPEChunkSeen.empty());
    // mSubscribedBits is read under the same mutex the transport holds.
    std::lock_guard<std::mutex> lock (t.mCIMutex);
    EXPECT_EQ (t.mSubscribedBits, 0);
}

TEST_F (DirectCI, RandomAndMangledStreamsNeverGrowTheState)
{
    // A fixed seed makes every run feed the same streams, so a failure can be reproduced.
    std::mt19937 random (20240611);
    auto pick = [&] (int n) { return (int) (random() % (unsigned) n); };

    const std::vector<Bytes> templates {
        nak(),
        ciMessage (0x34, peerMuid, ours, peBody (1, "{\"resource\":\"ProgramList\",\"offset\":1,\"limit\":2}")),
        ciMessage (0x34, peerMuid, ours, peBody (2, "{\"resource\":\"AllCtrlList\"}")),
        ciMessage (0x35, peerMuid, ours, peBody (3, "{\"status\":200}", 3, 1, std::string (40, 'd'))),
        ciMessage (0x35, peerMuid, ours, peBody (3, "", 3, 2, std::string (40, 'e'))),
        ciMessage (0x38, peerMuid, ours, peBody (4, "{\"command\":\"start\",\"resource\":\"ProgramList\"}")),
        ciMessage (0x38, peerMuid, ours, peBody (4, "{\"command\":\"partial\"}", 2, 1, "{}")),
        ciMessage (0x38, peerMuid, ours, peBody (4, "{\"command\":\"notify\"}")),
        ciMessage (0x3F, peerMuid, ours, peBody (6, "{\"status\":144}")),
        ciMessage (0x70, peerMuid, broadcast, discoveryBody (2, 1)),
        ciMessage (0x71, peerMuid, ours, discoveryBody (2, 1)),
        ciMessage (0x42, peerMuid, ours, { 0x7F, 0x00, 0x00, 0x7F, 0x00, 0x00 }),
        ciMessage (0x7E, peerMuid, broadcast, { 0x01, 0x02, 0x03, 0x04 }),
        ciMessage (0x20, peerMuid, ours),
    };

    for (int round = 0; round < 4000; ++round)
    {
        Words stream;

        switch (pick (4))
        {
            case 0: // a template with a few bytes changed (lengths and numbers that lie)
            {
                auto m = templates[(std::size_t) pick ((int) templates.size())];

                // Only bytes from index 13 on are changed, leaving the CI header intact so the
                // mangled body reaches the property and discovery handling. The header-only 0x20
                // template has no such bytes.
                for (int k = pick (4); k > 0 && m.size() > 13; --k)
                    m[(std::size_t) (13 + pick ((int) m.size() - 13))] = (std::uint8_t) pick (256);

                stream = encodeSysex7 (m, pick (16));
                break;
            }

            case 1: // a template cut short or with packets dropped, doubled or mangled
            {
                const auto& m = templates[(std::size_t) pick ((int) templates.size())];
                // Keeps a prefix of 1 to m.size() bytes, so the cut can fall anywhere, header
                // included.
                auto pieces = packets (Bytes (m.begin(), m.begin() + 1 + pick ((int) m.size())));

                for (auto& p : pieces)
                {
                    // Out of ten actions, one drops the packet, one doubles it, one flips bits of
                    // word 0 (group, status, count and first two bytes), and seven leave it as it
                    // is.
                    const int action = pick (10);

                    if (action == 0)
                        p.clear();
                    else if (action == 1)
                        p.insert (p.end(), p.begin(), p.end());
                    else if (action == 2)
                        p[0] ^= (std::uint32_t) random() & 0x00FFFFFFu;
                }

                stream = join (pieces);
                break;
            }

            case 2: // random SysEx7 packets
                for (int k = 1 + pick (12); k > 0; --k)
                {
                    // Message type 3 with random group, status, count and bytes.
                    stream.push_back (0x30000000u | ((std::uint32_t) random() & 0x00FFFFFFu));
                    stream.push_back ((std::uint32_t) random());
                }
                break;

            // Any message type can appear, so a packet may claim more words than the stream has
            // left.
            default: // random words of every message type
                for (int k = 1 + pick (24); k > 0; --k)
                    stream.push_back ((std::uint32_t) random());
                break;
        }

        // About one round in twenty jumps past the time-out, exercising the forgetting of idle
        // state among the noise.
        if (pick (20) == 0)
            now += MIDI_WRAPPER::kCITimeoutMicros + 1;

        feed (stream);

        if (round % 50 == 0)
            checkBounded();
    }

    checkBounded();
    t.mMUID = ours; // an Invalidate MUID of ours may have renewed it
    naks.clear();
    // After the noise, a plain NAK to our MUID must still be reported.
    feed (nak());
    EXPECT_EQ (naks, std::vector<unsigned> { peerMuid });
}

} // namespace

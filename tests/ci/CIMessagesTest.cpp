/*
 * Exercises the transport's message builders on a midi_wrapper without ports: how each MIDI-CI
 * message is split into sysex7 packets and filled byte for byte, how GET replies are cut into
 * 1800-byte chunks, which group bits every packet carries, what subscription replies name, where
 * the manufacturer ID comes from and which MUIDs are made. The builders return UMP words;
 * decodeUmp turns them back into messages, parseCI into header fields and body, and parsePE into
 * Property Exchange fields. The Builders fixture installs in-memory user defaults before
 * constructing the transport and fixes both MUIDs so addresses can be compared.
 */
#include "CITestSupport.h"

#include "platform/Log.h"

using namespace citest;
using MIDI_WRAPPER::midi_wrapper;

namespace
{

std::vector<std::uint32_t> asWords (const std::vector<unsigned>& w)
{
    return Words (w.begin(), w.end());
}

// The one message in `words`, with its packets.
Sysex7Message single (const std::vector<unsigned>& words)
{
    // Fails unless the words hold exactly one sysex message and nothing else; an empty message is
    // returned then so the caller's checks still run.
    const auto d = decodeUmp (asWords (words));
    EXPECT_EQ (d.sysex.size(), 1u);
    EXPECT_TRUE (d.others.empty());
    return d.sysex.empty() ? Sysex7Message() : d.sysex[0];
}

// A transport without ports; its builders read only its fields.
struct Builders : ::testing::Test
{
    Builders()
    {
        t.mMUID = 0x01020304;
        // Replies are addressed to this MUID; messages the transport starts go to broadcast.
        t.mMidiV2CI_MUID_src = 0x0A0B0C0D;
    }

    platform::InMemoryUserDefaults defaults;
    // Declared before t so the defaults are in place when t's constructor reads them.
    platform::ScopedUserDefaults scope { defaults };
    midi_wrapper t;
};

struct FramingCase
{
    const char* name;
    int version;
    unsigned subId;
    bool reply;
    // statuses holds each packet's sysex7 status (1 start, 2 continue, 3 end) and counts the bytes
    // it carries, at most 6.
    std::vector<int> statuses, counts;
    Bytes body;
};

TEST_F (Builders, MessagesAreFramedAndFilledByteForByte)
{
    const Bytes discoveryIdentity { 0x7D, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x04, 0x00, 0x01, 0x00 }; // software revision 1.0.4
    auto discovery = [&] (int category, Bytes tail)
    {
        Bytes b = discoveryIdentity;
        b.push_back ((std::uint8_t) category);
        b.insert (b.end(), { 0x7F, 0x7F, 0x00, 0x00 });
        b.insert (b.end(), tail.begin(), tail.end());
        return b;
    };

    // This output path is the 0x05 before 0x7F in the version-2 Discovery reply.
    t.mDiscoveryOutputPath = 0x05;

    // Counts add up to the 13-byte MIDI-CI header plus body: Invalidate MUID is 13 + 4 = 17 = 6 +
    // 6 + 5, and a header alone 13 = 6 + 6 + 1.
    const std::vector<FramingCase> cases {
        { "Discovery, version 2", 2, 0x70, false, { 1, 2, 2, 2, 3 }, { 6, 6, 6, 6, 6 }, discovery (0x18, { 0x01 }) },
        { "Discovery, version 1", 1, 0x70, false, { 1, 2, 2, 2, 3 }, { 6, 6, 6, 6, 5 }, discovery (0x08, {}) },
        { "Invalidate MUID", 2, 0x7E, false, { 1, 2, 3 }, { 6, 6, 5 }, { 0x04, 0x03, 0x02, 0x01 } },
        { "header alone (End of MIDI Message Report)", 2, 0x44, true, { 1, 2, 3 }, { 6, 6, 1 }, {} },
        { "Reply to Discovery, version 2", 2, 0x71, true, { 1, 2, 2, 2, 2, 3 }, { 6, 6, 6, 6, 6, 1 }, discovery (0x18, { 0x05, 0x7F }) },
        { "Reply to Discovery, version 1", 1, 0x71, true, { 1, 2, 2, 2, 3 }, { 6, 6, 6, 6, 5 }, discovery (0x08, {}) },
        { "Reply to Profile Inquiry", 2, 0x21, true, { 1, 2, 2, 3 }, { 6, 6, 6, 4 }, { 0x01, 0x00, 0x7E, 0x21, 0x30, 0x00, 0x00, 0x00, 0x00 } },
        { "Reply to PE Capabilities, version 2", 2, 0x31, true, { 1, 2, 3 }, { 6, 6, 4 }, { 0x01, 0x00, 0x00 } },
        { "Reply to PE Capabilities, version 1", 1, 0x31, true, { 1, 2, 3 }, { 6, 6, 2 }, { 0x01 } },
        { "Reply to Process Inquiry Capabilities", 2, 0x41, true, { 1, 2, 3 }, { 6, 6, 2 }, { 0x01 } },
        { "Reply to MIDI Message Report", 2, 0x43, true, { 1, 2, 3 }, { 6, 6, 5 }, { 0x00, 0x00, 0x02, 0x00 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The version sets the version byte and the body form: version-1 Discovery and its reply
        // lack the tail.
        t.mCIVersion = c.version;
        int chunks = -1;
        // -1 shows whether the reply builder wrote its chunk count.
        const auto m = single (c.reply ? t.create_reply_sysex_7bits (c.subId, &chunks, 0) : t.create_message_sysex_7bits (c.subId));

        std::vector<int> statuses, counts;

        for (const auto& p : m.packets)
        {
            statuses.push_back (p.status);
            counts.push_back (p.count);
        }

        EXPECT_EQ (statuses, c.statuses);
        EXPECT_EQ (counts, c.counts);

        const auto ci = parseCI (m);
        ASSERT_TRUE (ci.has_value());
        EXPECT_EQ (ci->deviceId, 0x7F);
        EXPECT_EQ (ci->subId, (int) c.subId);
        EXPECT_EQ (ci->version, c.version);
        EXPECT_EQ (ci->source, 0x01020304u);
        EXPECT_EQ (ci->destination, c.reply ? 0x0A0B0C0Du : broadcast);
        EXPECT_EQ (ci->body, c.body);

        if (c.reply)
        {
            EXPECT_EQ (chunks, 1);
        }

        // A message ending inside the first word of its last packet gets a zero second word.
        if (m.packets.back().count <= 2)
        {
            EXPECT_EQ (m.packets.back().word1, 0u);
        }
    }
}

TEST_F (Builders, GetRepliesAreCutInto1800ByteChunks)
{
    t.mPERequestId = 0x11;
    const std::string header = "{\"status\":200}";

    // Lengths on both sides of 1800 and 3600: 1 and 1800 give one chunk, 1801 and 3600 two, 3601
    // three.
    for (const std::size_t length : { std::size_t (1), std::size_t (1800), std::size_t (1801), std::size_t (3600),
                                      std::size_t (3601) })
    {
        SCOPED_TRACE (length);
        std::string text (length, 'x');

        // Cycling letters make a chunk placed wrongly change the joined text.
        for (std::size_t i = 0; i < length; ++i)
            text[i] = (char) ('a' + i % 26);

        const int expectedChunks = (int) ((length + 1799) / 1800);
        std::string joined;
        int chunks = -1;

        for (int k = 0; k < expectedChunks; ++k)
        {
            // k selects the 0-based chunk, and chunks receives the total.
            const auto ci = parseCI (single (t.create_get_reply_sysex_7bits (header, text, k, &chunks)));
            ASSERT_TRUE (ci.has_value());
            EXPECT_EQ (chunks, expectedChunks);
            EXPECT_EQ (ci->subId, 0x35);
            const auto pe = parsePE (*ci);
            EXPECT_EQ (pe.requestId, 0x11);
            EXPECT_EQ (pe.header, k == 0 ? header : std::string());
            EXPECT_EQ (pe.numChunks, expectedChunks);
            EXPECT_EQ (pe.thisChunk, k + 1);
            // For 3601 bytes the third chunk, k = 2, holds 3601 - 3600 = 1 byte.
            EXPECT_EQ (pe.data.size(), std::min<std::size_t> (1800, length - (std::size_t) k * 1800));
            joined += pe.data;
        }

        EXPECT_EQ (joined, text);
    }
}

TEST_F (Builders, TheGetReplyOfTheLastRequestCarriesItsResource)
{
    t.mPERequestId = 3;
    t.mCIMsgVersion = 2;
    const std::pair<std::string, std::string> cases[] {
        { "{\"resource\":\"X-CurrentProgram\"}", "{\"status\":200}" },
        { "{\"resource\":\"ProgramList\",\"offset\":5,\"limit\":10}", "{\"status\":200,\"totalCount\":0}" },
    };

    for (const auto& [request, replyHeader] : cases)
    {
        // The reply is built from mPEHeader, the last request's header.
        t.mPEHeader = request;
        int chunks = -1;
        const auto ci = parseCI (single (t.create_reply_sysex_7bits (0x35, &chunks, 0)));
        ASSERT_TRUE (ci.has_value());
        const auto pe = parsePE (*ci);
        EXPECT_EQ (chunks, 1);
        EXPECT_EQ (pe.header, replyHeader);
        EXPECT_EQ (pe.data, t.ci_resource_text (request, 2));
    }
}

TEST_F (Builders, EveryPacketCarriesTheConfiguredGroupTakenToFourBits)
{
    t.mMidiV2Group = 0x4B; // bits above the four of a group would reach the message type
    t.mPEHeader = "{\"resource\":\"JSONSchema\",\"resId\":\"programEditSchema\"}";
    int chunks = 0;
    const std::vector<std::vector<unsigned>> messages {
        t.create_message_sysex_7bits (0x70), t.create_message_sysex_7bits (0x7E), t.create_reply_sysex_7bits (0x71, &chunks, 0),
        t.create_reply_sysex_7bits (0x35, &chunks, 0), t.create_reply_sysex_7bits (0x39, &chunks, 0),
    };

    for (const auto& words : messages)
    {
        // Each sysex7 packet is two words; the first holds message type 3 in bits 28 to 31 and the
        // group in bits 24 to 27, where only 0xB of 0x4B may appear.
        for (std::size_t i = 0; i < words.size(); i += 2)
        {
            EXPECT_EQ (words[i] >> 28, 3u);
            EXPECT_EQ ((words[i] >> 24) & 0xF, 0xBu);
        }
    }
}

TEST_F (Builders, SubscriptionRepliesNameTheLastResourceSubscribedTo)
{
    t.mPERequestId = 9;
    const std::pair<std::string, std::string> cases[] {
        { "", "{\"status\":200,\"subscribeId\":\"kx_\"}" },
        { "ChannelList", "{\"status\":200,\"subscribeId\":\"kx_Cha\"}" },
        { "X-ProgramEdit", "{\"status\":200,\"subscribeId\":\"kx_X-P\"}" },
        { "Ab", "{\"status\":200,\"subscribeId\":\"kx_Ab\"}" },
    };

    // The subscribeId is "kx_" plus up to three leading characters of mSubscribedResource: ""
    // gives "kx_", "Ab" gives "kx_Ab".
    for (const auto& [resource, header] : cases)
    {
        {
            std::lock_guard<std::mutex> lock (t.mCIMutex);
            t.mSubscribedResource = resource;
        }

        // A null chunk-count pointer is accepted here.
        const auto ci = parseCI (single (t.create_reply_sysex_7bits (0x39, nullptr, 0)));
        ASSERT_TRUE (ci.has_value());
        Bytes body { 9 };
        put14 (body, (int) header.size());
        putText (body, header);
        EXPECT_EQ (ci->body, body); // nothing after the header
    }
}

TEST (CIManufacturerId, ComesFromTheUserDefaultsWithTheNonCommercialIdAsDefault)
{
    struct Case
    {
        std::optional<int> setting;
        std::vector<int> id;
        bool warned;
    };

    // A setting is used when it is not 0 and fits in three bytes of 7 bits, high byte first:
    // 0x002109 gives 00 21 09. 0, negatives, 0x800000, 0x418000 with its middle byte 0x80, and
    // 0x1000000 fall back with a warning; the unset case falls back silently.
    const std::vector<Case> cases {
        { std::nullopt, { 0x7D, 0x00, 0x00 }, false },
        { 0x410000, { 0x41, 0x00, 0x00 }, false },
        { 0x002109, { 0x00, 0x21, 0x09 }, false },
        { 0x7D0000, { 0x7D, 0x00, 0x00 }, false },
        { 0, { 0x7D, 0x00, 0x00 }, true },
        { -1, { 0x7D, 0x00, 0x00 }, true },
        { 0x800000, { 0x7D, 0x00, 0x00 }, true },
        { 0x418000, { 0x7D, 0x00, 0x00 }, true },
        { 0x1000000, { 0x7D, 0x00, 0x00 }, true },
    };

    for (const auto& c : cases)
    {
        platform::InMemoryUserDefaults defaults;
        platform::ScopedUserDefaults scope (defaults);
        platform::log::CaptureSink log;

        if (c.setting)
            defaults.setInteger (MIDI_WRAPPER::kCIManufacturerIdKey, *c.setting);

        midi_wrapper t;
        EXPECT_EQ (t.mManufacturerId, c.id);
        EXPECT_EQ (log.contains ("kAppPrefMidiCIManufacturerId"), c.warned);

        const auto discovery = decodeUmp (asWords (t.create_message_sysex_7bits (0x70)));
        ASSERT_EQ (discovery.sysex.size(), 1u);
        const auto& bytes = discovery.sysex[0].bytes;
        // The ID follows the 13-byte header as the first three body bytes.
        EXPECT_EQ (std::vector<int> (bytes.begin() + 13, bytes.begin() + 16), c.id);

        // DeviceInfo must carry the same three bytes.
        const auto info = juce::JSON::parse (t.ci_resource_text ("DeviceInfo", 2));
        const auto* array = info["manufacturerId"].getArray();
        ASSERT_NE (array, nullptr);
        ASSERT_EQ (array->size(), 3);

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ ((int) (*array)[i], c.id[(std::size_t) i]);
    }
}

TEST (CIMuid, IsFourSevenBitBytesAndNeverReserved)
{
    platform::InMemoryUserDefaults defaults;
    platform::ScopedUserDefaults scope (defaults);

    // 200 fresh transports sample the MUIDs the constructor picks.
    for (int i = 0; i < 200; ++i)
    {
        midi_wrapper t;
        const auto muid = t.mMUID.load();
        // Every byte below 0x80, never 0, and never a value whose top three bytes are all 0x7F.
        EXPECT_EQ (muid & 0x80808080u, 0u);
        EXPECT_NE (muid, 0u);
        EXPECT_NE (muid & 0x7F7F7F00u, 0x7F7F7F00u);
    }
}

} // namespace

/*
 * Drives the plug-in's MIDI-CI transport with simulated initiators and checks its answers:
 * discovery, inquiries, Property Exchange GETs and their chunking, subscriptions, MUID
 * invalidation, send modes, the assembly of a peer's replies, logging, departure, and replies
 * built while another thread changes the program. The Conversation fixture owns a PluginTransport,
 * binds the reference t to its transport and creates the initiator peer on it. Its get helper
 * sends one GET and joins the reply chunks while checking their numbering. After peer.send the
 * tests call Initiator::settle before reading replies, while peer.ask returns the replies to one
 * message itself.
 */
#include "CITestSupport.h"

#include "platform/Log.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

using namespace citest;
using MIDI_WRAPPER::midi_wrapper;

namespace
{

// The fixture peer's MUID; each of its four bytes is below 0x80, as the CIMuid test requires of
// the MUIDs the transport makes.
constexpr std::uint32_t peerMuid = 0x01020304;
// A second MUID, used for a third party the transport must tell apart from the peer, and for a
// second initiator.
constexpr std::uint32_t otherMuid = 0x05060708;

// An initiator talking to the plug-in's transport over the MIDI services.
struct Conversation : ::testing::Test
{
    PluginTransport plugin;
    midi_wrapper& t = *plugin.transport;
    // Members are built in declaration order, so t is bound before peer is made on it; moving peer
    // above t would hand it an unbound reference.
    Initiator peer { t, peerMuid };

    // Read fresh each time because the transport can replace its MUID, as
    // InvalidateMuidActsOnTheMuidItNames shows.
    std::uint32_t pluginMuid() const { return t.mMUID.load(); }

    MIDI_WRAPPER::MidiCIPeerInfo peerRecord()
    {
        // The copy is taken under the receive mutex so it is not read while the receive side
        // writes the record.
        std::lock_guard<std::mutex> lock (t.mUmpReceiveMutex);
        return t.mPeerInfo;
    }

    // GET of `header`: the data of every reply chunk, checked for numbering and headers.
    std::string get (const std::string& header, int requestId = 1, std::string* firstHeader = nullptr)
    {
        const auto replies = peer.ask (ciMessage (0x34, peerMuid, pluginMuid(), peBody (requestId, header)));
        std::string data;

        // Each chunk must be a 0x35 reply from the plugin to the peer, echo the request ID, state
        // the number of chunks actually received and a 1-based index: with three replies thisChunk
        // runs 1, 2, 3.
        for (std::size_t i = 0; i < replies.size(); ++i)
        {
            const auto& r = replies[i];
            EXPECT_EQ (r.subId, 0x35);
            EXPECT_EQ (r.source, pluginMuid());
            EXPECT_EQ (r.destination, peerMuid);
            const auto pe = parsePE (r);
            EXPECT_EQ (pe.requestId, requestId);
            EXPECT_EQ (pe.numChunks, (int) replies.size());
            EXPECT_EQ (pe.thisChunk, (int) i + 1);

            // Only the first chunk may carry the reply header; the data of all chunks is joined in
            // order.
            if (i == 0 && firstHeader != nullptr)
                *firstHeader = pe.header;
            else if (i > 0)
            {
                EXPECT_EQ (pe.header, "");
            }

            data += pe.data;
        }

        // With no reply the test fails, but an empty string is still returned so the caller's
        // checks run.
        EXPECT_FALSE (replies.empty()) << header;
        return data;
    }
};

TEST_F (Conversation, DiscoveryIsAnsweredWithOurIdentityOnOurGroup)
{
    // The reply must carry this group, 6, rather than the 9 passed along with the Discovery.
    t.mMidiV2Group = 6;
    peer.send (ciMessage (0x70, peerMuid, broadcast, discoveryBody (2, 0x05)), 9);
    Initiator::settle();

    // The reply must appear once where the peer listens as a destination and once as coming from
    // the plugin's source.
    for (const auto& replies : { peer.repliesAtDestination(), peer.repliesFromSource() })
    {
        ASSERT_EQ (replies.size(), 1u);
        const auto& r = replies[0];
        EXPECT_EQ (r.subId, 0x71);
        EXPECT_EQ (r.version, 2);
        EXPECT_EQ (r.group, 6);
        EXPECT_EQ (r.source, pluginMuid());
        EXPECT_EQ (r.destination, peerMuid);
        // The output path 0x05 from discoveryBody (2, 0x05) comes back at index 16, just before
        // the final 0x7F.
        const Bytes body { 0x7D, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x04, 0x00, 0x01, 0x00,
                           0x18, 0x7F, 0x7F, 0x00, 0x00, 0x05, 0x7F };
        EXPECT_EQ (r.body, body);
    }

    // A version-1 Discovery keeps the output path of the last version-2 one; the reply keeps its form.
    const auto again = peer.ask (ciMessage (0x70, otherMuid, broadcast, discoveryBody (1, 0), 1));
    // The reply goes to otherMuid, keeps the 18-byte version-2 body and still reports path 0x05,
    // although this Discovery passed 0.
    ASSERT_EQ (again.size(), 1u);
    EXPECT_EQ (again[0].destination, otherMuid);
    EXPECT_EQ (again[0].body.size(), 18u);
    EXPECT_EQ (again[0].body[16], 0x05);
}

// Each inquiry goes to broadcast, to otherMuid and to the plugin's MUID; only the last may be
// answered, and answers go back to the peer.
TEST_F (Conversation, InquiriesAreAnsweredOnlyWhenAddressedToUs)
{
    struct Case
    {
        int inquiry;
        Bytes body;
        std::vector<int> replies;
    };

    const std::vector<Case> cases {
        { 0x20, {}, { 0x21 } },
        { 0x30, { 0x01, 0x00, 0x00 }, { 0x31 } },
        { 0x40, {}, { 0x41 } },
        { 0x42, { 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00 }, { 0x43, 0x44 } }, // data control 0: no values
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.inquiry);

        // Broadcast is included because these inquiries, unlike Discovery, must not be answered
        // when broadcast.
        for (const std::uint32_t to : { broadcast, otherMuid, pluginMuid() })
        {
            const auto replies = peer.ask (ciMessage (c.inquiry, peerMuid, to, c.body));
            std::vector<int> subIds;

            for (const auto& r : replies)
            {
                subIds.push_back (r.subId);
                EXPECT_EQ (r.destination, peerMuid);
            }

            EXPECT_EQ (subIds, to == pluginMuid() ? c.replies : std::vector<int>());
        }
    }
}

TEST_F (Conversation, AMessageReportSendsTheControllersAwayFromTheirDefaults)
{
    {
        std::lock_guard<std::mutex> lock (t.mCIMutex);
        MIDI_WRAPPER::midiCI_CtrlListEntry a;
        a.ctrlIndex = 7;
        a.channel = 1;
        a.currentValue = 50; // half of 0 to 100
        MIDI_WRAPPER::midiCI_CtrlListEntry b = a;
        b.ctrlIndex = 8; // at its default
        b.currentValue = 0;
        MIDI_WRAPPER::midiCI_CtrlListEntry c = a;
        c.ctrlIndex = 9;
        c.channel = 3; // another channel
        // Only a differs from its default on the channel asked about: b sits at its default and c
        // is on channel 3.
        t.mCICtrlMap = { { 7, a }, { 8, b }, { 9, c } };
    }

    t.mMidiV2Group = 2;
    // Device ID 0 (channel 1), data control 1 (only values away from their defaults).
    peer.send (ciMessage (0x42, peerMuid, pluginMuid(), { 0x01, 0x00, 0x00, 0x7F, 0x00, 0x00 }, 2, 0x00));
    Initiator::settle();
    const auto d = peer.takeAtDestination();

    // The report comes as a 0x43 reply and a closing 0x44 around exactly one non-sysex packet.
    ASSERT_EQ (d.sysex.size(), 2u);
    EXPECT_EQ (parseCI (d.sysex[0])->subId, 0x43);
    EXPECT_EQ (parseCI (d.sysex[1])->subId, 0x44);
    ASSERT_EQ (d.others.size(), 1u);
    // In the MIDI 2.0 channel voice format: type 4 and group 2 in the top byte, control change on
    // the first channel for index 7, and 0x80000000 as half the 32-bit value range, matching
    // currentValue 50.
    EXPECT_EQ (d.others[0], (Words { 0x42B00700u, 0x80000000u }));
}

TEST_F (Conversation, EveryResourceCanBeFetched)
{
    // Title, program 2, bank 1, channel 9; X-CurrentProgram shows this as bankPC [1, 0, 2], bank
    // first and program last.
    t.set_ci_current_program ("Deep", 2, 1, 9);
    const char* headers[] {
        "{\"resource\":\"ResourceList\"}",
        "{\"resource\":\"DeviceInfo\"}",
        "{\"resource\":\"ChannelList\"}",
        "{\"resource\":\"ProgramList\"}",
        "{\"resource\":\"X-CurrentProgram\"}",
        "{\"resource\":\"AllCtrlList\"}",
        "{\"resource\":\"X-ParameterList\"}",
        "{\"resource\":\"X-ProgramEdit\"}",
        "{\"resource\":\"JSONSchema\",\"resId\":\"parameterListSchema\"}",
        "{\"resource\":\"JSONSchema\",\"resId\":\"programEditSchema\"}",
        "{\"resource\":\"Unknown\"}",
    };

    int requestId = 1;

    // Request IDs count up from 1 so each GET is told apart; the unknown resource is answered with
    // status 200 as well.
    for (const std::string header : headers)
    {
        SCOPED_TRACE (header);
        std::string replyHeader;
        const auto data = get (header, requestId++, &replyHeader);
        EXPECT_EQ (data, t.ci_resource_text (header, 2));
        // Only ProgramList adds totalCount, here 0 because no programs were added.
        EXPECT_EQ (replyHeader, header.find ("ProgramList") != std::string::npos ? "{\"status\":200,\"totalCount\":0}"
                                                                                 : "{\"status\":200}");
        juce::var parsed;
        EXPECT_TRUE (juce::JSON::parse (juce::String (data), parsed).wasOk());
    }

    EXPECT_EQ (get ("{\"resource\":\"X-CurrentProgram\"}"), "{ \"title\":\"Deep\" , \"bankPC\": [ 1 , 0 , 2 ]  }");

    // The resource list follows the request's version.
    const auto v1 = peer.ask (ciMessage (0x34, peerMuid, pluginMuid(), peBody (3, "{\"resource\":\"ResourceList\"}"), 1));
    // One reply, with version byte 2, yet its list is the version-1 one without AllCtrlList.
    ASSERT_EQ (v1.size(), 1u);
    EXPECT_EQ (v1[0].version, 2);
    EXPECT_EQ (parsePE (v1[0]).data.find ("AllCtrlList"), std::string::npos);
}

TEST_F (Conversation, TheProgramListIsPagedAndLongResourcesAreChunked)
{
    {
        std::lock_guard<std::mutex> lock (t.mCIMutex);

        for (int i = 0; i < 30; ++i)
            t.mCIProgramList.push_back ({ "P" + std::to_string (i), i, 0, 0, {} });

        // Forty long controller titles push AllCtrlList past two chunks.
        for (int i = 0; i < 40; ++i)
        {
            MIDI_WRAPPER::midiCI_CtrlListEntry e;
            e.ctrlIndex = i;
            e.title = "Controller number " + std::to_string (i);
            e.channel = 1;
            t.mCICtrlMap[i] = e;
            t.mCICtrlOrder.push_back (i);
        }
    }

    std::string header;
    // offset 10 and limit 5 select P10 to P14, while totalCount still counts all 30.
    const auto page = get ("{\"resource\":\"ProgramList\",\"offset\":10,\"limit\":5}", 4, &header);
    EXPECT_EQ (header, "{\"status\":200,\"totalCount\":30}");
    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (juce::String (page), parsed).wasOk());
    ASSERT_EQ (parsed.size(), 5);
    EXPECT_EQ (parsed[0]["title"].toString(), "P10");
    EXPECT_EQ (parsed[4]["title"].toString(), "P14");

    const std::string all = "{\"resource\":\"AllCtrlList\"}";
    const auto expected = t.ci_resource_text (all, 2);
    ASSERT_GT (expected.size(), 3600u); // three chunks or more
    const auto replies = peer.ask (ciMessage (0x34, peerMuid, pluginMuid(), peBody (5, all)));
    // Ceiling division by the 1800-byte chunk size: 3601 bytes would give (3601 + 1799) / 1800 = 3
    // replies.
    EXPECT_EQ (replies.size(), (expected.size() + 1799) / 1800);
    // Request ID 5 is used a second time; the joined data must still equal the text built
    // directly.
    EXPECT_EQ (get (all, 5), expected);
    ASSERT_TRUE (juce::JSON::parse (juce::String (expected), parsed).wasOk());
    EXPECT_EQ (parsed.size(), 40);
}

TEST_F (Conversation, SubscriptionsAreRecordedAndAnswered)
{
    // Sends a subscription message and returns the header of its single reply, or "(none)" when
    // nothing comes back.
    auto subscribe = [&] (const std::string& header, std::uint32_t to)
    {
        const auto replies = peer.ask (ciMessage (0x38, peerMuid, to, peBody (7, header)));
        EXPECT_LE (replies.size(), 1u);
        return replies.empty() ? std::string ("(none)") : parsePE (replies[0]).header;
    };

    // The subscribeId is "kx_" followed by the first three characters of the resource.
    const std::string cha = "{\"status\":200,\"subscribeId\":\"kx_Cha\"}";
    EXPECT_EQ (subscribe ("{\"command\":\"start\",\"resource\":\"ChannelList\"}", pluginMuid()), cha);
    {
        std::lock_guard<std::mutex> lock (t.mCIMutex);
        // 0x4 is the bit set for ChannelList; the peer becomes the only subscriber and ChannelList
        // is counted once.
        EXPECT_EQ (t.mSubscribedBits, 0x4);
        EXPECT_EQ (t.mSubscribers, std::set<unsigned> { peerMuid });
        EXPECT_EQ (t.mSubscriptionCounts["ChannelList"], 1);
    }

    // An unknown resource is still answered, with the id of the last resource subscribed to.
    EXPECT_EQ (subscribe ("{\"command\":\"start\",\"resource\":\"Elsewhere\"}", pluginMuid()), cha);
    // Addressed to otherMuid, the end gets no reply.
    EXPECT_EQ (subscribe ("{\"command\":\"end\",\"resource\":\"Elsewhere\"}", otherMuid), "(none)");
    {
        std::lock_guard<std::mutex> lock (t.mCIMutex);
        EXPECT_EQ (t.mSubscribedBits, 0x4); // the end was for somebody else
    }

    EXPECT_EQ (subscribe ("{\"command\":\"start\",\"resource\":\"X-ProgramEdit\"}", pluginMuid()),
               "{\"status\":200,\"subscribeId\":\"kx_X-P\"}");
    // This end names the subscription by subscribeId instead of by resource.
    EXPECT_EQ (subscribe ("{\"command\":\"end\",\"subscribeId\":\"kx_X-P\"}", pluginMuid()),
               "{\"status\":200,\"subscribeId\":\"kx_X-P\"}");
    {
        std::lock_guard<std::mutex> lock (t.mCIMutex);
        // After this end no subscription state is left, ChannelList's from the first start
        // included.
        EXPECT_EQ (t.mSubscribedBits, 0);
        EXPECT_TRUE (t.mSubscribers.empty());
        EXPECT_TRUE (t.mSubscriptionCounts.empty());
    }

    std::lock_guard<std::mutex> lock (t.mUmpReceiveMutex);
    EXPECT_TRUE (t.mPEBodies.empty());
}

TEST_F (Conversation, InvalidateMuidActsOnTheMuidItNames)
{
    // A peer that discovered us, answered our question and subscribed.
    Initiator other (t, otherMuid, "Other initiator");
    // A reply to Discovery from otherMuid makes it the recorded peer; it then subscribes to
    // ProgramList.
    other.ask (ciMessage (0x71, otherMuid, pluginMuid(), discoveryBody (2, 3)));
    other.ask (ciMessage (0x38, otherMuid, pluginMuid(), peBody (2, "{\"command\":\"start\",\"resource\":\"ProgramList\"}")));
    peer.takeAtDestination();
    EXPECT_EQ ((std::uint32_t) peerRecord().muid, otherMuid);

    // Another peer leaves: we forget it and its subscription, and keep our MUID.
    const auto before = pluginMuid();
    // The body names otherMuid, so that peer's record and subscription go, no reply is sent, and
    // the plugin's MUID stays.
    EXPECT_TRUE (peer.ask (ciMessage (0x7E, peerMuid, broadcast, [] { Bytes b; putMuid (b, otherMuid); return b; }())).empty());
    EXPECT_EQ (pluginMuid(), before);
    EXPECT_EQ (peerRecord().muid, 0);
    {
        std::lock_guard<std::mutex> lock (t.mCIMutex);
        EXPECT_TRUE (t.mSubscribers.empty());
        EXPECT_EQ (t.mSubscribedBits, 0);
    }

    // An Invalidate MUID without its target is ignored.
    EXPECT_TRUE (peer.ask (ciMessage (0x7E, peerMuid, broadcast, { 0x01, 0x02 })).empty());
    // The two-byte body above is too short to hold a MUID, so nothing changes.
    EXPECT_EQ (pluginMuid(), before);

    // Our MUID is taken by somebody else: we take a new one and announce it with a Discovery.
    Bytes target;
    putMuid (target, before);
    peer.send (ciMessage (0x7E, peerMuid, broadcast, target));
    Initiator::settle();
    const auto after = pluginMuid();
    EXPECT_NE (after, before);
    // The new MUID is announced by a single broadcast Discovery, seen at the destination and not
    // from the source.
    EXPECT_TRUE (peer.repliesFromSource().empty());
    const auto announced = peer.repliesAtDestination();
    ASSERT_EQ (announced.size(), 1u);
    EXPECT_EQ (announced[0].subId, 0x70);
    EXPECT_EQ (announced[0].source, after);
    EXPECT_EQ (announced[0].destination, broadcast);

    // Messages to the old MUID are no longer ours.
    EXPECT_TRUE (peer.ask (ciMessage (0x20, peerMuid, before)).empty());
    // Only the new MUID now gets the reply to sub-ID 0x20.
    EXPECT_EQ (peer.ask (ciMessage (0x20, peerMuid, after)).size(), 1u);
}

TEST_F (Conversation, OurOwnMessagesComingBackAreIgnored)
{
    // Each message below has the plugin's own MUID as source, so none is answered.
    EXPECT_TRUE (peer.ask (ciMessage (0x70, pluginMuid(), broadcast, discoveryBody (2, 1))).empty());
    EXPECT_TRUE (peer.ask (ciMessage (0x20, pluginMuid(), pluginMuid())).empty());
    Bytes target;
    putMuid (target, pluginMuid());
    const auto muid = pluginMuid();
    // Taken as another device's, this Invalidate MUID would have replaced the plugin's MUID, as in
    // the test above.
    EXPECT_TRUE (peer.ask (ciMessage (0x7E, muid, broadcast, target)).empty());
    EXPECT_EQ (pluginMuid(), muid);
}

TEST_F (Conversation, InSendModeTwoRepliesLeaveOnlyFromOurSource)
{
    t.setSendModeAndDestName (2, "");
    peer.send (ciMessage (0x70, peerMuid, broadcast, discoveryBody (2, 1)));
    peer.send (ciMessage (0x34, peerMuid, pluginMuid(), peBody (1, "{\"resource\":\"DeviceInfo\"}")));
    Initiator::settle();

    // Both the Discovery reply and the GET reply leave only from the source, in the order their
    // requests were sent.
    EXPECT_TRUE (peer.repliesAtDestination().empty());
    const auto fromSource = peer.repliesFromSource();
    ASSERT_EQ (fromSource.size(), 2u);
    EXPECT_EQ (fromSource[0].subId, 0x71);
    EXPECT_EQ (fromSource[1].subId, 0x35);
}

TEST_F (Conversation, SetPropertyDataAndNotifyGetNoReply)
{
    // peBody takes request ID, header, chunk count, chunk number and data; here one chunk holding
    // "{}".
    EXPECT_TRUE (peer.ask (ciMessage (0x36, peerMuid, pluginMuid(), peBody (1, "{\"resource\":\"X-ProgramEdit\"}", 1, 1, "{}"))).empty());
    EXPECT_TRUE (peer.ask (ciMessage (0x3F, peerMuid, pluginMuid(), peBody (1, "{\"status\":144}"))).empty());
    EXPECT_TRUE (peer.ask (ciMessage (0x7D, peerMuid, pluginMuid())).empty());
}

TEST_F (Conversation, APeersRepliesAreAssembledByRequest)
{
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> completed;
    std::vector<MIDI_WRAPPER::MidiCIPeerInfo> peers;
    // The first callback receives messages passed up with request ID and text, of which only
    // completed 0x35 replies are kept; the second receives peer records. Both take a local mutex,
    // under which the results are read at the end.
    t.set_ci_callbacks (
        [&] (int subId, unsigned, int, int requestId, std::string text)
        {
            std::lock_guard<std::mutex> lock (mutex);
            if (subId == 0x35)
                completed.emplace_back (requestId, text);
        },
        [&] (const MIDI_WRAPPER::MidiCIPeerInfo* p)
        {
            std::lock_guard<std::mutex> lock (mutex);
            peers.push_back (*p);
        },
        {});

    auto chunk = [&] (int requestId, int number, const std::string& data)
    {
        // Each chunk claims a two-chunk reply; only chunk 1 carries a header.
        peer.ask (ciMessage (0x35, peerMuid, pluginMuid(), peBody (requestId, number == 1 ? "{\"status\":200}" : "", 2, number, data)));
    };

    chunk (1, 1, "{\"a\":");
    chunk (1, 2, "1}");
    chunk (2, 2, "x"); // out of order: dropped at chunk 2 ...
    chunk (2, 1, "y"); // ... and at chunk 1, seen already
    chunk (1, 1, "[1,");
    // After these six chunks, request 1 has completed twice and request 2 never.
    chunk (1, 2, "2]"); // the request ID is free again once its reply completed

    // The peer's reply to Discovery fills a record and reports it through the second callback,
    // with output path 4.
    peer.ask (ciMessage (0x71, peerMuid, pluginMuid(), discoveryBody (2, 4)));

    std::lock_guard<std::mutex> lock (mutex);
    EXPECT_EQ (completed, (std::vector<std::pair<int, std::string>> { { 1, "{\"a\":1}" }, { 1, "[1,2]" } }));
    ASSERT_EQ (peers.size(), 1u);
    EXPECT_EQ ((std::uint32_t) peers[0].muid, peerMuid);
    // These identity fields are the ones discoveryBody writes.
    EXPECT_EQ (peers[0].manufacturer, 0x221100);
    EXPECT_EQ (peers[0].family, 0x0001);
    EXPECT_EQ (peers[0].model, 0x0002);
    EXPECT_EQ (peers[0].softwareRevision, 0x04030201);
    EXPECT_EQ (peers[0].category, 0x1C);
    EXPECT_EQ (peers[0].outputPathId, 4);
}

TEST_F (Conversation, PeerTextIsLoggedAsAnArgument)
{
    platform::log::CaptureSink log;
    peer.ask (ciMessage (0x34, peerMuid, broadcast, peBody (1, "{\"resource\":\"%s%n%x\"}")));
    // The text appears literally, which holds only if peer text is passed to the logger as an
    // argument and not used as its format.
    EXPECT_TRUE (log.contains ("header : \"{\"resource\":\"%s%n%x\"}\""));
}

TEST (CIDeparture, APeerIsToldToForgetUsWhenTheTransportGoes)
{
    auto plugin = std::make_unique<PluginTransport>();
    auto& t = *plugin->transport;
    // Taken before the reset, after which t no longer refers to a live transport.
    const auto muid = t.mMUID.load();
    {
        Initiator peer (t, peerMuid);
        peer.ask (ciMessage (0x70, peerMuid, broadcast, discoveryBody (2, 1)));
        // Destroying the transport after it met a peer must broadcast one Invalidate MUID naming
        // its own MUID in the first four body bytes.
        plugin->transport.reset();
        const auto goodbye = peer.repliesAtDestination();
        ASSERT_EQ (goodbye.size(), 1u);
        EXPECT_EQ (goodbye[0].subId, 0x7E);
        EXPECT_EQ (goodbye[0].source, muid);
        EXPECT_EQ (goodbye[0].destination, broadcast);
        EXPECT_EQ (muidAt (goodbye[0].body, 0), muid);
    }

    // A transport that never met a peer leaves silently.
    PluginTransport quiet;
    Initiator listener (*quiet.transport, peerMuid);
    // Without a Discovery seen, the transport sends nothing as it goes.
    quiet.transport.reset();
    EXPECT_TRUE (listener.repliesAtDestination().empty());
}

TEST_F (Conversation, RepliesStayWholeWhileTheProgramChanges)
{
    // Every reply must then show one of the two programs whole, whenever the writer runs. A title of
    // control characters (six bytes each once escaped) and the MPE channel list make the first
    // program's reply two chunks long, the second's one: a text built again for a later chunk
    // would not fit the first.
    const std::string alpha (MIDI_WRAPPER::kCIMaxTitleBytes, '\x01'), beta (MIDI_WRAPPER::kCIMaxTitleBytes, 'b');
    {
        std::lock_guard<std::mutex> lock (t.mCIMutex);
        // One MPE zone makes the channel list 16 entries, which with the escaped title takes
        // alpha's reply past one 1800-byte chunk.
        t.mCIMpeZones = 1;
    }
    t.set_ci_current_program (alpha, 1, 0, 0);

    std::atomic<bool> stop { false };
    // The writer alternates both programs as fast as it can and changes the group each pass,
    // keeping it within 0 to 15.
    std::thread processor ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            if (i % 2 == 0)
                t.set_ci_current_program (alpha, 1, 0, 0);
            else
                t.set_ci_current_program (beta, 2, 1, 3);

            t.mMidiV2Group = i % 16;
        }
    });

    // Counts replies longer than one chunk, proving the two-chunk case was met at least once.
    int multiChunk = 0;

    for (int i = 0; i < 60; ++i)
    {
        const auto text = get ("{\"resource\":\"ChannelList\"}", i % 100);
        multiChunk += text.size() > 1800 ? 1 : 0;
        const auto channels = juce::JSON::parse (juce::String (text));
        const auto entry = channels[0];
        const auto title = entry["programTitle"].toString().toStdString();
        const bool isAlpha = title == alpha;
        EXPECT_TRUE (isAlpha || title == beta);
        // alpha was set with program 1 and bank 0, giving bankPC [0, 0, 1], beta with program 2
        // and bank 1, giving [1, 0, 2]; a torn reply would pair one title with the other's
        // numbers.
        EXPECT_EQ ((int) entry["bankPC"][0], isAlpha ? 0 : 1);
        EXPECT_EQ ((int) entry["bankPC"][2], isAlpha ? 1 : 2);
    }

    // The thread writes through t, so it must be stopped and joined before the fixture destroys
    // the transport.
    stop = true;
    processor.join();
    EXPECT_GT (multiChunk, 0);
}

} // namespace

/*
 * Packets enter at handle_ci_sysex7_packet, which starts, continues, times out or drops the one
 * message in assembly. Their bytes go through ci_feed_packet_bytes to ci_next_byte, which walks
 * the header by position and keeps the first 32 bytes in mCIMsgBytes. At index 12,
 * ci_header_complete records both MUIDs; ci_end_of_message then acts on the sub-ID. Replies are
 * built with midiv2_CI_reply and leave through send_ci_reply. mCIPhase, mCIByteCount and mCISubId
 * are the assembly state shared by every step; ci_drop_message and the end of each message set
 * mCIPhase back to phaseNone.
 */
#include "midi/MidiWrapper.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <algorithm>

// MIDI Capability Inquiry: the receiving half of the responder. Messages arrive as 7-bit SysEx
// packets on the MIDI 2.0 receive path and are taken byte by byte: the universal header, then the
// body. Discovery, invalidation, profile, capability and process inquiries are answered here; the
// property-exchange messages go on to MidiCIPropertyExchange.cpp.
//
// Everything here runs on the delivery thread with mUmpReceiveMutex held, one packet at a time.
// Every byte comes from some application on the system: nothing a peer sends grows memory without
// bound, and a message that is not well formed is dropped.

namespace MIDI_WRAPPER
{

namespace midi = platform::midi;
namespace log = platform::log;

namespace
{

// Destination MUID of the Discovery and Invalidate MUID messages sent from here.
constexpr std::uint32_t broadcastMuid = 0x7F7F7F7Fu;
// Universal header length: indexes 0 to 12, so a body starts at index 13.
constexpr int headerBytes = 13;

// mCIPhase
constexpr int phaseNone = -1;
// Phases 0, 1 and 2 mark the header's parts; 100, set for unaddressed property data, is also at
// least phaseBody.
constexpr int phaseBody = 3;

// Four bytes read low first, for example 01 02 03 04 gives 0x04030201; callers keep at + 3 inside
// the 32 kept bytes.
std::uint32_t muidAt (const std::array<std::uint8_t, 32>& bytes, std::size_t at) noexcept
{
    return (std::uint32_t) bytes[at] | ((std::uint32_t) bytes[at + 1] << 8) | ((std::uint32_t) bytes[at + 2] << 16)
           | ((std::uint32_t) bytes[at + 3] << 24);
}

// The identity part of Discovery and its reply, up to the maximum SysEx size.
void addDiscoveryIdentity (midiv2_CI_reply& r, const midi_wrapper& t, int version)
{
    // One byte per entry of mManufacturerId, in stored order.
    for (const int b : t.mManufacturerId)
        r.add_1byte ((unsigned) b);

    r.add_14bit (t.mDeviceFamily);
    r.add_14bit (1); // model
    r.add_muid ((unsigned) t.mDeviceVersion);
    r.add_1byte (version >= 2 ? 0x18 : 0x08); // property exchange, and process inquiry from version 2
    r.add_1byte (0x7F);                        // maximum SysEx size 16383
    r.add_1byte (0x7F);
    r.add_1byte (0x00);
    r.add_1byte (0x00);
}

} // namespace

const std::map<int, std::string> sMIDI_CTRLR_TYPE_NAMES {
    { kCtrlTypeCC, "cc" },     { kCtrlTypeChPress, "chPress" }, { kCtrlTypePPress, "pPress" },
    { kCtrlTypeRPN, "rpn" },   { kCtrlTypeNRPN, "nrpn" },       { kCtrlTypePBend, "pBend" },
    { kCtrlTypePNRC, "pnrc" }, { kCtrlTypePNAC, "pnac" },       { kCtrlTypePNP, "pnp" },
};

// Checks that the value is positive, at most 0x7F7F7F and has no byte with its top bit set. For
// example 0x002109 gives { 0x00, 0x21, 0x09 }, while 0x418000 is rejected because 0x8000 is set.
// Zero is also rejected.
std::vector<int> ci_manufacturer_id_setting()
{
    const std::vector<int> nonCommercial { 0x7D, 0x00, 0x00 };
    auto& defaults = platform::userDefaults();

    if (! defaults.hasKey (kCIManufacturerIdKey))
        return nonCommercial;

    const int value = defaults.integerForKey (kCIManufacturerIdKey);

    if (value <= 0 || value > 0x7F7F7F || (value & 0x808080) != 0)
    {
        log::warning ("\nTarvelo : user default %s = %d is not a three-byte SysEx manufacturer ID; using 7D 00 00\n",
                      kCIManufacturerIdKey, value);
        return nonCommercial;
    }

    return { (value >> 16) & 0x7F, (value >> 8) & 0x7F, value & 0x7F };
}

// ---- the message builder -------------------------------------------------------------------------

void midiv2_CI_reply::addHeader (int subId2, unsigned sourceMuid, unsigned destinationMuid, int version)
{
    // Clearing the words lets one builder be reused for another message.
    words.clear();
    // First word of a packet: type 3, the group, status 1 (start) and count 6. getMessageWords
    // rewrites the last packet's status and count. bytesLeft 2 stands for the slots at bits 15-8
    // and 7-0.
    currentWord = ((unsigned) messageType << 28) | ((unsigned) group << 24) | (1u << 20) | (6u << 16);
    bytesLeft = 2;
    inSecondWord = 0;

    add_1byte (0x7E);
    add_1byte ((unsigned) deviceId);
    add_1byte (0x0D);
    add_1byte ((unsigned) subId2);
    add_1byte ((unsigned) version);
    add_muid (sourceMuid);
    add_muid (destinationMuid);
}

// Each two-word packet holds two bytes in its first word and four in its second. For example, the
// 13 header bytes fill two packets and leave one byte in the third packet's first word, with
// bytesLeft 1.
void midiv2_CI_reply::add_1byte (unsigned byte)
{
    byte &= 0xFF;

    // A full word is pushed only when another byte arrives, so the last word always stays in
    // currentWord until getMessageWords.
    if (bytesLeft == 0)
    {
        words.push_back (currentWord);

        if (inSecondWord == 0)
        {
            inSecondWord = 1;
            currentWord = 0;
            bytesLeft = 4;
        }
        else
        {
            inSecondWord = 0;
            // Later packets start as status 2 (continue) with count 6.
            currentWord = ((unsigned) messageType << 28) | ((unsigned) group << 24) | (2u << 20) | (6u << 16);
            bytesLeft = 2;
        }
    }

    // Places fill from the top: bits 15-8, 7-0 of a first word; 31-24 down to 7-0 of a second.
    currentWord |= byte << (8 * (bytesLeft - 1));
    --bytesLeft;
}

// For example 300 gives 0x2C then 0x02; bits above bit 13 are lost.
void midiv2_CI_reply::add_14bit (int value)
{
    add_1byte ((unsigned) value & 0x7F);
    add_1byte ((unsigned) (value >> 7) & 0x7F);
}

// The shifted value is passed whole, and add_1byte keeps its low eight bits.
void midiv2_CI_reply::add_muid (unsigned muid)
{
    for (int shift = 0; shift < 32; shift += 8)
        add_1byte ((muid >> shift) & 0xFF);
}

// Bytes are copied unchanged, including any of 0x80 or more.
void midiv2_CI_reply::add_text (std::string_view text)
{
    for (const char c : text)
        add_1byte ((unsigned char) c);
}

// Pushes the pending word, then finds the last packet's first word. If the second word was
// started, the count is 2 plus the bytes used in it. Otherwise the count is the bytes used in the
// first word, and a zero second word completes the packet. For example, 15 bytes give three
// packets, the last with count 3. Calling this twice would push currentWord again.
std::vector<unsigned> midiv2_CI_reply::getMessageWords()
{
    words.push_back (currentWord);
    std::size_t first = 0;
    unsigned count = 0;

    if (inSecondWord != 0)
    {
        first = words.size() - 2;
        count = 2u + (unsigned) (4 - bytesLeft);
    }
    else
    {
        first = words.size() - 1;
        count = (unsigned) (2 - bytesLeft);
        words.push_back (0);
    }

    // The mask clears both the status and the count nibbles before status 3 and the count are set.
    words[first] = (words[first] & ~0x00FF0000u) | (3u << 20) | (count << 16);
    return words;
}

// ---- identity ------------------------------------------------------------------------------------

std::uint32_t midi_wrapper::draw_muid (std::uint32_t avoid)
{
    // Four 7-bit bytes; never 0, the MUID being replaced, or the broadcast and reserved values
    // 0x7F7F7F00 to 0x7F7F7F7F.
    for (;;)
    {
        // The mask clears each byte's top bit, so 0xFFFFFFFF becomes 0x7F7F7F7F, which the
        // reserved-range test rejects; the loop draws again.
        const std::uint32_t muid = mIdRandom() & 0x7F7F7F7Fu;

        if (muid != 0 && muid != avoid && (muid & 0x7F7F7F00u) != 0x7F7F7F00u)
            return muid;
    }
}

// ---- messages sent -------------------------------------------------------------------------------

std::vector<unsigned> midi_wrapper::create_message_sysex_7bits (unsigned subId2, unsigned)
{
    // Only Discovery (0x70) and Invalidate MUID (0x7E) get a body; any other sub-ID is header only
    // and goes to the last peer's source MUID.
    const int version = mCIVersion.load (std::memory_order_relaxed);
    const std::uint32_t muid = mMUID.load (std::memory_order_relaxed);
    const bool broadcast = subId2 == 0x70 || subId2 == 0x7E;
    midiv2_CI_reply r (mMidiV2Group.load (std::memory_order_relaxed));
    r.addHeader ((int) subId2, muid, broadcast ? broadcastMuid : mMidiV2CI_MUID_src, version);

    if (subId2 == 0x70)
    {
        addDiscoveryIdentity (r, *this, version);

        if (version >= 2)
            r.add_1byte (0x01); // our output path instance ID
    }
    else if (subId2 == 0x7E)
    {
        // The target is our own MUID, so receivers forget it.
        r.add_muid (muid);
    }

    return r.getMessageWords();
}

// A GET reply (0x35) is built in chunks from the request header kept in mPEHeader. Every other
// sub-ID gives one message and a chunk count of 1, addressed to the source of the message being
// answered. Sub-IDs not listed, such as 0x44, fall to the default and stay header only.
std::vector<unsigned> midi_wrapper::create_reply_sysex_7bits (unsigned subId2, int* chunkCount, int chunk)
{
    if (subId2 == 0x35)
    {
        int totalCount = 0;
        const auto text = ci_resource_text (mPEHeader, mCIMsgVersion, &totalCount);
        return create_get_reply_sysex_7bits (ci_get_reply_header (mPEHeader, totalCount), text, chunk, chunkCount);
    }

    if (chunkCount != nullptr)
        *chunkCount = 1;

    const int version = mCIVersion.load (std::memory_order_relaxed);
    midiv2_CI_reply r (mMidiV2Group.load (std::memory_order_relaxed));
    r.addHeader ((int) subId2, mMUID.load (std::memory_order_relaxed), mMidiV2CI_MUID_src, version);

    switch (subId2)
    {
        case 0x71:
            addDiscoveryIdentity (r, *this, version);

            if (version >= 2)
            {
                r.add_1byte ((unsigned) mDiscoveryOutputPath);
                r.add_1byte (0x7F); // function block
            }
            break;

        case 0x21: // one enabled profile, none disabled
            r.add_14bit (1);
            for (const unsigned b : { 0x7Eu, 0x21u, 0x30u, 0x00u, 0x00u })
                r.add_1byte (b);
            r.add_14bit (0);
            break;

        case 0x31:
            r.add_1byte (0x01); // simultaneous requests

            if (version >= 2)
            {
                r.add_1byte (0x00); // property exchange version 0.0
                r.add_1byte (0x00);
            }
            break;

        // Subscription reply: request ID, the 14-bit header length, then the header text.
        case 0x39:
        {
            const auto header = ci_subscription_reply_header();
            r.add_1byte ((unsigned) mPERequestId);
            r.add_14bit ((int) header.size());
            r.add_text (header);
            break;
        }

        case 0x41:
            r.add_1byte (0x01); // MIDI Message Report
            break;

        case 0x43: // system 0, reserved 0, channel controllers 2, note data 0
            for (const unsigned b : { 0x00u, 0x00u, 0x02u, 0x00u })
                r.add_1byte (b);
            break;

        default:
            break;
    }

    return r.getMessageWords();
}

// The chunk count is the ceiling of length / kCIChunkBytes and at least 1, so empty text gives one
// empty chunk. For example, 4000 bytes give 3 chunks, and chunk 2 starts at 3600 with 400 bytes; a
// chunk of 5 is clamped to 2. Only the first chunk carries the header, and chunk numbers go out
// counted from 1.
std::vector<unsigned> midi_wrapper::create_get_reply_sysex_7bits (const std::string& firstHeader,
                                                                   const std::string& text, int chunk,
                                                                   int* chunkCount)
{
    const std::size_t length = text.size();
    const int chunks = length <= (std::size_t) kCIChunkBytes ? 1 : (int) ((length + kCIChunkBytes - 1) / kCIChunkBytes);
    chunk = std::clamp (chunk, 0, chunks - 1);

    if (chunkCount != nullptr)
        *chunkCount = chunks;

    const std::size_t from = (std::size_t) chunk * (std::size_t) kCIChunkBytes;
    // After the clamp, from exceeds length only for empty text, where this gives 0 bytes.
    const std::size_t bytes = std::min ((std::size_t) kCIChunkBytes, length - std::min (length, from));
    const std::string header = chunk == 0 ? firstHeader : std::string();

    midiv2_CI_reply r (mMidiV2Group.load (std::memory_order_relaxed));
    r.addHeader (0x35, mMUID.load (std::memory_order_relaxed), mMidiV2CI_MUID_src,
                 mCIVersion.load (std::memory_order_relaxed));
    r.add_1byte ((unsigned) mPERequestId);
    r.add_14bit ((int) header.size());
    r.add_text (header);
    r.add_14bit (chunks);
    r.add_14bit (chunk + 1);
    r.add_14bit ((int) bytes);
    r.add_text (std::string_view (text).substr (std::min (length, from), bytes));
    return r.getMessageWords();
}

// Each reply goes out both through our own source endpoint and to every destination.
void midi_wrapper::send_ci_reply (const std::vector<unsigned>& words)
{
    const std::span<const std::uint32_t> packets (words.data(), words.size());
    send_from_our_sourceEP_v2 (packets, 0);
    send_to_all_dest_v2 (packets, 0);
}

// The flag is set under mUmpReceiveMutex, so no packet handled after it is answered. The goodbye
// is built only if some peer's MUID was ever recorded. It is sent after the lock is released and
// only to destinations.
void midi_wrapper::ci_announce_departure()
{
    std::vector<unsigned> words;
    {
        std::lock_guard<std::mutex> lock (mUmpReceiveMutex);
        mCIDeparted = true; // nothing is answered from now on

        if (mMidiV2CI_MUID_src != 0)
            words = create_message_sysex_7bits (0x7E);
    }

    if (words.empty())
        return;

    send_to_all_dest_v2 (std::span<const std::uint32_t> (words.data(), words.size()), 0);
    // The client is disposed next; the goodbye must leave before our output port goes.
    midi::flush();
}

// ---- receiving -----------------------------------------------------------------------------------

void midi_wrapper::handle_ci_sysex7_packet (std::uint32_t word0, std::uint32_t word1, std::uint64_t)
{
    // After departure, every packet is ignored.
    if (mCIDeparted)
        return;

    // word0 carries the status (0 complete, 1 start, 2 continue, 3 end) in bits 23-20 and the byte
    // count in bits 19-16.
    const int status = (int) ((word0 >> 20) & 0x0F);
    const int byteCount = (int) ((word0 >> 16) & 0x0F);
    const std::int64_t now = mClockNow();

    if (status > 3)
        return; // not a SysEx7 status: skipped

    // A packet holds at most six data bytes. A larger claim drops any message in assembly, and a
    // notice is logged only when one was there.
    if (byteCount > 6)
    {
        if (mCIPhase != phaseNone)
            log::notice ("\n%s midi v2 CI : a SysEx7 packet claims %d bytes; message dropped\n", mClientName.c_str(),
                         byteCount);
        ci_drop_message();
        return;
    }

    // Status 0 is a whole message in one packet, so its end is handled at once.
    if (status == 0 || status == 1)
    {
        // A start always begins a new message; a half-assembled one is dropped.
        mCIGroup = (int) ((word0 >> 24) & 0x0F);
        mCIPhase = 0;
        mCIByteCount = 0;
        mCISubId = 0;
        mCILastPacketMicros = now;
        ci_feed_packet_bytes (word0, word1, byteCount);

        if (status == 0)
            ci_end_of_message();

        return;
    }

    // This also discards the remaining packets of a message dropped earlier.
    if (mCIPhase == phaseNone)
        return; // a continue or end without a message: nothing to add to

    // The timeout runs between packets: a packet arriving 3.5 s after the previous one drops the
    // message.
    if (now - mCILastPacketMicros > kCITimeoutMicros)
    {
        log::notice ("\n%s midi v2 CI : message from %x timed out; dropped\n", mClientName.c_str(),
                     (unsigned) mMidiV2CI_MUID_src);
        ci_drop_message();
        return;
    }

    mCILastPacketMicros = now;
    // Only whether endFlag is nonzero is tested, so status 3 ends the message.
    handle_sysex_7bits_cont (word0, word1, byteCount, status == 3 ? byteCount + 1 : 0);
}

void midi_wrapper::handle_sysex_7bits_cont (std::uint32_t word0, std::uint32_t word1, int byteCount, int endFlag)
{
    ci_feed_packet_bytes (word0, word1, byteCount);

    if (endFlag != 0)
        ci_end_of_message();
}

// Bytes are unpacked in the same order add_1byte packs them. The loop stops as soon as a byte
// causes a drop.
void midi_wrapper::ci_feed_packet_bytes (std::uint32_t word0, std::uint32_t word1, int byteCount)
{
    const std::uint8_t bytes[6] { (std::uint8_t) (word0 >> 8), (std::uint8_t) word0, (std::uint8_t) (word1 >> 24),
                                  (std::uint8_t) (word1 >> 16), (std::uint8_t) (word1 >> 8), (std::uint8_t) word1 };

    for (int i = 0; i < byteCount && mCIPhase != phaseNone; ++i)
        ci_next_byte (bytes[i]);
}

// mCIMsgBytes is left as it is; the next message overwrites it from index 0.
void midi_wrapper::ci_drop_message()
{
    mCIPhase = phaseNone;
    mCISubId = 0;
    mCIByteCount = 0;
}

void midi_wrapper::ci_next_byte (std::uint8_t byte)
{
    const int index = mCIByteCount;

    // MIDI-CI is 7-bit: a byte of 0x80 or more is no valid data byte, and echoing one back (a MUID,
    // a request ID, an output path) would send a MIDI 1.0 receiver a status byte.
    if (byte >= 0x80)
    {
        log::notice ("\n%s midi v2 CI : message from %x holds the byte 0x%02x; dropped\n", mClientName.c_str(),
                     (unsigned) mMidiV2CI_MUID_src, (unsigned) byte);
        // The property-exchange chunk in assembly is discarded as well.
        ci_pe_drop_chunk();
        ci_drop_message();
        return;
    }

    if (index >= kCIMaxMessageBytes)
    {
        log::notice ("\n%s midi v2 CI : message from %x longer than %d bytes; dropped\n", mClientName.c_str(),
                     (unsigned) mMidiV2CI_MUID_src, kCIMaxMessageBytes);
        ci_drop_message();
        return;
    }

    ++mCIByteCount;

    // Only the first 32 bytes are kept; every fixed-place body field read at the end (up to index
    // 29) lies within them.
    if ((std::size_t) index < mCIMsgBytes.size())
        mCIMsgBytes[(std::size_t) index] = byte;

    switch (index)
    {
        case 0:
            if (byte != 0x7E) // not a universal non-real-time message
                ci_drop_message();
            return;
        case 1:
            // Kept as the channel, 0 to 15, or above 15 for the whole port, in ci_message_report.
            mCIDeviceId = byte & 0x7F;
            return;
        case 2:
            if (byte != 0x0D) // another universal message, not MIDI-CI
                ci_drop_message();
            return;
        case 3:
            mCISubId = byte;
            return;
        case 4:
            mCIMsgVersion = byte;
            return;
        // These only mark the phase; the MUIDs are read from mCIMsgBytes once byte 12 arrives.
        case 5: case 6: case 7: case 8:
            mCIPhase = 1; // source MUID
            return;
        case 9: case 10: case 11:
            mCIPhase = 2; // destination MUID
            return;
        case 12:
            ci_header_complete();
            return;
        default:
            break;
    }

    // Property-exchange bodies can exceed the 32 kept bytes, so their bytes from index 13 on are
    // streamed to ci_pe_byte.
    switch (mCISubId)
    {
        case 0x34: case 0x35: case 0x38: case 0x3F:
            ci_pe_byte (byte);
            break;
        default:
            break; // fixed-place fields are read from mCIMsgBytes at the end
    }
}

// Source MUID from bytes 5-8, destination from 9-12. Our messages go to every destination and our
// own source, so one seen again carries our MUID and is dropped. The property-exchange counters
// are reset for the new message.
void midi_wrapper::ci_header_complete()
{
    const std::uint32_t source = muidAt (mCIMsgBytes, 5);

    if (source == mMUID.load (std::memory_order_relaxed))
    {
        ci_drop_message(); // our own message come back
        return;
    }

    mMidiV2CI_MUID_src = source;
    mMidiV2CI_MUID_dest = muidAt (mCIMsgBytes, 9);
    mCIPhase = phaseBody;
    mPEHeaderRemaining = 0;
    mPENumChunks = 0;
    mPEThisChunk = 0;
    mPEDataLength = 0;
    mPEDataReceived = 0;

    // Property data of a peer's reply or subscription addressed to somebody else is not ours to keep.
    if ((mCISubId == 0x35 || mCISubId == 0x38) && ! ci_addressed())
        mCIPhase = 100;
}

// An exact match only; the broadcast MUID does not count as addressed.
bool midi_wrapper::ci_addressed() const
{
    return mMidiV2CI_MUID_dest == mMUID.load (std::memory_order_relaxed);
}

// A message counts only if its header was completed. Whatever happens, mCIPhase ends as phaseNone,
// so a following continue packet is ignored.
void midi_wrapper::ci_end_of_message()
{
    const bool complete = mCIPhase >= phaseBody && mCIByteCount >= headerBytes;
    const char* name = mClientName.c_str();
    const unsigned source = mMidiV2CI_MUID_src;

    if (complete)
    {
        const bool addressed = ci_addressed();
        // Receives the chunk count, which single replies do not need.
        int dummy = 0;

        switch (mCISubId)
        {
            case 0x20:
                log::notice ("\n%s midi v2 received CI Profile Inquiery from %x\n", name, source);
                if (addressed)
                    send_ci_reply (create_reply_sysex_7bits (0x21, &dummy, 0));
                break;

            case 0x30:
                log::notice ("\n%s midi v2 received CI Property Exchange Inquiery from %x\n", name, source);
                if (addressed)
                    send_ci_reply (create_reply_sysex_7bits (0x31, &dummy, 0));
                break;

            case 0x34:
                ci_serve_get();
                break;

            case 0x35:
                ci_peer_get_reply_end();
                break;

            case 0x36:
                log::notice ("\n%s midi v2 received CI Property Exchange SET from %x\n", name, source);
                break;

            case 0x38:
                ci_subscription_end();
                break;

            case 0x3F:
                log::notice ("\n%s midi v2 received CI !! Notify  !! from %x : %s\n", name, source,
                             ci_printable (mPEHeader).c_str());
                break;

            case 0x40:
                log::notice ("\n%s midi v2 received CI  Process Inquiery from %x\n", name, source);
                if (addressed)
                    send_ci_reply (create_reply_sysex_7bits (0x41, &dummy, 0));
                break;

            case 0x42:
                ci_message_report();
                break;

            // Discovery is broadcast, so it is answered without the addressed check. The output
            // path byte is taken only from version 2 with 30 bytes; otherwise the previous value
            // stays.
            case 0x70:
                log::notice ("\n%s midi v2 received CI Discovery from %x  CI_vers %d\n", name, source, mCIMsgVersion);

                if (mCIMsgVersion >= 2 && mCIByteCount >= 30)
                    mDiscoveryOutputPath = mCIMsgBytes[29];

                send_ci_reply (create_reply_sysex_7bits (0x71, &dummy, 0));
                break;

            case 0x71:
                ci_discovery_reply_received();
                break;

            case 0x7D:
                log::notice ("\n%s midi v2 received CI ACK from %x\n", name, source);
                break;

            case 0x7E:
                ci_invalidate_muid();
                break;

            case 0x7F:
                log::notice ("\n%s midi v2 received CI !! NACK  !! from %x\n", name, source);
                if (const auto cb = callbacks(); cb->mCIEventCallback)
                    cb->mCIEventCallback (0x7F, source, mCIGroup, -1, "RECEIVED NACK");
                break;

            default:
                break;
        }
    }

    mCIPhase = phaseNone;
}

// Reads each field low byte first from its fixed offset, only when enough bytes arrived; missing
// fields keep their previous values. For example, manufacturer bytes 7D 00 00 give 0x7D. Any
// Discovery Reply is taken, whether addressed to us or not.
void midi_wrapper::ci_discovery_reply_received()
{
    const auto& b = mCIMsgBytes;
    const int n = mCIByteCount;
    auto bytesFrom = [&] (int at, int count)
    {
        std::uint32_t value = 0;

        for (int i = 0; i < count && at + i < n; ++i)
            value |= (std::uint32_t) b[(std::size_t) (at + i)] << (8 * i);

        return (int) value;
    };

    if (n > 15)
        mPeerInfo.manufacturer = bytesFrom (13, 3);
    if (n > 17)
        mPeerInfo.family = bytesFrom (16, 2);
    if (n > 19)
        mPeerInfo.model = bytesFrom (18, 2);
    if (n > 23)
        mPeerInfo.softwareRevision = bytesFrom (20, 4);
    if (n > 24)
    {
        mPeerInfo.category = b[24];
        mPeerCategory = (int) (std::int8_t) b[24];
    }
    if (n > 29)
        mPeerInfo.outputPathId = b[29];

    log::notice ("\n%s midi v2 received CI Discovery REPLY from %x  CI_vers %d   CI_categ %x\n", mClientName.c_str(),
                 (unsigned) mMidiV2CI_MUID_src, mCIMsgVersion, (unsigned) mPeerCategory);
    mPeerInfo.muid = (int) mMidiV2CI_MUID_src;
    mPeerInfo.ciVersion = mCIMsgVersion;

    if (const auto cb = callbacks(); cb->mCIDiscoveryCallback)
        cb->mCIDiscoveryCallback (&mPeerInfo);
}

// The target MUID lies at bytes 13-16, so at least 17 bytes are needed.
void midi_wrapper::ci_invalidate_muid()
{
    if (mCIByteCount < headerBytes + 4)
    {
        log::notice ("\n%s midi v2 CI : Invalidate MUID from %x without a target MUID; ignored\n", mClientName.c_str(),
                     (unsigned) mMidiV2CI_MUID_src);
        return;
    }

    const std::uint32_t target = muidAt (mCIMsgBytes, headerBytes);
    const std::uint32_t old = mMUID.load (std::memory_order_relaxed);

    if (target == old)
    {
        // Somebody else has our MUID: take a new one, drop what was subscribed under the old one and
        // announce ourselves again.
        const std::uint32_t renewed = draw_muid (old);
        // Stored before the Discovery is built, so that Discovery carries the new MUID.
        mMUID.store (renewed, std::memory_order_relaxed);
        log::notice ("\n%s midi v2 received CI INVALIDATE MUID : new MUID %x  (was %x)   mMidiV2CI_MUID_dest = %x",
                     mClientName.c_str(), (unsigned) renewed, (unsigned) old, (unsigned) mMidiV2CI_MUID_dest);
        {
            std::lock_guard<std::mutex> lock (mCIMutex);
            mSubscribedBits = 0;
            mSubscriptionCounts.clear();
            mSubscribers.clear();
        }

        if (const auto cb = callbacks(); cb->mCIEventCallback)
            cb->mCIEventCallback (0x7E, mMidiV2CI_MUID_src, mCIGroup, -1, "RECEIVED INVALIDATE MUID");

        const auto discovery = create_message_sysex_7bits (0x70);
        // The new Discovery goes to the destinations only.
        send_to_all_dest_v2 (std::span<const std::uint32_t> (discovery.data(), discovery.size()), 0);
        return;
    }

    // A peer's MUID: forget that peer and its subscription.
    log::notice ("\n%s midi v2 received CI INVALIDATE MUID for mMidiV2CI_MUID_dest = %x", mClientName.c_str(),
                 (unsigned) mMidiV2CI_MUID_dest);

    if ((std::uint32_t) mPeerInfo.muid == target)
    {
        mPeerInfo = MidiCIPeerInfo();
        mPeerCategory = 0;
    }

    std::lock_guard<std::mutex> lock (mCIMutex);

    // Bits and counts are cleared only when the last subscriber is gone.
    if (mSubscribers.erase (target) != 0 && mSubscribers.empty())
    {
        mSubscribedBits = 0;
        mSubscriptionCounts.clear();
    }
}

// Bytes that did not arrive read as 0. After the 0x43 reply, a nonzero data control sends each
// matching controller as a MIDI 2.0 Control Change packet; data control 1 skips controllers at
// their default. The header-only 0x44 reply ends the report.
void midi_wrapper::ci_message_report()
{
    const auto at = [this] (int i) { return mCIByteCount > i ? (int) mCIMsgBytes[(std::size_t) i] : 0; };
    const int dataControl = at (13);
    log::notice ("\n%s midi v2 received CI Message Report from %x  chan %d   msgdata_ctrl %x   req_sts %x   req_ch %x  "
                 "req_note %x \n",
                 mClientName.c_str(), (unsigned) mMidiV2CI_MUID_src, mCIDeviceId, (unsigned) dataControl,
                 (unsigned) at (14), (unsigned) at (16), (unsigned) at (17));

    if (! ci_addressed())
        return;

    int dummy = 0;
    send_ci_reply (create_reply_sysex_7bits (0x43, &dummy, 0));

    if (dataControl != 0)
    {
        const std::uint32_t group = (std::uint32_t) (mMidiV2Group.load (std::memory_order_relaxed) & 0x0F);
        std::lock_guard<std::mutex> lock (mCIMutex);

        for (const auto& [number, c] : mCICtrlMap)
        {
            if (dataControl == 1 && c.currentValue == c.defaultValue)
                continue; // only the controllers away from their defaults

            // A device ID of 0 to 15 picks the controllers whose channel is that ID + 1; a larger
            // ID keeps them all.
            if (c.channel != mCIDeviceId + 1 && mCIDeviceId <= 15)
                continue;

            std::uint32_t value = 0;

            // At or above max the value is 0xFFFFFFFF, at or below min it is 0; otherwise it is
            // fraction × 2^32, capped. For example, min 0, max 100, skew 1 and current 50 give
            // 0x80000000.
            if (c.currentValue >= c.maxValue)
                value = 0xFFFFFFFFu;
            else if (c.currentValue > c.minValue)
                value = (std::uint32_t) std::min (ci_range_fraction (c.currentValue, c.minValue, c.maxValue, c.skew)
                                                      * 4294967296.0,
                                                  4294967295.0);

            // Type 4 status 0xB, then group, channel and index. For example, group 0, channel 1
            // and index 7 give 0x40B00700.
            const std::uint32_t words[2] { 0x40B00000u + (group << 24) + ((std::uint32_t) ((c.channel - 1) & 0x0F) << 16)
                                               + ((std::uint32_t) (c.ctrlIndex & 0x7F) << 8),
                                           value };
            send_from_our_sourceEP_v2 (words, 0);
            send_to_all_dest_v2 (words, 0);
        }
    }

    send_ci_reply (create_reply_sysex_7bits (0x44, &dummy, 0));
}

} // namespace MIDI_WRAPPER

#include "midi/MidiWrapper.h"

#include "platform/Log.h"

// MIDI-CI property exchange: Get Property Data is served with the resources of MidiCIResources.cpp,
// in chunks of 1800 bytes; Subscription is recorded and answered with a subscribe ID; Set Property
// Data and Notify are only logged; a peer's replies to Get Property Data and its subscription
// updates are assembled by request ID for the MIDI-CI callbacks.
//
// Delivery thread, mUmpReceiveMutex held. Header and data stop at their declared lengths, the data
// of one request at kCIMaxPropertyBytes, and at most kCIMaxPendingRequests requests are assembled at
// once; a request left without a chunk for kCITimeoutMicros is forgotten.

namespace MIDI_WRAPPER
{

namespace log = platform::log;

namespace
{

// mCIPhase while a property-exchange body is read (3 is the request ID, header length and header).
constexpr int phaseHeader = 3;
constexpr int phaseNumChunks = 4;
constexpr int phaseThisChunk = 6;
constexpr int phaseDataLength = 8;
constexpr int phaseData = 10;
constexpr int phaseDataDone = 11;
constexpr int phaseIgnoreRest = 100;

struct SubscribableResource
{
    const char* name;
    int bit;
};

constexpr SubscribableResource subscribable[] { { "X-ProgramEdit", 0x1 },
                                                { "AllCtrlList", 0x2 },
                                                { "ChannelList", 0x4 },
                                                { "ProgramList", 0x8 } };

} // namespace

std::string ci_printable (const std::string& text)
{
    return log::escaped (text.substr (0, 200));
}

std::string ci_get_reply_header (const std::string& requestHeader, int totalCount)
{
    if (requestHeader.find ("ProgramList") != std::string::npos)
        return "{\"status\":200,\"totalCount\":" + std::to_string (totalCount) + "}";

    return "{\"status\":200}";
}

void midi_wrapper::ci_pe_byte (std::uint8_t byte)
{
    if (mCIPhase == phaseHeader)
    {
        switch (mCIByteCount - 14) // index of this byte in the body
        {
            case 0:
                mPERequestId = byte;
                return;
            case 1:
                mPEHeaderRemaining = byte & 0x7F;
                return;
            case 2:
                mPEHeaderRemaining |= (byte & 0x7F) << 7;
                mPENumChunks = 1;
                mPEDataLength = 0;
                mPEHeader.clear();

                if (mPEHeaderRemaining == 0)
                    mCIPhase = phaseNumChunks;
                return;
            default:
                mPEHeader.push_back ((char) byte);

                if (--mPEHeaderRemaining == 0)
                    mCIPhase = phaseNumChunks;
                return;
        }
    }

    if (mCISubId == 0x34 || mCISubId == 0x3F)
    {
        mCIPhase = phaseDataDone; // only the header of these is used
        return;
    }

    switch (mCIPhase)
    {
        case phaseNumChunks:
            mPENumChunks = byte & 0x7F;
            mCIPhase = 5;
            return;
        case 5:
            mPENumChunks |= (byte & 0x7F) << 7;
            mCIPhase = phaseThisChunk;
            return;
        case phaseThisChunk:
            mPEThisChunk = byte & 0x7F;
            mCIPhase = 7;
            return;
        case 7:
            mPEThisChunk |= (byte & 0x7F) << 7;
            mCIPhase = phaseDataLength;
            ci_pe_chunk_number_read();
            return;
        case phaseDataLength:
            mPEDataLength = byte & 0x7F;
            mCIPhase = 9;
            return;
        case 9:
            mPEDataLength |= (byte & 0x7F) << 7;
            mPEDataReceived = 0;
            mCIPhase = mPEDataLength > 0 ? phaseData : phaseDataDone;
            return;
        case phaseData:
            ci_pe_data_byte (byte);
            return;
        default:
            return; // past the declared data, or the rest ignored
    }
}

void midi_wrapper::ci_pe_chunk_number_read()
{
    const int id = mPERequestId;
    const std::int64_t now = mClockNow();

    // Requests whose chunks stopped coming are forgotten.
    for (auto it = mPERequestMicros.begin(); it != mPERequestMicros.end();)
    {
        const int staleId = it->first;
        const bool stale = now - it->second > kCITimeoutMicros;
        ++it;

        if (stale && staleId != id)
            ci_pe_forget_request (staleId);
    }

    mPERequestMicros[id] = now;

    if (mCISubId == 0x38)
    {
        if (mPEThisChunk == 1 && ! ci_pe_open_body (id))
            mCIPhase = phaseIgnoreRest;
        return;
    }

    // A peer's reply to Get Property Data: chunk 1 opens the request, every later chunk must follow
    // the one before.
    auto discard = [this, id]
    {
        mCIPhase = -1;
        mCISubId = 0;
        mCIByteCount = 0;
        mPEThisChunk = mPEPrevChunk[id];
    };

    if (mPEThisChunk == 1)
    {
        if (mPEChunkSeen.count (id) != 0)
        {
            log::notice ("\n%s midi v2 received CI PE  CHUNKNR (%d) AGAIN for req %d  \n", mClientName.c_str(),
                         mPEThisChunk, id);
            discard();
            return;
        }

        mPEChunkSeen[id] = 1;
        mPEPrevChunk[id] = 0;

        if (! ci_pe_open_body (id))
            mCIPhase = phaseIgnoreRest;
    }

    log::notice ("\n%s midi v2 received CI PE REPLY from %x  reqid %d  CHUNKNR  %d   \n", mClientName.c_str(),
                 (unsigned) mMidiV2CI_MUID_src, id, mPEThisChunk);
    mPEChunkSeen[id] = mPEThisChunk;

    if (mPEPrevChunk[id] == mPEThisChunk - 1)
    {
        mPEPrevChunk[id] = mPEThisChunk;
        return;
    }

    log::notice ("\n%s midi v2 received CI PE  CHUNKNR (%d) != prev (%d) + 1   \n", mClientName.c_str(), mPEThisChunk,
                 mPEPrevChunk[id]);
    discard();
}

bool midi_wrapper::ci_pe_open_body (int requestId)
{
    if (mPEBodies.count (requestId) != 0)
        return false; // already open: the rest of this message is ignored

    if (mPEBodies.size() >= kCIMaxPendingRequests)
    {
        log::notice ("\n%s midi v2 CI : too many property requests in assembly; req %d from %x ignored\n",
                     mClientName.c_str(), requestId, (unsigned) mMidiV2CI_MUID_src);
        return false;
    }

    mPEBodies[requestId];
    return true;
}

void midi_wrapper::ci_pe_data_byte (std::uint8_t byte)
{
    const int id = mPERequestId;

    if (++mPEDataReceived >= mPEDataLength)
        mCIPhase = phaseDataDone; // the chunk's data ends at its declared length

    const auto body = mPEBodies.find (id);

    if (body == mPEBodies.end())
        return;

    if (body->second.size() >= kCIMaxPropertyBytes)
    {
        log::notice ("\n%s midi v2 CI : property data of req %d from %x exceeds %d bytes; dropped\n",
                     mClientName.c_str(), id, (unsigned) mMidiV2CI_MUID_src, (int) kCIMaxPropertyBytes);
        ci_pe_forget_request (id);
        mCIPhase = phaseIgnoreRest;
        return;
    }

    body->second.push_back ((char) byte);
}

void midi_wrapper::ci_pe_drop_chunk()
{
    // Part of the chunk's data may be in its request's body already: the request cannot complete.
    if (mCIPhase >= phaseDataLength && mCIPhase <= phaseDataDone)
        ci_pe_forget_request (mPERequestId);
}

void midi_wrapper::ci_pe_forget_request (int requestId)
{
    mPEBodies.erase (requestId);
    mPEChunkSeen.erase (requestId);
    mPEPrevChunk.erase (requestId);
    mPERequestMicros.erase (requestId);
}

void midi_wrapper::ci_serve_get()
{
    const bool headerComplete = mCIPhase >= phaseNumChunks && mCIPhase != phaseIgnoreRest;
    log::notice ("\n%s midi v2 received CI Property Exchange GET from %x  (to %x) : req %d  header : \"%s\"\n",
                 mClientName.c_str(), (unsigned) mMidiV2CI_MUID_src, (unsigned) mMidiV2CI_MUID_dest, mPERequestId,
                 ci_printable (mPEHeader).c_str());

    if (! ci_addressed())
        return;

    if (! headerComplete)
    {
        log::notice ("\n%s midi v2 CI : GET from %x ends inside its header; not answered\n", mClientName.c_str(),
                     (unsigned) mMidiV2CI_MUID_src);
        return;
    }

    // The text is built once, so the chunks of one reply always fit together.
    int totalCount = 0;
    const auto text = ci_resource_text (mPEHeader, mCIMsgVersion, &totalCount);
    const auto firstHeader = ci_get_reply_header (mPEHeader, totalCount);
    int chunks = 1;

    for (int chunk = 0; chunk < chunks; ++chunk)
        send_ci_reply (create_get_reply_sysex_7bits (firstHeader, text, chunk, &chunks));
}

void midi_wrapper::ci_peer_get_reply_end()
{
    const int id = mPERequestId;

    if (mCIPhase == phaseIgnoreRest || mCIPhase < phaseDataLength || mPEBodies.count (id) == 0)
        return;

    if (mPENumChunks != mPEThisChunk)
        return; // more chunks to come

    if (const auto cb = callbacks(); cb->mCIEventCallback)
        cb->mCIEventCallback (0x35, mMidiV2CI_MUID_src, mCIGroup, id, mPEBodies[id]);

    ci_pe_forget_request (id);
}

std::string midi_wrapper::ci_subscription_reply_header()
{
    std::lock_guard<std::mutex> lock (mCIMutex);
    return "{\"status\":200,\"subscribeId\":\"kx_" + mSubscribedResource.substr (0, 3) + "\"}";
}

void midi_wrapper::ci_subscription_end()
{
    // Subscriptions addressed to somebody else were skipped at their header (phase 100) and are not
    // acted on.
    if (mCIPhase < phaseNumChunks || ! ci_addressed())
        return;

    const auto& header = mPEHeader;
    const unsigned source = mMidiV2CI_MUID_src;
    const int id = mPERequestId;
    int dummy = 0;

    if (header.find ("start") != std::string::npos)
    {
        log::notice ("\n%s midi v2 received CI !!  Subscription START  !! from %x : %s\n", mClientName.c_str(), source,
                     ci_printable (header).c_str());
        {
            std::lock_guard<std::mutex> lock (mCIMutex);
            mSubscribers.clear();

            for (const auto& r : subscribable)
            {
                if (header.find (r.name) == std::string::npos)
                    continue;

                mSubscribedBits |= r.bit;
                mSubscribedResource = r.name;
                ++mSubscriptionCounts[r.name];
                mSubscribers.insert (source);
                break;
            }
        }

        send_ci_reply (create_reply_sysex_7bits (0x39, &dummy, 0));
    }
    else if (header.find ("end") != std::string::npos)
    {
        log::notice ("\n%s midi v2 received CI !!  Subscription END  !! from %x : %s\n", mClientName.c_str(), source,
                     ci_printable (header).c_str());
        {
            std::lock_guard<std::mutex> lock (mCIMutex);
            mSubscribedBits = 0;
            mSubscriptionCounts.clear();
            mSubscribers.erase (source);
        }

        send_ci_reply (create_reply_sysex_7bits (0x39, &dummy, 0));
    }
    else
    {
        const auto cb = callbacks();

        if (header.find ("notify") != std::string::npos)
        {
            ci_pe_forget_request (id);

            if (cb->mCIPropertyCallback)
                cb->mCIPropertyCallback (source, mCIGroup, -1, header, "notify");
        }

        if (header.find ("partial") != std::string::npos && mCIPhase != phaseIgnoreRest
            && mCIPhase >= phaseDataLength && mPEBodies.count (id) != 0 && mPENumChunks == mPEThisChunk)
        {
            if (cb->mCIPropertyCallback)
                cb->mCIPropertyCallback (source, mCIGroup, id, header, mPEBodies[id]);

            ci_pe_forget_request (id);
        }
    }

    // A subscription message's own entry ends with its last chunk, whatever it carried.
    if (mCIPhase != phaseIgnoreRest && mPENumChunks == mPEThisChunk)
        ci_pe_forget_request (id);
}

} // namespace MIDI_WRAPPER

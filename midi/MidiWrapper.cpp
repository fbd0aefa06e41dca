/*
 * Sends MIDI 1.0 bytes and Universal MIDI Packet words from one client of the system's MIDI
 * services, and creates the ports and virtual endpoints that carry them. The non-real-time setters
 * (`setSendModeAndDestName`, `get_dest_endpoints`) work under mDestMutex and publish a
 * `SendTargets` snapshot. The senders read that snapshot without a lock, record each message with
 * `note_sent` so that its echo can be recognised, and count refused sends for `report_faults` to
 * log later. Callbacks are kept as an immutable shared set that is replaced whole, so a delivery
 * in progress keeps using the set it took. `shutdown` tears everything down once, in a fixed
 * order.
 */
#include "midi/MidiWrapper.h"

#include "platform/Clock.h"
#include "platform/Log.h"

#include <algorithm>

namespace MIDI_WRAPPER
{

namespace midi = platform::midi;
namespace log = platform::log;

namespace
{

constexpr const char* manufacturerName = "Brisvane";
constexpr std::size_t maxEventListWords = 60; // words per event list sent

// Maps 0 to 1 onto the full 32-bit range by multiplying by 2^32, e.g. 0.5 gives 0x80000000. Values
// at or above 1 saturate to 0xFFFFFFFF, so the product never has to reach 2^32.
std::uint32_t scaleTo32 (float value) noexcept
{
    if (! (value > 0.0f)) // NaN and negatives give 0
        return 0;

    if (value >= 1.0f)
        return 0xFFFFFFFFu;

    return (std::uint32_t) (value * 4294967296.0f);
}

// Scales by 65535 and truncates, e.g. 0.5 gives 32767 (0x7FFF). Values at or above 1 give 0xFFFF.
std::uint32_t scaleTo16 (float value) noexcept
{
    if (! (value > 0.0f))
        return 0;

    if (value >= 1.0f)
        return 0xFFFFu;

    return (std::uint32_t) (value * 65535.0f);
}

// The system statuses that `pack_midiv1_as_ump` may put into a one-word type 1 packet. SysEx and
// the undefined F4, F5, F9 and FD are not among them.
bool isSystemStatusForUmp (int byte) noexcept
{
    switch (byte)
    {
        case 0xF1: case 0xF2: case 0xF3: case 0xF6:
        case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE: case 0xFF:
            return true;
        default:
            return false;
    }
}

// Calls send (std::span<const std::uint32_t>) with consecutive pieces of at most 60 words; a piece
// ends at a message boundary, so no message is split between two event lists.
template <typename Send>
void forEachChunk (std::span<const std::uint32_t> words, Send&& send) noexcept
{
    // Each pass grows [offset, end) one whole message at a time, as measured by `umpWordCount` on
    // its first word. It stops before the piece would pass 60 words. For example, 20 four-word
    // messages (80 words) go out as 60 words and then 20. A message cut short by the end of
    // `words` is clamped to what remains and sent as it is.
    std::size_t offset = 0;

    while (offset < words.size())
    {
        std::size_t end = offset;

        while (end < words.size())
        {
            const auto next = std::min (end + (std::size_t) midi::umpWordCount (words[end]), words.size());

            if (next - offset > maxEventListWords)
                break;

            end = next;
        }

        send (words.subspan (offset, end - offset));
        offset = end;
    }
}

// A refused send, for the report: the destination's index and the error.
int sendFaultDetail (Status status, int index) noexcept
{
    // Packs the index into bits 30 to 16 and the low 16 bits of the status into bits 15 to 0, e.g.
    // index 2 with status -50 gives 0x2FFCE. `report_faults` splits it again, reading the low half
    // as a signed 16-bit value.
    return (index & 0x7FFF) << 16 | ((int) status & 0xFFFF);
}

} // namespace

bool midi_data_2_packetList (midi::PacketList& out, std::span<const std::uint8_t> bytes, std::uint64_t timestamp) noexcept
{
    // Cleared first, so that on every false return the list holds nothing.
    out.clear();

    if (bytes.empty())
        return false;

    const std::uint8_t status = bytes[0];

    switch (status)
    {
        case 0xF4: case 0xF5: case 0xF7: case 0xF9: case 0xFD: // undefined, or an end of SysEx alone
            return false;
        default:
            break;
    }

    // Positive values are the byte count of the message, 0 means not a status byte, and a negative
    // value means SysEx.
    const int length = midi::midi1MessageLength (status);

    if (length == 0)
        return false; // not a status byte: the MIDI-2.0-only statuses when MIDI 2.0 is off

    // Example: F0 7E 7F F7 finds F7 at i = 3 and adds the first four bytes. A missing F7 within
    // `maxPacketBytes`, or a status byte inside, adds nothing.
    if (length < 0)
    {
        // SysEx: up to its F7, with nothing but data bytes in between.
        for (std::size_t i = 1; i < bytes.size() && i < midi::PacketList::maxPacketBytes; ++i)
        {
            if (bytes[i] == 0xF7)
                return out.add (timestamp, bytes.first (i + 1));

            if (bytes[i] >= 0x80)
                return false;
        }

        return false;
    }

    // Bytes after the message's own length are ignored, so only the first message of `bytes` is
    // sent.
    if (bytes.size() < (std::size_t) length)
        return false;

    // Data bytes are masked to seven bits rather than checked, so a stray status byte in data
    // position goes out with its top bit cleared.
    std::array<std::uint8_t, 3> message { status, 0, 0 };

    for (int i = 1; i < length; ++i)
        message[(std::size_t) i] = bytes[(std::size_t) i] & 0x7F;

    return out.add (timestamp, std::span<const std::uint8_t> (message.data(), (std::size_t) length));
}

int pack_midiv1_as_ump (std::array<std::uint32_t, 2>& words, int group, int status, int channel, int data1,
                        int data2, float value) noexcept
{
    const std::uint32_t groupBits = (std::uint32_t) (group & 0x0F) << 24;
    const std::uint32_t channelBits = (std::uint32_t) (channel & 0x0F);

    // A system status arrives either as the whole byte with channel 0, or as 0xF0 with the low
    // nibble in `channel`, e.g. 0xF0 with channel 8 gives 0xF8. With group 1 that becomes the
    // single word 0x11F80000.
    if (status >= 0xF0 && status <= 0xFF)
    {
        const int byte = (status | (channel & 0x0F)) & 0xFF;

        if (! isSystemStatusForUmp (byte))
            return 0;

        words = { 0x10000000u | groupBits | ((std::uint32_t) byte << 16), 0 };
        return 1;
    }

    int opcode = 0;

    if (status >= 0x80 && status <= 0xEF)
        opcode = status & 0xF0;
    else if (status == 0x00 || status == 0x01 || status == 0x60)
        opcode = status & 0xF0; // 1 (assignable per-note controller) goes out like 0
    else
        return 0;

    // Word 0 of a type 4 message: the type in bits 31 to 28, the group in 27 to 24, and the opcode
    // and channel in 23 to 16. Each case below adds its fields. Example: note on 0x90, channel 3,
    // group 1, note 60, value 0.5 gives 0x41933C00 and 0x7FFF0000.
    std::uint32_t w0 = 0x40000000u | groupBits | (((std::uint32_t) opcode | channelBits) << 16);
    std::uint32_t w1 = 0;
    const std::uint32_t note = (std::uint32_t) (data1 & 0x7F);

    switch (opcode)
    {
        case 0xC0:
        {
            // data2 = program << 24 | bank. The bank goes where MIDI 1.0 puts it (bank MSB, as
            // control change 0 does) and is flagged valid.
            const std::uint32_t program = ((std::uint32_t) data2 >> 24) & 0x7F;
            const std::uint32_t bank = (std::uint32_t) data2 & 0x7F;
            // Example: data2 = 5 << 24 | 3 gives program 5 and bank 3, so the Bank Valid bit 0x01
            // is set in word 0 and word 1 is 0x05000300. Bank 0 is flagged only with
            // kProgramChangeBankValid. Without the flag, word 1 carries the program alone.
            const bool bankValid = bank != 0 || (data2 & kProgramChangeBankValid) != 0;

            if (bankValid)
                w0 |= 0x01;

            w1 = (program << 24) | (bankValid ? bank << 8 : 0u);
            break;
        }

        case 0x00:
            // Per-note controller: the note goes in bits 15 to 8 and the controller index, the low
            // byte of data2, in bits 7 to 0.
            w0 |= (note << 8) | ((std::uint32_t) data2 & 0xFF); // controller index
            w1 = scaleTo32 (value);
            break;

        case 0x60: case 0xA0: case 0xB0:
            w0 |= note << 8;
            w1 = scaleTo32 (value);
            break;

        case 0xD0: case 0xE0: // bits 15-0 are reserved
            w1 = scaleTo32 (value);
            break;

        case 0x80: case 0x90: // note, attribute type 0; 16-bit velocity, attribute data 0
            w0 |= note << 8;
            w1 = scaleTo16 (value) << 16;
            break;

        default:
            return 0;
    }

    words = { w0, w1 };
    return 2;
}

// ---------------------------------------------------------------------------------------------------

midi_wrapper::midi_wrapper() : mIdRandom (std::random_device {}())
{
    // The atomic is already initialised to 0 in its declaration.
    mSetupChangeCount.store (0);

    // Draws a 31-bit id and redraws 0, so mUniqueID is always non-zero and positive.
    // `create_endpoint` relies on that when it is passed 0.
    do
        mUniqueID = (int) (mIdRandom() & 0x7FFFFFFFu);
    while (mUniqueID == 0);

    mMUID = draw_muid (0);
    mManufacturerId = ci_manufacturer_id_setting();
    mCallbacks = std::make_shared<const Callbacks>();
    // The default time source for clock measurement. `set_clock_source` replaces it.
    mClockNow = [] { return platform::steadyMicros(); };

    // The client bears the product's name alone: on the system's sequencer it is what people see in
    // their patchbays and in aconnect's lists, beside the ports named below.
    ClientRef client = 0;
    const auto st = midi::clientCreate (mClientName,
                                        [this] (const midi::Notification& n) { myMIDINotifyProc (&n, this); },
                                        &client);

    // On failure mClient stays 0. The `create_*` calls later pass that 0 to the services, and the
    // ports they return are then not stored.
    if (st == midi::status::ok)
    {
        midi::setStringProperty (client, midi::Property::manufacturer, manufacturerName);
        mClient.store (client);
    }
    else
    {
        log::warning ("\n%s could not create its MIDI client (error %d)\n", mClientName.c_str(), (int) st);
    }
}

midi_wrapper::~midi_wrapper()
{
    shutdown();
}

void midi_wrapper::shutdown()
{
    // `exchange` makes only the first call do the work, whether it comes from the destructor or an
    // explicit call.
    if (mShutDown.exchange (true))
        return;

    // Callbacks are cleared first so that a delivery which starts during teardown finds empty
    // ones. The departure message goes out before the sources are disconnected and the client
    // disposed, while the output path still exists.
    clear_callbacks();
    ci_announce_departure();
    disconnect_sources();

    if (const auto client = mClient.exchange (0); client != 0)
        midi::clientDispose (client); // disposes the ports and endpoints; waits for a running callback

    // These handles were disposed with the client above. They are reset so that `output_ready` and
    // the senders see no port.
    mInPort.store (0);
    mOutPort.store (0);
    mVirtualSource.store (0);
    mVirtualDest.store (0);
}

// ---- creation --------------------------------------------------------------------------------------

namespace
{
// Every port is marked with the maker's name right after it was created.
Status adoptPort (Status st, PortRef port, std::atomic<PortRef>& into)
{
    // The port is stored only on success, so a failed creation leaves the atomic at 0 and a later
    // `open_*` call tries again.
    if (st == midi::status::ok)
    {
        midi::setStringProperty (port, midi::Property::manufacturer, manufacturerName);
        into.store (port);
    }

    return st;
}
} // namespace

Status midi_wrapper::create_in_port()
{
    PortRef port = 0;
    const auto st = midi::inputPortCreate (mClient.load(), mClientName + "In Port",
                                           [this] (const midi::PacketList& list, void* connection)
                                           { myMidiInReadProc (&list, this, connection); },
                                           &port);
    return adoptPort (st, port, mInPort);
}

Status midi_wrapper::create_in_port_v2()
{
    PortRef port = 0;
    const auto st = midi::inputPortCreateWithProtocol (mClient.load(), mClientName + "In Port", midi::Protocol::midi2,
                                                       [this] (const midi::EventList& list, void* connection)
                                                       { midi_receive_v2 (&list, connection); },
                                                       &port);
    return adoptPort (st, port, mInPort);
}

Status midi_wrapper::create_out_port()
{
    PortRef port = 0;
    const auto st = midi::outputPortCreate (mClient.load(), mClientName + "Out Port", &port);
    return adoptPort (st, port, mOutPort);
}

Status midi_wrapper::create_endpoint (bool source, bool midiV2, int uniqueId)
{
    // Our own endpoints are announced to our own notification procedure at once; holding the lock
    // that the procedure's work takes makes it see them complete, never as somebody else's.
    std::unique_lock<std::mutex> lock (source ? mSourcesMutex : mDestMutex);

    const auto client = mClient.load();
    // Source and destination names end in "0". Only one virtual endpoint of each kind is kept, and
    // a second call overwrites the stored handle.
    const std::string name = mClientName + (source ? "Source" : "Dest") + "0";
    EndpointRef endpoint = 0;
    Status st = midi::status::ok;

    if (source)
        st = midiV2 ? midi::sourceCreateWithProtocol (client, name, midi::Protocol::midi2, &endpoint)
                    : midi::sourceCreate (client, name, &endpoint);
    else if (midiV2)
        st = midi::destinationCreateWithProtocol (client, name, midi::Protocol::midi2,
                                                  [this] (const midi::EventList& list, void* connection)
                                                  { midi_receive_v2 (&list, connection); },
                                                  &endpoint);
    else
        st = midi::destinationCreate (client, name,
                                      [this] (const midi::PacketList& list, void* connection)
                                      { myMidiInReadProc (&list, this, connection); },
                                      &endpoint);

    if (st != midi::status::ok)
    {
        log::notice ("\nCould not create %s", name.c_str());
        return st;
    }

    midi::setStringProperty (endpoint, midi::Property::manufacturer, manufacturerName);

    // A requested id that is taken is refused; the endpoint keeps the id it was given, and that is
    // the id the rest of the transport uses.
    if (const int requested = uniqueId != 0 ? uniqueId : mUniqueID; requested != 0)
        midi::setIntegerProperty (endpoint, midi::Property::uniqueID, requested);

    // The id is read back because the services may refuse the requested one. If the read fails,
    // `actual` stays 0.
    std::int32_t actual = 0;
    midi::getIntegerProperty (endpoint, midi::Property::uniqueID, &actual);

    if (source)
    {
        mVirtualSourceUniqueID.store (actual);
        // The unique id is stored before the handle, and both are stored while the lock is held.
        mVirtualSource.store (endpoint);
    }
    else
    {
        mVirtualDestUniqueID.store (actual);
        mVirtualDest.store (endpoint);
    }

    return st;
}

Status midi_wrapper::create_source_endpoint (int uniqueId, int)
{
    return create_endpoint (true, false, uniqueId);
}

// The v2 variants ignore their arguments and always request mUniqueID.
Status midi_wrapper::create_source_endpoint_v2 (int, int)
{
    return create_endpoint (true, true, mUniqueID);
}

Status midi_wrapper::create_dest_endpoint (int uniqueId, int)
{
    return create_endpoint (false, false, uniqueId);
}

Status midi_wrapper::create_dest_endpoint_v2 (int, int)
{
    return create_endpoint (false, true, mUniqueID);
}

bool midi_wrapper::open_output (bool midiV2)
{
    std::lock_guard<std::mutex> lock (mCreateMutex);

    // mOutputTried is set before anything is attempted, so a failure is never retried for the life
    // of the transport, even when `open_output` is called with the other protocol.
    if (! mOutputTried)
    {
        mOutputTried = true;

        if (mOutPort.load() == 0)
        {
            create_out_port();
            // The destination list is read only when the port was missing on this first try. Later
            // refreshes come from `get_dest_endpoints` calls elsewhere.
            get_dest_endpoints();
        }

        if (mVirtualSource.load() == 0)
        {
            if (midiV2)
                create_source_endpoint_v2();
            else
                create_source_endpoint (0);
        }
    }

    return output_ready();
}

bool midi_wrapper::open_input (bool midiV2)
{
    {
        // The lock is released at the end of this block because `open_output` takes the same
        // non-recursive mutex. Calling it inside the block would deadlock.
        std::lock_guard<std::mutex> lock (mCreateMutex);

        if (mInPort.load() == 0)
        {
            if (midiV2)
                create_in_port_v2();
            else
                create_in_port();

            // The virtual destination is created only together with a new input port. An existing
            // input port skips both steps.
            if (mVirtualDest.load() == 0)
            {
                if (midiV2)
                    create_dest_endpoint_v2();
                else
                    create_dest_endpoint (0);
            }
        }
    }

    if (midiV2 && mOutPort.load() == 0)
        open_output (true);

    if (mInPort.load() == 0)
        return false;

    // Runs on every successful call, even when nothing was created, so calling `open_input` again
    // reconnects the sources.
    connect_source_endpoints();
    return true;
}

// ---- callbacks -------------------------------------------------------------------------------------

std::shared_ptr<const midi_wrapper::Callbacks> midi_wrapper::callbacks() const
{
    std::lock_guard<std::mutex> lock (mCallbackMutex);
    // Callers get a counted reference to an immutable set and run the callbacks after the lock is
    // released. A set that is replaced meanwhile stays alive until they are done.
    return mCallbacks;
}

template <typename Change>
void midi_wrapper::change_callbacks (Change&& change)
{
    std::lock_guard<std::mutex> lock (mCallbackMutex);
    // Copy-on-write: the current set is copied, changed, and swapped in under the lock, so a
    // reader never sees a half-changed set.
    auto next = std::make_shared<Callbacks> (*mCallbacks);
    change (*next);
    mCallbacks = std::move (next);
}

void midi_wrapper::set_v1_receive_callback (MidiV1ReceiveCallback callback, void* context)
{
    change_callbacks ([&] (Callbacks& c)
    {
        c.mRcvV1Callback = std::move (callback);
        // The v1 and v2 receive callbacks share one context field, so whichever setter runs last
        // decides the context passed to both.
        c.mRcvCallbackContext = context;
    });
}

void midi_wrapper::set_v2_receive_callback (MidiV2ReceiveCallback callback, void* context)
{
    change_callbacks ([&] (Callbacks& c)
    {
        c.mRcvV2Callback = std::move (callback);
        c.mRcvCallbackContext = context;
    });
}

void midi_wrapper::set_realtime_callback (MidiRealtimeCallback callback)
{
    change_callbacks ([&] (Callbacks& c) { c.mRealtimeCallback = std::move (callback); });
}

void midi_wrapper::set_setup_changed_callback (MidiSetupChangedCallback callback)
{
    change_callbacks ([&] (Callbacks& c) { c.mSetupChangedCallback = std::move (callback); });
}

void midi_wrapper::set_ci_callbacks (MidiCIEventCallback event, MidiCIDiscoveryCallback discovery,
                                     MidiCIPropertyCallback property)
{
    change_callbacks ([&] (Callbacks& c)
    {
        c.mCIEventCallback = std::move (event);
        c.mCIDiscoveryCallback = std::move (discovery);
        c.mCIPropertyCallback = std::move (property);
    });
}

void midi_wrapper::clear_callbacks()
{
    // Resets every field to its default, leaving empty functions and a null context.
    change_callbacks ([] (Callbacks& c) { c = Callbacks(); });
}

void midi_wrapper::realtime (std::uint64_t tickCount, int status, float shortBpm, float longBpm)
{
    const auto cb = callbacks();

    // `realtime` checks the callback before calling it, because a cleared set holds empty
    // functions.
    if (cb->mRealtimeCallback)
        cb->mRealtimeCallback (tickCount, status, shortBpm, longBpm);
}

// ---- destinations and send mode ------------------------------------------------------------------

void midi_wrapper::resolve_send_dest()
{
    for (const auto& [uniqueId, name] : mDestNames) // ascending unique id: the lowest id of a name wins
    {
        if (name == mSendDestName)
        {
            // `operator[]` cannot add an entry here, because `get_dest_endpoints` fills mDestNames
            // and mDestEndpointById with the same ids.
            mSendDestEndpoint = mDestEndpointById[uniqueId];
            return;
        }
    }
}

void midi_wrapper::publish_send_targets()
{
    mSendTargets.update ([this] (SendTargets& t)
    {
        t.mode = mSendMode;
        t.chosen = mSendDestEndpoint;
        // "All" leaves loopback ports out (a loopback sends back to every listener what it is sent);
        // a choice of one still reaches it.
        t.destinations = mDestEndpoints;

        // Example: destinations [A, L, B] with L a loopback and no choice publish [A, 0, B]. With
        // L chosen, all three stay. Senders skip entries that are 0.
        for (std::size_t i = 0; i < t.destinations.size() && i < mDestLoopback.size(); ++i)
            if (mDestLoopback[i] && t.destinations[i] != mSendDestEndpoint)
                t.destinations[i] = 0;
    });
}

void midi_wrapper::setSendModeAndDestName (int mode, std::string destName)
{
    std::lock_guard<std::mutex> lock (mDestMutex);
    mSendMode = mode;

    // Mode 4 chooses one destination by name. Every other mode clears the choice. For the senders,
    // mode 2 sends only from our source, mode 3 sends from the source and to the destinations, and
    // any other mode sends to the destinations only.
    if (mode == 4)
    {
        mSendDestName = std::move (destName);
        resolve_send_dest(); // not found: the previous choice stays (0 sends to every destination)
    }
    else
    {
        mSendDestEndpoint = 0;
        mSendDestName.clear();
    }

    publish_send_targets();
}

void midi_wrapper::get_dest_endpoints()
{
    std::lock_guard<std::mutex> lock (mDestMutex);
    // Pairs each non-zero endpoint that has a name with that name, keeping only the first index of
    // an endpoint that appears twice. The lists before and after the refresh are compared for the
    // log.
    const auto namedList = [this]
    {
        NamedEndpoints list;

        for (std::size_t i = 0; i < mDestEndpoints.size() && i < mDestNameList.size(); ++i)
            if (mDestEndpoints[i] != 0 && ! mDestNameList[i].empty()
                && std::find (mDestEndpoints.begin(), mDestEndpoints.begin() + (std::ptrdiff_t) i, mDestEndpoints[i])
                       == mDestEndpoints.begin() + (std::ptrdiff_t) i) // the list may shift while it is taken
                list.emplace_back (mDestEndpoints[i], mDestNameList[i]);

        return list;
    };
    const auto before = namedList();
    // A negative count from the services is treated as no destinations.
    const int n = std::max (0, midi::numberOfDestinations());
    mDestEndpoints.resize ((std::size_t) n);
    // Reset rather than resized, so that the loopback flag of a destination that moved to another
    // index is not kept.
    mDestLoopback.assign ((std::size_t) n, false);
    mDestUniqueIds.resize ((std::size_t) n);
    mDestNameList.resize ((std::size_t) n);
    mDestNames.clear();
    mDestEndpointById.clear();
    const auto ownDest = mVirtualDest.load();

    for (int i = 0; i < n; ++i)
    {
        const auto endpoint = midi::getDestination (i);
        const auto index = (std::size_t) i;
        mDestEndpoints[index] = endpoint;
        mDestLoopback[index] = midi::isLoopback (endpoint);

        std::int32_t uniqueId = 0;

        // Destinations whose id cannot be read share the key 0 in the maps below, and the last one
        // read wins.
        if (midi::getIntegerProperty (endpoint, midi::Property::uniqueID, &uniqueId) != midi::status::ok)
            uniqueId = 0;

        mDestUniqueIds[index] = uniqueId;

        // A name that cannot be read is empty, never the previous name at this index.
        std::string name;
        const bool named = midi::getStringProperty (endpoint, midi::Property::displayName, &name) == midi::status::ok;

        if (named)
        {
            // At most 255 bytes, not cutting a UTF-8 character.
            if (name.size() > 255)
            {
                std::size_t cut = 255;

                // Example: a three-byte character that starts at byte 254 puts a continuation byte
                // at 255. The cut moves back to 254 and the whole character is dropped.
                while (cut > 0 && ((unsigned char) name[cut] & 0xC0) == 0x80)
                    --cut;

                name.resize (cut);
            }
        }

        mDestNameList[index] = name;

        // Our own virtual destination, null endpoints and unnamed endpoints stay in mDestEndpoints
        // but are never offered by name.
        if (endpoint == 0 || endpoint == ownDest || ! named)
            continue;

        // Two destinations with the same unique id keep only the later one.
        mDestNames[uniqueId] = name;
        mDestEndpointById[uniqueId] = endpoint;
    }

    logPortListChanges ("destination", before, namedList());

    // Keeps a mode-4 choice on the destination of that name after the destinations changed.
    if (! mSendDestName.empty())
        resolve_send_dest();

    publish_send_targets();
}

void midi_wrapper::copy_dest_names_for_ui()
{
    std::lock_guard<std::mutex> lock (mDestMutex);
    mDestNamesForUI = mDestNames;
}

// ---- sending ---------------------------------------------------------------------------------------

bool midi_wrapper::can_reach_anyone() const noexcept
{
    const auto targets = mSendTargets.read();

    // Modes 2 and 3 send from our virtual source, so any listener connected to it is enough.
    if ((targets->mode == 2 || targets->mode == 3) && midi::sourceHasListeners (mVirtualSource.load (std::memory_order_acquire)))
        return true;

    if (targets->mode == 2)
        return false;

    const auto ownDest = mVirtualDest.load (std::memory_order_acquire);

    // With a choice, the senders send only while the published list is non-empty, so an empty list
    // counts as unreachable.
    if (targets->chosen != 0)
        return targets->chosen != ownDest && ! targets->destinations.empty();

    for (const auto destination : targets->destinations)
        if (destination != 0 && destination != ownDest)
            return true;

    return false;
}

void midi_wrapper::send_to_all_dest (std::span<const std::uint8_t> bytes, std::uint64_t timestamp) noexcept
{
    const auto targets = mSendTargets.read();

    // Mode 2 sends from our source only.
    if (targets->mode == 2)
        return;

    midi::PacketList list;

    if (! midi_data_2_packetList (list, bytes, timestamp != 0 ? timestamp : platform::hostTimeNanos()))
        return;

    const auto port = mOutPort.load (std::memory_order_acquire);
    const auto ownDest = mVirtualDest.load (std::memory_order_acquire);
    const auto& destinations = targets->destinations;
    // The message is recorded, with one copy per destination that will get it, before the first
    // send. An echo can then be matched even if it comes back at once.
    note_sent (list[0].bytes, list[0].timeStamp, copies_to_destinations (*targets, ownDest), midi::Way::toDestinations);

    for (std::size_t i = 0; i < destinations.size(); ++i)
    {
        // With a chosen endpoint, the first pass sends to it and the loop stops, so faults carry
        // index 0.
        const auto target = targets->chosen != 0 ? targets->chosen : destinations[i];

        if (target == 0 || target == ownDest)
            continue;

        if (const auto st = midi::send (port, target, list); st != midi::status::ok)
            mSendFaults.count (sendFaultDetail (st, (int) i));

        if (targets->chosen != 0)
            break;
    }
}

void midi_wrapper::send_from_our_sourceEP (std::span<const std::uint8_t> bytes, std::uint64_t timestamp) noexcept
{
    {
        const auto targets = mSendTargets.read();

        // The snapshot is read in its own block so that it is released before the message is built
        // and sent.
        if (targets->mode != 2 && targets->mode != 3)
            return;
    }

    midi::PacketList list;

    if (! midi_data_2_packetList (list, bytes, timestamp != 0 ? timestamp : platform::hostTimeNanos()))
        return;

    const auto source = mVirtualSource.load (std::memory_order_acquire);
    note_sent (list[0].bytes, list[0].timeStamp, midi::sourceListenerCount (source), midi::Way::fromSource);

    // `received` hands the list to everything connected to our source. A refusal is counted by its
    // status alone.
    if (const auto st = midi::received (source, list); st != midi::status::ok)
        mSourceSendFaults.count ((int) st);
}

void midi_wrapper::send_midiv1_to_all_dest_v2 (int group, int status, int channel, int data1, int data2, float value,
                                                std::uint64_t timestamp) noexcept
{
    std::array<std::uint32_t, 2> words {};

    if (const int n = pack_midiv1_as_ump (words, group, status, channel, data1, data2, value); n > 0)
        send_to_all_dest_v2 (std::span<const std::uint32_t> (words.data(), (std::size_t) n), timestamp);
}

void midi_wrapper::send_midiv1_from_our_sourceEP_v2 (int group, int status, int channel, int data1, int data2,
                                                      float value, std::uint64_t timestamp) noexcept
{
    std::array<std::uint32_t, 2> words {};

    if (const int n = pack_midiv1_as_ump (words, group, status, channel, data1, data2, value); n > 0)
        send_from_our_sourceEP_v2 (std::span<const std::uint32_t> (words.data(), (std::size_t) n), timestamp);
}

void midi_wrapper::send_words_to (PortRef port, EndpointRef target, std::span<const std::uint32_t> words,
                                  std::uint64_t timestamp, int index) noexcept
{
    Status last = midi::status::ok;

    // Every chunk goes out in its own event list with the same timestamp. Only the status of the
    // last chunk decides whether a fault is counted, and then once per call.
    forEachChunk (words, [&] (std::span<const std::uint32_t> chunk)
    {
        midi::EventList list (midi::Protocol::midi2);
        list.add (timestamp, chunk);
        last = midi::sendEventList (port, target, list);
    });

    if (last != midi::status::ok)
        mSendFaults.count (sendFaultDetail (last, index));
}

void midi_wrapper::send_to_all_dest_v2 (std::span<const std::uint32_t> words, std::uint64_t timestamp) noexcept
{
    const auto targets = mSendTargets.read();

    if (targets->mode == 2 || words.empty())
        return;

    if (timestamp == 0)
        timestamp = platform::hostTimeNanos();

    const auto port = mOutPort.load (std::memory_order_acquire);
    const auto ownDest = mVirtualDest.load (std::memory_order_acquire);
    const auto& destinations = targets->destinations;
    note_sent_ump (words, timestamp, copies_to_destinations (*targets, ownDest), midi::Way::toDestinations);

    for (std::size_t i = 0; i < destinations.size(); ++i)
    {
        // Entries that are 0 or our own destination are skipped before the choice is applied. With
        // a choice, the message goes once, at the first usable index, and that index is reported
        // on failure.
        if (destinations[i] == 0 || destinations[i] == ownDest)
            continue;

        const auto target = targets->chosen != 0 ? targets->chosen : destinations[i];
        send_words_to (port, target, words, timestamp, (int) i);

        if (targets->chosen != 0)
            break;
    }
}

void midi_wrapper::send_from_our_sourceEP_v2 (std::span<const std::uint32_t> words, std::uint64_t timestamp) noexcept
{
    {
        const auto targets = mSendTargets.read();

        if ((targets->mode != 2 && targets->mode != 3) || words.empty())
            return;
    }

    if (timestamp == 0)
        timestamp = platform::hostTimeNanos();

    const auto source = mVirtualSource.load (std::memory_order_acquire);
    Status last = midi::status::ok;
    note_sent_ump (words, timestamp, midi::sourceListenerCount (source), midi::Way::fromSource);

    forEachChunk (words, [&] (std::span<const std::uint32_t> chunk)
    {
        midi::EventList list (midi::Protocol::midi2);
        list.add (timestamp, chunk);
        last = midi::receivedEventList (source, list);
    });

    if (last != midi::status::ok)
        mSourceSendFaults.count ((int) last);
}

int midi_wrapper::copies_to_destinations (const SendTargets& targets, EndpointRef ownDest) noexcept
{
    // Example: destinations [A, 0, own, B] with no choice give 2. A choice gives 1, or 0 when the
    // choice is our own destination.
    if (targets.chosen != 0)
        return targets.chosen != ownDest ? 1 : 0;

    return (int) std::count_if (targets.destinations.begin(), targets.destinations.end(),
                                [ownDest] (EndpointRef d) { return d != 0 && d != ownDest; });
}

// Before the message leaves: its echo may come back before the sender runs again.
void midi_wrapper::note_sent (std::span<const std::uint8_t> bytes, std::uint64_t timestamp, int copies, midi::Way way) noexcept
{
    // The host timestamp in nanoseconds becomes microseconds. The steady clock gives the moment
    // the message was sent.
    mOwnEcho.sent (bytes, platform::steadyMicros(), (std::int64_t) (timestamp / 1000), copies, way);
}

void midi_wrapper::note_sent_ump (std::span<const std::uint32_t> words, std::uint64_t timestamp, int copies,
                                  midi::Way way) noexcept
{
    mOwnEcho.sent_ump (words, platform::steadyMicros(), (std::int64_t) (timestamp / 1000), copies, way);
}

void midi_wrapper::note_sent_elsewhere (std::span<const std::uint8_t> bytes) noexcept
{
    // One copy, stamped now, to the one port it goes to.
    note_sent (bytes, platform::hostTimeNanos(), 1, midi::Way::beside);
}

// ---- faults ---------------------------------------------------------------------------------------

void midi_wrapper::report_faults (std::uint32_t nowMs)
{
    // `RateLimitedFault` decides when a line is due. The callback decodes the packed detail, e.g.
    // 0x2FFCE prints error -50 to index 2.
    mSendFaults.report (nowMs, [] (int count, std::int64_t detail)
    {
        log::notice ("\nMIDISend error %d  (to dest indx %d): %d messages not sent\n", (int) (std::int16_t) (detail & 0xFFFF),
                     (int) (detail >> 16), count);
    });

    mSourceSendFaults.report (nowMs, [] (int count, std::int64_t detail)
    {
        log::notice ("\nMIDIReceived (Source send !) error %d: %d messages not sent\n", (int) detail, count);
    });
}

} // namespace MIDI_WRAPPER

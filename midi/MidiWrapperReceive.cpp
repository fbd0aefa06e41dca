#include "midi/MidiWrapper.h"

#include "platform/Clock.h"
#include "platform/Log.h"

#include <algorithm>

namespace MIDI_WRAPPER
{

namespace midi = platform::midi;
namespace log = platform::log;

void myMidiInReadProc (const midi::PacketList* list, void* readProcContext, void*)
{
    auto* self = static_cast<midi_wrapper*> (readProcContext);

    if (self == nullptr || list == nullptr || list->empty())
        return;

    const auto cb = self->callbacks();

    if (! cb->mRcvV1Callback)
        return; // MIDI 1.0 input, clock included, is ignored without a receiver

    for (std::size_t i = 0; i < list->size(); ++i)
    {
        auto bytes = (*list)[i].bytes;

        if (bytes.empty())
            continue;

        self->receive_v1_bytes (*cb, bytes.first (std::min<std::size_t> (bytes.size(), 256)), list->returnRoad());
    }
}

void midi_wrapper::receive_v1_bytes (const Callbacks& cb, std::span<const std::uint8_t> bytes, const midi::ReturnRoad& road)
{
    // One packet at a time, without running status: a data byte where a status is expected is
    // skipped. Bytes of 0x80 and above are never data (see Midi1Parser); SysEx is not assembled.
    midi::Midi1Parser parser ({ false, 0 });

    parser.feed (bytes, [&] (std::span<const std::uint8_t> message)
    {
        if (own_echo (message, road))
            return;

        const int b = message[0];
        const int data1 = message.size() > 1 ? message[1] : 0;
        const int data2 = message.size() > 2 ? message[2] : 0;

        if (b >= 0xF0)
        {
            handle_clock_and_realtime (b);
            cb.mRcvV1Callback (cb.mRcvCallbackContext, b, b & 0x0F, data1, data2);
            return;
        }

        cb.mRcvV1Callback (cb.mRcvCallbackContext, b & 0xF0, b & 0x0F, data1, data2);
    });
}

bool midi_wrapper::own_echo (std::span<const std::uint8_t> bytes, const midi::ReturnRoad& road)
{
    if (! mOwnEcho.is_echo (bytes, platform::steadyMicros(), road))
        return false;

    own_echo_seen (road.route);
    return true;
}

bool midi_wrapper::own_echo_ump (std::span<const std::uint32_t> words, const midi::ReturnRoad& road)
{
    if (! mOwnEcho.is_echo_ump (words, platform::steadyMicros(), road))
        return false;

    own_echo_seen (road.route);
    return true;
}

void midi_wrapper::own_echo_seen (std::uint32_t returnRoute)
{
    // Our own notes and clock coming back must not play, transpose or restart the sequences, nor
    // drive the clock measurement: they are dropped. One line for each road they come back by says
    // why the input goes quiet, and where the loop is.
    constexpr std::size_t roadsSaid = 16;
    {
        std::lock_guard<std::mutex> lock (mEchoRoutesMutex);

        if (mEchoRoutesLogged.size() >= roadsSaid
            || std::find (mEchoRoutesLogged.begin(), mEchoRoutesLogged.end(), returnRoute) != mEchoRoutesLogged.end())
            return;

        mEchoRoutesLogged.push_back (returnRoute);
    }

    std::string road;

    if (midi::getRouteName (returnRoute, &road) != midi::status::ok)
        road = "a port that is gone";

    log::warning ("%s hears its own MIDI output coming back from %s (what %s sends reaches it, and it sends to "
                  "%s's input): what comes back that way is ignored\n", mClientName.c_str(),
                  log::escaped (road).c_str(), mClientName.c_str(), mClientName.c_str());
}

bool midi_wrapper::handle_clock_and_realtime (int status)
{
    if (status == 0xF8)
    {
        handle_midi_clock_cmd();
        return true;
    }

    if (status == 0xF1 || status == 0xF2 || status >= 0xF9)
    {
        if (status == 0xFC)
            ++mClockStopSeen;

        realtime (mClockTickCount, status, mShortTermBpm, mLongTermBpm);
        return true;
    }

    return false;
}

void midi_wrapper::midi_receive_v2 (const midi::EventList* list, void*)
{
    std::lock_guard<std::mutex> lock (mUmpReceiveMutex);

    if (list == nullptr)
        return;

    const auto cb = callbacks();

    midi::forEachUmpMessage (*list, [] (const midi::EventList::Packet&) {},
                             [&] (std::span<const std::uint32_t> words, const midi::EventList::Packet& packet)
    {
        if (own_echo_ump (words, list->returnRoad()))
            return;

        const std::uint32_t word0 = words[0];
        const std::uint32_t word1 = words.size() > 1 ? words[1] : 0;
        const int type = (int) (word0 >> 28);
        const int group = (int) ((word0 >> 24) & 0x0F);
        const int statusByte = (int) ((word0 >> 16) & 0xFF);
        const int byte3 = (int) ((word0 >> 8) & 0xFF);
        const int byte4 = (int) (word0 & 0xFF);

        switch (type)
        {
            case 0x0:
                log::notice ("\n%s msg 0 : words 0  : %x  \n", mClientName.c_str(), (unsigned) word0);
                break;

            case 0x1:
                if (! handle_clock_and_realtime (statusByte) && cb->mRcvV2Callback)
                    cb->mRcvV2Callback (cb->mRcvCallbackContext, packet.timeStamp, group, statusByte, statusByte & 0x0F,
                                        byte3, (std::uint32_t) byte4, 0, 0);
                break;

            case 0x2:
                if (statusByte >= 0x80 && statusByte < 0xF0 && cb->mRcvV1Callback)
                    cb->mRcvV1Callback (cb->mRcvCallbackContext, statusByte & 0xF0, statusByte & 0x0F, byte3, byte4);
                break;

            case 0x3:
                handle_ci_sysex7_packet (word0, word1, packet.timeStamp);
                break;

            case 0x4:
                if (cb->mRcvV2Callback)
                {
                    const int status = statusByte & 0xF0;
                    // 16-bit quantities (such as a note's velocity) sit in the top half of word 1.
                    const bool sixteenBit = (status >= 0x10 && status <= 0x50) || status == 0x70
                                            || status == 0x80 || status == 0x90;
                    cb->mRcvV2Callback (cb->mRcvCallbackContext, packet.timeStamp, group, status, statusByte & 0x0F,
                                        byte3, sixteenBit ? word1 >> 16 : word1, byte4, (int) (word1 & 0xFFFF));
                }
                break;

            case 0x5:
                log::notice ("\n%s msg 5 : words 0 , 1 : %x %x \n", mClientName.c_str(), (unsigned) word0,
                             (unsigned) word1);
                break;

            default:
                break;
        }
    });
}

void myMIDINotifyProc (const midi::Notification* notification, void* context)
{
    auto* self = static_cast<midi_wrapper*> (context);

    if (self == nullptr)
        return;

    const int count = self->mSetupChangeCount.fetch_add (1) + 1;

    if (notification != nullptr && self->mInPort.load() != 0
        && (notification->kind == midi::NotificationKind::objectAdded
            || notification->kind == midi::NotificationKind::objectRemoved))
        self->connect_source_endpoints();

    if (self->mOutPort.load() != 0)
        self->get_dest_endpoints();

    const auto cb = self->callbacks();

    if (cb->mSetupChangedCallback)
        cb->mSetupChangedCallback (count);
}

void midi_wrapper::disconnect_sources_locked()
{
    const auto port = mInPort.load();

    for (const auto source : mConnectedSources)
        midi::portDisconnectSource (port, source);

    mConnectedSources.clear();
}

// Listens to every source but our own and loopbacks, changing only what changed: a port that comes
// or goes never interrupts what the others send.
void midi_wrapper::connect_source_endpoints()
{
    std::lock_guard<std::mutex> lock (mSourcesMutex);
    const auto port = mInPort.load();

    if (port == 0)
    {
        disconnect_sources_locked();
        return;
    }

    const auto ownSource = mVirtualSource.load();
    const auto ownSourceId = mVirtualSourceUniqueID.load();

    // A source to listen to: one that is there, never our own virtual source, and no loopback (it
    // sends back what is sent to it: listening to it is a choice of its own).
    const auto toListenTo = [&] (EndpointRef source)
    {
        std::int32_t uniqueId = 0;

        if (midi::getIntegerProperty (source, midi::Property::uniqueID, &uniqueId) != midi::status::ok)
            return false; // gone

        return source != ownSource && uniqueId != ownSourceId && ! midi::isLoopback (source);
    };

    const int n = midi::numberOfSources();
    std::vector<EndpointRef> wanted;
    NamedEndpoints listed;

    for (int i = 0; i < n; ++i)
    {
        const auto source = midi::getSource (i);

        if (source == 0)
            continue;

        std::string name;

        if (midi::getStringProperty (source, midi::Property::displayName, &name) != midi::status::ok)
            continue;

        if (std::find_if (listed.begin(), listed.end(), [&] (const auto& entry) { return entry.first == source; }) == listed.end())
            listed.emplace_back (source, name.substr (0, 255));

        // The list may shift while it is gone through: a source can be met twice.
        if (toListenTo (source) && std::find (wanted.begin(), wanted.end(), source) == wanted.end())
            wanted.push_back (source);
    }

    // Sources gone or no longer wanted; a source that went took its connection with it. Ports
    // plugged in while the list was gone through move the sources after them past the count taken
    // first, so a source not met above is let go only once it is gone or no longer to be listened to.
    for (const auto source : mConnectedSources)
    {
        if (std::find (wanted.begin(), wanted.end(), source) != wanted.end())
            continue;

        if (toListenTo (source))
            wanted.push_back (source);
        else
            midi::portDisconnectSource (port, source);
    }

    std::vector<EndpointRef> connected;

    for (const auto source : wanted)
    {
        const bool already = std::find (mConnectedSources.begin(), mConnectedSources.end(), source) != mConnectedSources.end();

        if (already || midi::portConnectSource (port, source, nullptr) == midi::status::ok)
            connected.push_back (source);
    }

    mConnectedSources = std::move (connected);
    logPortListChanges ("source", mListedSources, listed);
    mListedSources = std::move (listed);
}

void midi_wrapper::disconnect_sources()
{
    std::lock_guard<std::mutex> lock (mSourcesMutex);
    disconnect_sources_locked();
}

std::vector<EndpointRef> midi_wrapper::connected_sources() const
{
    std::lock_guard<std::mutex> lock (mSourcesMutex);
    return mConnectedSources;
}

} // namespace MIDI_WRAPPER

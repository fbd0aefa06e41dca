// The MIDI services on the ALSA sequencer: the system's ports, kept current from its announcements.

#include "platform/midi/alsa/AlsaServices.h"

#include "platform/Log.h"

namespace platform::midi::detail::alsa
{

// Allocates a reference for a port of another client and lists it as an object named after the
// port. A zero reference means allocation failed: nothing is stored or announced, and the caller
// keeps 0.
ObjectRef AlsaServices::addOutsideObject (ObjectType type, const PortInfo& info)
{
    const auto ref = refs.allocate (type);

    if (ref == 0)
        return 0;

    Object object;
    object.type = type;
    object.address = info.address;
    object.strings = StringProperties (info.portName);
    objects[ref] = std::move (object);
    notifyAll ({ NotificationKind::objectAdded, 0, ObjectType::client, ref, type });
    return ref;
}

// Brings one outside port's entry in `listed` up to date with `info`, where null means the port is
// gone. The entry gets a source and a destination object as the port's capabilities call for.
// Renames are announced, and an entry left with neither object is erased. Returns whether anything
// was added, removed or renamed.
bool AlsaServices::updateOutsidePort (Address address, const PortInfo* info)
{
    auto it = listed.find (address);
    const bool wantSource = info != nullptr && isSourcePort (*info);
    const bool wantDestination = info != nullptr && isDestinationPort (*info);
    bool changed = false;

    if (it == listed.end())
    {
        if (! wantSource && ! wantDestination)
            return false;

        // `info` is not null here: both wants are false when it is.
        it = listed.emplace (address, Listed { *info, 0, 0 }).first;
        changed = true;
    }
    else if (info != nullptr && (info->portName != it->second.info.portName || info->clientName != it->second.info.clientName))
    {
        const bool renamedPort = info->portName != it->second.info.portName;
        it->second.info = *info;

        for (const auto ref : { it->second.source, it->second.destination })
        {
            if (ref == 0)
                continue;

            if (renamedPort)
                objects[ref].strings.set (Property::name, info->portName);

            // A renamed port changes the name; a change of client name alone changes only the
            // display name.
            notifyAll (*propertyChange (ref, objectTypeOf (ref), 0, renamedPort ? Property::name : Property::displayName));
        }

        changed = true;
    }
    else if (info != nullptr)
    {
        // No name changed, so the stored info is refreshed without any notification.
        it->second.info = *info;
    }

    // For example, if a port stops being a source but stays a destination, its source object is
    // erased and announced as removed, and the destination object is kept.
    const auto keep = [&] (ObjectRef& ref, bool wanted, ObjectType type)
    {
        if (wanted && ref == 0)
        {
            ref = addOutsideObject (type, it->second.info);
            changed = true;
        }
        else if (! wanted && ref != 0)
        {
            // The slot is zeroed before the erase so that the check below sees the entry without
            // this object.
            const auto gone = std::exchange (ref, 0);
            objects.erase (gone);
            refs.release (gone);

            if (type == ObjectType::source)
                forgetSource (address);

            notifyAll ({ NotificationKind::objectRemoved, 0, ObjectType::client, gone, type });
            changed = true;
        }
    };

    keep (it->second.source, wantSource, ObjectType::source);
    keep (it->second.destination, wantDestination, ObjectType::destination);

    if (it->second.source == 0 && it->second.destination == 0)
        listed.erase (it);

    return changed;
}

// Reads every port before taking the lock, then reconciles `listed` with them. Ports of the system
// client and of our own clients are skipped. Listed outside ports absent from the read are
// removed.
void AlsaServices::resync()
{
    std::vector<PortInfo> ports;
    watcher->ports (ports);

    std::lock_guard<std::mutex> lock (mutex);
    std::set<Address> present;
    bool changed = false;
    ofThisProcess.clear(); // a client that went unannounced may have left its number to another

    for (const auto& info : ports)
    {
        if (info.address.client == SND_SEQ_CLIENT_SYSTEM || isOwn (info.address.client))
            continue;

        present.insert (info.address);
        changed |= updateOutsidePort (info.address, &info);
    }

    std::vector<Address> gone;

    // Collected first: updateOutsidePort can erase from `listed`, which would break this loop.
    for (const auto& [address, entry] : listed)
        if (! isOwn (address.client) && present.count (address) == 0)
            gone.push_back (address);

    for (const auto address : gone)
        changed |= updateOutsidePort (address, nullptr);

    if (changed)
        notifyAll ({ NotificationKind::setupChanged });

    countOurListeners();
}

// Drains the watcher's announcements until none is waiting. When announcements were lost
// (`-ENOSPC`), all ports are read again and reading goes on. Any other error ends the round.
void AlsaServices::readAnnouncements()
{
    for (;;)
    {
        snd_seq_event_t* ev = nullptr;
        const int r = watcher->input (&ev);

        if (r == -EAGAIN)
            return;

        if (r == -ENOSPC)
        {
            log::notice ("\nMIDI : announcements of the sequencer were lost; reading its ports again\n");
            resync();
            continue;
        }

        if (r < 0 || ev == nullptr)
            return;

        announced (*ev);
    }
}

// Empties the watcher's input without acting on it. Losses are skipped past rather than followed
// by a resync.
void AlsaServices::discardAnnouncements()
{
    for (;;)
    {
        snd_seq_event_t* ev = nullptr;
        const int r = watcher->input (&ev);

        if (r == -EAGAIN || (r < 0 && r != -ENOSPC))
            return;
    }
}

void AlsaServices::announced (const snd_seq_event_t& ev)
{
    switch (ev.type)
    {
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_CHANGE:
        case SND_SEQ_EVENT_PORT_EXIT:
            portAnnounced (ev.type, { ev.data.addr.client, ev.data.addr.port });
            return;

        case SND_SEQ_EVENT_CLIENT_CHANGE:
        case SND_SEQ_EVENT_CLIENT_EXIT:
            clientAnnounced (ev.type, ev.data.addr.client);
            return;

        case SND_SEQ_EVENT_PORT_SUBSCRIBED:
        case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
        {
            std::lock_guard<std::mutex> lock (mutex);
            const auto entry = listed.find ({ ev.data.connect.sender.client, ev.data.connect.sender.port });

            // Only subscriptions to one of our own sources change what we count.
            if (entry != listed.end() && entry->second.source != 0 && isOwn (entry->first.client))
                countListeners (entry->second.source);

            return;
        }

        default:
            return;
    }
}

// The lock is released between the two checks because the port is queried from the watcher outside
// it. An exit is never queried, and a failed query counts the port as gone.
void AlsaServices::portAnnounced (int type, Address address)
{
    {
        std::lock_guard<std::mutex> lock (mutex);

        if (address.client == SND_SEQ_CLIENT_SYSTEM || isOwn (address.client))
            return; // ours are listed when they are made
    }

    PortInfo info;
    const bool present = type != SND_SEQ_EVENT_PORT_EXIT && watcher->port (address, info) >= 0;

    std::lock_guard<std::mutex> lock (mutex);

    if (updateOutsidePort (address, present ? &info : nullptr))
        notifyAll ({ NotificationKind::setupChanged });

    if (! present)
    {
        // Its subscriptions went with it, and the sequencer need not announce that.
        countOurListeners();
        forgetStreamsFrom (address);
    }
}

// A change or exit of another client is applied to each of its listed ports in turn.
void AlsaServices::clientAnnounced (int type, int clientId)
{
    std::vector<Address> ports;
    {
        std::lock_guard<std::mutex> lock (mutex);

        // Our own clients' ids stay in `ownIds` while one is open or while the id is the
        // watcher's; they are dropped only on exit.
        if (isOwn (clientId))
        {
            // A client of ours that we closed: its number may now go to another program.
            const bool current = std::any_of (clients.begin(), clients.end(),
                                              [&] (const auto& c) { return c.second->id == clientId; });

            if (type == SND_SEQ_EVENT_CLIENT_EXIT && ! current && clientId != watcher->clientId())
                ownIds.erase (clientId);

            return;
        }

        for (const auto& [address, entry] : listed)
            if (address.client == clientId)
                ports.push_back (address);
    }

    // Called after the lock is released, since portAnnounced takes the same non-recursive mutex
    // itself.
    for (const auto address : ports)
        portAnnounced (type == SND_SEQ_EVENT_CLIENT_EXIT ? SND_SEQ_EVENT_PORT_EXIT : SND_SEQ_EVENT_PORT_CHANGE, address);

    if (type == SND_SEQ_EVENT_CLIENT_EXIT)
    {
        std::lock_guard<std::mutex> lock (mutex);
        // The cached answer is dropped: a later client may get this number.
        ofThisProcess.erase (clientId);
        countOurListeners();
    }
}

} // namespace platform::midi::detail::alsa

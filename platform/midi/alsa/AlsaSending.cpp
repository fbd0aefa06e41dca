// The MIDI services on the ALSA sequencer: what senders queue, and how the input-output thread hands
// it to the sequencer.

#include "platform/midi/alsa/AlsaServices.h"

#include "platform/Log.h"

#include <unistd.h>

#include <thread>

namespace platform::midi::detail::alsa
{

Status AlsaServices::send (Route route, PortRef port, EndpointRef endpoint, const PacketList& list) noexcept
{
    return sendList (route, port, endpoint, list);
}

Status AlsaServices::send (Route route, PortRef port, EndpointRef endpoint, const EventList& list) noexcept
{
    return sendList (route, port, endpoint, list);
}

void AlsaServices::flush()
{
    waitForBarrier ([this] (Barrier& barrier) { return queueBarrier (barrier, true); });
}

bool AlsaServices::queueBarrier (Barrier& barrier, bool waitsForDelivery)
{
    // The thread runs on until it is queued: it is stopped only under this lock.
    std::lock_guard<std::mutex> lock (lifecycle);

    if (! io.joinable())
        return false;

    while (! enqueue ([&] (RouteEntry& e)
                      {
                          e.kind = RouteEntry::Kind::barrier;
                          e.barrier = &barrier;
                          e.barrierWaitsForDelivery = waitsForDelivery;
                      }))
    {
        if (stopping.load (std::memory_order_acquire))
            return false; // the thread that would pass it is gone (the process is ending)

        std::this_thread::yield();
    }

    return ! stopping.load (std::memory_order_acquire);
}

void AlsaServices::drainOutput()
{
    auto sent = std::make_unique<Barrier>(); // on the heap: see waitForBarrier

    if (queueBarrier (*sent, false))
        sent->wait();
}

void AlsaServices::wake() const noexcept
{
    const std::uint64_t one = 1;

    if (const int fd = wakeFd.load (std::memory_order_relaxed); fd >= 0)
        [[maybe_unused]] const auto written = ::write (fd, &one, sizeof one); // non-blocking
}

AlsaServices::Reach AlsaServices::targetOf (const RouteEntry& e, Target& target)
{
    std::lock_guard<std::mutex> lock (mutex);
    const bool toDestination = e.kind == RouteEntry::Kind::toDestination;
    const auto* from = find (toDestination ? e.port : e.endpoint, toDestination ? ObjectType::outputPort : ObjectType::source);
    const auto client = from != nullptr ? clients.find (from->owner) : clients.end();

    if (client == clients.end())
        return Reach::senderGone;

    target.client = client->second;
    target.port = from->address.port;
    target.from = toDestination ? e.port : e.endpoint;
    target.to = 0;

    if (toDestination)
    {
        const auto* to = find (e.endpoint, ObjectType::destination);

        if (to == nullptr)
            return Reach::destinationGone;

        target.to = e.endpoint;
        target.address = to->address;
    }

    return Reach::ok;
}

AlsaServices::Reach AlsaServices::reachOf (const Target& target)
{
    std::lock_guard<std::mutex> lock (mutex);

    if (! refs.isLive (target.from) || clients.count (target.client->ref) == 0)
        return Reach::senderGone;

    return target.to == 0 || refs.isLive (target.to) ? Reach::ok : Reach::destinationGone;
}

void AlsaServices::route (RouteEntry& e)
{
    // Whoever waits at a barrier finds what was refused before it already reported.
    if (e.kind == RouteEntry::Kind::barrier)
    {
        takeRefusedAtQueue();
        report();
    }

    if (e.kind == RouteEntry::Kind::barrier)
    {
        holdBarrier (*e.barrier, e.barrierWaitsForDelivery); // passes now unless a SysEx sent before it is still leaving
        return;
    }

    Target target;

    if (const auto reach = targetOf (e, target); reach != Reach::ok)
    {
        // What our own client sent before it was disposed simply goes nowhere.
        if (reach == Reach::destinationGone)
            dropped (-ENOENT, "to a destination that went", {});

        return;
    }

    // Its program may hand back what it gets: what comes from it for a while may be our own.
    if (target.to != 0)
        noteSentTo (*target.client, target.address);

    // Each message leaves at the time of the packet that completed it.
    std::uint64_t stamp = 0;
    const auto out = [&] (std::span<const std::uint8_t> message) { outputInOrder (target, message, stamp); };

    if (e.ump)
    {
        auto& converter = outgoing[{ target.from, target.to }];
        const UmpToMidi1::Emit emit = out;
        forEachUmpMessage (e.events, [] (const EventList::Packet&) {},
                           [&] (std::span<const std::uint32_t> words, const EventList::Packet& packet)
                           {
                               stamp = packet.timeStamp;
                               converter.feed (words, emit);
                           });
    }
    else
    {
        Midi1Parser parser ({ true, maxSysExBytes });

        for (std::size_t i = 0; i < e.packets.size(); ++i)
        {
            stamp = e.packets[i].timeStamp;
            parser.feed (e.packets[i].bytes, out);
        }
    }

    if (outgoing.size() > 64)
        std::erase_if (outgoing, [this] (const auto& s)
        {
            return ! refs.isLive (s.first.first) || (s.first.second != 0 && ! refs.isLive (s.first.second));
        });
}

void AlsaServices::noteSentTo (Client& client, Address receiver)
{
    const auto now = hostTimeNanos();
    client.sentTo[receiver] = now;

    if (client.sentTo.size() > 64)
        std::erase_if (client.sentTo, [now] (const auto& s) { return now - s.second >= reachedForNanos; });
}

void AlsaServices::passBarrier (Barrier& barrier, bool waitsForDelivery)
{
    if (! waitsForDelivery)
    {
        barrier.arrive(); // everything sent before it has been written
        return;
    }

    // Everything sent before it has been written; what we sent ourselves is waiting at our own
    // clients: read it, then let every client pass the barrier once it has been delivered.
    refreshPollSet();
    readEverything();
    {
        std::lock_guard<std::mutex> lock (mutex);
        barrier.expect ((int) clients.size());

        for (auto& entry : clients)
            entry.second->delivery->postBarrier (barrier);
    }
    barrier.arrive();
}

int AlsaServices::write (const Target& target, std::span<const std::uint8_t> message, std::uint64_t due)
{
    // A long SysEx never comes here: it leaves in pieces, paced (AlsaPacing.cpp).
    return writeEvent (target, message, false, due);
}

int AlsaServices::writeEvent (const Target& target, std::span<const std::uint8_t> bytes, bool sysExPiece, std::uint64_t due)
{
    snd_seq_event_t ev;

    if (sysExPiece)
        coder.encodeSysEx (bytes, ev);
    else if (! coder.encode (bytes, ev))
        return 0; // no event form: nothing to send

    snd_seq_ev_set_source (&ev, (unsigned char) target.port);

    if (target.to == 0)
        snd_seq_ev_set_subs (&ev);
    else
        snd_seq_ev_set_dest (&ev, (unsigned char) target.address.client, (unsigned char) target.address.port);

    if (due != 0)
        return target.client->seq->schedule (&ev, due);

    snd_seq_ev_set_direct (&ev);
    return target.client->seq->output (&ev);
}

std::uint64_t AlsaServices::dueTime (const Target& target, std::uint64_t stamp)
{
    const auto now = target.client->seq->now();
    auto& latest = latestDue[target.from];
    // A stamp beyond any latency a sender uses is not kept: what the sender sends after it would
    // wait behind it.
    const auto due = std::max (std::min (stamp, now + maxScheduleAheadNanos), latest);

    // Direct when it is due and nothing the sender scheduled may still be waiting in the queue:
    // direct sends report a full receiver, which the note-offs owed rely on.
    if (due <= now && now >= latest + dispatchSlackNanos)
        return 0;

    latest = due;

    if (target.client->scheduledUntil.load (std::memory_order_relaxed) < due)
        target.client->scheduledUntil.store (due, std::memory_order_relaxed);

    if (latestDue.size() > 64)
        std::erase_if (latestDue, [this] (const auto& s) { return ! refs.isLive (s.first); });

    return due;
}

void AlsaServices::waitForScheduled (const Target& target)
{
    const auto it = latestDue.find (target.from);

    if (it == latestDue.end() || it->second + dispatchSlackNanos <= target.client->seq->now())
        return;

    target.client->seq->waitScheduled (it->second);
    latestDue.erase (it);
}

void AlsaServices::letScheduledLeave (ClientRef owner)
{
    std::shared_ptr<Client> client;
    {
        std::lock_guard<std::mutex> lock (mutex);

        if (const auto it = clients.find (owner); it != clients.end())
            client = it->second;
    }

    if (client == nullptr)
        return;

    if (const auto until = client->scheduledUntil.load (std::memory_order_relaxed); until != 0)
        client->seq->waitScheduled (until);
}

void AlsaServices::output (const Target& target, std::span<const std::uint8_t> message, std::uint64_t stamp)
{
    if (! owed.empty())
    {
        retryOwed (target.from, target.to);

        // A note-on must not overtake the note-off of the same note still waiting for room.
        if (isNoteOn (message) && std::any_of (owed.begin(), owed.end(), [&] (const OwedNoteOff& o) { return sameNote (o, target, message); }))
        {
            dropped (-EAGAIN, "a note-on waiting behind its note-off, to", target.address);
            return;
        }
    }

    // A SysEx leaves at once, in pieces too many for a queue's pool, after what the sender scheduled.
    std::uint64_t due = 0;

    if (message[0] == 0xF0)
        waitForScheduled (target);
    else
        due = dueTime (target, stamp);

    const int result = write (target, message, due);

    if (result >= 0)
        notePlayed (target, message);
    else
        refused (target, message, result);
}

void AlsaServices::refused (const Target& target, std::span<const std::uint8_t> message, int result)
{
    if (isFull (result))
        oweWhatMayBeWiped (target);

    if (isFull (result) && isNoteOff (message) && owe (target, message))
        return;

    if (target.to == 0)
        dropped (result, "to the subscribers of", { target.client->id, target.port });
    else
        dropped (result, "to", target.address);
}

bool AlsaServices::sameNote (const OwedNoteOff& o, const Target& target, std::span<const std::uint8_t> message) noexcept
{
    return o.from == target.from && o.to == target.to && (o.bytes[0] & 0x0F) == (message[0] & 0x0F) && o.bytes[1] == message[1];
}

void AlsaServices::notePlayed (const Target& target, std::span<const std::uint8_t> message)
{
    if (! isNoteOn (message) && ! isNoteOff (message))
        return;

    auto& notes = played[{ target.from, target.to }];
    const std::size_t key = (std::size_t) (message[0] & 0x0F) * 128 + (message[1] & 0x7F);
    notes.sounding.set (key, isNoteOn (message));
    notes.ended.set (key, isNoteOff (message));

    if (played.size() > 64)
        std::erase_if (played, [this] (const auto& s)
        {
            return ! refs.isLive (s.first.first) || (s.first.second != 0 && ! refs.isLive (s.first.second));
        });
}

// The receiver refused an event: at its next read it loses everything waiting, the note-offs it had
// accepted among them. Those are sent again once it takes events again (one for a note already off
// does no harm).
void AlsaServices::oweWhatMayBeWiped (const Target& target)
{
    const auto it = played.find ({ target.from, target.to });

    if (it == played.end() || it->second.ended.none())
        return;

    auto& ended = it->second.ended;

    for (std::size_t key = 0; key < ended.size(); ++key)
    {
        if (! ended.test (key))
            continue;

        const std::array<std::uint8_t, 3> noteOff { (std::uint8_t) (0x80 | (key / 128)), (std::uint8_t) (key % 128), 0 };
        owe (target, noteOff);
    }

    ended.reset();
}

// The bounce names our sending port and where the event was going, not the event itself. A scheduled
// note-off counts as accepted once scheduled, so the one refused is among those owed here.
void AlsaServices::bounced (const Client& client, const seq::Bounce& bounce)
{
    Target target;
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto owner = clients.find (client.ref);
        const auto sender = std::find_if (objects.begin(), objects.end(), [&] (const auto& entry)
        {
            const auto& object = entry.second;
            return object.owner == client.ref && object.address.port == bounce.sendingPort
                   && (object.type == ObjectType::source || object.type == ObjectType::outputPort);
        });

        if (owner != clients.end() && sender != objects.end())
        {
            const auto listedTo = listed.find (bounce.origin);

            if (sender->second.type == ObjectType::source)
                target.from = sender->first;
            else if (listedTo != listed.end() && listedTo->second.destination != 0)
            {
                target.from = sender->first;
                target.to = listedTo->second.destination;
            }

            target.client = owner->second;
            target.port = bounce.sendingPort;
            target.address = bounce.origin;
        }
    }

    // A sender or destination gone has no notes left to end.
    if (target.from != 0 && isFull (bounce.error))
        oweWhatMayBeWiped (target);

    dropped (bounce.error, "scheduled, refused on delivery by", bounce.origin);
}

bool AlsaServices::owe (const Target& target, std::span<const std::uint8_t> message)
{
    if (std::any_of (owed.begin(), owed.end(), [&] (const OwedNoteOff& o) { return sameNote (o, target, message); }))
        return true;

    if (owed.size() >= maxOwed)
        return false;

    owed.push_back ({ target.from, target.to, { message[0], message[1], message[2] }, std::chrono::steady_clock::now() });
    return true;
}

void AlsaServices::retryOwed (ObjectRef from, ObjectRef to)
{
    const bool all = from == 0;
    const auto now = std::chrono::steady_clock::now();
    // A refusal marks the receiver's buffer as overflowed: it loses what waits there at its next
    // read. Nothing more goes to it in this round.
    std::vector<std::pair<ObjectRef, ObjectRef>> refused;

    for (auto it = owed.begin(); it != owed.end();)
    {
        const std::pair pair { it->from, it->to };

        if ((! all && (it->from != from || it->to != to))
            || std::find (refused.begin(), refused.end(), pair) != refused.end())
        {
            ++it;
            continue;
        }

        Target target;
        RouteEntry probe;
        probe.kind = it->to != 0 ? RouteEntry::Kind::toDestination : RouteEntry::Kind::fromSource;
        probe.port = it->from;
        probe.endpoint = it->to != 0 ? it->to : it->from;

        if (targetOf (probe, target) != Reach::ok)
        {
            it = owed.erase (it); // the sender or the destination is gone: no note sounds there
            continue;
        }

        const int result = write (target, it->bytes);

        if (result >= 0)
            notePlayed (target, it->bytes); // may be wiped again by a refusal before it is read

        if (result >= 0 || ! isFull (result) || now - it->since > owedGiveUp)
        {
            if (result < 0)
                dropped (result, "a note-off given up, to", target.address);

            it = owed.erase (it);
            continue;
        }

        refused.push_back (pair);
        ++it;
    }
}

void AlsaServices::takeRefusedAtQueue()
{
    if (const auto refused = refusedAtQueue.exchange (0, std::memory_order_relaxed); refused > 0)
    {
        unreported += refused;
        lastError = -EAGAIN;
        lastWhere = {};
        lastWhat = "refused at once: more was sent than the sequencer took";
    }
}

void AlsaServices::dropped (int error, const char* what, Address where)
{
    droppedMessages.fetch_add (1, std::memory_order_relaxed);
    ++unreported;
    lastError = error;
    lastWhere = where;
    lastWhat = what;
    report();
}

void AlsaServices::fault (const char* what, int error)
{
    ++faultsUnreported;
    lastFault = what;
    lastFaultError = error;
    report();
}

void AlsaServices::report()
{
    if (unreported == 0 && overflowsUnreported == 0 && faultsUnreported == 0 && cutSysExUnreported == 0)
        return;

    const auto now = std::chrono::steady_clock::now();

    if (reportedOnce && now - lastReport < reportPeriod)
        return;

    if (unreported > 0 && lastWhere.client >= 0)
        log::warning ("\nMIDI : %llu message(s) not delivered (the last %s %d:%d: %s)\n", (unsigned long long) unreported,
                      lastWhat, lastWhere.client, lastWhere.port, snd_strerror (lastError));
    else if (unreported > 0)
        log::warning ("\nMIDI : %llu message(s) not delivered (the last %s)\n", (unsigned long long) unreported, lastWhat);

    if (overflowsUnreported > 0)
        log::warning ("\nMIDI : incoming MIDI was lost: the sequencer's buffer for client %d overflowed (%llu time(s))\n",
                      overflowClient, (unsigned long long) overflowsUnreported);

    if (cutSysExUnreported > 0)
        log::warning ("\nMIDI : %llu incoming SysEx message(s) dropped: a piece of each was lost\n",
                      (unsigned long long) cutSysExUnreported);

    if (faultsUnreported > 0)
        log::warning ("\nMIDI : %llu fault(s) of the sequencer's input and output (the last: %s, %s)\n",
                      (unsigned long long) faultsUnreported, lastFault, snd_strerror (lastFaultError));

    unreported = 0;
    overflowsUnreported = 0;
    cutSysExUnreported = 0;
    faultsUnreported = 0;
    lastReport = now;
    reportedOnce = true;
}

} // namespace platform::midi::detail::alsa

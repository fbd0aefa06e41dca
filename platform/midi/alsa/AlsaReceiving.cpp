// The MIDI services on the ALSA sequencer: the input-output thread, and what it reads for our clients.

#include "platform/midi/alsa/AlsaServices.h"

#include "platform/Log.h"
#include "platform/Threads.h"

#include <unistd.h>

#include <thread>

namespace platform::midi::detail::alsa
{

void AlsaServices::run()
{
    std::vector<pollfd> fds;

    for (;;)
    {
        refreshPollSet();

        if (std::exchange (descriptorsStale, false))
        {
            fds.clear();
            fds.push_back ({ wakeFd.load (std::memory_order_relaxed), POLLIN, 0 });
            watcher->pollDescriptors (fds);

            for (const auto& client : polled)
                client->seq->pollDescriptors (fds);
        }

        sleeping.store (true, std::memory_order_seq_cst);
        std::atomic_thread_fence (std::memory_order_seq_cst);

        // An entry still being written counts as none: its sender wakes us once it is there.
        const bool work = stopping.load (std::memory_order_acquire) || queue.hasPublished()
                          || pollGeneration.load (std::memory_order_acquire) != polledGeneration;

        if (! work)
            waitForEvents (fds);

        sleeping.store (false, std::memory_order_seq_cst);
        std::uint64_t count = 0;
        [[maybe_unused]] const auto taken = ::read (wakeFd.load (std::memory_order_relaxed), &count, sizeof count);

        if (stopping.load (std::memory_order_acquire))
        {
            // Whoever waits for this thread waits no more.
            while (queue.popWith ([] (RouteEntry& e) { if (e.kind == RouteEntry::Kind::barrier) e.barrier->arrive(); }))
            {
            }

            for (const auto& held : std::exchange (heldBarriers, {}))
                held.barrier->arrive();

            {
                std::lock_guard<std::mutex> lock (ackMutex);
            }
            ackChanged.notify_all();

            // At the end of the process nothing is started again (and the log may be going).
            if (! endOfProcess.load (std::memory_order_acquire))
                forgetOutput();

            return;
        }

        readEverything();

        while (queue.popWith ([this] (RouteEntry& e) { route (e); }))
        {
        }

        pace();
        retryOwed();
        takeRefusedAtQueue();
        report();
    }
}

// The thread stops with the last client: what it kept of their ports goes, and what was not reported
// yet is reported now. The next client's thread starts afresh.
void AlsaServices::forgetOutput()
{
    paced.clear();
    owed.clear();
    played.clear();
    latestDue.clear();
    outgoing.clear();
    incoming.clear();
    polled.clear();
    polledOnce = false;
    descriptorsStale = true;
    takeRefusedAtQueue();
    reportedOnce = false;
    report();
}

// Sleeps in poll() until something arrives, a sender wakes us or a retry is due. A descriptor that
// reports an error would wake poll() at once forever: it is left out until the set is taken again.
void AlsaServices::waitForEvents (std::vector<pollfd>& fds)
{
    for (auto& fd : fds)
        fd.revents = 0;

    const int n = ::poll (fds.data(), (nfds_t) fds.size(), pollTimeout());

    if (n < 0 && errno != EINTR)
    {
        fault ("poll failed", -errno);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return;
    }

    for (auto& fd : fds)
    {
        if (fd.fd >= 0 && (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        {
            fault ("a sequencer descriptor failed", -EIO);
            fd.fd = -1;
        }
    }
}

void AlsaServices::refreshPollSet()
{
    const auto generation = pollGeneration.load (std::memory_order_acquire);

    if (polledOnce && generation == polledGeneration)
        return;

    {
        std::lock_guard<std::mutex> lock (mutex);
        polled.clear();

        for (const auto& entry : clients)
            polled.push_back (entry.second);
    }

    polledGeneration = generation;
    polledOnce = true;
    descriptorsStale = true;
    {
        std::lock_guard<std::mutex> lock (ackMutex);
        acknowledged = generation;
    }
    ackChanged.notify_all();
}

void AlsaServices::waitForPollSet (std::uint64_t generation)
{
    if (stopping.load (std::memory_order_acquire))
        return; // no thread left to wait for

    std::unique_lock<std::mutex> lock (ackMutex);
    ackChanged.wait (lock, [&] { return acknowledged >= generation || stopping.load (std::memory_order_acquire); });
}

int AlsaServices::pollTimeout() const
{
    int timeout = -1;

    if (! owed.empty())
        timeout = owedRetryMillis;
    else if (unreported > 0 || overflowsUnreported > 0)
        timeout = 1000;

    if (const int burst = nextBurstMillis(); burst >= 0 && (timeout < 0 || burst < timeout))
        timeout = burst;

    return timeout;
}

void AlsaServices::readEverything()
{
    readAnnouncements();

    for (const auto& client : polled)
        readClient (*client);
}

void AlsaServices::readClient (Client& client)
{
    for (;;)
    {
        snd_seq_event_t* ev = nullptr;
        const int r = client.seq->input (&ev);

        if (r == -EAGAIN)
            return;

        if (r == -ENOSPC)
        {
            // The sequencer dropped what waited for us; how much is not known. A SysEx that was
            // arriving in pieces lost some: it is dropped whole, never delivered cut.
            ++overflowsUnreported;
            overflowClient = client.id;
            forgetStreamsOf (client.ref);
            report();
            continue;
        }

        if (r < 0 || ev == nullptr)
            return;

        arrived (client, *ev);
    }
}

void AlsaServices::arrived (Client& client, const snd_seq_event_t& ev)
{
    if (seq::isBounce (ev))
    {
        bounced (client, seq::bounceOf (ev));
        return;
    }

    const Address at { client.id, ev.dest.port };
    const Address from { ev.source.client, ev.source.port };
    std::shared_ptr<Receiver> receiver;
    void* refCon = nullptr;
    ObjectRef ref = 0;
    ReturnRoad road;
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto it = receivers.find (at);

        if (it == receivers.end())
            return;

        ref = it->second;
        const auto& object = objects.at (ref);
        receiver = object.receiver;

        if (const auto connection = object.connections.find (from); connection != object.connections.end())
            refCon = connection->second;

        road = returnRoad (client, from);
    }

    const auto bytes = coder.decode (ev);

    if (bytes.empty())
        return;

    auto stream = incoming.try_emplace ({ ref, from }, Midi1Parser::Options { false, maxSysExBytes }).first;
    arrivedMessages.clear();
    stream->second.feed (bytes, [&] (std::span<const std::uint8_t> message)
    {
        arrivedMessages.insert (arrivedMessages.end(), message.begin(), message.end());
    });

    client.delivery->postMessages (receiver, arrivedMessages, hostTimeNanos(), refCon, road);

    if (incoming.size() > 64)
        std::erase_if (incoming, [this] (const auto& s) { return ! refs.isLive (s.first.first); });
}

// The kernel's loopback sends what it is sent as its own, from its port, whatever reached it; any
// other program that hands back what it got does it from a port of its own client, and can hand
// back only the copies that reached that client. Another instance of ours hands nothing back,
// whatever it reads.
ReturnRoad AlsaServices::returnRoad (const Client& client, Address from) const
{
    if (from.client == SND_SEQ_CLIENT_SYSTEM || isAnotherOfUs (client, from.client))
        return {};

    const auto route = (std::uint32_t) uniqueIdOf (from);

    if (const auto entry = listed.find (from); entry != listed.end() && isLoopback (entry->second.info))
        return loopbackRoad (route);

    const auto now = hostTimeNanos();
    const auto ofItsClient = [&] (Address port) { return port.client == from.client; };
    const auto sent = std::count_if (client.sentTo.begin(), client.sentTo.end(), [&] (const auto& s)
    {
        return ofItsClient (s.first) && now - s.second < reachedForNanos;
    });
    const auto read = std::count_if (client.readers.begin(), client.readers.end(), ofItsClient);
    // What the program sends beside the services to a port of this very client comes straight from
    // the client that sends it there: the framework's, of this process.
    const auto beside = roadsBeside.count (now, [&] (std::int32_t uniqueId)
    {
        const Address port { uniqueId >> 8, uniqueId & 0xFF };
        return ofItsClient (port) || (port.client == client.id && isOfThisProcess (from.client));
    });

    return reachedRoad (route, { (std::size_t) sent, (std::size_t) read, (std::size_t) beside });
}

bool AlsaServices::isAnotherOfUs (const Client& client, int other) const
{
    const auto mine = listed.find ({ client.id, 1 });
    const auto theirs = listed.find ({ other, 1 });
    return other != client.id && mine != listed.end() && theirs != listed.end() && mine->second.destination != 0
           && theirs->second.destination != 0 && theirs->second.info.clientName == client.name
           && theirs->second.info.portName == mine->second.info.portName;
}

bool AlsaServices::isOfThisProcess (int other) const
{
    if (isOwn (other))
        return false;

    if (const auto known = ofThisProcess.find (other); known != ofThisProcess.end())
        return known->second;

    int pid = -1;
    if (watcher->clientProcess (other, pid) < 0)
        return false; // gone, or not answered: asked again at its next event

    return ofThisProcess[other] = isThreadOfThisProcess (pid);
}

void AlsaServices::reachedByAnotherRoad (std::int32_t uniqueId, bool held)
{
    std::lock_guard<std::mutex> lock (mutex);
    roadsBeside.mark (uniqueId, held, hostTimeNanos());
}

void AlsaServices::forgetStreamsOf (ClientRef client)
{
    std::set<ObjectRef> owned;
    {
        std::lock_guard<std::mutex> lock (mutex);

        for (const auto& [ref, object] : objects)
            if (object.owner == client)
                owned.insert (ref);
    }

    std::erase_if (incoming, [&] (const auto& s)
    {
        if (owned.count (s.first.first) == 0)
            return false;

        if (s.second.inSysExMessage())
            ++cutSysExUnreported;

        return true;
    });
}

void AlsaServices::forgetStreamsFrom (Address address)
{
    std::erase_if (incoming, [&] (const auto& s) { return s.first.second == address; });
}

} // namespace platform::midi::detail::alsa

/*
 * An in-process imitation of the ALSA sequencer for tests, built around one FakeSystem that keeps
 * every client (name, ports, subscribers, inbox, eventfd) under a single mutex. FakeSystem::open
 * hands out a FakeSequencer per client, and each of its methods locks the shared mutex and acts on
 * its own client's entry. Outgoing events go through dispatch, which fans out to the readers of
 * the sender's port or delivers to one address. deliver then copies the event into the receiving
 * inbox, charges its cells against that client's pool and capacity, and signals the eventfd so
 * poll wakes. While the clock is held, scheduled events wait in a list until moveClock or
 * waitScheduled releases the due ones, and every client, port and subscription change is announced
 * to readers of the System client's announce port.
 */
#include "FakeSequencer.h"

#include "platform/Clock.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace fakeseq
{

namespace seq = platform::midi::seq;

namespace
{
// The kernel's event cells an event takes: one, and one more per 28 bytes of a variable-length one.
std::size_t cellsOf (const Event& e)
{
    // With sizeof (snd_seq_event_t) at 28, a note with no data costs 1 + 27 / 28 = 1 cell, and a
    // 30-byte SysEx costs 1 + 57 / 28 = 3 cells.
    return 1 + (e.data.size() + sizeof (snd_seq_event_t) - 1) / sizeof (snd_seq_event_t);
}

// Writing adds one to the eventfd counter, so poll on the client's descriptor reports POLLIN; a
// failed write is ignored.
void signal (int fd)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write (fd, &one, sizeof one);
}

// Without EFD_SEMAPHORE, one read zeroes the whole counter however many signals came before; on a
// zero counter the nonblocking read fails with EAGAIN, which is ignored.
void unsignal (int fd)
{
    std::uint64_t value = 0;
    [[maybe_unused]] const auto n = ::read (fd, &value, sizeof value);
}
} // namespace

// One client's handle: every member works on the system's entry keyed by `id`, under the system's
// mutex.
class FakeSequencer final : public seq::Sequencer
{
public:
    FakeSequencer (std::shared_ptr<FakeSystem> s, int client) : system (std::move (s)), id (client) {}
    // Closing drops the client's ports, subscriptions and waiting scheduled events and announces
    // their exit.
    ~FakeSequencer() override { system->close (id); }

    int clientId() override { return id; }

    int setClientName (const std::string& name) override
    {
        std::lock_guard<std::mutex> lock (system->mutex);
        // Names are cut to 63 characters, and the change is announced with port 0.
        system->clients.at (id).name = name.substr (0, 63);
        system->announce (SND_SEQ_EVENT_CLIENT_CHANGE, { id, 0 });
        return 0;
    }

    // A negative `number` picks the lowest free port: with ports 0 and 1 taken it gives 2. A free
    // explicit number is used as it is, and a taken one fails with -EBUSY.
    int createPort (const std::string& name, unsigned capability, unsigned type, int number) override
    {
        std::lock_guard<std::mutex> lock (system->mutex);
        auto& ports = system->clients.at (id).ports;
        int port = 0;

        if (number >= 0 && ports.count (number) != 0)
            return -EBUSY;

        if (number >= 0)
            port = number;

        while (ports.count (port) != 0)
            ++port;

        ports[port] = { name.substr (0, 63), capability, type, {} };
        system->announce (SND_SEQ_EVENT_PORT_START, { id, port });
        return port;
    }

    // Subscriptions where this port was a reader are removed from every other port. Those where it
    // was the sender go with its own readers set, and no unsubscription is announced for either.
    int deletePort (int port) override
    {
        std::lock_guard<std::mutex> lock (system->mutex);
        auto& ports = system->clients.at (id).ports;

        if (ports.erase (port) == 0)
            return -ENOENT;

        system->unsubscribeAll ({ id, port });
        system->announce (SND_SEQ_EVENT_PORT_EXIT, { id, port });
        return 0;
    }

    int setPortName (int port, const std::string& name) override
    {
        std::lock_guard<std::mutex> lock (system->mutex);
        auto& ports = system->clients.at (id).ports;
        const auto it = ports.find (port);

        if (it == ports.end())
            return -ENOENT;

        it->second.name = name.substr (0, 63);
        system->announce (SND_SEQ_EVENT_PORT_CHANGE, { id, port });
        return 0;
    }

    // Subscribes this client's `port` to read `source`. Both ports must exist (-ENOENT), the
    // source must allow subscribed reading unless it is this client's own (-EPERM), and a second
    // identical subscription fails with -EBUSY.
    int connectFrom (int port, Address source) override
    {
        std::lock_guard<std::mutex> lock (system->mutex);
        const auto client = system->clients.find (source.client);

        if (client == system->clients.end() || client->second.ports.count (source.port) == 0
            || system->clients.at (id).ports.count (port) == 0)
            return -ENOENT;

        auto& from = client->second.ports.at (source.port);
        constexpr unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;

        if (source.client != id && (from.capability & readable) != readable)
            return -EPERM;

        if (! from.readers.insert ({ id, port }).second)
            return -EBUSY;

        system->announceConnection (SND_SEQ_EVENT_PORT_SUBSCRIBED, source, { id, port });
        return 0;
    }

    int disconnectFrom (int port, Address source) override
    {
        std::lock_guard<std::mutex> lock (system->mutex);
        const auto client = system->clients.find (source.client);

        if (client == system->clients.end() || client->second.ports.count (source.port) == 0)
            return -ENOENT;

        if (client->second.ports.at (source.port).readers.erase ({ id, port }) == 0)
            return -ENOENT;

        // Only subscriptions that existed are counted here, which is what unsubscriptions()
        // reports per source.
        ++system->undone[source];
        system->announceConnection (SND_SEQ_EVENT_PORT_UNSUBSCRIBED, source, { id, port });
        return 0;
    }

    void pollDescriptors (std::vector<pollfd>& fds) override
    {
        std::lock_guard<std::mutex> lock (system->mutex);
        // The eventfd is readable while the inbox holds events or an overflow is waiting to be
        // reported.
        fds.push_back ({ system->clients.at (id).fd, POLLIN, 0 });
    }

    // Returns how many events still wait after the one handed out, -EAGAIN when none wait, and
    // -ENOSPC exactly once after an overflow. The pointer stays valid only until the next input
    // call, because `current` is overwritten.
    int input (snd_seq_event_t** event) override
    {
        std::lock_guard<std::mutex> lock (system->mutex);
        auto& client = system->clients.at (id);

        if (client.overflow)
        {
            // As the kernel does: what was waiting is lost with the overflow.
            client.overflow = false;
            client.inbox.clear();
            client.cellsInUse = 0;
            unsignal (client.fd);
            return -ENOSPC;
        }

        if (client.inbox.empty())
            return -EAGAIN;

        current = std::move (client.inbox.front());
        client.inbox.pop_front();
        client.cellsInUse -= cellsOf (current);

        if (client.inbox.empty())
            unsignal (client.fd);

        // The pointer was copied from the sender's event and still refers to the sender's buffer,
        // so it is moved to the bytes this copy owns.
        if (snd_seq_ev_is_variable (&current.ev))
            current.ev.data.ext.ptr = current.data.data();

        *event = &current.ev;
        return (int) client.inbox.size();
    }

    // While holdOutput (true) is in effect, callers block here and are counted, so a test can see
    // them through outputsWaiting(). The condition wait releases the mutex meanwhile.
    int output (snd_seq_event_t* ev) override
    {
        std::unique_lock<std::mutex> lock (system->mutex);
        ++system->waitingOutputs;
        system->outputGate.wait (lock, [this] { return ! system->outputHeld; });
        --system->waitingOutputs;

        // Not queued, so a failed delivery is returned to the caller and is never bounced.
        return system->dispatch (id, eventOf (ev));
    }

    std::uint64_t now() override
    {
        std::lock_guard<std::mutex> lock (system->mutex);
        return system->clockHeld ? system->heldClock : platform::hostTimeNanos();
    }

    // If the clock is not held, or `due` has already been reached, the event goes out at once as a
    // queued one. Otherwise it waits in `scheduled`, limited to 500 cells per client: with 499 in
    // use, a 2-cell SysEx gets -EAGAIN.
    int schedule (snd_seq_event_t* ev, std::uint64_t due) override
    {
        std::lock_guard<std::mutex> lock (system->mutex);
        auto event = eventOf (ev);
        seq::scheduleAt (event.ev, 0, due); // the fake's queues count host time

        if (! system->clockHeld || due <= system->heldClock)
        {
            // Still through the queue: what it cannot deliver is not the caller's error.
            const int r = system->dispatch (id, event, true);
            // Only -EINVAL, an unknown source port for a subscribers send, reaches the caller; a
            // failed delivery counts as accepted and is bounced instead.
            return r == -EINVAL ? r : (int) sizeof (snd_seq_event_t);
        }

        auto& client = system->clients.at (id);
        const auto cells = cellsOf (event);

        if (client.scheduledCells + cells > 500)
            return -EAGAIN;

        client.scheduledCells += cells;
        // scheduledSoFar numbers events in arrival order, so deliverDue keeps that order among
        // events due at the same time.
        system->scheduled.push_back ({ due, system->scheduledSoFar++, id, std::move (event) });
        return (int) sizeof (snd_seq_event_t);
    }

    int enableErrorBounce() override
    {
        std::lock_guard<std::mutex> lock (system->mutex);
        // Failed queued deliveries from this client are then reported back to it by bounce.
        system->clients.at (id).errorBounce = true;
        return 0;
    }

    // Time passes while the caller waits.
    void waitScheduled (std::uint64_t until) override
    {
        std::lock_guard<std::mutex> lock (system->mutex);

        // When the clock is not held, schedule has already delivered everything, so there is
        // nothing to release.
        if (system->clockHeld && until > system->heldClock)
            system->deliverDue (until);
    }

    int ports (std::vector<PortInfo>& out) override
    {
        // No lock is taken here, because allPorts locks the non-recursive mutex itself.
        out = system->allPorts();
        return 0;
    }

    int port (Address address, PortInfo& out) override
    {
        for (const auto& info : system->allPorts())
        {
            if (info.address == address)
            {
                out = info;
                return 0;
            }
        }

        return -ENOENT;
    }

    int clientProcess (int client, int& pid) override
    {
        std::lock_guard<std::mutex> lock (system->mutex);
        const auto it = system->clients.find (client);

        if (it == system->clients.end())
            return -ENOENT;

        // Kernel clients report -1. Others report the id of the thread that opened them, unless
        // setProcess changed it, and every query is counted for processQueries().
        pid = it->second.kernel ? -1 : it->second.pid;
        ++it->second.processQueries;
        return 0;
    }

    int readSubscribers (Address address, std::vector<Address>& readers) override
    {
        std::lock_guard<std::mutex> lock (system->mutex);
        const auto client = system->clients.find (address.client);
        // Cleared first, so a failure leaves the list empty.
        readers.clear();

        if (client == system->clients.end() || client->second.ports.count (address.port) == 0)
            return -ENOENT;

        const auto& subscribed = client->second.ports.at (address.port).readers;
        readers.assign (subscribed.begin(), subscribed.end());
        return (int) readers.size();
    }

    int setInputRoom (int cells, std::size_t) override
    {
        std::lock_guard<std::mutex> lock (system->mutex);
        // A request of 0 becomes 1 and one of 5000 becomes 2000; the second argument is not used.
        system->clients.at (id).poolCells = (std::size_t) std::clamp (cells, 1, 2000);
        return 0;
    }

private:
    Event eventOf (const snd_seq_event_t* ev) const
    {
        Event event;
        event.ev = *ev;
        // The source client is stamped from this handle, whatever the caller put there.
        event.ev.source.client = (unsigned char) id;

        // SysEx bytes are copied, so the event outlives the caller's buffer while it waits in an
        // inbox or the schedule.
        if (ev->type == SND_SEQ_EVENT_SYSEX)
        {
            const auto* bytes = static_cast<const std::uint8_t*> (ev->data.ext.ptr);
            event.data.assign (bytes, bytes + ev->data.ext.len);
        }

        return event;
    }

    // Shared ownership keeps the system alive for as long as any handle exists.
    std::shared_ptr<FakeSystem> system;
    int id;
    // The last event handed out by input, which owns what the returned pointer refers to.
    Event current;
};

FakeSystem::FakeSystem()
{
    // Client 0 with its timer and announce ports; readers subscribed to the announce port receive
    // every announcement.
    auto& system = clients[SND_SEQ_CLIENT_SYSTEM];
    system.name = "System";
    system.ports[SND_SEQ_PORT_SYSTEM_TIMER] = { "Timer", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, 0, {} };
    system.ports[SND_SEQ_PORT_SYSTEM_ANNOUNCE] = { "Announce", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, 0, {} };
}

FakeSystem::~FakeSystem()
{
    // Clients removed by close have already had their descriptor closed and are gone from the map,
    // so each descriptor is closed once.
    for (auto& [id, client] : clients)
        if (client.fd >= 0)
            ::close (client.fd);
}

std::unique_ptr<seq::Sequencer> FakeSystem::open (int& error)
{
    std::lock_guard<std::mutex> lock (mutex);

    // A failure set by failNextOpen applies to exactly one open and is then cleared.
    if (failOpen != 0)
    {
        error = std::exchange (failOpen, 0);
        return nullptr;
    }

    // Client ids only increase and are never reused after a close.
    const int id = nextClient++;
    auto& client = clients[id];
    client.name = "Client-" + std::to_string (id);
    client.pid = (int) ::gettid();
    client.fd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    announce (SND_SEQ_EVENT_CLIENT_START, { id, 0 });
    error = 0;
    // shared_from_this needs the system to be owned by a shared_ptr, as the tests do with
    // make_shared.
    return std::make_unique<FakeSequencer> (shared_from_this(), id);
}

void FakeSystem::failNextOpen (int error)
{
    std::lock_guard<std::mutex> lock (mutex);
    failOpen = error;
}

void FakeSystem::setCapacity (int client, std::size_t events)
{
    std::lock_guard<std::mutex> lock (mutex);
    clients.at (client).capacity = events;
}

// Adds a port to a kernel client, creating it if needed, numbered one past the highest existing
// port (0 for the first) and open both ways. A `through` client passes on what it receives, as
// deliver shows.
Address FakeSystem::addKernelPort (int id, const std::string& clientName, int card, const std::string& portName,
                                   unsigned type, bool through)
{
    std::lock_guard<std::mutex> lock (mutex);
    auto& client = clients[id];
    client.name = clientName;
    client.kernel = true;
    client.card = card;
    client.through = through;
    constexpr unsigned both = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    const int port = client.ports.empty() ? 0 : client.ports.rbegin()->first + 1;
    client.ports[port] = { portName, both, type, {} };
    announce (SND_SEQ_EVENT_CLIENT_START, { id, 0 });
    announce (SND_SEQ_EVENT_PORT_START, { id, port });
    return { id, port };
}

void FakeSystem::setProcess (int client, int pid)
{
    std::lock_guard<std::mutex> lock (mutex);
    clients.at (client).pid = pid;
}

int FakeSystem::processQueries (int client) const
{
    std::lock_guard<std::mutex> lock (mutex);
    const auto it = clients.find (client);
    return it != clients.end() ? it->second.processQueries : 0;
}

// Subscribes directly, with no capability or existence checks on `reader`; an existing
// subscription stays single but is announced again.
void FakeSystem::connect (Address sender, Address reader)
{
    std::lock_guard<std::mutex> lock (mutex);
    clients.at (sender.client).ports.at (sender.port).readers.insert (reader);
    announceConnection (SND_SEQ_EVENT_PORT_SUBSCRIBED, sender, reader);
}

// The port is erased without an announcement and stays in other ports' readers sets, so deliveries
// to it then fail with -ENOENT.
void FakeSystem::removePortSilently (Address port)
{
    std::lock_guard<std::mutex> lock (mutex);
    clients.at (port.client).ports.erase (port.port);
}

// The flag changes under the lock and waiters are woken after it is released; each one checks the
// flag again before going on.
void FakeSystem::holdOutput (bool hold)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        outputHeld = hold;
    }
    outputGate.notify_all();
}

int FakeSystem::outputsWaiting() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return waitingOutputs;
}

// The result is ordered by client id, then port number, since both maps are ordered.
std::vector<PortInfo> FakeSystem::allPorts() const
{
    std::lock_guard<std::mutex> lock (mutex);
    std::vector<PortInfo> out;

    for (const auto& [id, client] : clients)
        for (const auto& [number, port] : client.ports)
            out.push_back ({ { id, number }, client.name, port.name, port.capability, port.type,
                             client.kernel ? SND_SEQ_KERNEL_CLIENT : SND_SEQ_USER_CLIENT, client.card });

    return out;
}

std::map<int, std::string> FakeSystem::clientNames() const
{
    std::lock_guard<std::mutex> lock (mutex);
    std::map<int, std::string> names;

    for (const auto& [id, client] : clients)
        names[id] = client.name;

    return names;
}

// at() throws std::out_of_range for an unknown client or port.
std::set<Address> FakeSystem::readersOf (Address port) const
{
    std::lock_guard<std::mutex> lock (mutex);
    return clients.at (port.client).ports.at (port.port).readers;
}

int FakeSystem::unsubscriptions (Address port) const
{
    std::lock_guard<std::mutex> lock (mutex);
    const auto it = undone.find (port);
    return it != undone.end() ? it->second : 0;
}

// Callers hold the mutex. `hops` counts passes through `through` clients, so a loop of them ends
// after 8.
int FakeSystem::deliver (Address to, const Event& event, bool checkWrite, int hops)
{
    if (hops >= 8)
        return -EMLINK; // the kernel's bound on chains of its own clients

    const auto client = clients.find (to.client);

    if (client == clients.end())
        return -ENOENT;

    const auto port = client->second.ports.find (to.port);

    if (port == client->second.ports.end())
        return -ENOENT;

    if (checkWrite && (port->second.capability & SND_SEQ_PORT_CAP_WRITE) == 0)
        return -EPERM;

    // A through port forwards to its readers without a write check, ignores their results and
    // always reports success.
    if (client->second.through)
    {
        // Sent on to the port's readers, from the port itself.
        Event passed = event;
        passed.ev.source.client = (unsigned char) to.client;
        passed.ev.source.port = (unsigned char) to.port;

        for (const auto reader : port->second.readers)
            deliver (reader, passed, false, hops + 1);

        return 0;
    }

    auto& inbox = client->second.inbox;
    const auto cells = cellsOf (event);
    auto& c = client->second;

    // Rejected when the inbox is at capacity or the pool would overflow. With poolCells 10 and 9
    // in use, a 2-cell event needs 11, so it gets -EAGAIN. An event that needs the whole pool or
    // more gets -ENOMEM.
    if (inbox.size() >= c.capacity || cells >= c.poolCells || c.cellsInUse + cells > c.poolCells)
    {
        // The overflow flag is raised so the reader is woken and gets -ENOSPC; the descriptor is
        // signalled unless it already is.
        if (inbox.empty() && ! c.overflow)
            signal (c.fd);

        c.overflow = true;
        return cells >= c.poolCells ? -ENOMEM : -EAGAIN;
    }

    c.cellsInUse += cells;

    Event copy = event;
    copy.ev.dest.client = (unsigned char) to.client;
    copy.ev.dest.port = (unsigned char) to.port;

    // Only the first waiting event signals, which keeps the descriptor readable exactly while
    // something is waiting.
    if (inbox.empty() && ! client->second.overflow)
        signal (client->second.fd);

    inbox.push_back (std::move (copy));
    return 0;
}

int FakeSystem::dispatch (int id, const Event& event, bool queued)
{
    if (event.ev.dest.client == SND_SEQ_ADDRESS_SUBSCRIBERS)
    {
        // Subscribers of a port belong to the sending client, so an unknown source port fails with
        // -EINVAL.
        const auto& ports = clients.at (id).ports;
        const auto from = ports.find (event.ev.source.port);

        if (from == ports.end())
            return -EINVAL;

        int result = 0;
        // Every reader is tried even after a failure, and the last failure is returned; queued
        // sends bounce each failure separately.
        for (const auto reader : from->second.readers)
        {
            if (const int r = deliver (reader, event, false); r < 0)
            {
                result = r;

                if (queued)
                    bounce (id, event, reader, r);
            }
        }

        return result < 0 ? result : (int) sizeof (snd_seq_event_t);
    }

    const int r = deliver (event.dest(), event, true);

    if (r < 0 && queued)
        bounce (id, event, event.dest(), r);

    return r < 0 ? r : (int) sizeof (snd_seq_event_t);
}

// As Debian's kernel reports a failed event: from the System client's announce port to the sender's
// port of the same number, a bounce event carrying a copy of the failed event (its destination set to
// where it was going), without the errno. A bounce that cannot be delivered is lost.
void FakeSystem::bounce (int id, const Event& failed, Address origin, int)
{
    // Nothing is reported if the sender has closed or has not enabled error bounces.
    const auto sender = clients.find (id);

    if (sender == clients.end() || ! sender->second.errorBounce)
        return;

    snd_seq_event_t copy = failed.ev;
    copy.dest = { (unsigned char) origin.client, (unsigned char) origin.port };

    Event quote;
    quote.ev.type = (snd_seq_event_type_t) platform::midi::seq::kernelErrorEvent;
    quote.ev.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
    quote.ev.queue = SND_SEQ_QUEUE_DIRECT;
    quote.ev.source = { SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE };
    quote.ev.dest = { (unsigned char) id, failed.ev.source.port };
    // The payload is the raw failed event with its destination replaced. It goes out with the
    // write check and one hop already counted, and its own result is ignored.
    const auto* bytes = reinterpret_cast<const std::uint8_t*> (&copy);
    quote.data.assign (bytes, bytes + sizeof copy);
    quote.ev.data.ext.len = (unsigned) quote.data.size();
    deliver (quote.dest(), quote, true, 1);
}

void FakeSystem::deliverDue (std::uint64_t now)
{
    // The held clock never moves backwards.
    heldClock = std::max (heldClock, now);
    // Entries due at 5 (order 0), 3 (order 1) and 5 (order 2) leave at time 5 as 3, then 5/0, then
    // 5/2.
    std::stable_sort (scheduled.begin(), scheduled.end(), [] (const Scheduled& a, const Scheduled& b)
    {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });

    const auto due = std::find_if (scheduled.begin(), scheduled.end(), [this] (const Scheduled& s) { return s.due > heldClock; });
    // Due entries are moved out of `scheduled` before dispatching, so the list holds only what
    // still waits.
    std::vector<Scheduled> leaving (std::make_move_iterator (scheduled.begin()), std::make_move_iterator (due));
    scheduled.erase (scheduled.begin(), due);

    for (const auto& s : leaving)
    {
        // Entries of clients that are gone are skipped; close normally removes them first.
        if (const auto client = clients.find (s.client); client != clients.end())
        {
            client->second.scheduledCells -= cellsOf (s.event);
            dispatch (s.client, s.event, true);
        }
    }
}

// Events already scheduled stay where they are until the next moveClock or waitScheduled, even if
// they are due by `hostNanos`.
void FakeSystem::holdClock (std::uint64_t hostNanos)
{
    std::lock_guard<std::mutex> lock (mutex);
    clockHeld = true;
    heldClock = hostNanos;
}

void FakeSystem::moveClock (std::uint64_t hostNanos)
{
    std::lock_guard<std::mutex> lock (mutex);
    deliverDue (hostNanos);
}

std::size_t FakeSystem::scheduledWaiting() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return scheduled.size();
}

// Callers hold the mutex. Announcements skip the write check, and readers that cannot take them
// lose them.
void FakeSystem::announce (int type, Address address)
{
    Event event;
    event.ev.type = (snd_seq_event_type_t) type;
    event.ev.source = { SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE };
    event.ev.data.addr = { (unsigned char) address.client, (unsigned char) address.port };

    for (const auto reader : clients.at (SND_SEQ_CLIENT_SYSTEM).ports.at (SND_SEQ_PORT_SYSTEM_ANNOUNCE).readers)
        deliver (reader, event, false);
}

void FakeSystem::announceConnection (int type, Address sender, Address dest)
{
    Event event;
    event.ev.type = (snd_seq_event_type_t) type;
    event.ev.source = { SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE };
    event.ev.data.connect.sender = { (unsigned char) sender.client, (unsigned char) sender.port };
    event.ev.data.connect.dest = { (unsigned char) dest.client, (unsigned char) dest.port };

    for (const auto reader : clients.at (SND_SEQ_CLIENT_SYSTEM).ports.at (SND_SEQ_PORT_SYSTEM_ANNOUNCE).readers)
        deliver (reader, event, false);
}

// Subscriptions to and from a port that goes are dropped without an announcement of their own.
void FakeSystem::unsubscribeAll (Address port)
{
    // Removes the port from every readers set; the readers of the port itself go when the caller
    // erases it.
    for (auto& [id, client] : clients)
        for (auto& [number, p] : client.ports)
            p.readers.erase (port);
}

// Ports leave in ascending order, each removed from subscriptions before its exit is announced, so
// a closing client does not receive its own exits.
void FakeSystem::close (int id)
{
    std::lock_guard<std::mutex> lock (mutex);
    auto& client = clients.at (id);

    while (! client.ports.empty())
    {
        const int port = client.ports.begin()->first;
        client.ports.erase (client.ports.begin());
        unsubscribeAll ({ id, port });
        announce (SND_SEQ_EVENT_PORT_EXIT, { id, port });
    }

    // As the kernel does: what the client scheduled and is still waiting goes with it.
    std::erase_if (scheduled, [id] (const Scheduled& s) { return s.client == id; });
    ::close (client.fd);
    // The client is erased before its exit is announced, so the announcement cannot go into its
    // own inbox.
    clients.erase (id);
    announce (SND_SEQ_EVENT_CLIENT_EXIT, { id, 0 });
}

} // namespace fakeseq

/*
 * Runs an in-process MIDI service of clients, ports and endpoints, all named by references that
 * carry a type, a slot and a generation. Senders check liveness without locks and copy their list
 * into a lock-free queue. A router thread drains that queue under `mutex` and finds the
 * destination, or the input ports connected to a source. It converts bytes and UMP to suit each
 * receiver and posts jobs to a per-client thread, which runs that client's callbacks one at a
 * time. Endpoint changes reach clients as notification jobs, and flush sends a barrier through the
 * queue and every client queue. Locks are taken in the order lifecycle, then mutex, then a
 * client's queueMutex.
 */
#include "platform/MidiServices.h"

#include "platform/LockFreeQueue.h"
#include "platform/Log.h"
#include "platform/MidiConversion.h"
#include "platform/Threads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::midi
{
namespace
{

// A reference is: object type (3 bits) | generation (17 bits) | slot (12 bits, never 0). A slot's
// generation only grows; a slot whose generations are used up is retired, so no reference is ever
// handed out twice.
constexpr std::uint32_t slotBits = 12;
// The type takes the top 3 of 32 bits, above 17 generation bits and 12 slot bits. That gives 4096
// slots, of which slot 0 is never handed out, and generations run up to 131071.
constexpr std::uint32_t generationBits = 17;
constexpr std::uint32_t slotCount = 1u << slotBits;
constexpr std::uint32_t maxGeneration = (1u << generationBits) - 1;

// For example, generation 5 in slot 7 gives 5 * 4096 + 7 = 20487 in the low 29 bits, with the type
// shifted above them.
constexpr ObjectRef makeRef (ObjectType type, std::uint32_t generation, std::uint32_t slot) noexcept
{
    return ((std::uint32_t) type << (slotBits + generationBits)) | (generation << slotBits) | slot;
}

// The low 12 bits, which index `live`, `listeners` and `generations`.
constexpr std::uint32_t slotOf (ObjectRef ref) noexcept
{
    return ref & (slotCount - 1);
}

// Shared by the object and by every job queued for it, so a job posted before disposal still holds
// valid blocks. `alive` goes false on removal so such jobs are skipped. `ump` chooses `receive`
// (words, converted to `protocol`) over `read` (bytes).
struct Receiver
{
    std::atomic<bool> alive { true };
    bool ump = false;
    Protocol protocol = Protocol::midi1;
    ReadBlock read;
    ReceiveBlock receive;
};

// Counts arrivals still owed. It starts at 1 for the router, so waiters cannot pass before the
// router has added one share per client with expect.
class Barrier
{
public:
    // Must run before the router's own arrive, or the count could reach zero while client jobs are
    // still queued.
    void expect (int n)
    {
        std::lock_guard<std::mutex> lock (mutex);
        pending += n;
    }

    void arrive()
    {
        std::lock_guard<std::mutex> lock (mutex);

        // The notify happens under the mutex, so a waiter cannot miss it between testing the
        // predicate and sleeping.
        if (--pending == 0)
            done.notify_all();
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock (mutex);
        done.wait (lock, [this] { return pending == 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    int pending = 1; // the router's own share
};

// One unit of work for a client thread. `kind` decides which field is used: packets for bytes,
// events for words, note for notify, barrier for barrier.
struct Job
{
    enum class Kind : std::uint8_t { bytes, words, notify, barrier } kind = Kind::bytes;
    std::shared_ptr<Receiver> receiver;
    // Handed to the callback as it was given to connect; it stays null for sends to a destination.
    void* connRefCon = nullptr;
    PacketList packets;
    EventList events;
    Notification note;
    Barrier* barrier = nullptr;
};

// Per-client queue and callback thread. Both the Services map and the running thread hold it by
// shared_ptr, so it outlives disposal until runClient returns.
struct ClientState
{
    ClientRef ref = 0;
    NotifyBlock notify;

    // Guards `jobs` and `stopping`.
    std::mutex queueMutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;

    std::mutex callbackMutex; // held while one of the client's callbacks runs
    std::thread thread;
    std::thread::id threadId;

    void post (Job&& job)
    {
        {
            std::lock_guard<std::mutex> lock (queueMutex);

            // Once stopping, jobs are dropped. A barrier still counts its arrival, so no flush
            // waits on a client that will never run it.
            if (stopping)
            {
                if (job.kind == Job::Kind::barrier)
                    job.barrier->arrive();

                return;
            }

            jobs.push_back (std::move (job));
        }

        wake.notify_one();
    }
};

// Set on each client thread to its own state. flush, waitForCallback and stopClient use it to tell
// when they are called from inside a callback, where waiting on that same thread could never end.
thread_local ClientState* deliveringClient = nullptr;

struct Object
{
    ObjectType type = ObjectType::none;
    ClientRef owner = 0;
    std::string name;
    // The has-flags tell an unset property from one set to an empty string.
    bool hasName = false;
    std::string displayName;
    bool hasDisplayName = false;
    std::string manufacturer;
    bool hasManufacturer = false;
    std::int32_t uniqueId = 0;
    std::shared_ptr<Receiver> receiver; // input ports and destinations
};

struct Connection
{
    PortRef port;
    void* refCon;
};

// One queue element, copied by value with both fixed-size lists. `ump` says which list holds the
// data, `port` is only checked for toDestination, and `barrier` only matters for the barrier kind.
struct RouteEntry
{
    enum class Kind : std::uint8_t { toDestination, fromSource, barrier } kind = Kind::toDestination;
    bool ump = false;
    ObjectRef port = 0;
    EndpointRef endpoint = 0;
    PacketList packets;
    EventList events;
    Barrier* barrier = nullptr;
};

// Takes one job at a time and releases queueMutex while the callback runs, so posting never waits
// for a callback. callbackMutex is held for the whole callback, which is what waitForCallback
// blocks on. An exception from a callback is logged and the loop goes on.
void runClient (std::shared_ptr<ClientState> client)
{
    deliveringClient = client.get();
    std::unique_lock<std::mutex> lock (client->queueMutex);

    for (;;)
    {
        client->wake.wait (lock, [&] { return client->stopping || ! client->jobs.empty(); });

        // Checked before the queue, so once stopping no further queued callback runs, even with
        // jobs left.
        if (client->stopping)
            break;

        Job job = std::move (client->jobs.front());
        client->jobs.pop_front();
        lock.unlock();

        {
            std::lock_guard<std::mutex> callbackLock (client->callbackMutex);

            try
            {
                switch (job.kind)
                {
                    case Job::Kind::bytes:
                        // A port or destination disposed after this job was queued has `alive`
                        // false, and its callback is skipped.
                        if (job.receiver->alive.load (std::memory_order_acquire) && job.receiver->read)
                            job.receiver->read (job.packets, job.connRefCon);
                        break;

                    case Job::Kind::words:
                        if (job.receiver->alive.load (std::memory_order_acquire) && job.receiver->receive)
                            job.receiver->receive (job.events, job.connRefCon);
                        break;

                    case Job::Kind::notify:
                        if (client->notify)
                            client->notify (job.note);
                        break;

                    // The client's queue is first in, first out, so this arrival means every job
                    // posted to this client before the barrier has finished.
                    case Job::Kind::barrier:
                        job.barrier->arrive();
                        break;
                }
            }
            catch (...)
            {
                log::error ("\nMIDI services : a callback of client %u threw an exception\n", (unsigned) client->ref);
            }
        }

        lock.lock();
    }

    // Barriers left in the queue still arrive so flush callers are released; the other jobs are
    // dropped unrun.
    for (auto& job : client->jobs)
        if (job.kind == Job::Kind::barrier)
            job.barrier->arrive();

    client->jobs.clear();
    deliveringClient = nullptr;
}

class Services
{
public:
    // Slot 0 is never made free, so no reference is ever 0 and 0 can mean "none".
    Services() : random (std::random_device{}())
    {
        for (std::uint32_t slot = 1; slot < slotCount; ++slot)
            freeSlots.push_back (slot);
    }

    ~Services()
    {
        // Clients are gathered under `mutex` but stopped outside it, because stopClient joins
        // threads whose running callback may itself need `mutex`.
        std::vector<std::shared_ptr<ClientState>> remaining;
        {
            std::lock_guard<std::mutex> lock (mutex);

            for (auto& entry : clients)
                remaining.push_back (entry.second);

            clients.clear();
        }

        for (auto& client : remaining)
            stopClient (*client);

        stopRouter();
    }

    // ---- lock-free part, for senders

    bool isLive (ObjectRef ref, ObjectType type) const noexcept
    {
        // Compares the whole reference, generation included, with the slot's live value. A stale
        // reference to a reused slot therefore fails. The acquire load pairs with the release
        // stores in addObject and removeObject.
        return ref != 0 && objectTypeOf (ref) == type && live[slotOf (ref)].load (std::memory_order_acquire) == ref;
    }

    bool hasListeners (EndpointRef source) const noexcept
    {
        // The relaxed count can trail a connect or disconnect happening on another thread.
        return isLive (source, ObjectType::source) && listeners[slotOf (source)].load (std::memory_order_relaxed) > 0;
    }

    Status takeFailure (std::atomic<Status>& failure) noexcept
    {
        // A plain load first avoids a read-modify-write on every call when nothing is injected.
        // The exchange clears the code, so one injected failure hits exactly one call.
        if (failure.load (std::memory_order_relaxed) == 0)
            return status::ok;

        return failure.exchange (0, std::memory_order_acq_rel);
    }

    // Never blocks. When the queue does not accept the entry the send fails with queueFull, and on
    // success the router is woken.
    template <typename Fill>
    Status enqueue (Fill&& fill) noexcept
    {
        if (! queue.pushWith (fill))
            return status::queueFull;

        routerWake.post();
        return status::ok;
    }

    // The four send functions: checks, then a copy of the list into the queue.
    template <typename List>
    Status sendList (RouteEntry::Kind kind, PortRef port, EndpointRef endpoint, const List& list) noexcept
    {
        // These lock-free checks can race with disposal, so route checks liveness again under
        // `mutex` before delivering. For fromSource the port is never checked.
        if (auto failure = takeFailure (failNextSend))
            return failure;

        if (kind == RouteEntry::Kind::toDestination)
        {
            if (! isLive (port, ObjectType::outputPort))
                return status::invalidPort;

            if (! isLive (endpoint, ObjectType::destination))
                return status::unknownEndpoint;
        }
        else if (! isLive (endpoint, ObjectType::source))
        {
            return status::unknownEndpoint;
        }

        // The whole list is copied into the queue entry, so the caller's list may be reused once
        // this returns.
        return enqueue ([&] (RouteEntry& e)
        {
            e.kind = kind;
            e.port = port;
            e.endpoint = endpoint;

            if constexpr (std::is_same_v<List, PacketList>)
            {
                e.ump = false;
                e.packets = list;
            }
            else
            {
                e.ump = true;
                e.events = list;
            }
        });
    }

    // Set by testing::failNext; 0 means no failure is pending.
    std::atomic<Status> failNextCreate { 0 };
    std::atomic<Status> failNextSend { 0 };

    // ---- clients

    Status createClient (std::string_view name, NotifyBlock notify, ClientRef* out)
    {
        // Takes lifecycle before mutex, so creating a client and starting the router cannot
        // interleave with disposing of the last client and stopping it.
        if (out == nullptr)
            return status::invalidArgument;

        std::lock_guard<std::mutex> lifecycleLock (lifecycle);
        std::lock_guard<std::mutex> lock (mutex);

        if (auto failure = takeFailure (failNextCreate))
            return failure;

        ObjectRef ref = 0;

        // A client object has owner 0 and no receiver.
        if (auto st = addObject (ObjectType::client, 0, name, nullptr, ref))
            return st;

        auto client = std::make_shared<ClientState>();
        client->ref = ref;
        client->notify = std::move (notify);
        // The thread gets its own shared_ptr copy; runClient only reads its own queue, so it needs
        // nothing from `clients`.
        client->thread = std::thread (runClient, client);
        client->threadId = client->thread.get_id();
        clients[ref] = client;
        // Only the first client starts the router; later calls find it running.
        startRouter();
        *out = ref;
        return status::ok;
    }

    // Removes every object the client owns and then the client itself, marks it stopping, and
    // stops the router when no client is left. The join in stopClient happens after lifecycle is
    // released, so a callback still running on that thread can take lifecycle without stalling the
    // join.
    Status disposeClient (ClientRef ref)
    {
        std::shared_ptr<ClientState> client;
        {
            std::lock_guard<std::mutex> lifecycleLock (lifecycle);
            bool last = false;
            {
                std::lock_guard<std::mutex> lock (mutex);

                if (! isLive (ref, ObjectType::client))
                    return status::invalidClient;

                client = clients[ref];
                clients.erase (ref); // it hears nothing more, not even of its own endpoints' removal
                last = clients.empty();

                std::vector<ObjectRef> owned;

                // References are collected first because removeObject erases from `objects`, which
                // would break this loop.
                for (const auto& entry : objects)
                    if (entry.second.owner == ref)
                        owned.push_back (entry.first);

                for (auto object : owned)
                    removeObject (object);

                removeObject (ref);
            }

            {
                std::lock_guard<std::mutex> queueLock (client->queueMutex);
                client->stopping = true;
            }
            client->wake.notify_all();

            // The router drains the queue before it returns, so sends already queued are still
            // routed, to whatever clients remain.
            if (last)
                stopRouter();
        }

        stopClient (*client);
        return status::ok;
    }

    // ---- ports and endpoints

    Status createObject (ClientRef owner, ObjectType type, std::string_view name,
                         std::shared_ptr<Receiver> receiver, ObjectRef* out)
    {
        // Needs no lifecycle lock; the owner is checked live under `mutex`. Only sources and
        // destinations go into the endpoint lists and are announced; ports are not.
        if (out == nullptr)
            return status::invalidArgument;

        std::lock_guard<std::mutex> lock (mutex);

        if (auto failure = takeFailure (failNextCreate))
            return failure;

        if (! isLive (owner, ObjectType::client))
            return status::invalidClient;

        ObjectRef ref = 0;

        if (auto st = addObject (type, owner, name, std::move (receiver), ref))
            return st;

        if (type == ObjectType::source || type == ObjectType::destination)
        {
            (type == ObjectType::source ? sources : destinations).push_back (ref);
            // Every client with a notify block is told, the owner included.
            notifyAll ({ NotificationKind::objectAdded, owner, ObjectType::client, ref, type });
            notifyAll ({ NotificationKind::setupChanged });
        }

        *out = ref;
        return status::ok;
    }

    // `endpoint` decides which types are accepted and which error a mismatch gives. After removal
    // the call waits, outside `mutex`, for any callback the owner is running to end. Keeping
    // `receiver` means the Receiver and its blocks are released after the lock, not inside it.
    Status disposeObject (ObjectRef ref, bool endpoint)
    {
        std::shared_ptr<Receiver> receiver;
        std::shared_ptr<ClientState> client;
        {
            std::lock_guard<std::mutex> lock (mutex);
            const auto type = objectTypeOf (ref);
            const bool validType = endpoint ? (type == ObjectType::source || type == ObjectType::destination)
                                            : (type == ObjectType::inputPort || type == ObjectType::outputPort);

            if (! validType || ! isLive (ref, type))
                return endpoint ? status::unknownEndpoint : status::invalidPort;

            const auto& object = objects.at (ref);
            receiver = object.receiver;

            if (auto it = clients.find (object.owner); it != clients.end())
                client = it->second;

            removeObject (ref);
        }

        // When called from the owner's own callback this returns at once, since waiting there
        // would never end.
        waitForCallback (client.get());
        return status::ok;
    }

    Status connect (PortRef port, EndpointRef source, void* refCon)
    {
        std::lock_guard<std::mutex> lock (mutex);

        if (! isLive (port, ObjectType::inputPort))
            return status::invalidPort;

        if (! isLive (source, ObjectType::source))
            return status::unknownEndpoint;

        // Creates an empty list the first time a source is connected.
        auto& list = connections[source];

        for (auto& c : list)
        {
            if (c.port == port)
            {
                // Connecting the same port again only replaces refCon, so each source and port
                // pair delivers once.
                c.refCon = refCon;
                return status::ok;
            }
        }

        list.push_back ({ port, refCon });
        countListeners (source);
        return status::ok;
    }

    // The source is not checked live. A disposed source lost its entry in removeObject, so the
    // result is noConnection.
    Status disconnect (PortRef port, EndpointRef source)
    {
        std::lock_guard<std::mutex> lock (mutex);

        if (! isLive (port, ObjectType::inputPort))
            return status::invalidPort;

        const auto it = connections.find (source);

        if (it == connections.end())
            return status::noConnection;

        auto& list = it->second;
        const auto before = list.size();
        list.erase (std::remove_if (list.begin(), list.end(), [port] (const Connection& c) { return c.port == port; }),
                    list.end());
        countListeners (source);
        // noConnection also covers a source that is known but was never connected to this port.
        return list.size() < before ? status::ok : status::noConnection;
    }

    int count (bool wantSources)
    {
        std::lock_guard<std::mutex> lock (mutex);
        return (int) (wantSources ? sources : destinations).size();
    }

    EndpointRef at (bool wantSources, int index)
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto& list = wantSources ? sources : destinations;
        // An index out of range gives 0, which is never a live reference.
        return index >= 0 && (std::size_t) index < list.size() ? list[(std::size_t) index] : 0;
    }

    // ---- properties

    Status getString (ObjectRef ref, Property property, std::string* out)
    {
        // The object is looked up before `out` is tested, so an unknown object reports
        // objectNotFound even with a null `out`.
        std::lock_guard<std::mutex> lock (mutex);
        const auto* object = find (ref);

        if (object == nullptr)
            return status::objectNotFound;

        if (out == nullptr)
            return status::invalidArgument;

        switch (property)
        {
            case Property::name:
                if (! object->hasName)
                    return status::unknownProperty;
                *out = object->name;
                return status::ok;

            // With no display name set, the name is returned; only when neither is set is the
            // property unknown.
            case Property::displayName:
                if (object->hasDisplayName)
                    *out = object->displayName;
                else if (object->hasName)
                    *out = object->name;
                else
                    return status::unknownProperty;
                return status::ok;

            case Property::manufacturer:
                if (! object->hasManufacturer)
                    return status::unknownProperty;
                *out = object->manufacturer;
                return status::ok;

            case Property::uniqueID:
                break;
        }

        return status::wrongPropertyType;
    }

    Status setString (ObjectRef ref, Property property, std::string_view value)
    {
        std::lock_guard<std::mutex> lock (mutex);
        auto* object = find (ref);

        if (object == nullptr)
            return status::objectNotFound;

        switch (property)
        {
            // Setting an empty string still marks the property as set.
            case Property::name:         object->name = value; object->hasName = true; break;
            case Property::displayName:  object->displayName = value; object->hasDisplayName = true; break;
            case Property::manufacturer: object->manufacturer = value; object->hasManufacturer = true; break;
            case Property::uniqueID:     return status::wrongPropertyType;
        }

        // Only sources and destinations send a notification.
        notifyPropertyChanged (ref, *object, property);
        return status::ok;
    }

    Status getInteger (ObjectRef ref, Property property, std::int32_t* out)
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto* object = find (ref);

        if (object == nullptr)
            return status::objectNotFound;

        if (property != Property::uniqueID)
            return status::wrongPropertyType;

        if (out == nullptr)
            return status::invalidArgument;

        *out = object->uniqueId;
        return status::ok;
    }

    Status setInteger (ObjectRef ref, Property property, std::int32_t value)
    {
        std::lock_guard<std::mutex> lock (mutex);
        auto* object = find (ref);

        if (object == nullptr)
            return status::objectNotFound;

        if (property != Property::uniqueID)
            return status::wrongPropertyType;

        // 0 is refused; newUniqueId never draws it either.
        if (value == 0)
            return status::invalidArgument;

        // Setting the same value succeeds with no notification.
        if (value == object->uniqueId)
            return status::ok;

        if (uniqueIds.count (value) != 0)
            return status::idNotUnique;

        // The old id is freed, so another object can take it from here on.
        uniqueIds.erase (object->uniqueId);
        uniqueIds[value] = ref;
        object->uniqueId = value;
        notifyPropertyChanged (ref, *object, property);
        return status::ok;
    }

    // ---- delivery

    void flush()
    {
        // On a client thread this returns at once: the barrier would need that thread's queue to
        // advance while its callback is still waiting here.
        if (deliveringClient != nullptr)
            return;

        // On the heap: a mutex is never destroyed as far as ThreadSanitizer knows, and one reused
        // at the same stack address would look like a lock order problem with an unrelated mutex.
        auto barrier = std::make_unique<Barrier>();
        {
            // Holding lifecycle from the joinable check to the enqueue keeps the router from being
            // stopped in between, so the barrier is surely routed; stopRouter also drains the
            // queue first.
            std::lock_guard<std::mutex> lifecycleLock (lifecycle);

            if (! router.joinable())
                return;

            // A full queue is retried with yield until the barrier gets in.
            while (enqueue ([&] (RouteEntry& e)
                            {
                                e.kind = RouteEntry::Kind::barrier;
                                e.barrier = barrier.get();
                            }) != status::ok)
                std::this_thread::yield();
        }

        // The wait happens outside lifecycle, so callbacks still running may create or dispose of
        // objects meanwhile.
        barrier->wait();
    }

private:
    Object* find (ObjectRef ref)
    {
        // The type comes from the reference itself, so a reference whose live slot holds another
        // generation yields null.
        if (! isLive (ref, objectTypeOf (ref)))
            return nullptr;

        const auto it = objects.find (ref);
        return it != objects.end() ? &it->second : nullptr;
    }

    // Called with `mutex` held.
    Status addObject (ObjectType type, ClientRef owner, std::string_view name, std::shared_ptr<Receiver> receiver,
                      ObjectRef& out)
    {
        // A slot whose generation reached 131071 is dropped from the free list for good, so none
        // of its references is handed out again.
        while (! freeSlots.empty() && generations[freeSlots.front()] >= maxGeneration)
            freeSlots.pop_front(); // retired

        if (freeSlots.empty())
            return status::tooManyObjects;

        const auto slot = freeSlots.front();
        freeSlots.pop_front();
        // The generation is incremented first, so a slot's first reference has generation 1.
        const auto ref = makeRef (type, ++generations[slot], slot);

        Object object;
        object.type = type;
        object.owner = owner;
        // An empty name counts as no name, so reading the name property then returns
        // unknownProperty.
        object.hasName = ! name.empty();
        object.name = name;
        object.receiver = std::move (receiver);
        object.uniqueId = newUniqueId();
        uniqueIds[object.uniqueId] = ref;
        objects.emplace (ref, std::move (object));
        // Published last, so the lock-free check succeeds only once the object is fully recorded.
        live[slot].store (ref, std::memory_order_release);
        out = ref;
        return status::ok;
    }

    // Called with `mutex` held.
    void removeObject (ObjectRef ref)
    {
        // An unknown reference is ignored. Removing an input port drops its connections from every
        // source, and removing a source drops all its connections and its listener count.
        const auto it = objects.find (ref);

        if (it == objects.end())
            return;

        const auto type = it->second.type;
        const auto owner = it->second.owner;

        // Clears `alive` so client threads skip jobs already queued for this receiver.
        if (it->second.receiver != nullptr)
            it->second.receiver->alive.store (false, std::memory_order_release);

        live[slotOf (ref)].store (0, std::memory_order_release);
        // Freed slots go to the back of the queue, so a slot is reused only after all slots freed
        // before it.
        freeSlots.push_back (slotOf (ref));
        uniqueIds.erase (it->second.uniqueId);
        objects.erase (it);

        if (type == ObjectType::inputPort)
        {
            for (auto& entry : connections)
            {
                entry.second.erase (std::remove_if (entry.second.begin(), entry.second.end(),
                                                    [ref] (const Connection& c) { return c.port == ref; }),
                                    entry.second.end());
                countListeners (entry.first);
            }
        }

        if (type == ObjectType::source)
        {
            connections.erase (ref);
            listeners[slotOf (ref)].store (0, std::memory_order_relaxed);
        }

        if (type == ObjectType::source || type == ObjectType::destination)
        {
            auto& list = type == ObjectType::source ? sources : destinations;
            list.erase (std::remove (list.begin(), list.end(), ref), list.end());
            notifyAll ({ NotificationKind::objectRemoved, owner, ObjectType::client, ref, type });
            notifyAll ({ NotificationKind::setupChanged });
        }
    }

    std::int32_t newUniqueId()
    {
        // Draws 1 to 2147483647 and draws again on a collision, so a live object never has id 0.
        std::uniform_int_distribution<std::int32_t> draw (1, 0x7FFFFFFF);

        for (;;)
        {
            const auto id = draw (random);

            if (uniqueIds.count (id) == 0)
                return id;
        }
    }

    // Called with `mutex` held.
    void notifyAll (const Notification& note)
    {
        // Clients without a notify block are skipped; a stopping client drops the job in post.
        for (auto& entry : clients)
        {
            if (! entry.second->notify)
                continue;

            Job job;
            job.kind = Job::Kind::notify;
            job.note = note;
            entry.second->post (std::move (job));
        }
    }

    void notifyPropertyChanged (ObjectRef ref, const Object& object, Property property)
    {
        if (object.type != ObjectType::source && object.type != ObjectType::destination)
            return;

        Notification note { NotificationKind::propertyChanged, object.owner, ObjectType::client, ref, object.type };
        note.property = property;
        notifyAll (note);
    }

    void waitForCallback (ClientState* client)
    {
        if (client == nullptr || deliveringClient == client)
            return;

        // Taking and dropping callbackMutex waits for any callback the client is running.
        std::lock_guard<std::mutex> lock (client->callbackMutex);
    }

    void stopClient (ClientState& client)
    {
        {
            std::lock_guard<std::mutex> lock (client.queueMutex);
            client.stopping = true;
        }
        client.wake.notify_all();

        // Joining its own thread would never return; the detached thread still holds its
        // shared_ptr, so the state lasts until runClient ends.
        if (deliveringClient == &client)
            client.thread.detach(); // disposed from its own callback: the thread ends when it returns
        else if (client.thread.joinable())
            client.thread.join();
    }

    // Called with `lifecycle` held.
    void startRouter()
    {
        if (router.joinable())
            return;

        // The new thread sees this store, because starting a thread synchronizes with it.
        routerStop.store (false, std::memory_order_relaxed);
        router = std::thread ([this] { runRouter(); });
    }

    // Called with `lifecycle` held (or from the destructor).
    void stopRouter()
    {
        if (! router.joinable())
            return;

        // The release store pairs with the acquire load in runRouter; the post wakes it at once
        // instead of after its timed wait.
        routerStop.store (true, std::memory_order_release);
        routerWake.post();
        router.join();
    }

    void runRouter()
    {
        for (;;)
        {
            routerWake.waitFor (200);
            // The stop flag is read before draining, so entries queued before the stop request are
            // still routed in the last drain.
            const bool stop = routerStop.load (std::memory_order_acquire);

            while (queue.popWith ([this] (RouteEntry& e) { route (e); }))
            {
            }

            if (stop)
                return;
        }
    }

    void route (RouteEntry& e)
    {
        // Everything runs under `mutex`, and objects disposed after the send are checked again
        // here and skipped.
        std::lock_guard<std::mutex> lock (mutex);

        switch (e.kind)
        {
            case RouteEntry::Kind::toDestination:
            {
                if (! isLive (e.port, ObjectType::outputPort) || ! isLive (e.endpoint, ObjectType::destination))
                    return;

                const auto& dest = objects.at (e.endpoint);
                deliver (dest.owner, dest.receiver, e, nullptr);
                return;
            }

            case RouteEntry::Kind::fromSource:
            {
                if (! isLive (e.endpoint, ObjectType::source))
                    return;

                const auto it = connections.find (e.endpoint);

                if (it == connections.end())
                    return;

                for (const auto& connection : it->second)
                {
                    // Connections to a removed port were purged in removeObject, so this lookup
                    // finds a live port.
                    const auto& port = objects.at (connection.port);
                    deliver (port.owner, port.receiver, e, connection.refCon);
                }

                return;
            }

            case RouteEntry::Kind::barrier:
            {
                // One share per client, read under `mutex`. Stopping clients still arrive at once
                // through post, and the router's own share is released last so the count cannot
                // reach zero early.
                e.barrier->expect ((int) clients.size());

                for (auto& entry : clients)
                {
                    Job job;
                    job.kind = Job::Kind::barrier;
                    job.barrier = e.barrier;
                    entry.second->post (std::move (job));
                }

                e.barrier->arrive();
                return;
            }
        }
    }

    // Called with `mutex` held.
    void deliver (ClientRef owner, const std::shared_ptr<Receiver>& receiver, const RouteEntry& e, void* refCon)
    {
        // An owner that is gone, or a receiver that is missing or dead, gets nothing. Each list
        // the conversion yields becomes one job, and each job holds its own reference to the
        // receiver.
        const auto it = clients.find (owner);

        if (it == clients.end() || receiver == nullptr || ! receiver->alive.load (std::memory_order_acquire))
            return;

        auto& client = *it->second;

        const auto post = [&] (auto& list)
        {
            Job job;
            job.receiver = receiver;
            job.connRefCon = refCon;

            if constexpr (std::is_same_v<std::decay_t<decltype (list)>, PacketList>)
            {
                job.kind = Job::Kind::bytes;
                job.packets = list;
            }
            else
            {
                job.kind = Job::Kind::words;
                job.events = list;
            }

            client.post (std::move (job));
        };

        if (receiver->ump)
        {
            // UMP receivers get words in their own protocol: from event lists through
            // umpForProtocol, and from bytes through bytesToUmp.
            auto lists = e.ump ? umpForProtocol (e.events, receiver->protocol) : bytesToUmp (e.packets);

            for (auto& list : lists)
                post (list);
        }
        else if (e.ump)
        {
            for (auto& list : umpToBytes (e.events))
                post (list);
        }
        else
        {
            // Bytes to a byte receiver are passed on as they are, with no conversion.
            post (e.packets);
        }
    }

    // Called with `mutex` held.
    void countListeners (EndpointRef source)
    {
        const auto it = connections.find (source);
        // A source with no entry counts 0.
        listeners[slotOf (source)].store (it == connections.end() ? 0 : (int) it->second.size(), std::memory_order_relaxed);
    }

    // The reference live in each slot, or 0 while the slot is free.
    std::array<std::atomic<ObjectRef>, slotCount> live {};
    std::array<std::atomic<int>, slotCount> listeners {}; // connections of the source in each slot
    LockFreeQueue<RouteEntry, 1024> queue;
    Semaphore routerWake;

    std::mutex lifecycle; // client creation and disposal, router start and stop; taken before `mutex`
    std::thread router;
    std::atomic<bool> routerStop { false };

    std::mutex mutex; // everything below
    std::map<ObjectRef, Object> objects;
    std::map<ClientRef, std::shared_ptr<ClientState>> clients;
    std::vector<EndpointRef> sources, destinations;
    std::map<EndpointRef, std::vector<Connection>> connections;
    std::unordered_map<std::int32_t, ObjectRef> uniqueIds;
    // Slots not in use, taken from the front and returned to the back.
    std::deque<std::uint32_t> freeSlots;
    // The last generation handed out for each slot; it never goes down.
    std::array<std::uint32_t, slotCount> generations {};
    std::mt19937 random;
};

// One instance for the program; its destructor stops every client thread and then the router.
Services services;

// Input ports and destinations: objects that receive, through exactly one of the two blocks.
Status createReceiving (ClientRef client, ObjectType type, std::string_view name, Protocol protocol, ReadBlock read,
                        ReceiveBlock receive, ObjectRef* out)
{
    // With neither block set the call fails. When `receive` is set the receiver is a UMP one and
    // `read` is never called.
    if (! read && ! receive)
        return status::invalidArgument;

    auto receiver = std::make_shared<Receiver>();
    receiver->ump = receive != nullptr;
    receiver->protocol = protocol;
    receiver->read = std::move (read);
    receiver->receive = std::move (receive);
    return services.createObject (client, type, name, std::move (receiver), out);
}

} // namespace

// Reads the top 3 bits. Slot 0, or a type outside client to destination, gives none, so reference
// 0 is none.
ObjectType objectTypeOf (ObjectRef ref) noexcept
{
    const auto type = ref >> (slotBits + generationBits);

    if (slotOf (ref) == 0 || type < (std::uint32_t) ObjectType::client || type > (std::uint32_t) ObjectType::destination)
        return ObjectType::none;

    return (ObjectType) type;
}

Status clientCreate (std::string_view name, NotifyBlock notify, ClientRef* outClient)
{
    return services.createClient (name, std::move (notify), outClient);
}

Status clientDispose (ClientRef client)
{
    return services.disposeClient (client);
}

Status inputPortCreate (ClientRef client, std::string_view name, ReadBlock read, PortRef* outPort)
{
    // `protocol` is only read for UMP receivers, so this value does not affect delivery to a byte
    // reader.
    return createReceiving (client, ObjectType::inputPort, name, Protocol::midi1, std::move (read), {}, outPort);
}

Status inputPortCreateWithProtocol (ClientRef client, std::string_view name, Protocol protocol,
                                    ReceiveBlock receive, PortRef* outPort)
{
    return createReceiving (client, ObjectType::inputPort, name, protocol, {}, std::move (receive), outPort);
}

Status outputPortCreate (ClientRef client, std::string_view name, PortRef* outPort)
{
    return services.createObject (client, ObjectType::outputPort, name, nullptr, outPort);
}

Status portDispose (PortRef port)
{
    return services.disposeObject (port, false);
}

Status portConnectSource (PortRef inputPort, EndpointRef source, void* connRefCon)
{
    return services.connect (inputPort, source, connRefCon);
}

Status portDisconnectSource (PortRef inputPort, EndpointRef source)
{
    return services.disconnect (inputPort, source);
}

Status sourceCreate (ClientRef client, std::string_view name, EndpointRef* outSource)
{
    return services.createObject (client, ObjectType::source, name, nullptr, outSource);
}

Status sourceCreateWithProtocol (ClientRef client, std::string_view name, Protocol, EndpointRef* outSource)
{
    // A source's protocol says what its owner sends; receivers get either form converted.
    return services.createObject (client, ObjectType::source, name, nullptr, outSource);
}

Status destinationCreate (ClientRef client, std::string_view name, ReadBlock read, EndpointRef* outDest)
{
    return createReceiving (client, ObjectType::destination, name, Protocol::midi1, std::move (read), {}, outDest);
}

Status destinationCreateWithProtocol (ClientRef client, std::string_view name, Protocol protocol,
                                      ReceiveBlock receive, EndpointRef* outDest)
{
    return createReceiving (client, ObjectType::destination, name, protocol, {}, std::move (receive), outDest);
}

Status endpointDispose (EndpointRef endpoint)
{
    return services.disposeObject (endpoint, true);
}

int numberOfSources()
{
    return services.count (true);
}

EndpointRef getSource (int index)
{
    return services.at (true, index);
}

int numberOfDestinations()
{
    return services.count (false);
}

EndpointRef getDestination (int index)
{
    return services.at (false, index);
}

Status getStringProperty (ObjectRef object, Property property, std::string* out)
{
    return services.getString (object, property, out);
}

Status setStringProperty (ObjectRef object, Property property, std::string_view value)
{
    return services.setString (object, property, value);
}

Status getIntegerProperty (ObjectRef object, Property property, std::int32_t* out)
{
    return services.getInteger (object, property, out);
}

Status setIntegerProperty (ObjectRef object, Property property, std::int32_t value)
{
    return services.setInteger (object, property, value);
}

Status send (PortRef outputPort, EndpointRef destination, const PacketList& list) noexcept
{
    // Lock-free and non-blocking; besides the liveness errors it can fail with queueFull.
    return services.sendList (RouteEntry::Kind::toDestination, outputPort, destination, list);
}

Status sendEventList (PortRef outputPort, EndpointRef destination, const EventList& list) noexcept
{
    return services.sendList (RouteEntry::Kind::toDestination, outputPort, destination, list);
}

Status received (EndpointRef source, const PacketList& list) noexcept
{
    // Port 0 is passed because the fromSource path never checks it.
    return services.sendList (RouteEntry::Kind::fromSource, 0, source, list);
}

Status receivedEventList (EndpointRef source, const EventList& list) noexcept
{
    return services.sendList (RouteEntry::Kind::fromSource, 0, source, list);
}

bool sourceHasListeners (EndpointRef source) noexcept
{
    return services.hasListeners (source);
}

void flush()
{
    services.flush();
}

namespace testing
{
// The stored code is returned, and cleared, by the next create or send call of that kind.
void failNext (Operation operation, Status code) noexcept
{
    (operation == Operation::create ? services.failNextCreate : services.failNextSend).store (code, std::memory_order_release);
}
} // namespace testing

} // namespace platform::midi

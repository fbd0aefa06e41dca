// The in-process MIDI services: one MIDI system shared by every client in the process, seen by
// nothing outside it.

#include "platform/Clock.h"
#include "platform/LockFreeQueue.h"
#include "platform/Threads.h"
#include "platform/midi/MidiBackend.h"

#include <algorithm>
#include <atomic>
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

using namespace detail;

// One per client, port or endpoint, kept in `objects` under its ref; clients have owner 0, and
// every object gets a nonzero unique id also entered in `uniqueIds`.
struct Object
{
    ObjectType type = ObjectType::none;
    ClientRef owner = 0;
    StringProperties strings;
    std::int32_t uniqueId = 0;
    bool loopback = false;              // set by a test that plays a loopback port
    std::shared_ptr<Receiver> receiver; // input ports and destinations
};

// One input port listening to a source; refCon is handed back with each delivery through that
// connection.
struct Connection
{
    PortRef port;
    void* refCon;
};

class InProcessServices final : public Backend
{
public:
    // Seeded from random_device, so unique ids differ from run to run.
    InProcessServices() : random (std::random_device{}()) {}

    ~InProcessServices() override
    {
        // Clients are stopped first, then the router thread is joined.
        for (auto& client : takeAll (mutex, clients))
            stopClient (*client);

        stopRouter();
    }

    // At exit: every client is abandoned, and the router is told to stop and woken but, unless
    // this is the router's own thread, detached rather than joined, so this returns without
    // waiting; afterwards stopRouter finds it not joinable and does nothing.
    void stopThreads() override
    {
        {
            std::lock_guard<std::mutex> lock (mutex);

            for (auto& entry : clients)
                abandonAtExit (*entry.second);
        }

        // The release store pairs with the acquire load in runRouter.
        routerStop.store (true, std::memory_order_release);
        routerWake.post();

        if (router.joinable() && router.get_id() != std::this_thread::get_id())
            router.detach();
    }

    // ---- lock-free part, for senders

    bool isLive (ObjectRef ref, ObjectType type) const noexcept { return refs.isLive (ref, type); }

    // Reads counts kept by countListeners, without the lock.
    int listenerCount (EndpointRef source) const noexcept override { return refs.listenersOfLiveSource (source); }

    void reachedByAnotherRoad (std::int32_t uniqueId, bool held) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        // Marked with the current host time; `reaches` later counts only marks recent enough.
        roadsBeside.mark (uniqueId, held, hostTimeNanos());
    }

    template <typename Fill>
    Status enqueue (Fill&& fill) noexcept
    {
        // When the 1024-entry queue is full the send fails with queueFull instead of waiting, so
        // senders never block.
        if (! queue.pushWith (fill))
            return status::queueFull;

        // One post per entry pushed; the router drains all entries at each wake.
        routerWake.post();
        return status::ok;
    }

    // The four send functions: checks, then a copy of the list into the queue.
    Status send (Route route, PortRef port, EndpointRef endpoint, const PacketList& list) noexcept override
    {
        return sendList (route, port, endpoint, list);
    }

    Status send (Route route, PortRef port, EndpointRef endpoint, const EventList& list) noexcept override
    {
        return sendList (route, port, endpoint, list);
    }

    template <typename List>
    Status sendList (Route route, PortRef port, EndpointRef endpoint, const List& list) noexcept
    {
        // The checks use `refs` only, so a send takes no lock; objects may still go before the
        // router handles the entry, which route checks again.
        if (const auto st = admitSend (refs, route, port, endpoint); st != status::ok)
            return st;

        // The list is copied into the queue entry, so the caller's list need not outlive the call;
        // the flag is true for a send to a destination.
        return enqueue ([&] (RouteEntry& e) { e.fill (route == Route::toDestination, port, endpoint, list); });
    }

    // ---- clients

    Status createClient (std::string_view name, NotifyBlock notify, ClientRef* out) override
    {
        if (out == nullptr)
            return status::invalidArgument;

        // `lifecycle` is taken before `mutex`, the order every path that takes both follows.
        std::lock_guard<std::mutex> lifecycleLock (lifecycle);
        std::lock_guard<std::mutex> lock (mutex);

        if (auto failure = takeFailure (failNextCreate))
            return failure;

        ObjectRef ref = 0;

        if (auto st = addObject (ObjectType::client, 0, name, nullptr, ref))
            return st;

        // The router is started with the first client; startRouter does nothing while it runs.
        clients[ref] = startClient (ref, std::move (notify));
        startRouter();
        *out = ref;
        return status::ok;
    }

    Status disposeClient (ClientRef ref) override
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

                // Refs are gathered first because removeObject erases from `objects`, which the
                // loop walks.
                std::vector<ObjectRef> owned;

                for (const auto& entry : objects)
                    if (entry.second.owner == ref)
                        owned.push_back (entry.first);

                for (auto object : owned)
                    removeObject (object);

                removeObject (ref);
                // Drops the send times where this client was the sender or where the destination
                // no longer exists.
                std::erase_if (sentTo, [this, ref] (const auto& s)
                {
                    return s.first.first == ref || objects.count (s.first.second) == 0;
                });
            }

            // The client is asked to stop while `lifecycle` is held, but stopClient runs after
            // both locks are released, so no lock is held while it winds down.
            requestStop (*client);

            // The router stops with the last client, under `lifecycle`, so a createClient cannot
            // start a new one in between.
            if (last)
                stopRouter();
        }

        stopClient (*client);
        return status::ok;
    }

    // ---- ports and endpoints

    Status createObject (ClientRef owner, ObjectType type, std::string_view name,
                         std::shared_ptr<Receiver> receiver, ObjectRef* out) override
    {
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

        // Only sources and destinations are listed and announced to clients; ports are not.
        if (type == ObjectType::source || type == ObjectType::destination)
        {
            (type == ObjectType::source ? sources : destinations).push_back (ref);
            notifyAll ({ NotificationKind::objectAdded, owner, ObjectType::client, ref, type });
            notifyAll ({ NotificationKind::setupChanged });
        }

        *out = ref;
        return status::ok;
    }

    Status disposeObject (ObjectRef ref, bool endpoint) override
    {
        std::shared_ptr<Receiver> receiver;
        std::shared_ptr<ClientState> client;
        {
            std::lock_guard<std::mutex> lock (mutex);

            if (const auto st = checkDisposal (refs, ref, endpoint); st != status::ok)
                return st;

            // The receiver and client are held by shared pointers so they outlive the removal
            // until waitForCallback returns outside the lock; `client` stays null when the owner
            // is already gone.
            const auto& object = objects.at (ref);
            receiver = object.receiver;

            if (auto it = clients.find (object.owner); it != clients.end())
                client = it->second;

            removeObject (ref);
        }

        waitForCallback (client.get());
        return status::ok;
    }

    Status connect (PortRef port, EndpointRef source, void* refCon) override
    {
        std::lock_guard<std::mutex> lock (mutex);

        if (! isLive (port, ObjectType::inputPort))
            return status::invalidPort;

        if (! isLive (source, ObjectType::source))
            return status::unknownEndpoint;

        // The source's list is created empty on first connect.
        auto& list = connections[source];

        for (auto& c : list)
        {
            // Connecting a port twice only replaces its refCon, so a port appears once per source
            // and the listener count is unchanged.
            if (c.port == port)
            {
                c.refCon = refCon;
                return status::ok;
            }
        }

        list.push_back ({ port, refCon });
        countListeners (source);
        return status::ok;
    }

    Status disconnect (PortRef port, EndpointRef source) override
    {
        std::lock_guard<std::mutex> lock (mutex);

        if (! isLive (port, ObjectType::inputPort))
            return status::invalidPort;

        const auto it = connections.find (source);

        if (it == connections.end())
            return status::noConnection;

        auto& list = it->second;
        const auto before = list.size();
        // Removes this port's entries; when none were there the result is noConnection, and an
        // emptied list stays in the map.
        list.erase (std::remove_if (list.begin(), list.end(), [port] (const Connection& c) { return c.port == port; }),
                    list.end());
        countListeners (source);
        return list.size() < before ? status::ok : status::noConnection;
    }

    int count (bool wantSources) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        return (int) (wantSources ? sources : destinations).size();
    }

    EndpointRef at (bool wantSources, int index) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto& list = wantSources ? sources : destinations;
        // An index out of range, negative included, gives 0.
        return index >= 0 && (std::size_t) index < list.size() ? list[(std::size_t) index] : 0;
    }

    // ---- properties

    Status getString (ObjectRef ref, Property property, std::string* out) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto* object = find (ref);

        if (object == nullptr)
            return status::objectNotFound;

        return object->strings.get (property, out);
    }

    Status setString (ObjectRef ref, Property property, std::string_view value) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        auto* object = find (ref);

        if (object == nullptr)
            return status::objectNotFound;

        // Both are integer properties, set with setInteger.
        if (property == Property::uniqueID || property == Property::loopback)
            return status::wrongPropertyType;

        object->strings.set (property, value);
        notifyPropertyChanged (ref, *object, property);
        return status::ok;
    }

    Status getInteger (ObjectRef ref, Property property, std::int32_t* out) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto* object = find (ref);

        if (const auto st = checkIntegerQuery (object != nullptr, property, out); st != status::ok)
            return st;

        *out = property == Property::loopback ? (object->loopback ? 1 : 0) : object->uniqueId;
        return status::ok;
    }

    Status setInteger (ObjectRef ref, Property property, std::int32_t value) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        auto* object = find (ref);

        if (object == nullptr)
            return status::objectNotFound;

        if (property == Property::loopback)
        {
            // Only sources and destinations take the loopback flag; any nonzero value turns it on.
            if (object->type != ObjectType::source && object->type != ObjectType::destination)
                return status::wrongPropertyType;

            object->loopback = value != 0;
            notifyPropertyChanged (ref, *object, property);
            return status::ok;
        }

        if (property != Property::uniqueID)
            return status::wrongPropertyType;

        // 0 is refused; newUniqueId never hands it out either.
        if (value == 0)
            return status::invalidArgument;

        // Setting the current id again succeeds without a notification.
        if (value == object->uniqueId)
            return status::ok;

        // An id held by another object is refused.
        if (uniqueIds.count (value) != 0)
            return status::idNotUnique;

        uniqueIds.erase (object->uniqueId);
        uniqueIds[value] = ref;
        object->uniqueId = value;
        notifyPropertyChanged (ref, *object, property);
        return status::ok;
    }

    Status routeName (std::uint32_t route, std::string* out) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        // `route` is a unique id seen as unsigned: a port displayed as "Out 1" of a client named
        // "Synth" gives "Synth: Out 1", a port with no display name "Synth: ?", and a port whose
        // owner has no name just its own name.
        const auto id = uniqueIds.find ((std::int32_t) route);

        if (id == uniqueIds.end())
            return status::objectNotFound;

        const auto& port = objects.at (id->second);
        const auto owner = objects.find (port.owner);
        std::string name;

        if (port.strings.get (Property::displayName, &name) != status::ok)
            name = "?";

        std::string clientName;

        if (owner != objects.end() && owner->second.strings.get (Property::name, &clientName) == status::ok)
            name = clientName + ": " + name;

        *out = name;
        return status::ok;
    }

    // ---- delivery

    void flush() override
    {
        // When no router runs the lambda returns false, and there is nothing to wait for;
        // otherwise a barrier entry is queued behind every send already queued, retried while the
        // queue is full.
        waitForBarrier ([this] (Barrier& barrier)
        {
            // Holding `lifecycle` keeps the router from being stopped between the check and the
            // push.
            std::lock_guard<std::mutex> lifecycleLock (lifecycle);

            if (! router.joinable())
                return false;

            while (enqueue ([&] (RouteEntry& e)
                            {
                                e.kind = RouteEntry::Kind::barrier;
                                e.barrier = &barrier;
                            }) != status::ok)
                std::this_thread::yield();

            return true;
        });
    }

private:
    Object* find (ObjectRef ref)
    {
        // The ref must be live for the type derived from it before the map is consulted.
        if (! isLive (ref, objectTypeOf (ref)))
            return nullptr;

        const auto it = objects.find (ref);
        return it != objects.end() ? &it->second : nullptr;
    }

    // Called with `mutex` held.
    Status addObject (ObjectType type, ClientRef owner, std::string_view name, std::shared_ptr<Receiver> receiver,
                      ObjectRef& out)
    {
        const auto ref = refs.allocate (type);

        // refs.allocate gives 0 when no ref is free.
        if (ref == 0)
            return status::tooManyObjects;

        Object object;
        object.type = type;
        object.owner = owner;
        object.strings = StringProperties (name);
        object.receiver = std::move (receiver);
        object.uniqueId = newUniqueId();
        uniqueIds[object.uniqueId] = ref;
        objects.emplace (ref, std::move (object));
        out = ref;
        return status::ok;
    }

    // Called with `mutex` held.
    void removeObject (ObjectRef ref)
    {
        const auto it = objects.find (ref);

        if (it == objects.end())
            return;

        const auto type = it->second.type;
        const auto owner = it->second.owner;

        // The receiver is marked dead at once; it may live on through other shared pointers to it.
        if (it->second.receiver != nullptr)
            it->second.receiver->alive.store (false, std::memory_order_release);

        refs.release (ref);
        uniqueIds.erase (it->second.uniqueId);
        objects.erase (it);

        // Removing an input port removes its connections from every source's list and recounts
        // each source's listeners.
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

        // A removed source takes its whole connection list with it.
        if (type == ObjectType::source)
            connections.erase (ref);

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
        // Drawn from 1 to 0x7FFFFFFF, so never 0 or negative; redrawn until unused.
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
        for (auto& entry : clients)
            entry.second->postNotification (note);
    }

    void notifyPropertyChanged (ObjectRef ref, const Object& object, Property property)
    {
        if (const auto note = propertyChange (ref, object.type, object.owner, property))
            notifyAll (*note);
    }

    // Called with `lifecycle` held.
    void startRouter()
    {
        if (router.joinable())
            return;

        // Relaxed suffices: starting the thread orders this store before anything the new thread
        // reads.
        routerStop.store (false, std::memory_order_relaxed);
        router = std::thread ([this] { runRouter(); });
    }

    // Called with `lifecycle` held (or from the destructor).
    void stopRouter()
    {
        if (! router.joinable())
            return;

        routerStop.store (true, std::memory_order_release);
        routerWake.post();
        router.join();
    }

    void runRouter()
    {
        nameCurrentThread ("Tarvelo routing");

        for (;;)
        {
            // Wakes on a post or after 200 ms; `stop` is read before the queue is drained, so
            // entries pushed before the stop request are still routed before the thread ends.
            routerWake.waitFor (200);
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
        // Objects may have gone since the entry was queued, which is why each case checks liveness
        // under the lock.
        std::lock_guard<std::mutex> lock (mutex);

        switch (e.kind)
        {
            case RouteEntry::Kind::toDestination:
            {
                if (! isLive (e.port, ObjectType::outputPort) || ! isLive (e.endpoint, ObjectType::destination))
                    return;

                const auto& dest = objects.at (e.endpoint);
                const auto sender = objects.at (e.port).owner;
                deliver (dest.owner, dest.receiver, e, nullptr, returnRoad (dest.owner, e.port));

                const auto now = hostTimeNanos();
                // The time this sender last sent to this destination, counted by `reaches` as the
                // toDestinations way.
                sentTo[{ sender, e.endpoint }] = now;

                // Pruned only when more than 64 pairs are kept; pairs older than reachedForNanos
                // are dropped.
                if (sentTo.size() > 64)
                    std::erase_if (sentTo, [now] (const auto& s) { return now - s.second >= reachedForNanos; });

                return;
            }

            case RouteEntry::Kind::fromSource:
            {
                if (! isLive (e.endpoint, ObjectType::source))
                    return;

                const auto it = connections.find (e.endpoint);

                if (it == connections.end())
                    return;

                // One delivery per connected input port, each with its own refCon.
                for (const auto& connection : it->second)
                {
                    const auto& port = objects.at (connection.port);
                    deliver (port.owner, port.receiver, e, connection.refCon, returnRoad (port.owner, e.endpoint));
                }

                return;
            }

            case RouteEntry::Kind::barrier:
            {
                // The expected count is set to the number of clients before the barrier is posted
                // to each of them; the router then arrives itself.
                e.barrier->expect ((int) clients.size());

                for (auto& entry : clients)
                    entry.second->postBarrier (*e.barrier);

                e.barrier->arrive();
                return;
            }
        }
    }

    // Called with `mutex` held.
    void deliver (ClientRef owner, const std::shared_ptr<Receiver>& receiver, const RouteEntry& e, void* refCon,
                  const ReturnRoad& road)
    {
        const auto it = clients.find (owner);

        // An owner that was disposed receives nothing.
        if (it == clients.end())
            return;

        // `ump` picks the event list over the packet list.
        if (e.ump)
            it->second->postEvents (receiver, e.events, refCon, road);
        else
            it->second->postPackets (receiver, e.packets, refCon, road);
    }

    // Called with `mutex` held. The return road by which what `sending` (a source, or an output port)
    // sends comes to `receiver`: the port, when it is a loopback or its client is reached by what
    // `receiver` sends, unless that client is another instance of the receiver's program, with the
    // copies of each way that reach that client; else none.
    ReturnRoad returnRoad (ClientRef receiver, ObjectRef sending)
    {
        const auto& from = objects.at (sending);

        // No road between instances of the same program.
        if (sameProgram (receiver, from.owner))
            return {};

        const auto route = (std::uint32_t) from.uniqueId;
        // A loopback port always gets the loopback road; any other gets the road counted by
        // `reaches`.
        return from.loopback ? loopbackRoad (route) : reachedRoad (route, reaches (receiver, from.owner));
    }

    // Called with `mutex` held. Whether `other` is another instance of the program `client` belongs
    // to: a client of the same name with a destination named as one of client's.
    bool sameProgram (ClientRef client, ClientRef other) const
    {
        const auto nameOf = [this] (ObjectRef ref)
        {
            std::string name;
            return objects.at (ref).strings.get (Property::name, &name) == status::ok ? name : std::string {};
        };

        // A client is never another instance of itself, and clients with different names never
        // count.
        if (client == other || nameOf (client) != nameOf (other))
            return false;

        // Every pair of destinations is compared, one owned by each client.
        for (const auto mine : destinations)
            for (const auto theirs : destinations)
                if (objects.at (mine).owner == client && objects.at (theirs).owner == other && nameOf (mine) == nameOf (theirs))
                    return true;

        return false;
    }

    // Called with `mutex` held. How many ports of `other`'s what `client` sends reaches each way (by
    // `Way`): destinations it sent to lately, input ports that listen to one of its sources, and ports
    // the program reaches by another road.
    std::array<std::size_t, wayCount> reaches (ClientRef client, ClientRef other)
    {
        const auto now = hostTimeNanos();
        const auto owner = [this] (ObjectRef ref)
        {
            const auto it = objects.find (ref);
            return it != objects.end() ? it->second.owner : 0;
        };
        std::array<std::size_t, wayCount> copies {};

        // Recent sends from `client` to destinations that `other` owns.
        for (const auto& [sent, when] : sentTo)
            if (sent.first == client && now - when < reachedForNanos && owner (sent.second) == other)
                ++copies[(std::size_t) Way::toDestinations];

        // Input ports of `other` connected to any source of `client`.
        for (const auto& [source, listeners] : connections)
            if (owner (source) == client)
                for (const auto& c : listeners)
                    if (owner (c.port) == other)
                        ++copies[(std::size_t) Way::fromSource];

        // Marks whose unique id belongs to an object of `other`, as roadsBeside counts them at
        // this time.
        copies[(std::size_t) Way::beside] = (std::size_t) roadsBeside.count (now, [&] (std::int32_t uniqueId)
        {
            const auto port = uniqueIds.find (uniqueId);
            return port != uniqueIds.end() && owner (port->second) == other;
        });

        return copies;
    }

    // Called with `mutex` held.
    void countListeners (EndpointRef source)
    {
        const auto it = connections.find (source);
        // Relaxed: the count only needs to reach listenerCount eventually.
        refs.listeners (source).store (it == connections.end() ? 0 : (int) it->second.size(), std::memory_order_relaxed);
    }

    References refs;
    // The 1024-entry capacity bounds how far senders can get ahead of the router before sends
    // fail.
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
    std::map<std::pair<ClientRef, EndpointRef>, std::uint64_t> sentTo; // (sender, destination): host time of the last
    RoadsBeside roadsBeside;
    // Draws unique ids in newUniqueId.
    std::mt19937 random;
};

} // namespace

namespace detail
{
namespace
{
std::atomic<Backend*> madeInProcess { nullptr };
}

Backend& inProcessServices()
{
    // Never destroyed: any thread may use the services until the process ends (their threads end
    // with their last client, see MidiServices.cpp).
    static auto* services = [] {
        // The static's initialisation runs once, even with calls from several threads; the pointer
        // is also published for inProcessServicesIfMade.
        auto* made = new InProcessServices();
        madeInProcess.store (made, std::memory_order_release);
        return made;
    }();
    return *services;
}

Backend* inProcessServicesIfMade() noexcept
{
    // Null until inProcessServices has first been called; never creates the services.
    return madeInProcess.load (std::memory_order_acquire);
}
} // namespace detail

} // namespace platform::midi

#pragma once

#include "platform/MidiServices.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

// What the two kinds of MIDI services share: the interface behind the free functions of
// MidiServices.h, references, and the delivery threads of clients. Not for code outside the
// services, except tests of a backend.
namespace platform::midi::seq
{
class System;
}

namespace platform::midi::detail
{

// ---- references -----------------------------------------------------------------------------------

// A reference is: object type (3 bits) | generation (17 bits) | slot (12 bits, never 0). A slot's
// generation only grows; a slot whose generations are used up is retired, so no reference is ever
// handed out twice.
inline constexpr std::uint32_t slotBits = 12;
inline constexpr std::uint32_t generationBits = 17;
inline constexpr std::uint32_t slotCount = 1u << slotBits;
inline constexpr std::uint32_t maxGeneration = (1u << generationBits) - 1;

constexpr ObjectRef makeRef (ObjectType type, std::uint32_t generation, std::uint32_t slot) noexcept
{
    return ((std::uint32_t) type << (slotBits + generationBits)) | (generation << slotBits) | slot;
}

constexpr std::uint32_t slotOf (ObjectRef ref) noexcept
{
    return ref & (slotCount - 1);
}

// The references of one backend. `isLive` and the listener counts are lock-free (for senders);
// `allocate` and `release` are called with the backend's own lock held.
class References
{
public:
    References();

    bool isLive (ObjectRef ref, ObjectType type) const noexcept
    {
        return ref != 0 && objectTypeOf (ref) == type && live[slotOf (ref)].load (std::memory_order_acquire) == ref;
    }

    bool isLive (ObjectRef ref) const noexcept { return isLive (ref, objectTypeOf (ref)); }

    // A new reference of that type, live at once; 0 when every slot is used up.
    ObjectRef allocate (ObjectType type);
    void release (ObjectRef ref);

    // Input ports connected to the source in the slot of `source`.
    std::atomic<int>& listeners (ObjectRef source) noexcept { return listenerCounts[slotOf (source)]; }
    int listenersOf (ObjectRef source) const noexcept
    {
        return listenerCounts[slotOf (source)].load (std::memory_order_relaxed);
    }

    // The input ports connected to `source`; 0 for anything that is no live source.
    int listenersOfLiveSource (ObjectRef source) const noexcept
    {
        return isLive (source, ObjectType::source) ? listenersOf (source) : 0;
    }

private:
    std::array<std::atomic<ObjectRef>, slotCount> live {};
    std::array<std::atomic<int>, slotCount> listenerCounts {};
    std::deque<std::uint32_t> freeSlots;
    std::array<std::uint32_t, slotCount> generations {};
};

// ---- note-offs, which no bound may drop ---------------------------------------------------------------

// One whole MIDI 1.0 message that ends a note (a note-on of velocity 0 among them).
inline bool isNoteOff (std::span<const std::uint8_t> m) noexcept
{
    return m.size() == 3 && ((m[0] & 0xF0) == 0x80 || ((m[0] & 0xF0) == 0x90 && m[2] == 0));
}

// The same as one UMP message (MIDI 1.0 or MIDI 2.0 channel voice).
inline bool isNoteOffUmp (std::span<const std::uint32_t> words) noexcept
{
    if (words.empty())
        return false;

    const auto type = words[0] >> 28;
    const auto status = (words[0] >> 20) & 0xF;
    const bool midi1Off = type == 0x2 && words.size() == 1 && (status == 0x8 || (status == 0x9 && (words[0] & 0x7F) == 0));
    const bool midi2Off = type == 0x4 && words.size() == 2 && status == 0x8;
    return midi1Off || midi2Off;
}

// ---- what both kinds check and keep alike ---------------------------------------------------------------

// The return road from the port `route` names when it is a loopback: it passes on whatever reaches
// it, any number of copies each way.
inline ReturnRoad loopbackRoad (std::uint32_t route) noexcept
{
    ReturnRoad road { route, {} };
    road.copies.fill (ReturnRoad::anyCopies);
    return road;
}

// The return road from the port `route` names, of a client that `copies` copies of one message the
// receiving client sends reach, each way (by `Way`; counted up to one short of
// `ReturnRoad::anyCopies`, which stands for any number): none when none reaches it.
inline ReturnRoad reachedRoad (std::uint32_t route, const std::array<std::size_t, wayCount>& copies) noexcept
{
    ReturnRoad road;

    for (std::size_t way = 0; way < wayCount; ++way)
        road.copies[way] = (std::uint8_t) std::min<std::size_t> (copies[way], ReturnRoad::anyCopies - 1);

    if (road.copies != decltype (road.copies) {})
        road.route = route;

    return road;
}

// The ports the program's output reaches by a road beside the services (`reachedByAnotherRoad`), by
// unique id: while one holds it, and for `reachedForNanos` after the last let it go, as a
// destination counts as reached for that long after it was last sent to.
class RoadsBeside
{
public:
    void mark (std::int32_t uniqueId, bool held, std::uint64_t now)
    {
        auto& road = roads[uniqueId];

        if (held)
            ++road.holders;
        else if (road.holders > 0)
            --road.holders;

        road.until = now + reachedForNanos;
        std::erase_if (roads, [now] (const auto& r) { return r.second.holders == 0 && now >= r.second.until; });
    }

    // How many of the ports reached now are ports for which `matches (uniqueId)` holds.
    template <typename Matches>
    int count (std::uint64_t now, Matches&& matches) const
    {
        int n = 0;

        for (const auto& [uniqueId, road] : roads)
            if ((road.holders > 0 || now < road.until) && matches (uniqueId))
                ++n;

        return n;
    }

private:
    struct Road
    {
        int holders = 0;
        std::uint64_t until = 0;
    };

    std::map<std::int32_t, Road> roads;
};

// The string properties of an object. A name may be empty: the object then has no name property.
struct StringProperties
{
    StringProperties() = default;
    explicit StringProperties (std::string_view madeAs) : name (madeAs), hasName (! madeAs.empty()) {}

    std::string name;
    bool hasName = false;
    std::string displayName;
    bool hasDisplayName = false;
    std::string manufacturer;
    bool hasManufacturer = false;

    // `shownAs` is the display name when none was set (empty: the name).
    Status get (Property property, std::string* out, const std::string& shownAs = {}) const;
    void set (Property property, std::string_view value);
};

// The notification of a changed property: only sources and destinations are announced.
std::optional<Notification> propertyChange (ObjectRef ref, ObjectType type, ClientRef owner, Property property);

// The checks of getIntegerProperty, for an object found or not.
Status checkIntegerQuery (bool found, Property property, const std::int32_t* out) noexcept;

// Whether `ref` can be disposed as an endpoint (or as a port): the status to return, ok if it can.
Status checkDisposal (const References& refs, ObjectRef ref, bool endpoint) noexcept;

enum class Route : std::uint8_t;

// The checks of the four send functions (real-time safe).
Status checkSend (const References& refs, Route route, PortRef port, EndpointRef endpoint) noexcept;

// Waits until a barrier that `push (Barrier&)` queued has been passed by every client; returns at
// once on a delivery thread, or when `push` returns false (nothing to wait for).
template <typename Push>
void waitForBarrier (Push&& push);

// ---- delivery ---------------------------------------------------------------------------------------

// Input ports and destinations: objects that receive, through exactly one of the two blocks.
struct Receiver
{
    std::atomic<bool> alive { true };
    bool ump = false;
    Protocol protocol = Protocol::midi1;
    ReadBlock read;
    ReceiveBlock receive;
};

std::shared_ptr<Receiver> makeReceiver (Protocol protocol, ReadBlock read, ReceiveBlock receive);

class Barrier
{
public:
    void expect (int n);
    void arrive();
    void wait();

private:
    std::mutex mutex;
    std::condition_variable done;
    int pending = 1; // the share of whoever hands the barrier out
};

struct Job
{
    enum class Kind : std::uint8_t { bytes, words, notify, barrier } kind = Kind::bytes;
    std::shared_ptr<Receiver> receiver;
    void* connRefCon = nullptr;
    PacketList packets;
    EventList events;
    Notification note;
    Barrier* barrier = nullptr;
};

// Lists of MIDI that may wait for one client's callbacks: beyond it (a callback that does not return,
// a flood), lists are dropped and counted, except those that end a note.
inline constexpr std::size_t maxQueuedLists = 4096;

// Lists dropped so far because a client's callbacks did not keep up.
std::uint64_t deliveriesDropped() noexcept;

// One client's callbacks, run in order on one thread of its own.
struct ClientState
{
    ClientRef ref = 0;
    NotifyBlock notify;

    std::mutex queueMutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::size_t queuedLists = 0; // jobs that carry MIDI, bounded by maxQueuedLists
    bool stopping = false;

    std::mutex callbackMutex; // held while one of the client's callbacks runs
    std::thread thread;

    void post (Job&& job);
    void postNotification (const Notification& note);
    void postBarrier (Barrier& barrier);
    // Data for `receiver`, in the receiver's own form (converted when it takes the other one), each
    // list marked with the return road it came by (none: not one).
    void postPackets (const std::shared_ptr<Receiver>& receiver, const PacketList& list, void* refCon,
                      const ReturnRoad& road);
    void postEvents (const std::shared_ptr<Receiver>& receiver, const EventList& list, void* refCon,
                     const ReturnRoad& road);
    // Whole MIDI 1.0 messages of any length (a SysEx included), in the receiver's own form.
    void postMessages (const std::shared_ptr<Receiver>& receiver, std::span<const std::uint8_t> messages,
                       std::uint64_t timeStamp, void* refCon, const ReturnRoad& road);
};

// What senders queue for a thread of the services: one list from a port to a destination or from a
// source, or a barrier.
struct RouteEntry
{
    enum class Kind : std::uint8_t { toDestination, fromSource, barrier } kind = Kind::toDestination;
    bool ump = false;
    ObjectRef port = 0;
    EndpointRef endpoint = 0;
    PacketList packets;
    EventList events;
    Barrier* barrier = nullptr;
    bool barrierWaitsForDelivery = true; // false: passed once what came before it is sent

    template <typename List>
    void fill (bool toDestination, PortRef fromPort, EndpointRef to, const List& list) noexcept
    {
        kind = toDestination ? Kind::toDestination : Kind::fromSource;
        port = fromPort;
        endpoint = to;

        if constexpr (std::is_same_v<List, PacketList>)
        {
            ump = false;
            packets = list;
        }
        else
        {
            ump = true;
            events = list;
        }
    }
};

// Empties a backend's map of clients under its lock and returns what it held (to be stopped).
template <typename Map>
std::vector<typename Map::mapped_type> takeAll (std::mutex& mutex, Map& clients)
{
    std::vector<typename Map::mapped_type> all;
    std::lock_guard<std::mutex> lock (mutex);

    for (auto& entry : clients)
        all.push_back (entry.second);

    clients.clear();
    return all;
}

// Starts the client's delivery thread.
std::shared_ptr<ClientState> startClient (ClientRef ref, NotifyBlock notify);
// Tells the thread to stop (nothing queued runs any more) without waiting for it.
void requestStop (ClientState& client);
// At the end of the process: asks the client's thread to stop and lets it go without waiting.
void abandonAtExit (ClientState& client);
// Stops the thread and waits for it, unless called from one of its callbacks: the thread then ends
// when that callback returns.
void stopClient (ClientState& client);
// Waits for a running callback of the client (returns at once on its own delivery thread).
void waitForCallback (ClientState* client);
// Whether the calling thread is the delivery thread of some client.
bool onDeliveryThread() noexcept;

template <typename Push>
void waitForBarrier (Push&& push)
{
    if (onDeliveryThread())
        return;

    // On the heap: a mutex is never destroyed as far as ThreadSanitizer knows, and one reused at the
    // same stack address would look like a lock order problem with an unrelated mutex.
    auto barrier = std::make_unique<Barrier>();

    if (push (*barrier))
        barrier->wait();
}

// ---- backends -----------------------------------------------------------------------------------------

enum class Route : std::uint8_t
{
    toDestination, // from an output port to one destination
    fromSource     // from a virtual source to every input port connected to it
};

// The operations of MidiServices.h, with the semantics written there. `createObject` makes input
// and output ports, sources and destinations (the last with a receiver, input ports too).
class Backend
{
public:
    virtual ~Backend() = default;

    virtual Status createClient (std::string_view name, NotifyBlock notify, ClientRef* out) = 0;
    virtual Status disposeClient (ClientRef client) = 0;
    virtual Status createObject (ClientRef owner, ObjectType type, std::string_view name,
                                 std::shared_ptr<Receiver> receiver, ObjectRef* out) = 0;
    virtual Status disposeObject (ObjectRef ref, bool endpoint) = 0;
    virtual Status connect (PortRef port, EndpointRef source, void* refCon) = 0;
    virtual Status disconnect (PortRef port, EndpointRef source) = 0;
    virtual int count (bool sources) = 0;
    virtual EndpointRef at (bool sources, int index) = 0;
    virtual Status getString (ObjectRef ref, Property property, std::string* out) = 0;
    virtual Status setString (ObjectRef ref, Property property, std::string_view value) = 0;
    virtual Status getInteger (ObjectRef ref, Property property, std::int32_t* out) = 0;
    virtual Status setInteger (ObjectRef ref, Property property, std::int32_t value) = 0;
    virtual Status routeName (std::uint32_t route, std::string* out) = 0;
    virtual Status send (Route route, PortRef port, EndpointRef endpoint, const PacketList& list) noexcept = 0;
    virtual Status send (Route route, PortRef port, EndpointRef endpoint, const EventList& list) noexcept = 0;
    virtual int listenerCount (EndpointRef source) const noexcept = 0;
    virtual void reachedByAnotherRoad (std::int32_t uniqueId, bool held) = 0;
    virtual void flush() = 0;
    virtual std::uint64_t dropped() const noexcept { return 0; }
    // For the end of the process, or of the library when a host unloads it: the threads of the
    // services end with their last client, and this stops those of clients still open then, without
    // waiting for them (a callback may be waiting for the thread that ends the process); nothing is
    // freed, and what is sent afterwards goes nowhere.
    virtual void stopThreads() = 0;

    // Failures injected by tests (testing::failNext).
    std::atomic<Status> failNextCreate { 0 };
    std::atomic<Status> failNextSend { 0 };

    static Status takeFailure (std::atomic<Status>& failure) noexcept
    {
        if (failure.load (std::memory_order_relaxed) == 0)
            return status::ok;

        return failure.exchange (0, std::memory_order_acq_rel);
    }

    // What a send function answers before it queues anything: an injected failure, or its checks.
    Status admitSend (const References& refs, Route route, PortRef port, EndpointRef endpoint) noexcept
    {
        if (const auto failure = takeFailure (failNextSend))
            return failure;

        return checkSend (refs, route, port, endpoint);
    }
};

// The in-process services; they exist for the whole process once made.
Backend& inProcessServices();
// Null until something made them.
Backend* inProcessServicesIfMade() noexcept;

// Tests: makes `services` the system services of this process, owned as those chosen at first use
// are, and in use from now on. No client may exist.
void adoptSystemServices (std::unique_ptr<Backend> services);

// The services on the system's sequencer; null, with one log line saying why, when it does not open.
std::unique_ptr<Backend> openSystemServices (std::shared_ptr<seq::System> system);

// Tests of a backend: the free functions of MidiServices.h use `backend` until the returned object
// goes, then the services in use before. No client may exist on either side of the switch.
class ScopedBackend
{
public:
    explicit ScopedBackend (Backend& backend);
    ~ScopedBackend();
    ScopedBackend (const ScopedBackend&) = delete;
    ScopedBackend& operator= (const ScopedBackend&) = delete;

private:
    Backend* previous;
};

} // namespace platform::midi::detail

#pragma once

#include "platform/MidiServices.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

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

private:
    std::array<std::atomic<ObjectRef>, slotCount> live {};
    std::array<std::atomic<int>, slotCount> listenerCounts {};
    std::deque<std::uint32_t> freeSlots;
    std::array<std::uint32_t, slotCount> generations {};
};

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

// One client's callbacks, run in order on one thread of its own.
struct ClientState
{
    ClientRef ref = 0;
    NotifyBlock notify;

    std::mutex queueMutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;

    std::mutex callbackMutex; // held while one of the client's callbacks runs
    std::thread thread;

    void post (Job&& job);
    void postNotification (const Notification& note);
    void postBarrier (Barrier& barrier);
    // Data for `receiver`, in the receiver's own form (converted when it takes the other one).
    void postPackets (const std::shared_ptr<Receiver>& receiver, const PacketList& list, void* refCon);
    void postEvents (const std::shared_ptr<Receiver>& receiver, const EventList& list, void* refCon);
    // Whole MIDI 1.0 messages of any length (a SysEx included), in the receiver's own form.
    void postMessages (const std::shared_ptr<Receiver>& receiver, std::span<const std::uint8_t> messages,
                       std::uint64_t timeStamp, void* refCon);
};

// Starts the client's delivery thread.
std::shared_ptr<ClientState> startClient (ClientRef ref, NotifyBlock notify);
// Tells the thread to stop (nothing queued runs any more) without waiting for it.
void requestStop (ClientState& client);
// Stops the thread and waits for it, unless called from one of its callbacks: the thread then ends
// when that callback returns.
void stopClient (ClientState& client);
// Waits for a running callback of the client (returns at once on its own delivery thread).
void waitForCallback (ClientState* client);
// Whether the calling thread is the delivery thread of some client.
bool onDeliveryThread() noexcept;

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
    virtual Status send (Route route, PortRef port, EndpointRef endpoint, const PacketList& list) noexcept = 0;
    virtual Status send (Route route, PortRef port, EndpointRef endpoint, const EventList& list) noexcept = 0;
    virtual bool hasListeners (EndpointRef source) const noexcept = 0;
    virtual void flush() = 0;
    virtual std::uint64_t dropped() const noexcept { return 0; }

    // Failures injected by tests (testing::failNext).
    std::atomic<Status> failNextCreate { 0 };
    std::atomic<Status> failNextSend { 0 };

    static Status takeFailure (std::atomic<Status>& failure) noexcept
    {
        if (failure.load (std::memory_order_relaxed) == 0)
            return status::ok;

        return failure.exchange (0, std::memory_order_acq_rel);
    }
};

// The in-process services; they exist for the whole process.
Backend& inProcessServices();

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

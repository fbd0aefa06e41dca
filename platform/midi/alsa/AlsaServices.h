#pragma once

// The MIDI services on the ALSA sequencer: what the files of the backend share (client and ports in
// AlsaServices.cpp, sending in AlsaSending.cpp, receiving and the input-output thread in
// AlsaReceiving.cpp, the system's announcements in AlsaAnnouncements.cpp).
//
// Each client of the services is a sequencer client of its own; its ports and virtual endpoints are
// sequencer ports. One more client, with one hidden port, listens to the System Announce port and
// keeps the list of the system's ports (the sources and destinations of the services) current. One
// thread, the services' input-output thread, does every event input and output: it sleeps in poll()
// on the sequencer's descriptors and an eventfd that senders signal, reads what arrives, hands it to
// the receiving client's delivery thread and sends what the senders queued. Senders (the audio
// thread among them) only check their references and copy their list into a lock-free queue.
//
// The thread and the listening client live while clients of ours do: the first client starts them,
// and when the last one goes the thread ends and is joined and the listening client closes, so a
// host that then unloads the plug-in's library finds nothing of ours running or open. The next
// client starts them again and reads the system's ports afresh.

#include "platform/Clock.h"
#include "platform/LockFreeQueue.h"
#include "platform/MidiConversion.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/alsa/AlsaEventCoder.h"
#include "platform/midi/alsa/AlsaSequencer.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <vector>

namespace platform::midi::detail::alsa
{

using seq::Address;
using seq::PortInfo;

constexpr unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
constexpr unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned ourPortType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE | SND_SEQ_PORT_TYPE_APPLICATION;
constexpr Address systemAnnounce { SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE };

// Room for what arrives while the input-output thread is busy: the kernel's largest input pool (an
// event takes one cell, a variable-length one one more per 28 bytes) and a libasound buffer that
// holds the longest SysEx as one event.
constexpr int inputPoolCells = 2000;
constexpr std::size_t inputBufferBytes = 65536;
// A SysEx leaves in pieces of this many bytes, as consecutive events: what a receiver with the
// kernel's default pool (200 cells) can take, and what the kernel's own MIDI ports deliver.
constexpr std::size_t sysExPieceBytes = 256;
// Longest SysEx sent or received whole; a longer one is dropped. Our input pool holds one whole
// however it comes: 176 pieces of 256 bytes take 176 x 11 = 1936 cells, one event 1 + 1610.
constexpr std::size_t maxSysExBytes = 176 * sysExPieceBytes;
// A note-off refused for a full buffer is tried again this often, and given up after this long.
constexpr int owedRetryMillis = 5;
constexpr auto owedGiveUp = std::chrono::seconds (2);
constexpr std::size_t maxOwed = 2048;
// Pieces of a long SysEx leave in bursts of this many, this far apart, so that a receiver that reads
// as they come keeps up (a burst takes 44 cells of a default pool of 200). Other senders' messages
// go out between the bursts.
constexpr int sysExBurstPieces = 4;
constexpr auto sysExBurstGap = std::chrono::milliseconds (2);
// At most one line about refused or lost messages per this period.
constexpr auto reportPeriod = std::chrono::seconds (1);
constexpr std::size_t noteOffReserve = 64; // cells of the send queue only note-offs may take
// A message stamped for later than now is scheduled on the sending client's queue for its time.
// After a sender's last scheduled message is due, its queue's timer may take this long to pass it on:
// until then what the sender sends for now is queued behind it too, so it cannot overtake it.
constexpr std::uint64_t dispatchSlackNanos = 2'000'000;
// The furthest ahead a message is scheduled; one stamped later is scheduled this far ahead.
using platform::midi::maxScheduleAheadNanos;

inline bool isDestinationPort (const PortInfo& p) noexcept
{
    return (p.capability & writable) == writable && (p.capability & SND_SEQ_PORT_CAP_NO_EXPORT) == 0;
}

inline bool isSourcePort (const PortInfo& p) noexcept
{
    return (p.capability & readable) == readable && (p.capability & SND_SEQ_PORT_CAP_NO_EXPORT) == 0;
}

// The kernel's loopback ("Midi Through"): a software port of a kernel client that has no card.
// Hardware ports belong to a card's client; other programs' ports to user clients.
inline bool isLoopback (const PortInfo& p) noexcept
{
    return p.clientType == SND_SEQ_KERNEL_CLIENT && p.card < 0 && (p.type & SND_SEQ_PORT_TYPE_SOFTWARE) != 0
           && (p.type & SND_SEQ_PORT_TYPE_HARDWARE) == 0;
}

inline std::int32_t uniqueIdOf (Address a) noexcept
{
    return (a.client << 8) | (a.port & 0xFF);
}

inline bool isFull (int error) noexcept
{
    return error == -EAGAIN || error == -ENOMEM || error == -ENOSPC;
}

inline bool isNoteOn (std::span<const std::uint8_t> m) noexcept
{
    return m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] != 0;
}

// Whether a list holds note-offs only (one to a packet, as the transport sends them).
inline bool holdsNoteOffsOnly (const PacketList& list) noexcept
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (! isNoteOff (list[i].bytes))
            return false;

    return ! list.empty();
}

inline bool holdsNoteOffsOnly (const EventList& list) noexcept
{
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        if (! isNoteOffUmp (list[i].words))
            return false;
    }

    return ! list.empty();
}

// One of our clients: its sequencer client and its delivery thread.
struct Client
{
    ClientRef ref = 0;
    std::string name;
    int id = -1;
    std::unique_ptr<seq::Sequencer> seq;
    std::shared_ptr<ClientState> delivery;
    // The host time of the latest event scheduled on its queue (written by the input-output thread,
    // read by whoever disposes of the client or one of its ports).
    std::atomic<std::uint64_t> scheduledUntil { 0 };
    // Who its output reaches, for return roads: the ports that read from one of its sources (under
    // the services' mutex), and the destinations it sent to, with the host time of the last time
    // (the input-output thread's).
    std::set<Address> readers;
    std::map<Address, std::uint64_t> sentTo;
};

struct Object
{
    ObjectType type = ObjectType::none;
    ClientRef owner = 0; // 0: a port of another client of the system
    Address address;     // clients: { id, -1 }
    StringProperties strings;
    std::shared_ptr<Receiver> receiver;   // input ports and our destinations
    std::map<Address, void*> connections; // input ports: the sources connected, with their reference constants
    std::set<Address> readerPorts;        // our sources: the ports that read from it
};

// A port of the system that other clients may subscribe to, and the source and destination it is
// here (0 where it is not one).
struct Listed
{
    PortInfo info;
    ObjectRef source = 0;
    ObjectRef destination = 0;
};

// Where one message goes out: the sending port of one of our clients, and a destination's address or
// the subscribers of the sending port.
struct Target
{
    std::shared_ptr<Client> client;
    int port = -1;
    ObjectRef from = 0;     // the output port or source sending
    ObjectRef to = 0;       // the destination; 0 for the subscribers of a source
    Address address;        // the destination's
};

// What we played at one target (sender and destination) since it last refused anything: the notes
// sounding there, and those whose note-off it accepted. When a receiver refuses an event, the kernel
// clears everything waiting for it at its next read, accepted note-offs included.
struct NotesAtTarget
{
    std::bitset<16 * 128> sounding;
    std::bitset<16 * 128> ended;
};

// What one sender sent while a long SysEx of it is paced out: the SysEx first, then what came after
// it, which must not overtake it. The sequencer's other senders go on meanwhile.
struct PacedSender
{
    struct Message
    {
        Target target;
        std::vector<std::uint8_t> bytes;
        std::uint64_t stamp = 0;
        std::uint64_t order = 0; // of every message paced: a barrier waits for those before it
    };

    std::deque<Message> waiting;
    std::size_t sent = 0; // bytes of the first, a SysEx, gone so far
    std::chrono::steady_clock::time_point nextBurst;
};

// The client that listens to the System Announce port: a sequencer client of its own, named for
// the services, with one hidden port. Null, with a negative errno in `error` and `failure` saying
// what failed, when the sequencer does not give one.
std::unique_ptr<seq::Sequencer> openWatcher (seq::System& system, int& error, const char*& failure);

struct OwedNoteOff
{
    ObjectRef from = 0;
    ObjectRef to = 0;
    std::array<std::uint8_t, 3> bytes {};
    std::chrono::steady_clock::time_point since;
};
class AlsaServices final : public Backend
{
public:
    AlsaServices (std::shared_ptr<seq::System> sys, std::unique_ptr<seq::Sequencer> w, int fd);
    ~AlsaServices() override;

    // ---- clients

    Status createClient (std::string_view name, NotifyBlock notify, ClientRef* out) override;
    Status disposeClient (ClientRef ref) override;

    // ---- ports and endpoints

    Status createObject (ClientRef owner, ObjectType type, std::string_view name, std::shared_ptr<Receiver> receiver,
                         ObjectRef* out) override;
    Status disposeObject (ObjectRef ref, bool endpoint) override;
    Status connect (PortRef port, EndpointRef source, void* refCon) override;
    Status disconnect (PortRef port, EndpointRef source) override;
    int count (bool sources) override;
    EndpointRef at (bool sources, int index) override;

    // ---- properties

    Status getString (ObjectRef ref, Property property, std::string* out) override;
    Status setString (ObjectRef ref, Property property, std::string_view value) override;
    Status getInteger (ObjectRef ref, Property property, std::int32_t* out) override;
    Status setInteger (ObjectRef ref, Property property, std::int32_t value) override;
    Status routeName (std::uint32_t route, std::string* out) override;

    // ---- sending (real-time safe)

    int listenerCount (EndpointRef source) const noexcept override { return refs.listenersOfLiveSource (source); }
    void reachedByAnotherRoad (std::int32_t uniqueId, bool held) override;
    Status send (Route route, PortRef port, EndpointRef endpoint, const PacketList& list) noexcept override;
    Status send (Route route, PortRef port, EndpointRef endpoint, const EventList& list) noexcept override;
    void flush() override;
    void stopThreads() override;
    std::uint64_t dropped() const noexcept override { return droppedMessages.load (std::memory_order_relaxed); }

private:
    static unsigned capabilityOf (ObjectType type) noexcept;
    int createNumberedPort (Client& client, ClientRef owner, ObjectType type, const std::string& name);

    template <typename List>
    Status sendList (Route route, PortRef port, EndpointRef endpoint, const List& list) noexcept
    {
        if (const auto st = admitSend (refs, route, port, endpoint); st != status::ok)
            return st;

        // The last cells are kept for note-offs: when senders outrun the sequencer, new notes are
        // refused first, and the notes already sent can still be ended.
        const bool roomForIt = holdsNoteOffsOnly (list) || queue.approximateSize() + noteOffReserve < queue.capacity();

        if (roomForIt && enqueue ([&] (RouteEntry& e) { e.fill (route == Route::toDestination, port, endpoint, list); }))
            return status::ok;

        // Counted here, reported by the input-output thread with the other drops.
        droppedMessages.fetch_add (1, std::memory_order_relaxed);
        refusedAtQueue.fetch_add (1, std::memory_order_relaxed);
        return status::queueFull;
    }

    // Counts a client in: the first one starts the input-output thread and the listening client
    // (false, with a line in the log, when the sequencer gives no listening client). `release`
    // counts one out: after the last one the thread is stopped and joined and the listening client
    // closed.
    bool retain();
    void release();
    // Called with `lifecycle` held.
    bool startIo();
    void stopIo();
    // Drops what the listening client was told while nobody read (the ports are read afresh).
    void discardAnnouncements();

    // False when no thread is there to pass it.
    bool queueBarrier (Barrier& barrier, bool waitsForDelivery);

    // Waits until everything queued so far has been handed to the sequencer: what a port sent just
    // before it goes (the note-offs of a transport shutting down among it) still leaves. Waits for
    // the input-output thread only, never for a callback, so callbacks may dispose too.
    void drainOutput();

    template <typename Fill>
    bool enqueue (Fill&& fill) noexcept
    {
        if (! queue.pushWith (fill))
            return false;

        // Pairs with the fence in run(): either the thread sees this entry before it sleeps, or it is
        // woken.
        std::atomic_thread_fence (std::memory_order_seq_cst);
        if (sleeping.exchange (false, std::memory_order_seq_cst))
            wake();

        return true;
    }

    void wake() const noexcept;

    // ---- objects (called with `mutex` held)

    Object* find (ObjectRef ref, ObjectType type);

    // The input port and the source of a connection; `noSource` when the source is not there.
    Status findConnection (PortRef port, EndpointRef source, Object*& input, const Object*& from, Status noSource);
    void notifyAll (const Notification& note);
    void notifyPropertyChanged (ObjectRef ref, const Object& object, Property property);
    Status rename (ObjectRef ref, Object& object, std::string name);
    void removeObject (ObjectRef ref);

    // A source that is gone is no longer connected to any input port of ours.
    void forgetSource (Address address);
    void countListeners (ObjectRef source);
    void countOurListeners();
    // Brings the clients our client's sources reach up to date.
    void gatherReaders (ClientRef owner);
    ObjectRef addOutsideObject (ObjectType type, const PortInfo& info);

    // Brings another client's port up to date: `info` null when it is gone. Returns whether anything
    // changed.
    bool updateOutsidePort (Address address, const PortInfo* info);
    bool isOwn (int clientId) const { return ownIds.count (clientId) != 0; }

    // Reads every port of the system again (at the start, and when announcements were lost).
    void resync();

    // ---- the input-output thread

    void run();
    void forgetOutput();
    void waitForEvents (std::vector<pollfd>& fds);

    // Takes the current set of clients when it changed (their descriptors are then taken again
    // before the next poll).
    void refreshPollSet();
    void waitForPollSet (std::uint64_t generation);
    int pollTimeout() const;
    void readEverything();
    void readAnnouncements();
    void announced (const snd_seq_event_t& ev);
    void portAnnounced (int type, Address address);
    void clientAnnounced (int type, int clientId);
    void readClient (Client& client);

    // An event for one of our input ports or destinations.
    void arrived (Client& client, const snd_seq_event_t& ev);
    // The return road an event from `from` comes to `client` by (with `mutex` held): the port, when
    // it is a loopback or a port of a client that `client` reaches and that is no other instance of
    // our program, with the copies of each way that reach that client (see MidiServices.h); else none.
    ReturnRoad returnRoad (const Client& client, Address from) const;
    // Whether the client numbered `other` is another instance of the program `client` belongs to
    // (with `mutex` held): named as it is, with its first destination (port 1) named as client's.
    bool isAnotherOfUs (const Client& client, int other) const;
    // Whether the client numbered `other` belongs to this process without being one of ours (with
    // `mutex` held): the framework's own client, in the standalone program.
    bool isOfThisProcess (int other) const;
    void forgetStreamsFrom (Address address);
    // After input of the client was lost: every message arriving in pieces starts again.
    void forgetStreamsOf (ClientRef client);

    // ---- output

    enum class Reach
    {
        ok,
        senderGone,     // our own port or source was disposed while the message was on its way
        destinationGone // the destination went while the message was on its way
    };

    Reach targetOf (const RouteEntry& e, Target& target);
    // `client` has just sent to the destination at `receiver`.
    void noteSentTo (Client& client, Address receiver);
    // Whether a target found earlier is still there (a paced message waits over several rounds).
    Reach reachOf (const Target& target);
    void route (RouteEntry& e);
    // Passes a barrier: everything queued before it has been written (and, if it waits for
    // delivery, what we sent to ourselves has been delivered).
    void passBarrier (Barrier& barrier, bool waitsForDelivery);
    // `due` 0: at once (direct); else the host time to schedule it for.
    int write (const Target& target, std::span<const std::uint8_t> message, std::uint64_t due = 0);
    int writeEvent (const Target& target, std::span<const std::uint8_t> bytes, bool sysExPiece, std::uint64_t due);
    // When a message stamped `stamp` (0: now) leaves: 0 for at once, else the time to schedule it for,
    // never before what the sender scheduled last.
    std::uint64_t dueTime (const Target& target, std::uint64_t stamp);
    // Waits until what the sender scheduled has left, so that a SysEx sent at once follows it.
    void waitForScheduled (const Target& target);
    // Before a client or one of its ports goes: what it scheduled leaves first (the note-offs that end
    // its notes among it).
    void letScheduledLeave (ClientRef owner);
    void notePlayed (const Target& target, std::span<const std::uint8_t> message);
    void oweWhatMayBeWiped (const Target& target);
    // The sequencer could not deliver an event the client scheduled: as a refused direct send.
    void bounced (const Client& client, const seq::Bounce& bounce);
    void output (const Target& target, std::span<const std::uint8_t> message, std::uint64_t stamp);
    // A message the sequencer refused: counted and logged, the note-offs it may have cost owed.
    void refused (const Target& target, std::span<const std::uint8_t> message, int result);

    // ---- long SysEx, paced out (AlsaPacing.cpp)

    // Hands a message on as `output` does, except that a long SysEx is paced out over the rounds
    // of the thread, and what its sender sends meanwhile waits behind it.
    void outputInOrder (const Target& target, std::span<const std::uint8_t> message, std::uint64_t stamp);
    // Sends the next pieces of the SysEx that are due, and what waited behind one that ended.
    void pace();
    void pace (PacedSender& sender, std::chrono::steady_clock::time_point now);
    // Writes the next burst of the first message, a SysEx; false when the sequencer refused it.
    bool writeBurst (PacedSender& sender);
    // Milliseconds until the next piece is due; -1 when none waits.
    int nextBurstMillis() const;
    // A barrier that comes while a SysEx is paced out waits for what was queued before it, and for
    // nothing after it: it passes once every message paced before it has left.
    void holdBarrier (Barrier& barrier, bool waitsForDelivery);
    void passHeldBarriers();
    // The order of the oldest message still paced out (pacedSoFar when none waits).
    std::uint64_t oldestPaced() const noexcept;
    static bool sameNote (const OwedNoteOff& o, const Target& target, std::span<const std::uint8_t> message) noexcept;
    bool owe (const Target& target, std::span<const std::uint8_t> message);

    // Sends the note-offs waiting for room (of one sender and target, or all), in order.
    void retryOwed (ObjectRef from = 0, ObjectRef to = 0);
    void dropped (int error, const char* what, Address where);
    // Counts in what senders found the services' queue full since last time.
    void takeRefusedAtQueue();
    // A fault of the input-output thread itself, reported with the others.
    void fault (const char* what, int error);

    // At most one line per period about what was refused or lost.
    void report();

    References refs;
    std::shared_ptr<seq::System> system;
    std::unique_ptr<seq::Sequencer> watcher; // while the input-output thread runs (and from the start)
    std::atomic<int> wakeFd;

    // Clients counted in by retain(), and the input-output thread that runs while there are any.
    std::mutex lifecycle; // taken before `mutex`
    int liveClients = 0;  // under lifecycle
    std::atomic<bool> endOfProcess { false }; // or of the library: no client any more

    LockFreeQueue<RouteEntry, 1024> queue;
    std::atomic<bool> sleeping { false };
    std::atomic<bool> stopping { false };
    std::atomic<std::uint64_t> pollGeneration { 0 };
    std::atomic<std::uint64_t> droppedMessages { 0 };
    std::atomic<std::uint64_t> refusedAtQueue { 0 }; // by senders, not yet reported

    std::mutex ackMutex;
    std::condition_variable ackChanged;
    std::uint64_t acknowledged = 0; // under ackMutex

    std::mutex mutex; // everything below, up to the input-output thread's own state
    std::map<ObjectRef, Object> objects;
    std::map<ClientRef, std::shared_ptr<Client>> clients;
    std::map<Address, Listed> listed;
    std::map<Address, ObjectRef> receivers; // our input ports and destinations by address
    std::set<int> ownIds;                   // our clients, the watcher, and closed ones not yet announced gone
    RoadsBeside roadsBeside;
    // Whether a client (by number) belongs to this process, as the sequencer said when first asked:
    // each event that comes from it asks again otherwise. Forgotten when the client goes.
    mutable std::map<int, bool> ofThisProcess;

    // The input-output thread's own.
    std::vector<std::shared_ptr<Client>> polled;
    std::uint64_t polledGeneration = 0;
    bool polledOnce = false;
    bool descriptorsStale = true;
    MidiEventCoder coder;
    std::map<std::pair<ObjectRef, Address>, Midi1Parser> incoming;
    std::vector<std::uint8_t> arrivedMessages;
    std::map<std::pair<ObjectRef, ObjectRef>, UmpToMidi1> outgoing;
    std::vector<OwedNoteOff> owed;
    std::map<std::pair<ObjectRef, ObjectRef>, NotesAtTarget> played;
    std::map<ObjectRef, std::uint64_t> latestDue; // by sender: the time of its last scheduled message
    std::map<ObjectRef, PacedSender> paced;       // by sender
    std::uint64_t pacedSoFar = 0;                 // messages paced since the thread started
    struct HeldBarrier
    {
        Barrier* barrier;
        bool waitsForDelivery;
        std::uint64_t after; // passes once no message paced before this order waits
    };
    std::vector<HeldBarrier> heldBarriers; // in the order they came
    std::uint64_t unreported = 0;
    std::uint64_t overflowsUnreported = 0;
    int overflowClient = -1;
    std::uint64_t cutSysExUnreported = 0;
    std::uint64_t faultsUnreported = 0;
    const char* lastFault = "";
    int lastFaultError = 0;
    int lastError = 0;
    Address lastWhere;
    const char* lastWhat = "";
    std::chrono::steady_clock::time_point lastReport;
    bool reportedOnce = false;

    std::thread io;
};


} // namespace platform::midi::detail::alsa

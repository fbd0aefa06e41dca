// The MIDI services on the ALSA sequencer.
//
// Each client of the services is a sequencer client of its own; its ports and virtual endpoints are
// sequencer ports. One more client, with one hidden port, listens to the System Announce port and
// keeps the list of the system's ports (the sources and destinations of the services) current. One
// thread, the services' input-output thread, does every event input and output: it sleeps in poll()
// on the sequencer's descriptors and an eventfd that senders signal, reads what arrives, hands it to
// the receiving client's delivery thread and sends what the senders queued. Senders (the audio
// thread among them) only check their references and copy their list into a lock-free queue.

#include "platform/AlsaSequencer.h"
#include "platform/Clock.h"
#include "platform/LockFreeQueue.h"
#include "platform/Log.h"
#include "platform/MidiBackend.h"
#include "platform/MidiConversion.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <vector>

namespace platform::midi::detail
{
namespace
{

using seq::Address;
using seq::PortInfo;

// A port counts as a destination only with both bits: it must take direct writes and
// subscriptions.
constexpr unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
// Same rule for sources: both the read bit and the subscription-read bit are needed.
constexpr unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
// Type given to every port our clients create, and also recorded in the listed entry of our
// sources and destinations.
constexpr unsigned ourPortType = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SOFTWARE | SND_SEQ_PORT_TYPE_APPLICATION;
// The sequencer's announce port; the watcher subscribes to it in openSystemServices, and that is
// how port and client changes reach readAnnouncements.
constexpr Address systemAnnounce { SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE };

// Longest SysEx sent or received whole; a longer one is dropped.
constexpr std::size_t maxSysExBytes = 65536;
// A note-off refused for a full buffer is tried again this often, and given up after this long.
constexpr int owedRetryMillis = 5;
// A note-off refused again after waiting longer than this since its first refusal is dropped and
// counted as lost.
constexpr auto owedGiveUp = std::chrono::seconds (2);
// When this many note-offs already wait, owe refuses another, and output counts it as dropped.
constexpr std::size_t maxOwed = 512;
// At most one line about refused or lost messages per this period.
constexpr auto reportPeriod = std::chrono::seconds (1);
// For example, with a capacity of 1024, a list that is not all note-offs is refused once the
// approximate size reaches 960, since 960 + 64 is no longer below 1024.
constexpr std::size_t noteOffReserve = 64; // cells of the send queue only note-offs may take

// Ports hidden with NO_EXPORT are never listed, whatever their other bits; this keeps our own
// input and output ports out of the lists.
bool isDestinationPort (const PortInfo& p) noexcept
{
    return (p.capability & writable) == writable && (p.capability & SND_SEQ_PORT_CAP_NO_EXPORT) == 0;
}

// Mirror of isDestinationPort, with the read bits.
bool isSourcePort (const PortInfo& p) noexcept
{
    return (p.capability & readable) == readable && (p.capability & SND_SEQ_PORT_CAP_NO_EXPORT) == 0;
}

// Client number above the low 8 bits, port in them: client 128, port 3 gives 128 * 256 + 3 =
// 32771. Only the port's low 8 bits are kept.
std::int32_t uniqueIdOf (Address a) noexcept
{
    return (a.client << 8) | (a.port & 0xFF);
}

// Only these errors count as lack of room, and only they let a refused note-off wait in `owed`
// instead of being dropped.
bool isFull (int error) noexcept
{
    return error == -EAGAIN || error == -ENOMEM || error == -ENOSPC;
}

// Exactly three bytes; a note-on with velocity 0 counts as a note-off, as MIDI 1.0 defines.
bool isNoteOff (std::span<const std::uint8_t> m) noexcept
{
    return m.size() == 3 && ((m[0] & 0xF0) == 0x80 || ((m[0] & 0xF0) == 0x90 && m[2] == 0));
}

// Velocity 0 is excluded, so such a message is treated as the note-off it is and is never held
// back behind a waiting note-off.
bool isNoteOn (std::span<const std::uint8_t> m) noexcept
{
    return m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] != 0;
}

// Whether a list holds note-offs only (one to a packet, as the transport sends them).
bool holdsNoteOffsOnly (const PacketList& list) noexcept
{
    // One packet that is not exactly one note-off makes the whole list ordinary, so a note-off
    // bundled with anything else gets no reserve.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (! isNoteOff (list[i].bytes))
            return false;

    // An empty list gives false and goes through the normal room check.
    return ! list.empty();
}

bool holdsNoteOffsOnly (const EventList& list) noexcept
{
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const auto words = list[i].words;

        if (words.empty())
            return false;

        // For example, 0x20804000 is type 2 (MIDI 1.0 channel voice), status nibble 8 (note-off),
        // group 0, channel 0, note 0x40, velocity 0.
        const auto type = words[0] >> 28;
        const auto status = (words[0] >> 20) & 0xF;
        // A MIDI 1.0 packet must be one word, and a note-on with velocity 0 in its low 7 bits
        // counts as off. A MIDI 2.0 note-on is never counted here, since it stays a note-on at any
        // velocity, and a note-off of that type must be exactly two words.
        const bool midi1Off = type == 0x2 && words.size() == 1 && (status == 0x8 || (status == 0x9 && (words[0] & 0x7F) == 0));
        const bool midi2Off = type == 0x4 && words.size() == 2 && status == 0x8;

        if (! midi1Off && ! midi2Off)
            return false;
    }

    return ! list.empty();
}

// One of our clients: its sequencer client and its delivery thread.
struct Client
{
    // 0 until createClient allocates it under the mutex.
    ClientRef ref = 0;
    std::string name;
    // The sequencer's client number; it is the `client` part of every address of this client's
    // ports.
    int id = -1;
    // Reset in disposeClient only after the input-output thread has acknowledged a poll set
    // without this client; closing it removes its ports.
    std::unique_ptr<seq::Sequencer> seq;
    // Receives the notifications, messages and barriers posted for this client; stopped before the
    // sequencer handle is closed.
    std::shared_ptr<ClientState> delivery;
};

struct Object
{
    ObjectType type = ObjectType::none;
    ClientRef owner = 0; // 0: a port of another client of the system
    Address address;     // clients: { id, -1 }
    // Answered by getString; the name is kept in step by rename and by updateOutsidePort.
    StringProperties strings;
    // An object with a receiver is also keyed by its address in `receivers`, which arrived() uses
    // to find it; removeObject clears both together.
    std::shared_ptr<Receiver> receiver;   // input ports and our destinations
    std::map<Address, void*> connections; // input ports: the sources connected, with their reference constants
};

// A port of the system that other clients may subscribe to, and the source and destination it is
// here (0 where it is not one).
struct Listed
{
    // As the sequencer last reported it, or as createObject filled it for our own ports; getString
    // builds the shown name from it.
    PortInfo info;
    // One address may be both a source and a destination; the entry is erased only when both are
    // 0.
    ObjectRef source = 0;
    ObjectRef destination = 0;
};

// Where one message goes out: the sending port of one of our clients, and a destination's address or
// the subscribers of the sending port.
struct Target
{
    // The client whose sequencer handle writes the event; `port` is the number of its sending
    // port.
    std::shared_ptr<Client> client;
    int port = -1;
    ObjectRef from = 0;     // the output port or source sending
    ObjectRef to = 0;       // the destination; 0 for the subscribers of a source
    Address address;        // the destination's
};

struct OwedNoteOff
{
    ObjectRef from = 0;
    ObjectRef to = 0;
    // The bytes as sent; the channel (low nibble of the first byte) and note (second byte)
    // identify the note in sameNote.
    std::array<std::uint8_t, 3> bytes {};
    // Time of the first refusal; retryOwed gives the note-off up once more than owedGiveUp has
    // passed since.
    std::chrono::steady_clock::time_point since;
};

// Converts between whole MIDI 1.0 messages and sequencer events with ALSA's MIDI event parsers. It
// is a member of the input-output thread, and what decode returns points into its own buffer or
// into the event, valid until the next decode or input.
class MidiEventCoder
{
public:
    MidiEventCoder()
    {
        // Both pointers start null and are tested before use, so a parser that was not created
        // only makes non-SysEx messages fail.
        snd_midi_event_new (16, &encoder);
        snd_midi_event_new (16, &decoder);

        if (decoder != nullptr)
            snd_midi_event_no_status (decoder, 1); // every message with its status byte
    }

    ~MidiEventCoder()
    {
        if (encoder != nullptr)
            snd_midi_event_free (encoder);

        if (decoder != nullptr)
            snd_midi_event_free (decoder);
    }

    MidiEventCoder (const MidiEventCoder&) = delete;
    MidiEventCoder& operator= (const MidiEventCoder&) = delete;

    // One whole MIDI 1.0 message as an event (a SysEx points into `message`); false when it has no
    // event form.
    bool encode (std::span<const std::uint8_t> message, snd_seq_event_t& ev)
    {
        // The SysEx branch reads ev.flags, so the event must start cleared.
        snd_seq_ev_clear (&ev);

        if (message.empty())
            return false;

        // SysEx skips the encoder: the event points at the caller's bytes, not a copy, so they
        // must stay valid until the event is written, as write() does at once.
        if (message[0] == 0xF0)
        {
            // What snd_seq_ev_set_sysex does, without its sign-changing flag arithmetic.
            ev.type = SND_SEQ_EVENT_SYSEX;
            ev.flags = (unsigned char) ((ev.flags & ~SND_SEQ_EVENT_LENGTH_MASK) | SND_SEQ_EVENT_LENGTH_VARIABLE);
            ev.data.ext.len = (unsigned) message.size();
            ev.data.ext.ptr = const_cast<std::uint8_t*> (message.data());
            return true;
        }

        if (encoder == nullptr)
            return false;

        // Reset so that bytes left from an earlier message cannot join this one; encode_byte
        // returns 1 when the bytes so far make an event, e.g. after the third byte of 90 3C 64.
        snd_midi_event_reset_encode (encoder);

        for (const auto byte : message)
            if (snd_midi_event_encode_byte (encoder, byte, &ev) == 1)
                return ev.type != SND_SEQ_EVENT_NONE;

        // Bytes that never complete an event, such as a truncated message, give false, which
        // write() treats as nothing to send.
        return false;
    }

    // The MIDI 1.0 bytes of an event (a piece of a SysEx as it came); empty when it has none.
    std::span<const std::uint8_t> decode (const snd_seq_event_t& ev)
    {
        if (ev.type == SND_SEQ_EVENT_SYSEX)
        {
            // Only a variable-length SysEx that carries data is read; anything else gives an empty
            // span, which arrived() ignores.
            if ((ev.flags & SND_SEQ_EVENT_LENGTH_MASK) != SND_SEQ_EVENT_LENGTH_VARIABLE || ev.data.ext.ptr == nullptr)
                return {};

            // The upper two bits of the length are ALSA's extension flags, not length; masking
            // them leaves the byte count.
            return { static_cast<const std::uint8_t*> (ev.data.ext.ptr), (std::size_t) (ev.data.ext.len & 0x3FFFFFFFu) };
        }

        if (decoder == nullptr)
            return {};

        // Reset for each event so no state carries over from an event of another port or sender.
        snd_midi_event_reset_decode (decoder);
        // The 32-byte buffer takes any message other than a SysEx; a result of 0 or an error gives
        // an empty span.
        const long n = snd_midi_event_decode (decoder, buffer.data(), (long) buffer.size(), &ev);
        return n > 0 ? std::span<const std::uint8_t> (buffer.data(), (std::size_t) n) : std::span<const std::uint8_t>();
    }

private:
    snd_midi_event_t* encoder = nullptr;
    snd_midi_event_t* decoder = nullptr;
    std::array<std::uint8_t, 32> buffer {};
};

// The backend on the ALSA sequencer. Public calls run on user threads and take `mutex`; the
// input-output thread runs run() and owns the fields declared after the guarded ones; senders
// reach it only through `queue` and the eventfd.
class AlsaServices final : public Backend
{
public:
    AlsaServices (std::shared_ptr<seq::System> sys, std::unique_ptr<seq::Sequencer> w, int fd)
        : system (std::move (sys)), watcher (std::move (w)), wakeFd (fd)
    {
        // The watcher's own client counts as ours, so resync and announcements never list its
        // hidden port.
        ownIds.insert (watcher->clientId());
        // The first resync runs before the thread starts, so the lists are filled before any input
        // is read.
        resync();
        // Started last: run() uses every other member.
        io = std::thread ([this] { run(); });
    }

    ~AlsaServices() override
    {
        // Set before waking, so run() returns at its next check; the join comes before the clients
        // close, so no poll or write touches a sequencer being closed.
        stopping.store (true, std::memory_order_release);
        wake();
        io.join();

        for (auto& client : takeAll (mutex, clients))
            stopClient (*client->delivery); // its sequencer client closes as it goes

        // The watcher and the eventfd go only after the thread has joined, since run() polls both.
        watcher.reset();
        ::close (wakeFd);
    }

    // ---- clients

    Status createClient (std::string_view name, NotifyBlock notify, ClientRef* out) override
    {
        if (out == nullptr)
            return status::invalidArgument;

        if (auto failure = takeFailure (failNextCreate))
            return failure;

        int error = 0;
        // Each client of the services gets a sequencer client of its own, so its ports appear
        // under its own name to other programs.
        auto handle = system->open (error);

        if (handle == nullptr)
        {
            log::warning ("\nMIDI : no sequencer client for %.*s (%s)\n", (int) name.size(), name.data(), snd_strerror (error));
            return status::systemError;
        }

        const std::string clientName (name);

        // A name that cannot be set is only logged; the client is still created.
        if (const int err = handle->setClientName (clientName); err < 0)
            log::notice ("\nMIDI : sequencer client name %s not set (%s)\n", clientName.c_str(), snd_strerror (err));

        auto client = std::make_shared<Client>();
        client->name = clientName;
        client->id = handle->clientId();
        client->seq = std::move (handle);

        {
            std::lock_guard<std::mutex> lock (mutex);
            // The reference, object, client entry and delivery thread are all set under one lock,
            // so no other call sees a half-made client.
            client->ref = refs.allocate (ObjectType::client);

            if (client->ref == 0)
                return status::tooManyObjects;

            Object object;
            object.type = ObjectType::client;
            object.address = { client->id, -1 };
            object.strings = StringProperties (clientName);
            objects[client->ref] = std::move (object);

            client->delivery = startClient (client->ref, std::move (notify));
            clients[client->ref] = client;
            // Joining ownIds makes announcements of its ports ignored; createObject lists them
            // instead.
            ownIds.insert (client->id);
            // A new generation makes run() rebuild its poll set and take this client's descriptors
            // before it next sleeps.
            pollGeneration.fetch_add (1, std::memory_order_acq_rel);
        }

        // Woken outside the lock, in case the thread sleeps in poll with the old descriptors.
        wake();
        *out = client->ref;
        return status::ok;
    }

    Status disposeClient (ClientRef ref) override
    {
        // Checked without the lock to decide whether to drain, then again under it, since another
        // call may dispose it in between.
        if (! refs.isLive (ref, ObjectType::client))
            return status::invalidClient;

        // Drained before the lock is taken: the barrier is passed by the input-output thread,
        // which takes the mutex while routing.
        drainOutput();
        std::shared_ptr<Client> client;
        std::uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> lock (mutex);

            if (! refs.isLive (ref, ObjectType::client))
                return status::invalidClient;

            client = clients[ref];
            clients.erase (ref); // it hears nothing more, not even of its own endpoints' removal

            // References are collected first, because removeObject erases from `objects`, which
            // would break this loop.
            std::vector<ObjectRef> owned;

            for (const auto& entry : objects)
                if (entry.second.owner == ref)
                    owned.push_back (entry.first);

            // removeObject notifies the remaining clients of each source and destination that
            // goes; this client is no longer in `clients` and hears none of it.
            for (const auto object : owned)
                removeObject (object);

            objects.erase (ref);
            refs.release (ref);
            // The generation the input-output thread must acknowledge before this client's
            // sequencer may close.
            generation = pollGeneration.fetch_add (1, std::memory_order_acq_rel) + 1;
        }

        // Asked to stop first; the thread is then woken to rebuild its poll set without this
        // client.
        requestStop (*client->delivery);
        wake();
        waitForPollSet (generation); // the input-output thread no longer reads or writes its sequencer client
        // The delivery thread is stopped before the sequencer handle is reset.
        stopClient (*client->delivery);
        client->seq.reset(); // closing the sequencer client removes its ports
        return status::ok;
    }

    // ---- ports and endpoints

    Status createObject (ClientRef owner, ObjectType type, std::string_view name, std::shared_ptr<Receiver> receiver,
                         ObjectRef* out) override
    {
        if (out == nullptr)
            return status::invalidArgument;

        // Everything below runs under the lock, the sequencer calls included.
        std::lock_guard<std::mutex> lock (mutex);

        if (auto failure = takeFailure (failNextCreate))
            return failure;

        const auto it = clients.find (owner);

        if (! refs.isLive (owner, ObjectType::client) || it == clients.end())
            return status::invalidClient;

        auto& client = *it->second;
        const std::string portName (name);
        // capabilityOf lets others subscribe to sources and destinations only; input and output
        // ports get NO_EXPORT.
        const int port = client.seq->createPort (portName, capabilityOf (type), ourPortType);

        if (port < 0)
        {
            log::warning ("\nMIDI : sequencer port %s not created (%s)\n", portName.c_str(), snd_strerror (port));
            return status::systemError;
        }

        const auto ref = refs.allocate (type);

        // With no reference left, the sequencer port just made is deleted again.
        if (ref == 0)
        {
            client.seq->deletePort (port);
            return status::tooManyObjects;
        }

        Object object;
        object.type = type;
        object.owner = owner;
        object.address = { client.id, port };
        object.strings = StringProperties (portName);
        object.receiver = std::move (receiver);

        // Only an object with a receiver gets events: arrived() finds it by this address.
        if (object.receiver != nullptr)
            receivers[object.address] = ref;

        objects[ref] = std::move (object);

        // Only sources and destinations are listed and announced; input and output ports stay
        // private to their client.
        if (type == ObjectType::source || type == ObjectType::destination)
        {
            // Our own ports are listed here, since announcements of our clients are ignored.
            auto& entry = listed[{ client.id, port }];
            entry.info = { { client.id, port }, client.name, portName, capabilityOf (type), ourPortType };
            (type == ObjectType::source ? entry.source : entry.destination) = ref;
            // Every client is notified, the owner included.
            notifyAll ({ NotificationKind::objectAdded, owner, ObjectType::client, ref, type });
            notifyAll ({ NotificationKind::setupChanged });
        }

        *out = ref;
        return status::ok;
    }

    Status disposeObject (ObjectRef ref, bool endpoint) override
    {
        // Drained only when the reference looks valid, checked without the lock, so what this port
        // already queued still leaves; it is checked again under the lock.
        if (checkDisposal (refs, ref, endpoint) == status::ok)
            drainOutput();

        std::shared_ptr<ClientState> delivery;
        {
            std::lock_guard<std::mutex> lock (mutex);

            if (const auto st = checkDisposal (refs, ref, endpoint); st != status::ok)
                return st;

            const auto it = objects.find (ref);

            if (it == objects.end() || it->second.owner == 0) // another program's
                return endpoint ? status::unknownEndpoint : status::invalidPort;

            // Without its owner in `clients` there is no sequencer handle to delete the port from,
            // and only the bookkeeping goes.
            if (auto client = clients.find (it->second.owner); client != clients.end())
            {
                delivery = client->second->delivery;
                client->second->seq->deletePort (it->second.address.port);
            }

            removeObject (ref);
        }

        // Waits outside the lock for the owner's delivery thread; `delivery` may be null here when
        // no owner was found.
        waitForCallback (delivery.get());
        return status::ok;
    }

    Status connect (PortRef port, EndpointRef source, void* refCon) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        Object* input = nullptr;
        const Object* from = nullptr;

        if (const auto st = findConnection (port, source, input, from, status::unknownEndpoint); st != status::ok)
            return st;

        const auto address = from->address;

        // Connecting again to the same source only replaces the reference constant; no second
        // subscription is made.
        if (auto existing = input->connections.find (address); existing != input->connections.end())
        {
            existing->second = refCon;
            return status::ok;
        }

        // Subscribes our input port to the source; -EBUSY means the sequencer already has this
        // subscription and is taken as success.
        const int err = clients.at (input->owner)->seq->connectFrom (input->address.port, address);

        if (err < 0 && err != -EBUSY)
        {
            log::notice ("\nMIDI : cannot listen to %d:%d (%s)\n", address.client, address.port, snd_strerror (err));
            return status::systemError;
        }

        input->connections[address] = refCon;

        // Only a source of ours (owner not 0) keeps a listener count, which hasListeners reads for
        // senders.
        if (from->owner != 0)
            countListeners (source);

        return status::ok;
    }

    Status disconnect (PortRef port, EndpointRef source) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        Object* input = nullptr;
        const Object* from = nullptr;

        if (const auto st = findConnection (port, source, input, from, status::noConnection); st != status::ok)
            return st;

        const auto address = from->address;
        const auto connection = input->connections.find (address);

        if (connection == input->connections.end())
            return status::noConnection;

        // The result of the unsubscription is not checked: the connection is forgotten either way.
        clients.at (input->owner)->seq->disconnectFrom (input->address.port, address);
        input->connections.erase (connection);

        if (from->owner != 0)
            countListeners (source);

        return status::ok;
    }

    int count (bool sources) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        // An address that is both source and destination counts once in each list.
        return (int) std::count_if (listed.begin(), listed.end(),
                                    [sources] (const auto& e) { return (sources ? e.second.source : e.second.destination) != 0; });
    }

    EndpointRef at (bool sources, int index) override
    {
        std::lock_guard<std::mutex> lock (mutex);

        if (index < 0)
            return 0;

        // `listed` is ordered by address, so index i is the i-th source or destination in
        // client:port order; e.g. with sources at 14:0 and 128:0, index 1 gives the one at 128:0,
        // and an index past the end gives 0.
        for (const auto& [address, entry] : listed)
        {
            const auto ref = sources ? entry.source : entry.destination;

            if (ref != 0 && index-- == 0)
                return ref;
        }

        return 0;
    }

    // ---- properties

    Status getString (ObjectRef ref, Property property, std::string* out) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto* object = find (ref, objectTypeOf (ref));

        if (object == nullptr)
            return status::objectNotFound;

        // A port others see is shown as "client name: port name".
        std::string shownAs;

        // Input and output ports are never listed and keep an empty `shownAs`; a client's address
        // { id, -1 } is never a listed key either.
        if (const auto entry = listed.find (object->address); entry != listed.end() && object->type != ObjectType::client)
            shownAs = entry->second.info.clientName + ": " + entry->second.info.portName;

        return object->strings.get (property, out, shownAs);
    }

    Status setString (ObjectRef ref, Property property, std::string_view value) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        auto* object = find (ref, objectTypeOf (ref));

        if (object == nullptr)
            return status::objectNotFound;

        // The unique ID is an integer derived from the address and cannot be set as a string.
        if (property == Property::uniqueID)
            return status::wrongPropertyType;

        if (property == Property::name)
        {
            if (object->owner == 0 && object->type != ObjectType::client)
                return status::notPermitted; // another program's port

            // The sequencer is renamed first; if it refuses, nothing changes and no notification
            // is sent.
            if (const auto st = rename (ref, *object, std::string (value)); st != status::ok)
                return st;
        }
        else
        {
            // Other properties live only here; the sequencer does not hold them.
            object->strings.set (property, value);
        }

        // Both paths notify; propertyChange may find that no notification applies.
        notifyPropertyChanged (ref, *object, property);
        return status::ok;
    }

    Status getInteger (ObjectRef ref, Property property, std::int32_t* out) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto* object = find (ref, objectTypeOf (ref));

        // Only the unique ID is answered. For a client the port part is 0xFF: client 128 gives 128
        // * 256 + 255 = 33023, apart from its port 0 at 32768.
        if (const auto st = checkUniqueIdQuery (object != nullptr, property, out); st != status::ok)
            return st;

        *out = uniqueIdOf (object->type == ObjectType::client ? Address { object->address.client, 0xFF } : object->address);
        return status::ok;
    }

    Status setInteger (ObjectRef ref, Property property, std::int32_t value) override
    {
        std::int32_t current = 0;

        // Goes through getInteger, so a missing object or another property gives the same errors.
        if (const auto st = getInteger (ref, property, &current); st != status::ok)
            return st;

        // 0 is refused; any other value succeeds only if it equals the current ID, e.g. 32771 for
        // port 128:3.
        if (value == 0)
            return status::invalidArgument;

        return value == current ? status::ok : status::notPermitted; // the port's address is its id
    }

    // ---- sending (real-time safe)

    bool hasListeners (EndpointRef source) const noexcept override
    {
        // Takes no mutex; the count it reads is written by countListeners when connections or
        // subscriptions change.
        return refs.isLive (source, ObjectType::source) && refs.listenersOf (source) > 0;
    }

    Status send (Route route, PortRef port, EndpointRef endpoint, const PacketList& list) noexcept override
    {
        return sendList (route, port, endpoint, list);
    }

    Status send (Route route, PortRef port, EndpointRef endpoint, const EventList& list) noexcept override
    {
        return sendList (route, port, endpoint, list);
    }

    void flush() override
    {
        // Unlike drainOutput, this barrier waits for delivery: flush returns only after every
        // client's delivery thread has passed what was sent before.
        waitForBarrier ([this] (Barrier& barrier)
        {
            queueBarrier (barrier, true);
            return true;
        });
    }

    // Counts both refusals at the queue and messages lost at the sequencer.
    std::uint64_t dropped() const noexcept override { return droppedMessages.load (std::memory_order_relaxed); }

private:
    static unsigned capabilityOf (ObjectType type) noexcept
    {
        // Our own ports are subscribed to by us only: hidden from other clients' subscriptions.
        switch (type)
        {
            case ObjectType::source:      return readable;
            case ObjectType::destination: return writable;
            case ObjectType::inputPort:   return SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT;
            case ObjectType::outputPort:  return SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_NO_EXPORT;
            case ObjectType::none:
            case ObjectType::client:      break;
        }

        return 0;
    }

    template <typename List>
    Status sendList (Route route, PortRef port, EndpointRef endpoint, const List& list) noexcept
    {
        // Invalid routes and references are refused before anything is queued.
        if (const auto st = admitSend (refs, route, port, endpoint); st != status::ok)
            return st;

        // The last cells are kept for note-offs: when senders outrun the sequencer, new notes are
        // refused first, and the notes already sent can still be ended.
        const bool roomForIt = holdsNoteOffsOnly (list) || queue.approximateSize() + noteOffReserve < queue.capacity();

        // fill copies the list into the queue cell; nothing is written to the sequencer here,
        // since the input-output thread routes it later.
        if (roomForIt && enqueue ([&] (RouteEntry& e) { e.fill (route == Route::toDestination, port, endpoint, list); }))
            return status::ok;

        // Counted here, reported by the input-output thread with the other drops.
        droppedMessages.fetch_add (1, std::memory_order_relaxed);
        // Folded into the thread's report in run(), so no logging happens on the sending thread.
        refusedAtQueue.fetch_add (1, std::memory_order_relaxed);
        return status::queueFull;
    }

    void queueBarrier (Barrier& barrier, bool waitsForDelivery)
    {
        // Yields until a cell is free: a barrier must be queued behind what was sent, is never
        // dropped, and ignores the note-off reserve.
        while (! enqueue ([&] (RouteEntry& e)
                          {
                              e.kind = RouteEntry::Kind::barrier;
                              e.barrier = &barrier;
                              e.barrierWaitsForDelivery = waitsForDelivery;
                          }))
            std::this_thread::yield();
    }

    // Waits until everything queued so far has been handed to the sequencer: what a port sent just
    // before it goes (the note-offs of a transport shutting down among it) still leaves. Waits for
    // the input-output thread only, never for a callback, so callbacks may dispose too.
    void drainOutput()
    {
        auto sent = std::make_unique<Barrier>(); // on the heap: see waitForBarrier
        queueBarrier (*sent, false);
        sent->wait();
    }

    template <typename Fill>
    bool enqueue (Fill&& fill) noexcept
    {
        // pushWith fills the cell in place; false means the queue is full.
        if (! queue.pushWith (fill))
            return false;

        // Pairs with the fence in run(): either the thread sees this entry before it sleeps, or it is
        // woken.
        std::atomic_thread_fence (std::memory_order_seq_cst);

        // Only the sender that finds the flag set writes; the eventfd adds writes up anyway, and
        // run() reads them all at once.
        if (sleeping.exchange (false, std::memory_order_seq_cst))
            wake();

        return true;
    }

    void wake() const noexcept
    {
        // eventfd takes an 8-byte count; on this non-blocking descriptor a write that would
        // overflow the counter fails instead of waiting, and then wake-ups are already pending.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (wakeFd, &one, sizeof one); // non-blocking
    }

    // ---- objects (called with `mutex` held)

    Object* find (ObjectRef ref, ObjectType type)
    {
        // A stale reference gives null before `objects` is searched.
        if (! refs.isLive (ref, type))
            return nullptr;

        const auto it = objects.find (ref);
        return it != objects.end() ? &it->second : nullptr;
    }

    // The input port and the source of a connection; `noSource` when the source is not there.
    Status findConnection (PortRef port, EndpointRef source, Object*& input, const Object*& from, Status noSource)
    {
        input = find (port, ObjectType::inputPort);

        if (input == nullptr)
            return status::invalidPort;

        from = find (source, ObjectType::source);
        return from == nullptr ? noSource : status::ok;
    }

    void notifyAll (const Notification& note)
    {
        // Posts to each current client's delivery thread; a client already taken out of `clients`
        // hears nothing.
        for (auto& entry : clients)
            entry.second->delivery->postNotification (note);
    }

    void notifyPropertyChanged (ObjectRef ref, const Object& object, Property property)
    {
        if (const auto note = propertyChange (ref, object.type, object.owner, property))
            notifyAll (*note);
    }

    Status rename (ObjectRef ref, Object& object, std::string name)
    {
        if (object.type == ObjectType::client)
        {
            const auto client = clients.find (ref);

            // The sequencer is renamed first; if it refuses, the stored names stay as they were.
            if (client == clients.end() || client->second->seq->setClientName (name) < 0)
                return status::systemError;

            client->second->name = name;

            // The client name is part of each listed port's shown name, so every listed entry of
            // this client is updated.
            for (auto& [address, entry] : listed)
                if (address.client == client->second->id)
                    entry.info.clientName = name;
        }
        else
        {
            const auto client = clients.find (object.owner);

            if (client == clients.end() || client->second->seq->setPortName (object.address.port, name) < 0)
                return status::systemError;

            if (auto entry = listed.find (object.address); entry != listed.end())
                entry->second.info.portName = name;
        }

        object.strings.set (Property::name, name);
        return status::ok;
    }

    void removeObject (ObjectRef ref)
    {
        const auto it = objects.find (ref);

        if (it == objects.end())
            return;

        // Moved out before erasing; the steps below still need its type, owner, address and
        // receiver.
        const auto object = std::move (it->second);
        objects.erase (it);
        refs.release (ref);

        if (object.receiver != nullptr)
        {
            // A copy of the receiver may still be held elsewhere, e.g. by arrived(); `alive` tells
            // its holders the port is gone, and its address no longer routes events.
            object.receiver->alive.store (false, std::memory_order_release);
            receivers.erase (object.address);
        }

        // Input and output ports were never listed or announced.
        if (object.type != ObjectType::source && object.type != ObjectType::destination)
            return;

        if (auto entry = listed.find (object.address); entry != listed.end())
        {
            (object.type == ObjectType::source ? entry->second.source : entry->second.destination) = 0;

            if (entry->second.source == 0 && entry->second.destination == 0)
                listed.erase (entry);
        }

        // Input ports subscribed to this source drop it from their connections.
        if (object.type == ObjectType::source)
            forgetSource (object.address);

        notifyAll ({ NotificationKind::objectRemoved, object.owner, ObjectType::client, ref, object.type });
        notifyAll ({ NotificationKind::setupChanged });
    }

    // A source that is gone is no longer connected to any input port of ours.
    void forgetSource (Address address)
    {
        for (auto& entry : objects)
            if (entry.second.type == ObjectType::inputPort)
                entry.second.connections.erase (address);
    }

    void countListeners (ObjectRef source)
    {
        const auto it = objects.find (source);

        if (it == objects.end())
            return;

        // Asked of the sequencer through the watcher's handle; a negative result is stored as 0
        // listeners.
        const int n = watcher->readSubscribers (it->second.address);
        refs.listeners (source).store (std::max (n, 0), std::memory_order_relaxed);
    }

    void countOurListeners()
    {
        // Refreshes each source of ours, for changes that may end subscriptions without an
        // announcement of their own.
        for (const auto& [address, entry] : listed)
            if (entry.source != 0 && ownIds.count (address.client) != 0)
                countListeners (entry.source);
    }

    ObjectRef addOutsideObject (ObjectType type, const PortInfo& info)
    {
        // The owner stays 0, marking another program's port; with no reference left, 0 is returned
        // and the entry stays without that side.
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

    // Brings another client's port up to date: `info` null when it is gone. Returns whether anything
    // changed.
    bool updateOutsidePort (Address address, const PortInfo* info)
    {
        auto it = listed.find (address);
        const bool wantSource = info != nullptr && isSourcePort (*info);
        const bool wantDestination = info != nullptr && isDestinationPort (*info);
        bool changed = false;

        // A new address is listed only as a source or destination, e.g. a port with read but not
        // subscription-read capability is skipped.
        if (it == listed.end())
        {
            if (! wantSource && ! wantDestination)
                return false;

            it = listed.emplace (address, Listed { *info, 0, 0 }).first;
            changed = true;
        }
        else if (info != nullptr && (info->portName != it->second.info.portName || info->clientName != it->second.info.clientName))
        {
            // The stored info is replaced and clients are told: Property::name when the port name
            // changed, else only displayName, since the client name appears only in the shown
            // name.
            const bool renamedPort = info->portName != it->second.info.portName;
            it->second.info = *info;

            for (const auto ref : { it->second.source, it->second.destination })
            {
                if (ref == 0)
                    continue;

                if (renamedPort)
                    objects[ref].strings.set (Property::name, info->portName);

                notifyAll (*propertyChange (ref, objectTypeOf (ref), 0, renamedPort ? Property::name : Property::displayName));
            }

            changed = true;
        }
        else if (info != nullptr)
        {
            // Capabilities may change while the names stay; the info is refreshed silently, and
            // keep below may add or drop a side.
            it->second.info = *info;
        }

        // Adds or drops the source or destination side to match the capabilities now reported: a
        // port that loses its write bits loses its destination object while its source stays.
        const auto keep = [&] (ObjectRef& ref, bool wanted, ObjectType type)
        {
            if (wanted && ref == 0)
            {
                ref = addOutsideObject (type, it->second.info);
                changed = true;
            }
            else if (! wanted && ref != 0)
            {
                const auto gone = std::exchange (ref, 0);
                // Outside objects have no receiver, so only the object, its reference and, for a
                // source, its connections go; the listed entry is handled below.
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

    bool isOwn (int clientId) const { return ownIds.count (clientId) != 0; }

    // Reads every port of the system again (at the start, and when announcements were lost).
    void resync()
    {
        // Ports are read before the lock is taken, so the sequencer query does not hold up other
        // calls.
        std::vector<PortInfo> ports;
        watcher->ports (ports);

        std::lock_guard<std::mutex> lock (mutex);
        std::set<Address> present;
        bool changed = false;

        for (const auto& info : ports)
        {
            // The system client and our own clients are never listed from here.
            if (info.address.client == SND_SEQ_CLIENT_SYSTEM || isOwn (info.address.client))
                continue;

            present.insert (info.address);
            changed |= updateOutsidePort (info.address, &info);
        }

        std::vector<Address> gone;

        // Our own entries are skipped: they last until their objects are disposed.
        for (const auto& [address, entry] : listed)
            if (! isOwn (address.client) && present.count (address) == 0)
                gone.push_back (address);

        // Null removes each side, with one notification per object; a single setupChanged follows
        // for all.
        for (const auto address : gone)
            changed |= updateOutsidePort (address, nullptr);

        if (changed)
            notifyAll ({ NotificationKind::setupChanged });

        countOurListeners();
    }

    // ---- the input-output thread

    void run()
    {
        std::vector<pollfd> fds;

        for (;;)
        {
            // Refreshed at the start of every round, so a disposal waiting in waitForPollSet is
            // released within one round.
            refreshPollSet();

            // Descriptors are collected again only after the set changed, with the eventfd always
            // first.
            if (std::exchange (descriptorsStale, false))
            {
                fds.clear();
                fds.push_back ({ wakeFd, POLLIN, 0 });
                watcher->pollDescriptors (fds);

                for (const auto& client : polled)
                    client->seq->pollDescriptors (fds);
            }

            // sleeping is set, then fenced, then work is checked; a sender pushes, fences, then
            // clears sleeping. At least one side sees the other, so an entry is never left in the
            // queue while poll waits without a wake-up.
            sleeping.store (true, std::memory_order_seq_cst);
            std::atomic_thread_fence (std::memory_order_seq_cst);

            const bool work = stopping.load (std::memory_order_acquire) || queue.approximateSize() > 0
                              || pollGeneration.load (std::memory_order_acquire) != polledGeneration;

            // Sleeps only when nothing is pending; pollTimeout bounds the sleep while note-offs
            // wait or a report is due.
            if (! work)
            {
                for (auto& fd : fds)
                    fd.revents = 0;

                ::poll (fds.data(), (nfds_t) fds.size(), pollTimeout());
            }

            // The eventfd is drained every round, whether or not poll ran, so a leftover wake-up
            // costs at most one extra round.
            sleeping.store (false, std::memory_order_seq_cst);
            std::uint64_t count = 0;
            [[maybe_unused]] const auto taken = ::read (wakeFd, &count, sizeof count);

            if (stopping.load (std::memory_order_acquire))
                return;

            // Each round reads all input, routes every queued entry, retries waiting note-offs,
            // then adds the senders' refusals and reports.
            readEverything();

            while (queue.popWith ([this] (RouteEntry& e) { route (e); }))
            {
            }

            retryOwed();

            // Refusals counted by senders join the thread's own count, and their error and text
            // replace those of an earlier drop.
            if (const auto refused = refusedAtQueue.exchange (0, std::memory_order_relaxed); refused > 0)
            {
                unreported += refused;
                lastError = -EAGAIN;
                lastWhere = {};
                lastWhat = "refused at once: more was sent than the sequencer took";
            }

            report();
        }
    }

    // Takes the current set of clients when it changed (their descriptors are then taken again
    // before the next poll).
    void refreshPollSet()
    {
        const auto generation = pollGeneration.load (std::memory_order_acquire);

        // polledOnce makes the first round take the set even at generation 0.
        if (polledOnce && generation == polledGeneration)
            return;

        {
            std::lock_guard<std::mutex> lock (mutex);
            polled.clear();

            for (const auto& entry : clients)
                polled.push_back (entry.second);
        }

        // The acknowledgment is published only once `polled` no longer holds a removed client, so
        // waitForPollSet may then let its sequencer close.
        polledGeneration = generation;
        polledOnce = true;
        descriptorsStale = true;
        {
            std::lock_guard<std::mutex> lock (ackMutex);
            acknowledged = generation;
        }
        ackChanged.notify_all();
    }

    // Any generation at or past the one asked for will do, since one refresh may cover several
    // changes.
    void waitForPollSet (std::uint64_t generation)
    {
        std::unique_lock<std::mutex> lock (ackMutex);
        ackChanged.wait (lock, [&] { return acknowledged >= generation; });
    }

    // Waiting note-offs are retried every 5 ms, pending reports are rechecked each second, and
    // otherwise only the eventfd or input wakes the thread.
    int pollTimeout() const
    {
        if (! owed.empty())
            return owedRetryMillis;

        if (unreported > 0 || overflowsUnreported > 0)
            return 1000;

        return -1;
    }

    void readEverything()
    {
        readAnnouncements();

        for (const auto& client : polled)
            readClient (*client);
    }

    void readAnnouncements()
    {
        for (;;)
        {
            snd_seq_event_t* ev = nullptr;
            // Reads until the watcher has nothing more (-EAGAIN); -ENOSPC means the sequencer's
            // buffer overflowed and announcements were lost, so every port is read again.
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

    void announced (const snd_seq_event_t& ev)
    {
        switch (ev.type)
        {
            // Start, change and exit take one path: the port is read again, or on exit taken as
            // gone.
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
                // Only our own sources keep a listener count; `sender` is the port subscribed to.
                const auto entry = listed.find ({ ev.data.connect.sender.client, ev.data.connect.sender.port });

                if (entry != listed.end() && entry->second.source != 0 && isOwn (entry->first.client))
                    countListeners (entry->second.source);

                return;
            }

            default:
                return;
        }
    }

    void portAnnounced (int type, Address address)
    {
        {
            std::lock_guard<std::mutex> lock (mutex);

            if (address.client == SND_SEQ_CLIENT_SYSTEM || isOwn (address.client))
                return; // ours are listed when they are made
        }

        // The port is queried without the lock; a failed query is taken as the port being gone.
        PortInfo info;
        const bool present = type != SND_SEQ_EVENT_PORT_EXIT && watcher->port (address, info) >= 0;

        std::lock_guard<std::mutex> lock (mutex);

        if (updateOutsidePort (address, present ? &info : nullptr))
            notifyAll ({ NotificationKind::setupChanged });

        if (! present)
        {
            // Its subscriptions went with it, and the sequencer need not announce that.
            countOurListeners();
            // Parsers of streams from this address are discarded, so a later port at the same
            // address starts without a partial message.
            forgetStreamsFrom (address);
        }
    }

    void clientAnnounced (int type, int clientId)
    {
        std::vector<Address> ports;
        {
            std::lock_guard<std::mutex> lock (mutex);

            if (isOwn (clientId))
            {
                // A client of ours that we closed: its number may now go to another program.
                const bool current = std::any_of (clients.begin(), clients.end(),
                                                  [&] (const auto& c) { return c.second->id == clientId; });

                // The watcher's id stays, and so does the id of a client still in `clients`; only
                // the exit of a closed client removes it.
                if (type == SND_SEQ_EVENT_CLIENT_EXIT && ! current && clientId != watcher->clientId())
                    ownIds.erase (clientId);

                return;
            }

            // Addresses are collected under the lock and each is then announced on its own, since
            // portAnnounced takes the lock itself.
            for (const auto& [address, entry] : listed)
                if (address.client == clientId)
                    ports.push_back (address);
        }

        // A client change is handled as a change of each of its listed ports, which picks up a new
        // client name; an exit as each port's exit.
        for (const auto address : ports)
            portAnnounced (type == SND_SEQ_EVENT_CLIENT_EXIT ? SND_SEQ_EVENT_PORT_EXIT : SND_SEQ_EVENT_PORT_CHANGE, address);

        if (type == SND_SEQ_EVENT_CLIENT_EXIT)
        {
            std::lock_guard<std::mutex> lock (mutex);
            countOurListeners();
        }
    }

    void readClient (Client& client)
    {
        for (;;)
        {
            snd_seq_event_t* ev = nullptr;
            const int r = client.seq->input (&ev);

            if (r == -EAGAIN)
                return;

            if (r == -ENOSPC)
            {
                // The sequencer dropped what waited for us; how much is not known.
                ++overflowsUnreported;
                // Only the last client to overflow is named in the report, with the total count.
                overflowClient = client.id;
                report();
                continue;
            }

            if (r < 0 || ev == nullptr)
                return;

            arrived (client, *ev);
        }
    }

    // An event for one of our input ports or destinations.
    void arrived (Client& client, const snd_seq_event_t& ev)
    {
        // The receiving port of this client and the sender's address identify the stream.
        const Address at { client.id, ev.dest.port };
        const Address from { ev.source.client, ev.source.port };
        std::shared_ptr<Receiver> receiver;
        void* refCon = nullptr;
        ObjectRef ref = 0;
        {
            std::lock_guard<std::mutex> lock (mutex);
            const auto it = receivers.find (at);

            // An event for a port disposed meanwhile is dropped.
            if (it == receivers.end())
                return;

            ref = it->second;
            const auto& object = objects.at (ref);
            receiver = object.receiver;

            // The reference constant given to connect is passed on; events from a sender not
            // connected through connect get null.
            if (const auto connection = object.connections.find (from); connection != object.connections.end())
                refCon = connection->second;
        }

        // Decoded outside the lock; the bytes stay valid only until the next decode or input call.
        const auto bytes = coder.decode (ev);

        if (bytes.empty())
            return;

        // One parser per receiving object and sender, so a SysEx split over several events is
        // joined for that sender alone, up to maxSysExBytes.
        auto stream = incoming.try_emplace ({ ref, from }, Midi1Parser::Options { false, maxSysExBytes }).first;
        // The messages this event completes are gathered in one buffer and posted together with
        // one timestamp.
        arrivedMessages.clear();
        stream->second.feed (bytes, [&] (std::span<const std::uint8_t> message)
        {
            arrivedMessages.insert (arrivedMessages.end(), message.begin(), message.end());
        });

        client.delivery->postMessages (receiver, arrivedMessages, hostTimeNanos(), refCon);

        // Parsers of disposed objects are pruned only when more than 64 streams exist, so most
        // events skip the scan.
        if (incoming.size() > 64)
            std::erase_if (incoming, [this] (const auto& s) { return ! refs.isLive (s.first.first); });
    }

    void forgetStreamsFrom (Address address)
    {
        std::erase_if (incoming, [&] (const auto& s) { return s.first.second == address; });
    }

    // ---- output

    enum class Reach
    {
        ok,
        senderGone,     // our own port or source was disposed while the message was on its way
        destinationGone // the destination went while the message was on its way
    };

    Reach targetOf (const RouteEntry& e, Target& target)
    {
        std::lock_guard<std::mutex> lock (mutex);
        // A toDestination entry sends from an output port to one destination; otherwise the source
        // sends to its own subscribers, and e.endpoint is the sender.
        const bool toDestination = e.kind == RouteEntry::Kind::toDestination;
        const auto* from = find (toDestination ? e.port : e.endpoint, toDestination ? ObjectType::outputPort : ObjectType::source);
        const auto client = from != nullptr ? clients.find (from->owner) : clients.end();

        // A sender whose owner client is gone counts as gone too.
        if (client == clients.end())
            return Reach::senderGone;

        target.client = client->second;
        target.port = from->address.port;
        target.from = toDestination ? e.port : e.endpoint;
        // `to` stays 0 for a source's subscribers, and write() then sends to them.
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

    void route (RouteEntry& e)
    {
        if (e.kind == RouteEntry::Kind::barrier && ! e.barrierWaitsForDelivery)
        {
            e.barrier->arrive(); // everything sent before it has been written
            return;
        }

        if (e.kind == RouteEntry::Kind::barrier)
        {
            // Everything sent before it has been written; what we sent ourselves is waiting at our
            // own clients: read it, then let every client pass the barrier once it has been delivered.
            refreshPollSet();
            readEverything();
            {
                std::lock_guard<std::mutex> lock (mutex);
                // The count is set before any barrier is posted, under the same lock that guards
                // `clients`.
                e.barrier->expect ((int) clients.size());

                for (auto& entry : clients)
                    entry.second->delivery->postBarrier (*e.barrier);
            }
            e.barrier->arrive();
            return;
        }

        Target target;

        // A sender that is gone is silent; a destination that is gone is counted and reported as a
        // drop.
        if (const auto reach = targetOf (e, target); reach != Reach::ok)
        {
            // What our own client sent before it was disposed simply goes nowhere.
            if (reach == Reach::destinationGone)
                dropped (-ENOENT, "to a destination that went", {});

            return;
        }

        const auto out = [&] (std::span<const std::uint8_t> message) { output (target, message); };

        // UMP lists become MIDI 1.0 bytes through a converter kept per sender and destination, so
        // state it keeps between lists stays with its stream.
        if (e.ump)
        {
            auto& converter = outgoing[{ target.from, target.to }];
            const UmpToMidi1::Emit emit = out;
            forEachUmpMessage (e.events, [] (const EventList::Packet&) {},
                               [&] (std::span<const std::uint32_t> words, const EventList::Packet&) { converter.feed (words, emit); });
        }
        else
        {
            // A MIDI 1.0 list gets a parser of its own, so nothing it left unfinished carries into
            // the next list.
            Midi1Parser parser ({ true, maxSysExBytes });

            for (std::size_t i = 0; i < e.packets.size(); ++i)
                parser.feed (e.packets[i].bytes, out);
        }

        // Pruned like `incoming`; a destination of 0 (subscribers) is not checked.
        if (outgoing.size() > 64)
            std::erase_if (outgoing, [this] (const auto& s)
            {
                return ! refs.isLive (s.first.first) || (s.first.second != 0 && ! refs.isLive (s.first.second));
            });
    }

    int write (const Target& target, std::span<const std::uint8_t> message)
    {
        snd_seq_event_t ev;

        // 0 for a message with no event form, which output takes as sent.
        if (! coder.encode (message, ev))
            return 0; // no event form: nothing to send

        snd_seq_ev_set_source (&ev, (unsigned char) target.port);

        // 0 sends to every subscriber of the sending port; otherwise to the destination's address
        // alone.
        if (target.to == 0)
            snd_seq_ev_set_subs (&ev);
        else
            snd_seq_ev_set_dest (&ev, (unsigned char) target.address.client, (unsigned char) target.address.port);

        // Direct: the event is delivered at once, not scheduled on a sequencer queue.
        snd_seq_ev_set_direct (&ev);
        return target.client->seq->output (&ev);
    }

    void output (const Target& target, std::span<const std::uint8_t> message)
    {
        if (! owed.empty())
        {
            // Note-offs waiting for this target are tried first, so its order is kept.
            retryOwed (target.from, target.to);

            // A note-on must not overtake the note-off of the same note still waiting for room.
            if (isNoteOn (message) && std::any_of (owed.begin(), owed.end(), [&] (const OwedNoteOff& o) { return sameNote (o, target, message); }))
            {
                dropped (-EAGAIN, "a note-on waiting behind its note-off, to", target.address);
                return;
            }
        }

        const int result = write (target, message);

        if (result >= 0)
            return;

        // Only a refused note-off waits; anything else, or a note-off that owe will not take, is
        // counted as dropped.
        if (isFull (result) && isNoteOff (message) && owe (target, message))
            return;

        if (target.to == 0)
            dropped (result, "to the subscribers of", { target.client->id, target.port });
        else
            dropped (result, "to", target.address);
    }

    static bool sameNote (const OwedNoteOff& o, const Target& target, std::span<const std::uint8_t> message) noexcept
    {
        // Sender, target, channel and note must match; velocity and kind are ignored, so 90 3C 00
        // and 80 3C 40 on channel 1 match.
        return o.from == target.from && o.to == target.to && (o.bytes[0] & 0x0F) == (message[0] & 0x0F) && o.bytes[1] == message[1];
    }

    bool owe (const Target& target, std::span<const std::uint8_t> message)
    {
        // A note-off for a note already waiting is taken without a second entry, since the first
        // one will end the note.
        if (std::any_of (owed.begin(), owed.end(), [&] (const OwedNoteOff& o) { return sameNote (o, target, message); }))
            return true;

        if (owed.size() >= maxOwed)
            return false;

        owed.push_back ({ target.from, target.to, { message[0], message[1], message[2] }, std::chrono::steady_clock::now() });
        return true;
    }

    // Sends the note-offs waiting for room (of one sender and target, or all), in order.
    void retryOwed (ObjectRef from = 0, ObjectRef to = 0)
    {
        // `from` 0 means every target; a retry for one target, as output asks, leaves the others
        // for the next round.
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
            // A probe entry lets targetOf resolve the references again, since the sender or
            // destination may have gone since the note-off was owed.
            RouteEntry probe;
            probe.kind = it->to != 0 ? RouteEntry::Kind::toDestination : RouteEntry::Kind::fromSource;
            probe.port = it->from;
            // For a source, the source is both port and endpoint, and targetOf reads only the
            // endpoint then.
            probe.endpoint = it->to != 0 ? it->to : it->from;

            if (targetOf (probe, target) != Reach::ok)
            {
                it = owed.erase (it); // the sender or the destination is gone: no note sounds there
                continue;
            }

            const int result = write (target, it->bytes);

            // Erased when written, when refused for a reason other than room, or when refused
            // after more than owedGiveUp; only the two refusals count as drops.
            if (result >= 0 || ! isFull (result) || now - it->since > owedGiveUp)
            {
                if (result < 0)
                    dropped (result, "a note-off given up, to", target.address);

                it = owed.erase (it);
                continue;
            }

            // A target still full is retried next round, and its later note-offs stay behind the
            // refused one.
            refused.push_back (pair);
            ++it;
        }
    }

    void dropped (int error, const char* what, Address where)
    {
        // Counted for dropped() at once; the text and address of the last drop are kept for the
        // report line.
        droppedMessages.fetch_add (1, std::memory_order_relaxed);
        ++unreported;
        lastError = error;
        lastWhere = where;
        lastWhat = what;
        report();
    }

    // At most one line per period about what was refused or lost.
    void report()
    {
        if (unreported == 0 && overflowsUnreported == 0)
            return;

        const auto now = std::chrono::steady_clock::now();

        // After the first line, at most one per period; the counts keep growing until then.
        if (reportedOnce && now - lastReport < reportPeriod)
            return;

        // The address is printed only when a client number was recorded (not negative).
        if (unreported > 0 && lastWhere.client >= 0)
            log::warning ("\nMIDI : %llu message(s) not delivered (the last %s %d:%d: %s)\n", (unsigned long long) unreported,
                          lastWhat, lastWhere.client, lastWhere.port, snd_strerror (lastError));
        else if (unreported > 0)
            log::warning ("\nMIDI : %llu message(s) not delivered (the last %s)\n", (unsigned long long) unreported, lastWhat);

        if (overflowsUnreported > 0)
            log::warning ("\nMIDI : incoming MIDI was lost: the sequencer's buffer for client %d overflowed (%llu time(s))\n",
                          overflowClient, (unsigned long long) overflowsUnreported);

        unreported = 0;
        overflowsUnreported = 0;
        lastReport = now;
        reportedOnce = true;
    }

    References refs;
    std::shared_ptr<seq::System> system;
    std::unique_ptr<seq::Sequencer> watcher;
    int wakeFd;

    // Holds queued lists and barriers; senders push from any thread, and only the input-output
    // thread pops.
    LockFreeQueue<RouteEntry, 1024> queue;
    // True while run() may be about to sleep in poll; the sender that clears it does the wake-up.
    std::atomic<bool> sleeping { false };
    std::atomic<bool> stopping { false };
    // Raised on every change of `clients`; run() compares it with polledGeneration to rebuild its
    // poll set.
    std::atomic<std::uint64_t> pollGeneration { 0 };
    std::atomic<std::uint64_t> droppedMessages { 0 };
    std::atomic<std::uint64_t> refusedAtQueue { 0 }; // by senders, not yet reported

    std::mutex ackMutex;
    std::condition_variable ackChanged;
    // The last generation run() took into its poll set.
    std::uint64_t acknowledged = 0; // under ackMutex

    std::mutex mutex; // everything below, up to the input-output thread's own state
    std::map<ObjectRef, Object> objects;
    std::map<ClientRef, std::shared_ptr<Client>> clients;
    std::map<Address, Listed> listed;
    std::map<Address, ObjectRef> receivers; // our input ports and destinations by address
    std::set<int> ownIds;                   // our clients, the watcher, and closed ones not yet announced gone

    // The input-output thread's own.
    std::vector<std::shared_ptr<Client>> polled;
    std::uint64_t polledGeneration = 0;
    bool polledOnce = false;
    // True at first, so the first round collects descriptors.
    bool descriptorsStale = true;
    MidiEventCoder coder;
    // Parsers of incoming streams, by receiving object and sender address.
    std::map<std::pair<ObjectRef, Address>, Midi1Parser> incoming;
    std::vector<std::uint8_t> arrivedMessages;
    // Converters by sender and destination, 0 for a source's subscribers.
    std::map<std::pair<ObjectRef, ObjectRef>, UmpToMidi1> outgoing;
    // Note-offs refused for lack of room, in the order of their refusal.
    std::vector<OwedNoteOff> owed;
    std::uint64_t unreported = 0;
    std::uint64_t overflowsUnreported = 0;
    int overflowClient = -1;
    int lastError = 0;
    Address lastWhere;
    const char* lastWhat = "";
    std::chrono::steady_clock::time_point lastReport;
    bool reportedOnce = false;

    // Joined in the destructor before anything it uses is released.
    std::thread io;
};

} // namespace

std::unique_ptr<Backend> openSystemServices (std::shared_ptr<seq::System> system)
{
    // Each failure logs its reason and returns null; the message says MIDI then stays inside this
    // program.
    const auto fallBack = [] (const char* what, int error)
    {
        log::warning ("\nMIDI : the ALSA sequencer %s (%s); MIDI outside the host stays inside this program\n", what,
                      snd_strerror (error));
        return nullptr;
    };

    if (system == nullptr)
        return fallBack ("is not there", -ENODEV);

    int error = 0;
    // The watcher is a sequencer client of its own, whose one hidden port listens to
    // announcements.
    auto watcher = system->open (error);

    if (watcher == nullptr)
        return fallBack ("could not be opened", error);

    watcher->setClientName ("Tarvelo MIDI services");
    // NO_EXPORT keeps this port from being listed or offered to others.
    const int port = watcher->createPort ("setup changes", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                          SND_SEQ_PORT_TYPE_APPLICATION);

    if (port < 0)
        return fallBack ("gave no port", port);

    if (const int err = watcher->connectFrom (port, systemAnnounce); err < 0)
        return fallBack ("does not announce its changes", err);

    // Non-blocking, so wake() never blocks a sender and run() can read it with nothing pending;
    // close-on-exec keeps it out of child processes.
    const int fd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

    if (fd < 0)
        return fallBack ("could not be waited for", -errno);

    log::notice ("\nMIDI : on the ALSA sequencer\n");
    return std::make_unique<AlsaServices> (std::move (system), std::move (watcher), fd);
}

} // namespace platform::midi::detail

// The MIDI services on the ALSA sequencer: clients, ports and endpoints, connections and properties.

#include "platform/midi/alsa/AlsaServices.h"

#include "platform/Log.h"
#include "platform/Threads.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::midi::detail::alsa
{

AlsaServices::AlsaServices (std::shared_ptr<seq::System> sys, std::unique_ptr<seq::Sequencer> w, int fd)
    : system (std::move (sys)), watcher (std::move (w)), wakeFd (fd)
{
    // The listening client's number is counted among ours from the start, as startIo does when it
    // opens one again after a stop.
    ownIds.insert (watcher->clientId());
    // The listening client came already open from openSystemServices, so the system's ports are
    // read here once, before any client of ours exists.
    resync(); // the input-output thread starts with the first client
}

AlsaServices::~AlsaServices()
{
    {
        std::lock_guard<std::mutex> lock (lifecycle);
        // stopIo expects `lifecycle` held; after the last release it finds no thread and returns
        // at once.
        stopIo();
    }

    for (auto& client : takeAll (mutex, clients))
        stopClient (*client->delivery); // its sequencer client closes as it goes

    watcher.reset();

    // The exchange to -1 closes the descriptor once only, whether stopThreads closed it already or
    // not.
    if (const int fd = wakeFd.exchange (-1); fd >= 0)
        ::close (fd);
}

void AlsaServices::stopThreads()
{
    // From now on retain refuses, so no client is counted in and no input-output thread is started
    // again.
    endOfProcess.store (true, std::memory_order_release);
    // Another thread may be starting or stopping the input-output thread: it is left to that.
    std::unique_lock<std::mutex> lock (lifecycle, std::try_to_lock);
    // Set and signalled even without `lifecycle`, as stopIo does, so that a running input-output
    // thread leaves its loop in any case.
    stopping.store (true, std::memory_order_release);
    wake();

    // A thread that calls this from the input-output thread itself leaves it as it is.
    if (lock.owns_lock() && io.joinable())
    {
        // Clients are still open as the process ends: nobody joins the threads, they end on their
        // own, and the services, never freed, stay valid for them.
        if (io.get_id() != std::this_thread::get_id())
            io.detach();
    }
    else if (lock.owns_lock())
    {
        // Nothing of ours runs (the library may be unloading): what the services still hold of the
        // system goes with it. Without clients nobody sends, so nobody signals the eventfd.
        {
            // Reset under `mutex`, as stopIo does, because routeName and countListeners read the
            // watcher under it.
            std::lock_guard<std::mutex> guard (mutex);
            watcher.reset();
        }

        if (const int fd = wakeFd.exchange (-1); fd >= 0)
            ::close (fd);
    }

    // Whether or not `lifecycle` was had, every client still open is handed to abandonAtExit.
    std::lock_guard<std::mutex> guard (mutex);

    for (auto& entry : clients)
        abandonAtExit (*entry.second->delivery);
}

bool AlsaServices::retain()
{
    std::lock_guard<std::mutex> lock (lifecycle);

    // After stopThreads no client is counted in.
    if (endOfProcess.load (std::memory_order_acquire))
        return false;

    // Only the first client starts the thread; when startIo fails, the count stays as it was.
    if (liveClients > 0 || startIo())
    {
        ++liveClients;
        return true;
    }

    return false;
}

void AlsaServices::release()
{
    std::lock_guard<std::mutex> lock (lifecycle);

    // The last release stops and joins the thread and closes the listening client.
    if (--liveClients == 0)
        stopIo();
}

bool AlsaServices::startIo()
{
    // Null after stopIo reset it; the first start reuses the client that openSystemServices
    // opened.
    if (watcher == nullptr)
    {
        int error = 0;
        const char* failure = "";
        auto opened = openWatcher (*system, error, failure);

        if (opened == nullptr)
        {
            log::warning ("\nMIDI : the ALSA sequencer %s (%s): no sequencer client can be made\n", failure, snd_strerror (error));
            return false;
        }

        // Stored under `mutex` because other threads read the watcher under it.
        std::lock_guard<std::mutex> guard (mutex);
        watcher = std::move (opened);
        ownIds.insert (watcher->clientId());
    }
    else
    {
        // The watcher opened at the start may have been told of changes that nobody read; resync
        // reads every port anyway.
        discardAnnouncements();
    }

    // The ports are read before the thread starts, while nothing else touches the thread's state.
    resync();
    // Cleared before the thread is made, or the thread of a second start would find the stop
    // request of the first and end at once.
    stopping.store (false, std::memory_order_release);
    io = std::thread ([this] {
        nameCurrentThread ("Tarvelo MIDI io");
        run();
    });
    return true;
}

void AlsaServices::stopIo()
{
    if (! io.joinable())
        return;

    // Set, then woken, then joined, and only then is the watcher reset, so the thread never uses a
    // listening client that has closed.
    stopping.store (true, std::memory_order_release);
    wake();
    io.join();

    // No client of ours is left: the listening client closes, and the numbers of those that closed
    // may go to other programs.
    std::lock_guard<std::mutex> guard (mutex);
    watcher.reset();
    // The numbers of our closed clients may now belong to other programs.
    ownIds.clear();
}

Status AlsaServices::createClient (std::string_view name, NotifyBlock notify, ClientRef* out)
{
    if (out == nullptr)
        return status::invalidArgument;

    // Checked before retain, so a failure returned here counts no client in.
    if (auto failure = takeFailure (failNextCreate))
        return failure;

    // Counted in before the sequencer client is opened: each failure after this point calls
    // release.
    if (! retain())
        return status::systemError;

    int error = 0;
    auto handle = system->open (error);

    if (handle == nullptr)
    {
        log::warning ("\nMIDI : no sequencer client for %.*s (%s)\n", (int) name.size(), name.data(), snd_strerror (error));
        release();
        return status::systemError;
    }

    const std::string clientName (name);

    // A smaller pool is only logged; the client is still made.
    if (const int err = handle->setInputRoom (inputPoolCells, inputBufferBytes); err < 0)
        log::notice ("\nMIDI : the sequencer keeps less for %s than asked (%s): a long SysEx may not arrive whole\n",
                     clientName.c_str(), snd_strerror (err));

    if (const int err = handle->setClientName (clientName); err < 0)
        log::notice ("\nMIDI : sequencer client name %s not set (%s)\n", clientName.c_str(), snd_strerror (err));

    // What it schedules and the sequencer cannot deliver comes back to it, so that the note-offs a
    // full receiver lost can be sent again.
    if (const int err = handle->enableErrorBounce(); err < 0)
        log::notice ("\nMIDI : the sequencer will not report what it fails to deliver for %s (%s): a note-off it drops"
                     " is not sent again\n", clientName.c_str(), snd_strerror (err));

    auto client = std::make_shared<Client>();
    client->name = clientName;
    // The number is read before the handle moves into the client.
    client->id = handle->clientId();
    client->seq = std::move (handle);

    {
        std::lock_guard<std::mutex> lock (mutex);
        client->ref = refs.allocate (ObjectType::client);
    }

    // A reference of 0 means none was left: the sequencer client is closed before the count goes
    // down.
    if (client->ref == 0)
    {
        client->seq.reset();
        release();
        return status::tooManyObjects;
    }

    {
        std::lock_guard<std::mutex> lock (mutex);
        Object object;
        object.type = ObjectType::client;
        // A client's object has port -1 and owner 0, so createNumberedPort never counts it as one
        // of its ports.
        object.address = { client->id, -1 };
        object.strings = StringProperties (clientName);
        objects[client->ref] = std::move (object);

        client->delivery = startClient (client->ref, std::move (notify));
        clients[client->ref] = client;
        // Its ports are now ours, not another program's.
        ownIds.insert (client->id);
        // A new generation makes the input-output thread take the set of clients again, and with
        // it the new client's descriptors, before it next polls.
        pollGeneration.fetch_add (1, std::memory_order_acq_rel);
    }

    // Woken so that the thread does not sleep on a poll set without the new client.
    wake();
    *out = client->ref;
    return status::ok;
}

Status AlsaServices::disposeClient (ClientRef ref)
{
    // Checked without `mutex` before draining; checked again under it, as another thread may
    // dispose of the same client meanwhile.
    if (! refs.isLive (ref, ObjectType::client))
        return status::invalidClient;

    // What was queued before leaves, and what the client scheduled is let out, before its ports
    // go.
    drainOutput();
    letScheduledLeave (ref);
    std::shared_ptr<Client> client;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock (mutex);

        if (! refs.isLive (ref, ObjectType::client))
            return status::invalidClient;

        client = clients[ref];
        // Erased before its objects, so the notifications removeObject posts do not reach it.
        clients.erase (ref); // it hears nothing more, not even of its own endpoints' removal

        // The references are gathered first because removeObject erases from `objects`.
        std::vector<ObjectRef> owned;

        for (const auto& entry : objects)
            if (entry.second.owner == ref)
                owned.push_back (entry.first);

        for (const auto object : owned)
            removeObject (object);

        objects.erase (ref);
        refs.release (ref);
        // The generation after the increment is the one the input-output thread must take up
        // before this client's sequencer client may close.
        generation = pollGeneration.fetch_add (1, std::memory_order_acq_rel) + 1;
    }

    // The order matters: the delivery is asked to stop, the thread is woken to take the new poll
    // set, and only after it has taken it is the sequencer client closed, so the thread never
    // reads a closed client.
    requestStop (*client->delivery);
    wake();
    waitForPollSet (generation); // the input-output thread no longer reads or writes its sequencer client
    stopClient (*client->delivery);
    client->seq.reset(); // closing the sequencer client removes its ports
    // Last of all: if this was the last client, the thread is stopped only after everything above.
    release();
    return status::ok;
}

Status AlsaServices::createObject (ClientRef owner, ObjectType type, std::string_view name, std::shared_ptr<Receiver> receiver,
                     ObjectRef* out)
{
    if (out == nullptr)
        return status::invalidArgument;

    // Held throughout, including while the port is made, so that the port numbers taken cannot
    // change meanwhile.
    std::lock_guard<std::mutex> lock (mutex);

    if (auto failure = takeFailure (failNextCreate))
        return failure;

    const auto it = clients.find (owner);

    // A client being disposed of leaves `clients` under this same mutex before its reference is
    // released.
    if (! refs.isLive (owner, ObjectType::client) || it == clients.end())
        return status::invalidClient;

    auto& client = *it->second;
    const std::string portName (name);
    const int port = createNumberedPort (client, owner, type, portName);

    // A negative result is an errno from the sequencer.
    if (port < 0)
    {
        log::warning ("\nMIDI : sequencer port %s not created (%s)\n", portName.c_str(), snd_strerror (port));
        return status::systemError;
    }

    const auto ref = refs.allocate (type);

    if (ref == 0)
    {
        // No sequencer port is kept without an object.
        client.seq->deletePort (port);
        return status::tooManyObjects;
    }

    Object object;
    object.type = type;
    object.owner = owner;
    object.address = { client.id, port };
    object.strings = StringProperties (portName);
    object.receiver = std::move (receiver);

    // Incoming events find their input port or destination by address in `receivers`.
    if (object.receiver != nullptr)
        receivers[object.address] = ref;

    objects[ref] = std::move (object);

    // Hidden input and output ports are neither listed nor announced to clients.
    if (type == ObjectType::source || type == ObjectType::destination)
    {
        // Keyed by address, as the system's ports are, so our own endpoints are counted and found
        // by count and at like any other.
        auto& entry = listed[{ client.id, port }];
        entry.info = { { client.id, port }, client.name, portName, capabilityOf (type), ourPortType };
        (type == ObjectType::source ? entry.source : entry.destination) = ref;
        notifyAll ({ NotificationKind::objectAdded, owner, ObjectType::client, ref, type });
        notifyAll ({ NotificationKind::setupChanged });
    }

    *out = ref;
    return status::ok;
}

// Ports keep fixed numbers, whatever order they are made in, so that "Tarvelo:0" in aconnect and
// the like always means the first source: the first source is 0, the first destination 1, further
// ones the next free numbers, and our hidden ports sit at the top of the range.
int AlsaServices::createNumberedPort (Client& client, ClientRef owner, ObjectType type, const std::string& name)
{
    constexpr int firstHidden = 240;
    constexpr int lastPort = 253; // the kernel's highest port number
    const bool hidden = type == ObjectType::inputPort || type == ObjectType::outputPort;
    const int preferred = type == ObjectType::source ? 0 : type == ObjectType::destination ? 1
                        : type == ObjectType::inputPort ? firstHidden : firstHidden + 1;
    // The numbers of this client's own ports only; its client object has owner 0 and is not among
    // them.
    std::set<int> taken;

    for (const auto& [ref, object] : objects)
        if (object.owner == owner)
            taken.insert (object.address.port);

    const auto tryNumber = [&] (int number)
    {
        // A number we hold is skipped without asking the sequencer; an -EBUSY from the sequencer
        // moves on to the next number in the same way.
        return taken.count (number) != 0 ? -EBUSY : client.seq->createPort (name, capabilityOf (type), ourPortType, number);
    };

    int port = tryNumber (preferred);

    // For example, a second source finds 0 taken and tries 2, 3 and on up to 239; a second hidden
    // input port finds 240 taken and tries 242 to 253.
    for (int number = hidden ? firstHidden + 2 : 2; port == -EBUSY && number <= (hidden ? lastPort : firstHidden - 1); ++number)
        port = tryNumber (number);

    // Every number of its range is taken: any free one.
    return port == -EBUSY ? client.seq->createPort (name, capabilityOf (type), ourPortType) : port;
}

Status AlsaServices::disposeObject (ObjectRef ref, bool endpoint)
{
    // Checked without `mutex` first to decide whether output is drained; the check that counts is
    // made again under it.
    if (checkDisposal (refs, ref, endpoint) == status::ok)
    {
        drainOutput();
        ClientRef owner = 0;
        {
            std::lock_guard<std::mutex> lock (mutex);

            if (const auto it = objects.find (ref); it != objects.end())
                owner = it->second.owner;
        }
        letScheduledLeave (owner);
    }

    std::shared_ptr<ClientState> delivery;
    {
        std::lock_guard<std::mutex> lock (mutex);

        if (const auto st = checkDisposal (refs, ref, endpoint); st != status::ok)
            return st;

        const auto it = objects.find (ref);

        // Owner 0 is a port of another program: there is nothing of ours to delete.
        if (it == objects.end() || it->second.owner == 0) // another program's
            return endpoint ? status::unknownEndpoint : status::invalidPort;

        // The sequencer port is deleted only while the owning client is still in `clients`.
        if (auto client = clients.find (it->second.owner); client != clients.end())
        {
            delivery = client->second->delivery;
            client->second->seq->deletePort (it->second.address.port);
        }

        removeObject (ref);
    }

    // Waited for with `mutex` released.
    waitForCallback (delivery.get());
    return status::ok;
}

Status AlsaServices::connect (PortRef port, EndpointRef source, void* refCon)
{
    std::lock_guard<std::mutex> lock (mutex);
    Object* input = nullptr;
    const Object* from = nullptr;

    if (const auto st = findConnection (port, source, input, from, status::unknownEndpoint); st != status::ok)
        return st;

    const auto address = from->address;

    // Connecting again only replaces the reference constant: no second subscription is made.
    if (auto existing = input->connections.find (address); existing != input->connections.end())
    {
        existing->second = refCon;
        return status::ok;
    }

    const int err = clients.at (input->owner)->seq->connectFrom (input->address.port, address);

    // -EBUSY is taken as already subscribed, and the connection is still recorded.
    if (err < 0 && err != -EBUSY)
    {
        log::notice ("\nMIDI : cannot listen to %d:%d (%s)\n", address.client, address.port, snd_strerror (err));
        return status::systemError;
    }

    input->connections[address] = refCon;

    // A source of ours now has one listener more: its count and its client's readers are read
    // again from the sequencer.
    if (from->owner != 0)
        countListeners (source);

    return status::ok;
}

Status AlsaServices::disconnect (PortRef port, EndpointRef source)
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

    // The record goes whatever the sequencer answers.
    clients.at (input->owner)->seq->disconnectFrom (input->address.port, address);
    input->connections.erase (connection);

    if (from->owner != 0)
        countListeners (source);

    return status::ok;
}

int AlsaServices::count (bool sources)
{
    std::lock_guard<std::mutex> lock (mutex);
    // Counts the listed ports that are a source (or a destination) here, ours and other programs'
    // alike.
    return (int) std::count_if (listed.begin(), listed.end(),
                                [sources] (const auto& e) { return (sources ? e.second.source : e.second.destination) != 0; });
}

EndpointRef AlsaServices::at (bool sources, int index)
{
    std::lock_guard<std::mutex> lock (mutex);

    if (index < 0)
        return 0;

    for (const auto& [address, entry] : listed)
    {
        const auto ref = sources ? entry.source : entry.destination;

        // Only entries of the kind asked for count down the index: index 1 is the second such
        // entry in address order.
        if (ref != 0 && index-- == 0)
            return ref;
    }

    return 0;
}

Status AlsaServices::getString (ObjectRef ref, Property property, std::string* out)
{
    std::lock_guard<std::mutex> lock (mutex);
    const auto* object = find (ref, objectTypeOf (ref));

    if (object == nullptr)
        return status::objectNotFound;

    // A port others see is shown as "client name: port name".
    std::string shownAs;

    // A client is never shown this way, only a listed port.
    if (const auto entry = listed.find (object->address); entry != listed.end() && object->type != ObjectType::client)
        shownAs = entry->second.info.clientName + ": " + entry->second.info.portName;

    return object->strings.get (property, out, shownAs);
}

Status AlsaServices::setString (ObjectRef ref, Property property, std::string_view value)
{
    std::lock_guard<std::mutex> lock (mutex);
    auto* object = find (ref, objectTypeOf (ref));

    if (object == nullptr)
        return status::objectNotFound;

    // These two are integers, not strings.
    if (property == Property::uniqueID || property == Property::loopback)
        return status::wrongPropertyType;

    if (property == Property::name)
    {
        // Another program's port keeps the name its program gave it; a client object has owner 0
        // too but may be renamed.
        if (object->owner == 0 && object->type != ObjectType::client)
            return status::notPermitted; // another program's port

        if (const auto st = rename (ref, *object, std::string (value)); st != status::ok)
            return st;
    }
    else
    {
        // Other string properties are kept here only; the sequencer does not hear of them.
        object->strings.set (property, value);
    }

    // Clients are told only after the change succeeded.
    notifyPropertyChanged (ref, *object, property);
    return status::ok;
}

Status AlsaServices::getInteger (ObjectRef ref, Property property, std::int32_t* out)
{
    std::lock_guard<std::mutex> lock (mutex);
    const auto* object = find (ref, objectTypeOf (ref));

    // An object that is not found is answered by checkIntegerQuery too.
    if (const auto st = checkIntegerQuery (object != nullptr, property, out); st != status::ok)
        return st;

    if (property == Property::loopback)
    {
        const auto entry = listed.find (object->address);
        *out = object->owner == 0 && entry != listed.end() && isLoopback (entry->second.info) ? 1 : 0;
        return status::ok;
    }

    *out = uniqueIdOf (object->type == ObjectType::client ? Address { object->address.client, 0xFF } : object->address);
    return status::ok;
}

Status AlsaServices::setInteger (ObjectRef ref, Property property, std::int32_t value)
{
    std::int32_t current = 0;

    // An unknown object or property fails here first, before the value is looked at.
    if (const auto st = getInteger (ref, property, &current); st != status::ok)
        return st;

    if (value == 0 && property == Property::uniqueID)
        return status::invalidArgument;

    // The port's address is its id; what the port is, the system says.
    return value == current ? status::ok : status::notPermitted;
}

Status AlsaServices::routeName (std::uint32_t route, std::string* out)
{
    // The route packs the client above the low 8 bits and the port in them: 32769 is client 128,
    // port 1.
    const Address address { (int) (route >> 8), (int) (route & 0xFF) };
    PortInfo info;
    {
        std::lock_guard<std::mutex> lock (mutex);

        if (const auto entry = listed.find (address); entry != listed.end())
        {
            *out = entry->second.info.clientName + ": " + entry->second.info.portName;
            return status::ok;
        }

        // A port nobody can subscribe to (a program that only sends) is not listed: the system
        // says, while the listening client is open (it closes with the last client of ours).
        if (route == 0 || watcher == nullptr || watcher->port (address, info) < 0)
            return status::objectNotFound;
    }

    *out = info.clientName + ": " + info.portName;
    return status::ok;
}

unsigned AlsaServices::capabilityOf (ObjectType type) noexcept
{
    // Our own ports are subscribed to by us only: hidden from other clients' subscriptions. Sending
    // ports are writable (not for subscribers, so never listed as destinations): the kernel hands
    // the report of a scheduled event it could not deliver to the port that sent it, and only to a
    // writable one.
    constexpr unsigned bounces = SND_SEQ_PORT_CAP_WRITE;

    switch (type)
    {
        case ObjectType::source:      return readable | bounces;
        case ObjectType::destination: return writable;
        case ObjectType::inputPort:   return SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT;
        case ObjectType::outputPort:  return SND_SEQ_PORT_CAP_READ | bounces | SND_SEQ_PORT_CAP_NO_EXPORT;
        // A client is no port and has no capability.
        case ObjectType::none:
        case ObjectType::client:      break;
    }

    return 0;
}

Object* AlsaServices::find (ObjectRef ref, ObjectType type)
{
    // The reference must be live and of this type: a source's reference is not found as an input
    // port.
    if (! refs.isLive (ref, type))
        return nullptr;

    const auto it = objects.find (ref);
    return it != objects.end() ? &it->second : nullptr;
}

Status AlsaServices::findConnection (PortRef port, EndpointRef source, Object*& input, const Object*& from, Status noSource)
{
    // Only input ports are connected, and only to sources (ours or another program's).
    input = find (port, ObjectType::inputPort);

    if (input == nullptr)
        return status::invalidPort;

    from = find (source, ObjectType::source);
    return from == nullptr ? noSource : status::ok;
}

void AlsaServices::notifyAll (const Notification& note)
{
    // Under `mutex`: a client being disposed of has left `clients` and hears nothing more.
    for (auto& entry : clients)
        entry.second->delivery->postNotification (note);
}

void AlsaServices::notifyPropertyChanged (ObjectRef ref, const Object& object, Property property)
{
    // Not every property change is announced: no notification when propertyChange gives none.
    if (const auto note = propertyChange (ref, object.type, object.owner, property))
        notifyAll (*note);
}

Status AlsaServices::rename (ObjectRef ref, Object& object, std::string name)
{
    if (object.type == ObjectType::client)
    {
        const auto client = clients.find (ref);

        // The sequencer is asked first; our names change only if it accepted.
        if (client == clients.end() || client->second->seq->setClientName (name) < 0)
            return status::systemError;

        client->second->name = name;

        // Every listed port of the client shows the new client name, for getString and routeName.
        for (auto& [address, entry] : listed)
            if (address.client == client->second->id)
                entry.info.clientName = name;
    }
    else
    {
        const auto client = clients.find (object.owner);

        // Only a port whose owner is still in `clients` can be renamed.
        if (client == clients.end() || client->second->seq->setPortName (object.address.port, name) < 0)
            return status::systemError;

        if (auto entry = listed.find (object.address); entry != listed.end())
            entry->second.info.portName = name;
    }

    // Stored only after the sequencer took the name.
    object.strings.set (Property::name, name);
    return status::ok;
}

void AlsaServices::removeObject (ObjectRef ref)
{
    const auto it = objects.find (ref);

    if (it == objects.end())
        return;

    // Moved out before erasing, since the entry's fields are needed after.
    const auto object = std::move (it->second);
    objects.erase (it);
    refs.release (ref);

    if (object.receiver != nullptr)
    {
        // Whoever still holds the receiver sees the port gone.
        object.receiver->alive.store (false, std::memory_order_release);
        receivers.erase (object.address);
    }

    // Hidden ports stop here: they were never listed or announced.
    if (object.type != ObjectType::source && object.type != ObjectType::destination)
        return;

    if (auto entry = listed.find (object.address); entry != listed.end())
    {
        (object.type == ObjectType::source ? entry->second.source : entry->second.destination) = 0;

        // The address stays listed while it is still the other of source and destination.
        if (entry->second.source == 0 && entry->second.destination == 0)
            listed.erase (entry);
    }

    if (object.type == ObjectType::source)
    {
        // Our input ports no longer record a connection to it, and its owner's readers are
        // gathered without it; for another program's source (owner 0) there is no client to gather
        // for.
        forgetSource (object.address);
        gatherReaders (object.owner);
    }

    // Announced to the clients still in `clients`.
    notifyAll ({ NotificationKind::objectRemoved, object.owner, ObjectType::client, ref, object.type });
    notifyAll ({ NotificationKind::setupChanged });
}

void AlsaServices::forgetSource (Address address)
{
    for (auto& entry : objects)
        if (entry.second.type == ObjectType::inputPort)
            entry.second.connections.erase (address);
}

void AlsaServices::countListeners (ObjectRef source)
{
    const auto it = objects.find (source);

    // Without a listening client the counts are left as they were.
    if (it == objects.end() || watcher == nullptr)
        return;

    std::vector<Address> readers;
    const int n = watcher->readSubscribers (it->second.address, readers);
    // A failed read (negative) counts as no listener.
    refs.listeners (source).store (std::max (n, 0), std::memory_order_relaxed);

    // Replaced wholesale, then merged with the client's other sources.
    it->second.readerPorts = std::set<Address> (readers.begin(), readers.end());
    gatherReaders (it->second.owner);
}

void AlsaServices::gatherReaders (ClientRef owner)
{
    const auto client = clients.find (owner);

    if (client == clients.end())
        return;

    // Cleared first: readers are the union over all the client's sources.
    client->second->readers.clear();

    for (const auto& [ref, object] : objects)
        if (object.owner == owner && object.type == ObjectType::source)
            client->second->readers.insert (object.readerPorts.begin(), object.readerPorts.end());
}

void AlsaServices::countOurListeners()
{
    for (const auto& [address, entry] : listed)
        if (entry.source != 0 && ownIds.count (address.client) != 0)
            countListeners (entry.source);
}

std::unique_ptr<seq::Sequencer> openWatcher (seq::System& system, int& error, const char*& failure)
{
    auto watcher = system.open (error);

    if (watcher == nullptr)
    {
        failure = "could not be opened";
        return nullptr;
    }

    // The name and the input room are not vital: their results are not checked.
    watcher->setClientName ("Tarvelo MIDI services");
    watcher->setInputRoom (inputPoolCells, inputBufferBytes); // bursts of announcements; not vital
    const int port = watcher->createPort ("setup changes", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                          SND_SEQ_PORT_TYPE_APPLICATION);
    // A port number that failed is itself the error; otherwise the error is the result of
    // listening to the System Announce port.
    error = port < 0 ? port : watcher->connectFrom (port, systemAnnounce);

    if (error < 0)
    {
        // On failure the client opened here closes as `watcher` goes out of scope.
        failure = port < 0 ? "gave no port" : "does not announce its changes";
        return nullptr;
    }

    return watcher;
}

} // namespace platform::midi::detail::alsa

namespace platform::midi::detail
{

std::unique_ptr<Backend> openSystemServices (std::shared_ptr<seq::System> system)
{
    // Each failure is logged and gives no backend.
    const auto fallBack = [] (const char* what, int error)
    {
        log::warning ("\nMIDI : the ALSA sequencer %s (%s); MIDI outside the host stays inside this program\n", what,
                      snd_strerror (error));
        return nullptr;
    };

    // Without a sequencer the error is -ENODEV.
    if (system == nullptr)
        return fallBack ("is not there", -ENODEV);

    int error = 0;
    const char* failure = "";
    auto watcher = alsa::openWatcher (*system, error, failure);

    if (watcher == nullptr)
        return fallBack (failure, error);

    // Non-blocking and closed on exec; senders signal it to wake the input-output thread.
    const int fd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

    // The listening client just opened closes as `watcher` goes out of scope.
    if (fd < 0)
        return fallBack ("could not be waited for", -errno);

    log::notice ("\nMIDI : on the ALSA sequencer\n");
    // The services take ownership of the system, the listening client and the descriptor.
    return std::make_unique<alsa::AlsaServices> (std::move (system), std::move (watcher), fd);
}

} // namespace platform::midi::detail

// References and client delivery threads, shared by both kinds of MIDI services.

#include "platform/Log.h"
#include "platform/midi/MidiBackend.h"
#include "platform/MidiConversion.h"
#include "platform/Threads.h"

#include <algorithm>
#include <chrono>

namespace platform::midi
{

// The type sits in the bits above the slot and generation fields. A ref whose slot is 0, which
// References never hands out, or whose type falls outside the client..destination range reads as
// none; ref 0 gives none, for example.
ObjectType objectTypeOf (ObjectRef ref) noexcept
{
    const auto type = ref >> (detail::slotBits + detail::generationBits);

    if (detail::slotOf (ref) == 0 || type < (std::uint32_t) ObjectType::client || type > (std::uint32_t) ObjectType::destination)
        return ObjectType::none;

    return (ObjectType) type;
}

namespace detail
{

References::References()
{
    // Slot 0 stays out of the free list, so a ref of 0 can never name a live object.
    for (std::uint32_t slot = 1; slot < slotCount; ++slot)
        freeSlots.push_back (slot);
}

ObjectRef References::allocate (ObjectType type)
{
    // Slots whose generation has reached maxGeneration are discarded for good rather than reused,
    // so a generation never wraps back to one that old refs still carry. Only the front is
    // inspected, so retired slots further back are caught when they reach it.
    while (! freeSlots.empty() && generations[freeSlots.front()] >= maxGeneration)
        freeSlots.pop_front(); // retired

    if (freeSlots.empty())
        return 0;

    const auto slot = freeSlots.front();
    freeSlots.pop_front();
    // The generation is bumped on every reuse of a slot, so each allocation from it yields a ref
    // that differs from every earlier one.
    const auto ref = makeRef (type, ++generations[slot], slot);
    // The count is reset before the ref is published with release ordering, so a thread that loads
    // the ref with acquire also sees the count at zero.
    listenerCounts[slot].store (0, std::memory_order_relaxed);
    live[slot].store (ref, std::memory_order_release);
    return ref;
}

void References::release (ObjectRef ref)
{
    const auto slot = slotOf (ref);

    // A stale ref (the slot now holds a newer generation) or a second release of the same ref does
    // nothing, so no slot is ever queued twice on the free list.
    if (slot == 0 || live[slot].load (std::memory_order_relaxed) != ref)
        return;

    live[slot].store (0, std::memory_order_release);
    listenerCounts[slot].store (0, std::memory_order_relaxed);
    // Freed slots join the back of the queue, so the most recently freed slot is the last to be
    // reused.
    freeSlots.push_back (slot);
}

// A null `out` fails before the property is looked at. The integer properties (uniqueID, loopback)
// fall through to wrongPropertyType.
Status StringProperties::get (Property property, std::string* out, const std::string& shownAs) const
{
    if (out == nullptr)
        return status::invalidArgument;

    switch (property)
    {
        case Property::name:
            if (! hasName)
                return status::unknownProperty;
            *out = name;
            return status::ok;

        case Property::displayName:
            // Fallback order is the object's own display name, then `shownAs` if it is not empty,
            // then its name. With only the name "Synth" set and an empty `shownAs`, the result is
            // "Synth".
            if (hasDisplayName)
                *out = displayName;
            else if (! shownAs.empty())
                *out = shownAs;
            else if (hasName)
                *out = name;
            else
                return status::unknownProperty;
            return status::ok;

        case Property::manufacturer:
            if (! hasManufacturer)
                return status::unknownProperty;
            *out = manufacturer;
            return status::ok;

        case Property::uniqueID:
        case Property::loopback:
            break;
    }

    return status::wrongPropertyType;
}

// Setting a string property also marks it present for get; the integer properties are ignored
// here.
void StringProperties::set (Property property, std::string_view value)
{
    switch (property)
    {
        case Property::name:         name = value; hasName = true; break;
        case Property::displayName:  displayName = value; hasDisplayName = true; break;
        case Property::manufacturer: manufacturer = value; hasManufacturer = true; break;
        case Property::uniqueID:     break;
        case Property::loopback:     break;
    }
}

std::optional<Notification> propertyChange (ObjectRef ref, ObjectType type, ClientRef owner, Property property)
{
    // Only endpoints produce a property-change notification; a change on a client or a port yields
    // none.
    if (type != ObjectType::source && type != ObjectType::destination)
        return std::nullopt;

    Notification note { NotificationKind::propertyChanged, owner, ObjectType::client, ref, type };
    note.property = property;
    return note;
}

Status checkIntegerQuery (bool found, Property property, const std::int32_t* out) noexcept
{
    // The checks run in a fixed order: existence, then property kind, then the pointer. A null
    // `out` for an unknown object therefore reports objectNotFound.
    if (! found)
        return status::objectNotFound;

    if (property != Property::uniqueID && property != Property::loopback)
        return status::wrongPropertyType;

    return out == nullptr ? status::invalidArgument : status::ok;
}

Status checkDisposal (const References& refs, ObjectRef ref, bool endpoint) noexcept
{
    const auto type = objectTypeOf (ref);
    // `endpoint` picks the pair of types that is accepted, and the error matches the kind asked
    // for. Disposing a live port ref as an endpoint, for instance, gives unknownEndpoint.
    const bool validType = endpoint ? (type == ObjectType::source || type == ObjectType::destination)
                                    : (type == ObjectType::inputPort || type == ObjectType::outputPort);

    if (! validType || ! refs.isLive (ref, type))
        return endpoint ? status::unknownEndpoint : status::invalidPort;

    return status::ok;
}

Status checkSend (const References& refs, Route route, PortRef port, EndpointRef endpoint) noexcept
{
    // Sending to a destination needs a live output port and a live destination. The other route
    // checks only that the source is live; `port` is not looked at.
    if (route == Route::toDestination)
    {
        if (! refs.isLive (port, ObjectType::outputPort))
            return status::invalidPort;

        if (! refs.isLive (endpoint, ObjectType::destination))
            return status::unknownEndpoint;
    }
    else if (! refs.isLive (endpoint, ObjectType::source))
    {
        return status::unknownEndpoint;
    }

    return status::ok;
}

std::shared_ptr<Receiver> makeReceiver (Protocol protocol, ReadBlock read, ReceiveBlock receive)
{
    auto receiver = std::make_shared<Receiver>();
    // A receiver is UMP exactly when it has a receive block; the post functions choose their
    // conversion by this flag.
    receiver->ump = receive != nullptr;
    receiver->protocol = protocol;
    receiver->read = std::move (read);
    receiver->receive = std::move (receive);
    return receiver;
}

// expect must run before the matching jobs are posted; otherwise an early arrive could take
// `pending` to zero and release waiters too soon.
void Barrier::expect (int n)
{
    std::lock_guard<std::mutex> lock (mutex);
    pending += n;
}

void Barrier::arrive()
{
    std::lock_guard<std::mutex> lock (mutex);

    // Waiters are woken only on the arrival that brings the count to exactly zero.
    if (--pending == 0)
        done.notify_all();
}

void Barrier::wait()
{
    std::unique_lock<std::mutex> lock (mutex);
    done.wait (lock, [this] { return pending == 0; });
}

namespace
{
// Each delivery thread sets this to its own client, so stopClient and waitForCallback can tell
// when they are called from inside that client's callback.
thread_local ClientState* deliveringClient = nullptr;

// Process-wide total of dropped lists, summed over all clients and never reset.
std::atomic<std::uint64_t> droppedLists { 0 };

bool endsANote (const Job& job) noexcept
{
    if (job.kind == Job::Kind::bytes)
    {
        // A list holding any note-off is never dropped, so a note is not left sounding when the
        // queue is full. Only the first message of each packet (at most 3 bytes) is examined.
        for (std::size_t i = 0; i < job.packets.size(); ++i)
            if (const auto bytes = job.packets[i].bytes; isNoteOff (bytes.first (std::min<std::size_t> (bytes.size(), 3))))
                return true;

        return false;
    }

    for (std::size_t i = 0; i < job.events.size(); ++i)
        if (isNoteOffUmp (job.events[i].words))
            return true;

    return false;
}

bool carriesMidi (const Job& job) noexcept
{
    // Only MIDI lists count toward queuedLists and can be dropped; notifications and barriers are
    // always queued.
    return job.kind == Job::Kind::bytes || job.kind == Job::Kind::words;
}

// At most one line a second, with the count since the last one.
void reportDroppedList()
{
    static std::mutex reportMutex;
    static std::chrono::steady_clock::time_point lastReport;
    static std::uint64_t reported = 0;
    // Every drop is counted, even when no line is logged.
    const auto total = droppedLists.fetch_add (1, std::memory_order_relaxed) + 1;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock (reportMutex);

    // The first drop always logs because `reported` is 0. Say a report leaves total = reported =
    // 10, then 50 more drops arrive within 0.4 s: none of them log. The next drop, at 1.1 s, logs
    // 51.
    if (reported != 0 && now - lastReport < std::chrono::seconds (1))
        return;

    log::warning ("\nMIDI services : %llu incoming MIDI list(s) dropped: a receiver did not keep up\n",
                  (unsigned long long) (total - reported));
    reported = total;
    lastReport = now;
}

void runClient (std::shared_ptr<ClientState> client)
{
    // The thread holds its own shared_ptr to the client, so the state outlives disposal while the
    // thread runs.
    nameCurrentThread ("Tarvelo deliver");
    deliveringClient = client.get();
    std::unique_lock<std::mutex> lock (client->queueMutex);

    for (;;)
    {
        // Stopping wins over queued work: jobs still queued when a stop is requested are not
        // delivered.
        client->wake.wait (lock, [&] { return client->stopping || ! client->jobs.empty(); });

        if (client->stopping)
            break;

        Job job = std::move (client->jobs.front());
        client->jobs.pop_front();

        if (carriesMidi (job))
            --client->queuedLists;
        // The queue lock is released before the callback, so other threads, and the callback
        // itself, can post while it runs.
        lock.unlock();

        {
            // callbackMutex is held for the whole callback; waitForCallback locks it to wait for a
            // running callback to end.
            std::lock_guard<std::mutex> callbackLock (client->callbackMutex);

            try
            {
                switch (job.kind)
                {
                    case Job::Kind::bytes:
                        // alive is checked again at delivery, because the receiver may have been
                        // disposed after the job was queued.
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

                    case Job::Kind::barrier:
                        job.barrier->arrive();
                        break;
                }
            }
            catch (...)
            {
                // The exception is swallowed and logged, so the delivery thread keeps running for
                // the client's later jobs.
                log::error ("\nMIDI services : a callback of client %u threw an exception\n", (unsigned) client->ref);
            }
        }

        lock.lock();
    }

    // Barriers left in the queue still arrive so their waiters are not blocked forever; all other
    // leftover jobs are discarded.
    for (auto& job : client->jobs)
        if (job.kind == Job::Kind::barrier)
            job.barrier->arrive();

    client->jobs.clear();
    deliveringClient = nullptr;
}
} // namespace

void ClientState::post (Job&& job)
{
    bool dropped = false;
    {
        std::lock_guard<std::mutex> lock (queueMutex);

        // After a stop, a barrier arrives at once and any other job is discarded without being
        // counted as dropped.
        if (stopping)
        {
            if (job.kind == Job::Kind::barrier)
                job.barrier->arrive();

            return;
        }

        // Worked case: with queuedLists already at maxQueuedLists, a note-on list is dropped while
        // a note-off list is still queued, taking the count to maxQueuedLists + 1.
        dropped = carriesMidi (job) && queuedLists >= maxQueuedLists && ! endsANote (job);

        if (! dropped)
        {
            queuedLists += carriesMidi (job) ? 1u : 0u;
            jobs.push_back (std::move (job));
        }
    }

    // Reporting and waking happen after the queue lock is released.
    if (dropped)
        reportDroppedList();
    else
        wake.notify_one();
}

void ClientState::postNotification (const Notification& note)
{
    // With no notify callback, no job is queued at all.
    if (! notify)
        return;

    Job job;
    job.kind = Job::Kind::notify;
    job.note = note;
    post (std::move (job));
}

// One thread delivers the jobs in queue order, so the barrier arrives once every job posted to
// this client before it has been delivered. The caller must already have called expect on it.
void ClientState::postBarrier (Barrier& barrier)
{
    Job job;
    job.kind = Job::Kind::barrier;
    job.barrier = &barrier;
    post (std::move (job));
}

namespace
{
void postList (ClientState& client, const std::shared_ptr<Receiver>& receiver, const PacketList& list, void* refCon,
               const ReturnRoad& road)
{
    Job job;
    job.kind = Job::Kind::bytes;
    job.receiver = receiver;
    job.connRefCon = refCon;
    // The job stores its own copy of the list, together with the road it came by.
    job.packets = list;
    job.packets.setReturnRoad (road);
    client.post (std::move (job));
}

void postList (ClientState& client, const std::shared_ptr<Receiver>& receiver, const EventList& list, void* refCon,
               const ReturnRoad& road)
{
    Job job;
    job.kind = Job::Kind::words;
    job.receiver = receiver;
    job.connRefCon = refCon;
    job.events = list;
    job.events.setReturnRoad (road);
    client.post (std::move (job));
}

template <typename Lists>
void postLists (ClientState& client, const std::shared_ptr<Receiver>& receiver, const Lists& lists, void* refCon,
                const ReturnRoad& road)
{
    // Each converted list becomes a separate job and meets the drop rule on its own.
    for (const auto& list : lists)
        postList (client, receiver, list, refCon, road);
}
} // namespace

void ClientState::postPackets (const std::shared_ptr<Receiver>& receiver, const PacketList& list, void* refCon,
                               const ReturnRoad& road)
{
    // A null or dead receiver is skipped before any conversion work is done.
    if (receiver == nullptr || ! receiver->alive.load (std::memory_order_acquire))
        return;

    // UMP receivers get the byte list converted to UMP; byte receivers get the list unchanged.
    if (receiver->ump)
        postLists (*this, receiver, bytesToUmp (list), refCon, road);
    else
        postList (*this, receiver, list, refCon, road);
}

void ClientState::postEvents (const std::shared_ptr<Receiver>& receiver, const EventList& list, void* refCon,
                              const ReturnRoad& road)
{
    if (receiver == nullptr || ! receiver->alive.load (std::memory_order_acquire))
        return;

    // UMP receivers get the events converted for the protocol they asked for; byte receivers get
    // them as byte lists.
    if (receiver->ump)
        postLists (*this, receiver, umpForProtocol (list, receiver->protocol), refCon, road);
    else
        postLists (*this, receiver, umpToBytes (list), refCon, road);
}

void ClientState::postMessages (const std::shared_ptr<Receiver>& receiver, std::span<const std::uint8_t> messages,
                                std::uint64_t timeStamp, void* refCon, const ReturnRoad& road)
{
    // Raw message bytes are built into lists of the receiver's form, all carrying the single
    // `timeStamp`; an empty span posts nothing.
    if (receiver == nullptr || messages.empty() || ! receiver->alive.load (std::memory_order_acquire))
        return;

    if (receiver->ump)
        postLists (*this, receiver, messagesToUmp (messages, timeStamp), refCon, road);
    else
        postLists (*this, receiver, messagesToPackets (messages, timeStamp), refCon, road);
}

std::shared_ptr<ClientState> startClient (ClientRef ref, NotifyBlock notify)
{
    auto client = std::make_shared<ClientState>();
    client->ref = ref;
    client->notify = std::move (notify);
    // The thread starts only after `ref` and `notify` are set, and it receives its own shared_ptr
    // copy of the state.
    client->thread = std::thread (runClient, client);
    return client;
}

void requestStop (ClientState& client)
{
    {
        // The flag is set under queueMutex so the wait predicate in runClient cannot miss it; the
        // notify follows after the lock is released.
        std::lock_guard<std::mutex> lock (client.queueMutex);
        client.stopping = true;
    }
    client.wake.notify_all();
}

void abandonAtExit (ClientState& client)
{
    requestStop (client);

    // Nobody joins it at exit: it ends on its own, and its state, never freed, stays valid.
    if (client.thread.joinable() && client.thread.get_id() != std::this_thread::get_id())
        client.thread.detach();
}

void stopClient (ClientState& client)
{
    requestStop (client);

    // A thread cannot join itself (std::thread::join throws in that case), so a client disposed
    // from its own callback is detached instead.
    if (deliveringClient == &client)
        client.thread.detach(); // disposed from its own callback: the thread ends when it returns
    else if (client.thread.joinable())
        client.thread.join();
}

void waitForCallback (ClientState* client)
{
    // On the client's own delivery thread, callbackMutex is already held by this same thread, so
    // locking it here would block on itself.
    if (client == nullptr || deliveringClient == client)
        return;

    // Taking and releasing the lock waits only for a callback running now to end; it does not hold
    // back later ones.
    std::lock_guard<std::mutex> lock (client->callbackMutex);
}

std::uint64_t deliveriesDropped() noexcept
{
    return droppedLists.load (std::memory_order_relaxed);
}

bool onDeliveryThread() noexcept
{
    return deliveringClient != nullptr;
}

} // namespace detail
} // namespace platform::midi

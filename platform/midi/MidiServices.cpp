/*
 * Routes the public MIDI functions to one Backend: the in-process services or the system services
 * on the ALSA sequencer. The choice is made once, by the first call that needs a backend, and it
 * falls back to in-process when the system services cannot be opened. `current` holds the choice
 * as an atomic pointer, so calls read it without locking, while choiceMutex serialises choosing,
 * adopting and scoped replacement. Send paths and counters read the pointer without ever choosing,
 * so before any client exists they fail or report zero. The first choice registers an exit handler
 * that stops the delivery threads of both kinds of services.
 */
#include "platform/MidiServices.h"

// The MIDI services in use (in process or on the ALSA sequencer) behind the free functions.

#include "platform/midi/MidiBackend.h"
#include "platform/midi/alsa/AlsaSequencer.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform::midi
{
namespace
{

using namespace detail;

// ---- the services in use -------------------------------------------------------------------------------

std::atomic<Backend*> current { nullptr };
// Serialises choosing, adopting and scoped replacement, and guards systemServices until it is
// published.
std::mutex choiceMutex;
// Never destroyed: the audio thread, timers and callbacks may use the services until the process
// ends, static destructors included. Their threads end, joined, when their last client goes. Those
// of clients still open when the process ends (or a host unloads the library) are told to stop then,
// before the static objects that were there before the services (the log among them) go.
Backend* systemServices = nullptr; // under choiceMutex until `current` points to it

void stopThreadsAtExit()
{
    // Both kinds are stopped, since clients may be open on either.
    if (systemServices != nullptr)
        systemServices->stopThreads();

    if (auto* inProcess = inProcessServicesIfMade())
        inProcess->stopThreads();
}

// Called with choiceMutex held.
void stopAtExit()
{
    // The static local registers std::atexit only once, however often this is called; its result
    // is not used.
    static const bool registered = std::atexit (stopThreadsAtExit) == 0;
    (void) registered;
}

Backend& choose (Services wanted)
{
    // The check is repeated under the lock, so two threads racing on the first call cannot both
    // open the system services.
    std::lock_guard<std::mutex> lock (choiceMutex);

    // The first choice wins: after the system services are chosen, choose(Services::inProcess)
    // still returns them.
    if (auto* chosen = current.load (std::memory_order_acquire))
        return *chosen;

    Backend* chosen = &inProcessServices();

    if (wanted == Services::system)
    {
        systemServices = openSystemServices (seq::alsaSystem()).release();

        // If the system services cannot be opened, the in-process services are used instead.
        if (systemServices != nullptr)
            chosen = systemServices;
    }

    stopAtExit();
    // Publishing with release ordering after systemServices is set means readers that acquire see
    // a finished backend.
    current.store (chosen, std::memory_order_release);
    return *chosen;
}

Backend& backend()
{
    if (auto* chosen = current.load (std::memory_order_acquire))
        return *chosen;

    // With nothing chosen yet, first use defaults to the system services.
    return choose (Services::system);
}

// Senders never decide: before the first client there is nothing to send to.
Backend* backendForSenders() noexcept
{
    return current.load (std::memory_order_acquire);
}

// Input ports and destinations: objects that receive, through exactly one of the two blocks.
Status createReceiving (ClientRef client, ObjectType type, std::string_view name, Protocol protocol, ReadBlock read,
                        ReceiveBlock receive, ObjectRef* out)
{
    // At least one block is required. If both are given, the receiver is UMP, because makeReceiver
    // keys on the receive block.
    if (! read && ! receive)
        return status::invalidArgument;

    return backend().createObject (client, type, name, makeReceiver (protocol, std::move (read), std::move (receive)), out);
}

} // namespace

namespace detail
{
void adoptSystemServices (std::unique_ptr<Backend> services)
{
    // Replaces whatever was chosen before, even a choice already made.
    std::lock_guard<std::mutex> lock (choiceMutex);
    systemServices = services.release();
    stopAtExit();
    current.store (systemServices, std::memory_order_release);
}

ScopedBackend::ScopedBackend (Backend& replacement)
{
    std::lock_guard<std::mutex> lock (choiceMutex);
    // The replacement stays in use for the object's lifetime. Nested scopes must end in reverse
    // order, or a restore brings back a backend whose scope is already gone.
    previous = current.exchange (&replacement, std::memory_order_acq_rel);
}

ScopedBackend::~ScopedBackend()
{
    std::lock_guard<std::mutex> lock (choiceMutex);
    current.store (previous, std::memory_order_release);
}
} // namespace detail

Services useServices (Services wanted)
{
    choose (wanted);
    // Returns what is actually in use, which can differ from `wanted` if a choice was already made
    // or the system services could not be opened.
    return servicesInUse();
}

Services servicesInUse()
{
    // This compares identity with the in-process services; called before any choice, it chooses
    // the system services.
    return &backend() == &inProcessServices() ? Services::inProcess : Services::system;
}

std::uint64_t droppedCount() noexcept
{
    // Reports 0 before any backend is chosen.
    const auto* chosen = backendForSenders();
    return chosen != nullptr ? chosen->dropped() : 0;
}

Status clientCreate (std::string_view name, NotifyBlock notify, ClientRef* outClient)
{
    return backend().createClient (name, std::move (notify), outClient);
}

Status clientDispose (ClientRef client)
{
    return backend().disposeClient (client);
}

Status inputPortCreate (ClientRef client, std::string_view name, ReadBlock read, PortRef* outPort)
{
    // The plain form uses MIDI 1.0 with a read block; the WithProtocol form takes a receive block,
    // so its receiver gets UMP.
    return createReceiving (client, ObjectType::inputPort, name, Protocol::midi1, std::move (read), {}, outPort);
}

Status inputPortCreateWithProtocol (ClientRef client, std::string_view name, Protocol protocol,
                                    ReceiveBlock receive, PortRef* outPort)
{
    return createReceiving (client, ObjectType::inputPort, name, protocol, {}, std::move (receive), outPort);
}

Status outputPortCreate (ClientRef client, std::string_view name, PortRef* outPort)
{
    // Output ports and sources carry no receiver.
    return backend().createObject (client, ObjectType::outputPort, name, nullptr, outPort);
}

Status portDispose (PortRef port)
{
    return backend().disposeObject (port, false);
}

Status portConnectSource (PortRef inputPort, EndpointRef source, void* connRefCon)
{
    return backend().connect (inputPort, source, connRefCon);
}

Status portDisconnectSource (PortRef inputPort, EndpointRef source)
{
    return backend().disconnect (inputPort, source);
}

Status sourceCreate (ClientRef client, std::string_view name, EndpointRef* outSource)
{
    return backend().createObject (client, ObjectType::source, name, nullptr, outSource);
}

Status sourceCreateWithProtocol (ClientRef client, std::string_view name, Protocol, EndpointRef* outSource)
{
    // A source's protocol says what its owner sends; receivers get either form converted.
    return backend().createObject (client, ObjectType::source, name, nullptr, outSource);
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
    return backend().disposeObject (endpoint, true);
}

int numberOfSources()
{
    return backend().count (true);
}

EndpointRef getSource (int index)
{
    return backend().at (true, index);
}

int numberOfDestinations()
{
    return backend().count (false);
}

EndpointRef getDestination (int index)
{
    return backend().at (false, index);
}

Status getStringProperty (ObjectRef object, Property property, std::string* out)
{
    return backend().getString (object, property, out);
}

Status setStringProperty (ObjectRef object, Property property, std::string_view value)
{
    return backend().setString (object, property, value);
}

Status getIntegerProperty (ObjectRef object, Property property, std::int32_t* out)
{
    return backend().getInteger (object, property, out);
}

Status setIntegerProperty (ObjectRef object, Property property, std::int32_t value)
{
    return backend().setInteger (object, property, value);
}

bool isLoopback (EndpointRef endpoint)
{
    std::int32_t loopback = 0;
    // Any error, for example a ref that is not an endpoint, reads as not a loopback.
    return getIntegerProperty (endpoint, Property::loopback, &loopback) == status::ok && loopback != 0;
}

Status getRouteName (std::uint32_t route, std::string* out)
{
    if (out == nullptr)
        return status::invalidArgument;

    // Route 0 never names a route; it is answered without asking the backend, once the null check
    // has passed.
    return route == 0 ? status::objectNotFound : backend().routeName (route, out);
}

namespace
{
template <typename List>
Status sendThrough (Route route, PortRef port, EndpointRef endpoint, const List& list) noexcept
{
    auto* chosen = backendForSenders();

    // Before any choice, no port or endpoint can exist, so the error matches what checkSend would
    // report for the route.
    if (chosen == nullptr)
        return route == Route::toDestination ? status::invalidPort : status::unknownEndpoint;

    return chosen->send (route, port, endpoint, list);
}
} // namespace

Status send (PortRef outputPort, EndpointRef destination, const PacketList& list) noexcept
{
    return sendThrough (Route::toDestination, outputPort, destination, list);
}

Status sendEventList (PortRef outputPort, EndpointRef destination, const EventList& list) noexcept
{
    return sendThrough (Route::toDestination, outputPort, destination, list);
}

Status received (EndpointRef source, const PacketList& list) noexcept
{
    // The port is 0, since the fromSource route checks only the source.
    return sendThrough (Route::fromSource, 0, source, list);
}

Status receivedEventList (EndpointRef source, const EventList& list) noexcept
{
    return sendThrough (Route::fromSource, 0, source, list);
}

bool sourceHasListeners (EndpointRef source) noexcept
{
    return sourceListenerCount (source) > 0;
}

int sourceListenerCount (EndpointRef source) noexcept
{
    const auto* chosen = backendForSenders();
    // No backend means no listeners.
    return chosen != nullptr ? chosen->listenerCount (source) : 0;
}

void reachedByAnotherRoad (std::int32_t uniqueId, bool held)
{
    // Unlike the send paths, this chooses a backend if none has been chosen yet.
    backend().reachedByAnotherRoad (uniqueId, held);
}

void flush()
{
    backend().flush();
}

namespace testing
{
void failNext (Operation operation, Status code) noexcept
{
    // Chooses a backend if needed, then stores the code in whichever of its two one-shot slots the
    // operation selects.
    auto& target = backend();
    (operation == Operation::create ? target.failNextCreate : target.failNextSend).store (code, std::memory_order_release);
}
} // namespace testing

} // namespace platform::midi

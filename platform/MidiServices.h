#pragma once

#include "platform/MidiPackets.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The MIDI services: clients, input and output ports, virtual sources and destinations, MIDI 1.0
// packet lists and MIDI 2.0 event lists, object properties, endpoint enumeration, connections and
// setup notifications. Two kinds exist, one per process (`useServices`):
// - the system's MIDI, the ALSA sequencer: each client is a sequencer client, its virtual endpoints
//   and ports are sequencer ports that other programs see, and the sources and destinations listed
//   are the system's (see "On the ALSA sequencer" below);
// - the in-process services: every client in the process shares one MIDI system that nothing
//   outside the process sees; a test acts as another application by creating a client of its own.
//
// Semantics:
// - References are non-zero and never reused. A stale or unknown reference gives an error status.
// - Every client's callbacks (read and receive blocks of its ports and destinations, and its
//   notification block) run on one thread that the services own for that client, never on the
//   sender's thread. The services' threads run while clients do: when the last client is disposed,
//   every thread of the services has ended, joined, before clientDispose returns (one disposed from
//   its own callback ends as that returns). Disposing a client, port or destination waits for a callback of it that is
//   running (unless called from that very callback) and none runs afterwards. Callbacks must not
//   wait for a thread that may be disposing their client.
// - Sending (`send`, `sendEventList`, `received`, `receivedEventList`) never blocks, locks or
//   allocates: the list is copied into a lock-free queue and routed by a thread of the services.
//   It checks its references at once; a destination that disappears while a message is on its way
//   simply does not receive it.
// - Receivers get data in their own form: MIDI 1.0 bytes sent to a UMP receiver arrive as UMP
//   (message type 2 for channel voice), UMP sent to a MIDI 1.0 receiver arrives as bytes where a
//   MIDI 1.0 form exists (see MidiConversion.h).
// - A loopback endpoint sends on to its own listeners what it is sent: sending to it and listening to
//   it at once is a loop, so it is for an explicit choice only (`Property::loopback`).
// - Every endpoint gets a unique id when it is created; a requested id that another object has is
//   refused and the object keeps its id.
// - Creating or disposing a source or destination notifies every client (object added or removed,
//   then setup changed); changing a property of one notifies property changed.
// - Time stamps (host time, platform::hostTimeNanos; 0 for now) are carried as they are; in process,
//   messages are delivered at once, not scheduled.
// - Each list a receiver gets says by which road it came when that road can carry the receiving
//   client's own output back to it (`returnRoad()` of the list, see MidiPackets.h): a loopback, or a
//   port of a client that the receiver's client reaches, one it sent to a destination of in the last
//   `reachedForNanos`, one that reads from one of its sources, or one the program reaches by another
//   road (`reachedByAnotherRoad`). The road's route names the port the list came from
//   (`getRouteName`); 0 for every other road: what comes that way cannot be the client's own output
//   coming back. The road says too how many copies of one message the receiving client sends each
//   way reach the port's client, the most that client can hand back: to destinations, one for each
//   of its ports sent to in the last `reachedForNanos`; from a source, one for each of its ports that
//   read from one of the receiving client's sources; beside the services, one for each of its ports
//   the program reaches by another road. A loopback port passes on whatever reaches it, from the
//   receiving client or by way of other programs: any number (`ReturnRoad::anyCopies`), each way.
//   Another instance of the receiver's program (a client named as the receiver's, with a destination
//   named as one of the receiver's) is no such road however it is reached: the program passes
//   nothing it hears on.
//
// On the ALSA sequencer, beyond the above:
// - The sources are the ports another client can subscribe to for reading, the destinations the
//   ports it can subscribe to for writing (our own virtual endpoints included; the System client's
//   ports never), in client:port order. A port's references and unique id (client << 8 | port) stay
//   the same for its life; its name is the port's name, its display name "client name: port name".
//   The unique id cannot be set (`notPermitted`). A port is a loopback when its client is a kernel
//   client without a card and the port is a software port, not a hardware one: "Midi Through",
//   recognised so whatever its name or number.
// - Ports of other programs appearing, going and changing give the same notifications as endpoints
//   created, disposed and renamed here.
// - Sends are handed to the sequencer by a thread of the services, as MIDI 1.0: MIDI 2.0 channel
//   voice messages are translated (see MidiConversion.h), 7-bit SysEx is sent once it is whole,
//   however many event lists carried it, as consecutive SysEx events of at most 256 bytes (a long one
//   paced out in bursts of a few, between which the other senders' messages go out), other UMP
//   types are dropped. What the sequencer refuses (a destination gone, a receiver's buffer full) is
//   counted (`droppedCount`) and logged at most once a second; a note-off refused for a full buffer
//   is sent again once there is room, and so is every note-off the receiver had accepted before it
//   refused something (the kernel clears all that waited for it at its next read).
//   A send the services' own queue cannot take returns `queueFull` at once and is counted and
//   logged the same way; the queue's last cells are kept for note-offs, so notes already sent can
//   still be ended when new ones are refused.
// - A message stamped for later than now is scheduled on a real-time queue of the sending client
//   (one per client, made when it first schedules) for its time, at most `maxScheduleAheadNanos`
//   ahead, and the kernel delivers it then.
//   What one port or source sends never overtakes what it sent before: a message stamped earlier
//   than the port's last scheduled one, or for now while that one may still wait, is scheduled
//   behind it; a SysEx, sent at once in pieces, waits until it has left. Disposing a client or one
//   of its ports first lets what the client scheduled leave (the kernel drops what is still queued
//   when a client closes), which takes at most the latency its senders stamp with.
//   A scheduled message the sequencer cannot deliver when it falls due comes back to the sending
//   port as the sequencer's error report (our sending ports are writable for it, not for
//   subscribers), and is a refusal like one at once: counted, logged, and the note-offs the receiver
//   may have lost, its own if it was one, sent again (at once, not scheduled).
// - Incoming events become MIDI 1.0 bytes or UMP, whatever the receiver takes; a SysEx that arrives
//   in pieces is delivered whole, one that lost a piece to an overflow of our input is dropped whole
//   and counted. Each client's input holds the longest SysEx the services take.
// - A client's public ports have fixed numbers: its first source 0, its first destination 1.
// - A port the program reaches by another road may be one of the receiving client's own (the
//   standalone program's MIDI output device set to its own destination): what reaches it from a
//   client of this very process that is none of the services' (the framework's own, which sends to
//   the device what the program gives it) comes by a road back, that client's port, with one copy
//   beside the services for each such port of the receiving client's. The kernel names the process
//   of a client by the thread that opened it.
// All functions are thread-safe. Only the four send functions are for the audio thread.
namespace platform::midi
{

using ObjectRef = std::uint32_t;
using ClientRef = ObjectRef;
using PortRef = ObjectRef;
using EndpointRef = ObjectRef;
using Status = std::int32_t;

namespace status
{
inline constexpr Status ok = 0;
inline constexpr Status invalidClient = -1;
inline constexpr Status invalidPort = -2;
inline constexpr Status wrongEndpointType = -3;
inline constexpr Status noConnection = -4;
inline constexpr Status unknownEndpoint = -5;
inline constexpr Status unknownProperty = -6;
inline constexpr Status wrongPropertyType = -7;
inline constexpr Status idNotUnique = -8;
inline constexpr Status queueFull = -9;
inline constexpr Status invalidArgument = -10;
inline constexpr Status tooManyObjects = -11;
inline constexpr Status objectNotFound = -12;
inline constexpr Status notPermitted = -13;
inline constexpr Status systemError = -14; // the system's MIDI refused or is not there
} // namespace status

// The furthest ahead the system's services schedule a message: one stamped later leaves this far
// ahead.
inline constexpr std::uint64_t maxScheduleAheadNanos = 500'000'000;
// How long after a client last sent to another client's destination that client counts as reached
// by its output (for return routes): longer than a message is scheduled ahead and takes to come back.
inline constexpr std::uint64_t reachedForNanos = 2'000'000'000;

enum class Services : std::uint8_t
{
    inProcess,
    system // the ALSA sequencer
};

// Chooses the MIDI services of this process, once, before the first client: `system` takes the
// ALSA sequencer when it opens, else the in-process services with one log line saying why. Whatever
// comes first decides, this call or the first use of any function below (which asks for `system`);
// later calls change nothing. Returns the services in use.
Services useServices (Services wanted);
// The services in use (deciding as the first use would when nothing has decided yet).
Services servicesInUse();

// Messages the services could not hand to the system since the process started (a destination
// gone, a receiver's buffer full); always 0 in process.
std::uint64_t droppedCount() noexcept;

enum class ObjectType : std::uint8_t
{
    none,
    client,
    inputPort,
    outputPort,
    source,
    destination
};

// The type of object a reference names (`none` for 0 and for anything that was never a reference).
ObjectType objectTypeOf (ObjectRef ref) noexcept;

enum class Property : std::uint8_t
{
    name,         // string
    displayName,  // string; the name unless set on its own
    manufacturer, // string
    uniqueID,     // integer
    loopback      // integer, read only: 1 for a port that sends on what it is sent (the kernel's "Midi
                  // Through"), else 0; in process a client may mark its own endpoints
};

enum class NotificationKind : std::uint8_t
{
    setupChanged,
    objectAdded,
    objectRemoved,
    propertyChanged
};

struct Notification
{
    NotificationKind kind = NotificationKind::setupChanged;
    ObjectRef parent = 0; // the owning client for added and removed endpoints
    ObjectType parentType = ObjectType::none;
    ObjectRef child = 0; // the endpoint added, removed or changed
    ObjectType childType = ObjectType::none;
    Property property = Property::name; // for propertyChanged
};

using NotifyBlock = std::function<void (const Notification&)>;
// MIDI 1.0 receivers: the list and the connection's reference constant (null for a destination).
using ReadBlock = std::function<void (const PacketList&, void* srcConnRefCon)>;
// UMP receivers.
using ReceiveBlock = std::function<void (const EventList&, void* srcConnRefCon)>;

Status clientCreate (std::string_view name, NotifyBlock notify, ClientRef* outClient);
Status clientDispose (ClientRef client);

Status inputPortCreate (ClientRef client, std::string_view name, ReadBlock read, PortRef* outPort);
Status inputPortCreateWithProtocol (ClientRef client, std::string_view name, Protocol protocol,
                                    ReceiveBlock receive, PortRef* outPort);
Status outputPortCreate (ClientRef client, std::string_view name, PortRef* outPort);
Status portDispose (PortRef port);
Status portConnectSource (PortRef inputPort, EndpointRef source, void* connRefCon);
Status portDisconnectSource (PortRef inputPort, EndpointRef source);

// Virtual endpoints of a client. A name may be empty: the endpoint then has no name property.
Status sourceCreate (ClientRef client, std::string_view name, EndpointRef* outSource);
Status sourceCreateWithProtocol (ClientRef client, std::string_view name, Protocol protocol, EndpointRef* outSource);
Status destinationCreate (ClientRef client, std::string_view name, ReadBlock read, EndpointRef* outDest);
Status destinationCreateWithProtocol (ClientRef client, std::string_view name, Protocol protocol,
                                      ReceiveBlock receive, EndpointRef* outDest);
Status endpointDispose (EndpointRef endpoint);

// Every source and destination of the system, in the order they were created; 0 for an index out
// of range (the lists may change between the count and the look-up).
int numberOfSources();
EndpointRef getSource (int index);
int numberOfDestinations();
EndpointRef getDestination (int index);

Status getStringProperty (ObjectRef object, Property property, std::string* out);
Status setStringProperty (ObjectRef object, Property property, std::string_view value);
Status getIntegerProperty (ObjectRef object, Property property, std::int32_t* out);
Status setIntegerProperty (ObjectRef object, Property property, std::int32_t value);
// Whether the endpoint is a loopback (`Property::loopback`); false when that cannot be read.
bool isLoopback (EndpointRef endpoint);
// The display name of the port a return route names ("client: port" on the sequencer), for a log
// line; objectNotFound when no such port is there (any more).
Status getRouteName (std::uint32_t route, std::string* out);

// Real-time safe.
Status send (PortRef outputPort, EndpointRef destination, const PacketList& list) noexcept;
Status sendEventList (PortRef outputPort, EndpointRef destination, const EventList& list) noexcept;
// Sends from one of the caller's virtual sources to every input port connected to it.
Status received (EndpointRef source, const PacketList& list) noexcept;
Status receivedEventList (EndpointRef source, const EventList& list) noexcept;
// Whether any input port is connected to `source`, and how many are (a snapshot; real-time safe).
bool sourceHasListeners (EndpointRef source) noexcept;
int sourceListenerCount (EndpointRef source) noexcept;

// The program reaches the port with this unique id by a road beside the services (the standalone
// program's MIDI output device, which the framework opens through a client of its own): from
// `reachedByAnotherRoad (id, true)` until `reachedForNanos` after the matching `(id, false)`, that
// port's client counts as reached by the output of every client of ours (return routes, above), as a
// client sent to does. Holds of the same port add up. Not for the audio thread.
void reachedByAnotherRoad (std::int32_t uniqueId, bool held);

// Waits until everything sent and every notification posted before the call has been handed to its
// receivers and their callbacks have returned. Not for the audio thread, nor for a callback of the
// services (there it returns at once).
void flush();

namespace testing
{
enum class Operation
{
    create, // any creation of a client, port or endpoint
    send    // any of the four send functions
};

// The next operation of that kind fails with `code` (non-zero) and does nothing else.
void failNext (Operation operation, Status code) noexcept;
} // namespace testing

} // namespace platform::midi

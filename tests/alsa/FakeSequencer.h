#pragma once

#include "platform/midi/alsa/AlsaSequencer.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// A sequencer in process, with what the kernel's does that the services rely on: clients and ports
// with capabilities, subscriptions, direct and subscriber delivery, System Announce events, input
// pools of event cells that overflow as the kernel's do (an event refused for want of cells raises
// the receiver's overflow, and its next read clears everything that waited), kernel clients (a
// loopback that sends on what it is sent, ports of a card), and poll descriptors that really wake
// poll(), and a queue per client for events scheduled at a time. Tests act as other programs by
// opening clients of their own, and can make the sequencer refuse or stall.
//
// The queues' clock is the host clock, or a clock a test holds and moves: scheduled events wait
// until it reaches their time and then leave ordered by time, then by the order they were sent, as the
// kernel's queues have them; a client's events still waiting when it closes are dropped. Without a
// held clock every scheduled event leaves at once (as if its time had come). As the kernel's, a
// scheduled event that cannot be delivered is dropped without an error to its sender; a sender that
// enabled error bounce gets a KERNEL_ERROR event on its sending port instead (if that port is
// writable), quoting where the event was going and the error.
namespace fakeseq
{

using platform::midi::seq::Address;
using platform::midi::seq::PortInfo;

struct Event
{
    snd_seq_event_t ev {};
    std::vector<std::uint8_t> data; // a SysEx's bytes

    int type() const noexcept { return ev.type; }
    Address source() const noexcept { return { ev.source.client, ev.source.port }; }
    Address dest() const noexcept { return { ev.dest.client, ev.dest.port }; }
    // The host time it was scheduled for (a real time on a queue, which the fake's queues count as
    // host time); 0 when it was sent direct.
    std::uint64_t scheduledFor() const noexcept
    {
        if (ev.queue == SND_SEQ_QUEUE_DIRECT)
            return 0;

        return (std::uint64_t) ev.time.time.tv_sec * 1000000000u + ev.time.time.tv_nsec;
    }
};

class FakeSystem : public platform::midi::seq::System, public std::enable_shared_from_this<FakeSystem>
{
public:
    FakeSystem();
    ~FakeSystem() override;

    std::unique_ptr<platform::midi::seq::Sequencer> open (int& error) override;

    // ---- what tests do to the sequencer
    void failNextOpen (int error);
    // Output to `client` is refused (-EAGAIN, and its next input reports lost events) while it holds
    // this many unread events.
    void setCapacity (int client, std::size_t events);
    // A kernel client of its own number with one port: `card` -1 for none; `through` sends on
    // what it is sent to the port's readers, from the port, as "Midi Through" does.
    Address addKernelPort (int client, const std::string& clientName, int card, const std::string& portName,
                           unsigned type, bool through);
    // Subscribes `reader` to what `sender` sends, as a third program does (aconnect): announced as
    // any subscription is, with the sender and the reader.
    void connect (Address sender, Address reader);
    // The process the kernel names for a user client is that of the thread that opened it: a
    // client opened here is of this process. A test says so of a client that stands for another
    // program's.
    void setProcess (int client, int pid);
    // How often the process of a client was asked for.
    int processQueries (int client) const;
    // The port goes without an announcement (it vanishes between a look-up and a send).
    void removePortSilently (Address port);
    // While held, every output() waits (a sequencer call that hangs).
    void holdOutput (bool hold);
    int outputsWaiting() const;
    // From now on the queues' clock stands at `hostNanos` until moved.
    void holdClock (std::uint64_t hostNanos);
    // Moves the held clock on to `hostNanos`, delivering what falls due on the way.
    void moveClock (std::uint64_t hostNanos);
    // Scheduled events still waiting in all queues.
    std::size_t scheduledWaiting() const;
    // Every port of the system, and every client's name by number.
    std::vector<PortInfo> allPorts() const;
    std::map<int, std::string> clientNames() const;
    std::set<Address> readersOf (Address port) const;
    // How many subscriptions to what `port` sends were undone so far.
    int unsubscriptions (Address port) const;

private:
    friend class FakeSequencer;

    struct Port
    {
        std::string name;
        unsigned capability = 0;
        unsigned type = 0;
        std::set<Address> readers; // ports subscribed to what this port sends
    };

    struct Client
    {
        std::string name;
        std::map<int, Port> ports;
        std::deque<Event> inbox;
        std::size_t capacity = 100000;
        std::size_t poolCells = 200; // the kernel's default input pool
        std::size_t cellsInUse = 0;
        std::size_t scheduledCells = 0; // of the output pool, which holds the kernel's default 500
        bool overflow = false;
        bool errorBounce = false;
        bool kernel = false;
        int pid = -1; // a user client's: the thread that opened it
        int processQueries = 0;
        int card = -1;
        bool through = false;
        int fd = -1; // readable while the inbox holds events
    };

    struct Scheduled
    {
        std::uint64_t due = 0;
        std::uint64_t order = 0;
        int client = -1;
        Event event;
    };

    // Called with `mutex` held.
    int deliver (Address to, const Event& event, bool checkWrite, int hops = 0);
    // An event one of the clients sends, to its destination or its port's subscribers; a scheduled
    // one's failures are bounced, not returned.
    int dispatch (int client, const Event& event, bool queued = false);
    void bounce (int client, const Event& failed, Address origin, int error);
    void deliverDue (std::uint64_t now);
    void announce (int type, Address address);
    void announceConnection (int type, Address sender, Address dest);
    void unsubscribeAll (Address port);
    void close (int client);

    mutable std::mutex mutex;
    std::condition_variable outputGate;
    bool outputHeld = false;
    int waitingOutputs = 0;
    int failOpen = 0;
    int nextClient = 128;
    std::map<int, Client> clients;
    std::map<Address, int> undone;
    bool clockHeld = false;
    std::uint64_t heldClock = 0;
    std::vector<Scheduled> scheduled;
    std::uint64_t scheduledSoFar = 0;
};

} // namespace fakeseq

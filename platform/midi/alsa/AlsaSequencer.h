#pragma once

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cerrno>
#include <compare>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// The few calls of the ALSA sequencer that the system's MIDI services make, behind an interface so
// that tests can put a sequencer of their own in its place. Every call returns 0 or more on success
// and a negative errno on failure, as libasound does.
namespace platform::midi::seq
{

struct Address
{
    int client = -1;
    int port = -1;

    // Spelt out: clang 14's defaulted ordering compares with a literal 0 that its own
    // zero-as-null-pointer warning then reports in every file that orders addresses.
    friend bool operator== (const Address&, const Address&) = default;
    friend std::strong_ordering operator<=> (const Address& a, const Address& b) noexcept
    {
        return std::tie (a.client, a.port) <=> std::tie (b.client, b.port);
    }
};

struct PortInfo
{
    Address address;
    std::string clientName;
    std::string portName;
    unsigned capability = 0; // SND_SEQ_PORT_CAP_*
    unsigned type = 0;       // SND_SEQ_PORT_TYPE_*
    int clientType = SND_SEQ_USER_CLIENT;
    int card = -1; // the client's sound card, -1 for none
};

// One open client of the sequencer, non-blocking in both directions. Event input and output are for
// one thread at a time; the other calls may run on any thread.
class Sequencer
{
public:
    virtual ~Sequencer() = default;

    virtual int clientId() = 0;
    virtual int setClientName (const std::string& name) = 0;
    // The new port's number: `number` when it is 0 or more (-EBUSY when that one is taken), else
    // the lowest free one.
    virtual int createPort (const std::string& name, unsigned capability, unsigned type, int number = -1) = 0;
    virtual int deletePort (int port) = 0;
    virtual int setPortName (int port, const std::string& name) = 0;
    // Subscribes our `port` to what `source` sends, and undoes it.
    virtual int connectFrom (int port, Address source) = 0;
    virtual int disconnectFrom (int port, Address source) = 0;
    // Appends the descriptors to poll for input.
    virtual void pollDescriptors (std::vector<pollfd>& fds) = 0;
    // The next event (valid until the next call): 0 or more; -EAGAIN when there is none; -ENOSPC
    // when events were lost because the input buffer overflowed.
    virtual int input (snd_seq_event_t** event) = 0;
    // Sends one event at once (not scheduled), never waiting: -EAGAIN when there is no room.
    virtual int output (snd_seq_event_t* event) = 0;
    // Host time (platform::hostTimeNanos) now, as the client's queue counts it.
    virtual std::uint64_t now() = 0;
    // Sends one event scheduled for host time `due` on the client's own real-time queue, made and
    // started at the first call, never waiting: -EAGAIN when the client's pool of scheduled events is
    // full. Of one port's events, one scheduled later never leaves before one scheduled earlier, and
    // events scheduled for the same time leave in the order they were sent, as the kernel's queue
    // keeps them. A failure at delivery is not returned: with error bounce on, it arrives later as an
    // input event (see `isBounce`). A client the sequencer gives no queue sends at once, as `output`
    // does.
    virtual int schedule (snd_seq_event_t* event, std::uint64_t due) = 0;
    // Asks the kernel to report the scheduled events it cannot deliver: each comes back as a
    // bounce event (see `isBounce`) from the System client to the sending port's own number (which it drops
    // unless that port is writable), quoting where the event was going and the error.
    virtual int enableErrorBounce() = 0;
    // Waits (briefly, bounded) until what was scheduled for up to `until` has left: the kernel drops
    // what still waits in a queue when its client closes.
    virtual void waitScheduled (std::uint64_t until) = 0;
    // Every port of the system, in client:port order.
    virtual int ports (std::vector<PortInfo>& out) = 0;
    virtual int port (Address address, PortInfo& out) = 0;
    // How many subscribers read from `port`, and which (their ports, in `readers`).
    virtual int readSubscribers (Address port, std::vector<Address>& readers) = 0;
    // The process a client belongs to, as the kernel tells it: the id of the thread that opened a
    // user client (the process's own id when that was its main thread), -1 for a kernel client.
    virtual int clientProcess (int client, int& pid) = 0;
    // Room for what waits to be read: `cells` event cells in the kernel (an event takes one, a
    // variable-length one one more per 28 bytes), and libasound's buffer of `bufferBytes`.
    virtual int setInputRoom (int cells, std::size_t bufferBytes) = 0;
};

// Schedules the event on `queue` for the queue's real time `nanos` (as snd_seq_ev_schedule_real does
// for an absolute time, without its conversion warnings).
inline void scheduleAt (snd_seq_event_t& event, int queue, std::uint64_t nanos) noexcept
{
    const unsigned keep = ~(unsigned) (SND_SEQ_TIME_STAMP_MASK | SND_SEQ_TIME_MODE_MASK);
    event.flags = (unsigned char) ((event.flags & keep) | SND_SEQ_TIME_STAMP_REAL | SND_SEQ_TIME_MODE_ABS);
    event.time.time.tv_sec = (unsigned) (nanos / 1000000000u);
    event.time.time.tv_nsec = (unsigned) (nanos % 1000000000u);
    event.queue = (unsigned char) queue;
}

// The kernel's report of a scheduled event it could not deliver: Debian's kernel 6.1 sends
// libasound's SND_SEQ_EVENT_BOUNCE, of variable length, a copy of the failed event whose destination
// says where it was going (as seen in the guest); no errno comes with it.
inline constexpr int kernelErrorEvent = SND_SEQ_EVENT_BOUNCE;

struct Bounce
{
    Address origin;  // where the refused event was going
    int sendingPort = -1;
    int error = 0;   // negative, as the calls above return it
};

inline bool isBounce (const snd_seq_event_t& event) noexcept
{
    // Only the kernel sends from the System client: no other client can make one up.
    return event.type == kernelErrorEvent && event.source.client == SND_SEQ_CLIENT_SYSTEM;
}

inline Bounce bounceOf (const snd_seq_event_t& event) noexcept
{
    snd_seq_event_t failed {};

    if (snd_seq_ev_is_variable (&event) == 0 || event.data.ext.ptr == nullptr || event.data.ext.len < sizeof failed)
        return { { -1, -1 }, event.dest.port, -EIO };

    std::memcpy (&failed, event.data.ext.ptr, sizeof failed);
    // A scheduled event to a port that is there fails when the receiver's buffer is full: that is
    // what the missing errno is taken for.
    return { { failed.dest.client, failed.dest.port }, event.dest.port, -ENOMEM };
}

class System
{
public:
    virtual ~System() = default;
    // A new client; null, with a negative errno in `error`, when the sequencer does not open.
    virtual std::unique_ptr<Sequencer> open (int& error) = 0;
};

// The system's own sequencer (libasound, /dev/snd/seq).
std::shared_ptr<System> alsaSystem();

} // namespace platform::midi::seq

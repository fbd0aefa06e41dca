/*
 * Implements the sequencer interface on libasound. AlsaSystem opens a non-blocking duplex client
 * and hands the handle to AlsaSequencer, which owns it and closes it when destroyed. Most methods
 * forward to one libasound call, with Scoped holders for the info records they need; a failed
 * allocation returns -ENOMEM. Scheduling keeps state. The first schedule call opens and starts a
 * real-time queue. It then measures host time minus queue time, measures it again when a second
 * has passed, and converts each due time to queue time. If the client gets no queue, schedule
 * sends directly from then on.
 */
#include "platform/midi/alsa/AlsaSequencer.h"

#include "platform/Clock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace platform::midi::seq
{
namespace
{

// Owns one libasound record, made by Malloc on construction and released by Free on destruction.
// Copying is deleted so no two holders free the same record. Callers test it as a bool to catch a
// failed allocation.
template <typename Info, int (*Malloc) (Info**), void (*Free) (Info*)>
class Scoped
{
public:
    Scoped() { Malloc (&info); }
    ~Scoped() { Free (info); }
    Scoped (const Scoped&) = delete;
    Scoped& operator= (const Scoped&) = delete;
    Info* get() const noexcept { return info; }
    explicit operator bool() const noexcept { return info != nullptr; }

private:
    Info* info = nullptr;
};

using ClientInfo = Scoped<snd_seq_client_info_t, snd_seq_client_info_malloc, snd_seq_client_info_free>;
using PortInfoStore = Scoped<snd_seq_port_info_t, snd_seq_port_info_malloc, snd_seq_port_info_free>;
using ClientPool = Scoped<snd_seq_client_pool_t, snd_seq_client_pool_malloc, snd_seq_client_pool_free>;
using QueueStatus = Scoped<snd_seq_queue_status_t, snd_seq_queue_status_malloc, snd_seq_queue_status_free>;

// Copies the client's and port's fields into a PortInfo. The names become std::string copies, so
// the result stays valid after ports() reuses the records for the next query.
PortInfo describe (snd_seq_client_info_t* client, snd_seq_port_info_t* port)
{
    PortInfo info;
    info.address = { snd_seq_port_info_get_client (port), snd_seq_port_info_get_port (port) };
    info.clientName = snd_seq_client_info_get_name (client);
    info.portName = snd_seq_port_info_get_name (port);
    info.capability = snd_seq_port_info_get_capability (port);
    info.type = snd_seq_port_info_get_type (port);
    info.clientType = snd_seq_client_info_get_type (client);
    info.card = snd_seq_client_info_get_card (client);
    return info;
}

class AlsaSequencer final : public Sequencer
{
public:
    explicit AlsaSequencer (snd_seq_t* handle) : seq (handle) {}
    ~AlsaSequencer() override { snd_seq_close (seq); }

    int clientId() override { return snd_seq_client_id (seq); }
    int setClientName (const std::string& name) override { return snd_seq_set_client_name (seq, name.c_str()); }

    int createPort (const std::string& name, unsigned capability, unsigned type, int number) override
    {
        // A negative number leaves the choice of port to the kernel through the simple call.
        if (number < 0)
            return snd_seq_create_simple_port (seq, name.c_str(), capability, type);

        PortInfoStore info;

        if (! info)
            return -ENOMEM;

        snd_seq_port_info_set_port (info.get(), number);
        // Without this flag the kernel would ignore the number set above and pick one itself.
        snd_seq_port_info_set_port_specified (info.get(), 1);
        snd_seq_port_info_set_name (info.get(), name.c_str());
        snd_seq_port_info_set_capability (info.get(), capability);
        snd_seq_port_info_set_type (info.get(), type);
        snd_seq_port_info_set_midi_channels (info.get(), 16);

        if (const int err = snd_seq_create_port (seq, info.get()); err < 0)
            return err;

        // snd_seq_create_port writes the created port back into the record, so its number is read
        // from there.
        return snd_seq_port_info_get_port (info.get());
    }

    int deletePort (int port) override { return snd_seq_delete_simple_port (seq, port); }

    int setPortName (int port, const std::string& name) override
    {
        // The port's full record is read first, so that writing it back changes only the name and
        // keeps capability and type.
        PortInfoStore info;

        if (! info)
            return -ENOMEM;

        if (const int err = snd_seq_get_port_info (seq, port, info.get()); err < 0)
            return err;

        snd_seq_port_info_set_name (info.get(), name.c_str());
        return snd_seq_set_port_info (seq, port, info.get());
    }

    int connectFrom (int port, Address source) override
    {
        return snd_seq_connect_from (seq, port, source.client, source.port);
    }

    int disconnectFrom (int port, Address source) override
    {
        return snd_seq_disconnect_from (seq, port, source.client, source.port);
    }

    void pollDescriptors (std::vector<pollfd>& fds) override
    {
        const int n = snd_seq_poll_descriptors_count (seq, POLLIN);

        if (n <= 0)
            return;

        const auto first = fds.size();
        // Grows the vector for the reported count, then trims it to what was filled. With 3
        // entries and n = 1 the size becomes 4, and it goes back to 3 if filling fails.
        fds.resize (first + (std::size_t) n);
        const int filled = snd_seq_poll_descriptors (seq, fds.data() + first, (unsigned) n, POLLIN);
        fds.resize (first + (std::size_t) std::max (filled, 0));
    }

    int input (snd_seq_event_t** event) override { return snd_seq_event_input (seq, event); }
    int output (snd_seq_event_t* event) override { return snd_seq_event_output_direct (seq, event); }

    std::uint64_t now() override { return platform::hostTimeNanos(); }

    int schedule (snd_seq_event_t* event, std::uint64_t due) override
    {
        // Without a queue of its own the client sends at once, untimed, rather than not at all.
        if (queue.load (std::memory_order_relaxed) < 0 && (noQueue || openQueue() < 0))
        {
            // Sticky, so each later call goes straight to direct output instead of retrying the
            // allocation.
            noQueue = true;
            event->queue = SND_SEQ_QUEUE_DIRECT;
            return snd_seq_event_output_direct (seq, event);
        }

        const auto hostNow = platform::hostTimeNanos();

        // The unsigned difference is more than a second only when a second has passed since the
        // last mapping, so the offset is refreshed at most that often.
        if (hostNow - lastMapped > remapPeriodNanos)
            mapClocks();

        // The queue's time for `due`; never before what this port scheduled last, so that a new
        // reading of the clocks cannot put an event before one sent earlier for the same time.
        auto& last = lastScheduled[event->source.port];
        // With due = 5,000,000,000 and hostMinusQueue = 4,000,000,000, the queue time is
        // 1,000,000,000. If this port last scheduled 1,200,000,000, the event goes at
        // 1,200,000,000 instead. Since entries start at 0, no time is ever negative.
        const std::int64_t at = std::max ((std::int64_t) due - hostMinusQueue, std::max<std::int64_t> (last, 0));
        last = at;

        // Stamps the event with an absolute real time on the queue before it is sent.
        scheduleAt (*event, queue.load (std::memory_order_relaxed), (std::uint64_t) at);
        return snd_seq_event_output_direct (seq, event);
    }

    int enableErrorBounce() override
    {
        // Same read-modify-write as setPortName, so only the bounce flag changes.
        ClientInfo info;

        if (! info)
            return -ENOMEM;

        if (const int err = snd_seq_get_client_info (seq, info.get()); err < 0)
            return err;

        snd_seq_client_info_set_error_bounce (info.get(), 1);
        return snd_seq_set_client_info (seq, info.get());
    }

    void waitScheduled (std::uint64_t until) override
    {
        // Without a queue everything was sent directly, so nothing waits.
        if (queue.load (std::memory_order_relaxed) < 0)
            return;

        // Until the last is due, and a little longer for the queue's timer to pass it on; never
        // long, whatever `until` says.
        const auto hostNow = platform::hostTimeNanos();
        // For until = now + 10 ms the wait is 13 ms. If until is more than 3 ms in the past, the
        // wait is 0.
        const auto wait = until + deliverySlackNanos > hostNow ? until + deliverySlackNanos - hostNow : 0;
        std::this_thread::sleep_for (std::chrono::nanoseconds (std::min<std::uint64_t> (wait, maxWaitNanos)));

        ClientPool pool;

        // Then the client's output pool is polled up to 50 times, 1 ms apart. It stops once every
        // cell is free again, or when the pool cannot be read.
        for (int i = 0; pool && i < 50; ++i)
        {
            if (snd_seq_get_client_pool (seq, pool.get()) < 0
                || snd_seq_client_pool_get_output_free (pool.get()) >= snd_seq_client_pool_get_output_pool (pool.get()))
                return;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    int ports (std::vector<PortInfo>& out) override
    {
        ClientInfo client;
        PortInfoStore port;

        if (! client || ! port)
            return -ENOMEM;

        snd_seq_client_info_set_client (client.get(), -1);

        while (snd_seq_query_next_client (seq, client.get()) >= 0)
        {
            snd_seq_port_info_set_client (port.get(), snd_seq_client_info_get_client (client.get()));
            snd_seq_port_info_set_port (port.get(), -1);

            while (snd_seq_query_next_port (seq, port.get()) >= 0)
                out.push_back (describe (client.get(), port.get()));
        }

        return 0;
    }

    int port (Address address, PortInfo& out) override
    {
        ClientInfo client;
        PortInfoStore port;

        if (! client || ! port)
            return -ENOMEM;

        // describe needs both records, so a failure on either one returns its error.
        if (const int err = snd_seq_get_any_client_info (seq, address.client, client.get()); err < 0)
            return err;

        if (const int err = snd_seq_get_any_port_info (seq, address.client, address.port, port.get()); err < 0)
            return err;

        out = describe (client.get(), port.get());
        return 0;
    }

    int clientProcess (int client, int& pid) override
    {
        ClientInfo info;

        if (! info)
            return -ENOMEM;

        if (const int err = snd_seq_get_any_client_info (seq, client, info.get()); err < 0)
            return err;

        pid = snd_seq_client_info_get_pid (info.get());
        return 0;
    }

    int readSubscribers (Address address, std::vector<Address>& readers) override
    {
        PortInfoStore port;
        // Cleared before anything can fail, so a failing call leaves readers empty.
        readers.clear();

        if (! port)
            return -ENOMEM;

        if (const int err = snd_seq_get_any_port_info (seq, address.client, address.port, port.get()); err < 0)
            return err;

        snd_seq_query_subscribe_t* query = nullptr;

        if (snd_seq_query_subscribe_malloc (&query) < 0)
            return -ENOMEM;

        // Narrowed to the 8-bit fields of snd_seq_addr_t.
        const snd_seq_addr_t root { (unsigned char) address.client, (unsigned char) address.port };
        snd_seq_query_subscribe_set_root (query, &root);
        snd_seq_query_subscribe_set_type (query, SND_SEQ_QUERY_SUBS_READ);
        snd_seq_query_subscribe_set_index (query, 0);

        // One subscriber at each index, until the kernel has no more.
        while (snd_seq_query_port_subscribers (seq, query) >= 0)
        {
            const auto* reader = snd_seq_query_subscribe_get_addr (query);
            readers.push_back ({ reader->client, reader->port });
            // Moves to the next index. The query fails past the last subscriber, which ends the
            // loop.
            snd_seq_query_subscribe_set_index (query, snd_seq_query_subscribe_get_index (query) + 1);
        }

        snd_seq_query_subscribe_free (query);
        // The returned count comes from the port record read before the query, not from the number
        // of readers collected.
        return snd_seq_port_info_get_read_use (port.get());
    }

    int setInputRoom (int cells, std::size_t bufferBytes) override
    {
        // Sets the kernel's input pool first, and stops there on error before touching libasound's
        // buffer.
        if (const int err = snd_seq_set_client_pool_input (seq, (std::size_t) cells); err < 0)
            return err;

        return snd_seq_set_input_buffer_size (seq, bufferBytes);
    }

private:
    // Host time minus queue time is read again this often: the queue's timer follows the monotonic
    // clock, so the difference hardly moves.
    static constexpr std::uint64_t remapPeriodNanos = 1'000'000'000;
    // Extra time after the last due time for the queue's timer to deliver it.
    static constexpr std::uint64_t deliverySlackNanos = 3'000'000;
    // Upper bound on the sleep in waitScheduled, whatever until is.
    static constexpr std::uint64_t maxWaitNanos = 500'000'000;

    // One real-time queue, on the sequencer's default timer, started at once.
    int openQueue()
    {
        const int q = snd_seq_alloc_queue (seq);

        if (q < 0)
            return q;

        // On any failure after allocation the queue is freed and queue stays -1.
        if (const int err = snd_seq_start_queue (seq, q, nullptr); err < 0)
        {
            snd_seq_free_queue (seq, q);
            return err;
        }

        // Starting the queue only buffers a control event, so the output must be drained for the
        // queue to actually start.
        if (const int err = snd_seq_drain_output (seq); err < 0)
        {
            snd_seq_free_queue (seq, q);
            return err;
        }

        // Stored before mapClocks, which reads the queue number.
        queue.store (q, std::memory_order_relaxed);
        mapClocks();
        return 0;
    }

    // Reads the queue's time between two readings of the host clock.
    void mapClocks()
    {
        QueueStatus status;

        if (! status)
            return;

        const auto before = platform::hostTimeNanos();

        if (snd_seq_get_queue_status (seq, queue.load (std::memory_order_relaxed), status.get()) < 0)
            return;

        const auto after = platform::hostTimeNanos();
        const auto* t = snd_seq_queue_status_get_real_time (status.get());
        const auto queueNanos = (std::int64_t) t->tv_sec * 1000000000 + (std::int64_t) t->tv_nsec;
        hostMinusQueue = (std::int64_t) (before + (after - before) / 2) - queueNanos;
        lastMapped = after;
    }

    snd_seq_t* seq;
    std::atomic<int> queue { -1 };         // set once, on the thread that schedules
    std::int64_t hostMinusQueue = 0;       // the scheduling thread's own, like what follows
    std::uint64_t lastMapped = 0;
    // Last queue time scheduled for each port. The index is the event's 8-bit source port, so 256
    // entries cover every port.
    std::array<std::int64_t, 256> lastScheduled {};
    bool noQueue = false; // the sequencer gave it none
};

class AlsaSystem final : public System
{
public:
    std::unique_ptr<Sequencer> open (int& error) override
    {
        snd_seq_t* handle = nullptr;
        // Opens the "default" sequencer for input and output without blocking. On failure the
        // negative error is left in error and no handle is wrapped.
        error = snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);

        if (error < 0)
            return nullptr;

        return std::make_unique<AlsaSequencer> (handle);
    }
};

} // namespace

std::shared_ptr<System> alsaSystem()
{
    // AlsaSystem holds no state, so each call makes an independent one.
    return std::make_shared<AlsaSystem>();
}

} // namespace platform::midi::seq

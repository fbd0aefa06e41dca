/*
 * Carries log lines from any thread, through a fixed-size lock-free queue, to one background drain
 * thread that writes them to standard error and to every registered capture sink. The producers
 * (`notice`, `warning`, `error`, `put`) only fill a queue slot and bump `pushedCount`, or bump
 * `droppedLines` when no slot is free. `Drain` wakes every 20 ms or on a flush, pops everything,
 * bumps `drainedCount` per line and reports new drops. `flush` waits until `drainedCount` reaches
 * a snapshot of `pushedCount`.
 */
#include "platform/Log.h"

#include "platform/LockFreeQueue.h"
#include "platform/Threads.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform::log
{
namespace
{

// One queue slot; `text` holds up to `maxLineBytes` bytes plus the terminator, so `vsnprintf` cuts
// longer lines to fit.
struct Entry
{
    Level level {};
    char text[maxLineBytes + 1] {};
};

// Static storage, usable before and after dynamic initialisation.
constinit LockFreeQueue<Entry, 512> queue;
// Both counters only grow; a flush is complete once `drainedCount` reaches the `pushedCount` it
// read, and the release/acquire pairs make the slot contents visible first.
constinit std::atomic<std::uint64_t> pushedCount { 0 };
constinit std::atomic<std::uint64_t> drainedCount { 0 };
// Never reset; the drain reports only the increase since its last report.
constinit std::atomic<std::uint64_t> droppedLines { 0 };

void enqueue (Level level, const char* format, va_list args) noexcept
{
    const bool pushed = queue.pushWith ([&] (Entry& entry)
    {
        entry.level = level;
        const int n = std::vsnprintf (entry.text, sizeof (entry.text), format, args);

        // A formatting failure leaves an empty line, which is still queued and counted.
        if (n < 0)
            entry.text[0] = '\0';
    });

    if (pushed)
        pushedCount.fetch_add (1, std::memory_order_release);
    else
        droppedLines.fetch_add (1, std::memory_order_relaxed);
}

const char* levelName (Level level) noexcept
{
    switch (level)
    {
        case Level::notice:  return "notice";
        case Level::warning: return "warning";
        case Level::error:   return "error";
    }

    // Reached only for a value outside the three enumerators.
    return "notice";
}

class Drain
{
public:
    // `thread` is declared last, so every other member is initialised before `run` starts using
    // it.
    Drain() : thread ([this] { run(); }) {}

    // Lines pushed after the thread's last pass are drained here, on the destroying thread, once
    // the join has returned.
    ~Drain()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
        drainAll();
    }

    void addSink (CaptureSink* sink)
    {
        std::lock_guard<std::mutex> lock (sinkMutex);
        sinks.push_back (sink);
    }

    void removeSink (CaptureSink* sink)
    {
        std::lock_guard<std::mutex> lock (sinkMutex);
        sinks.erase (std::remove (sinks.begin(), sinks.end(), sink), sinks.end());
    }

    void flush()
    {
        // The target is read before waiting, so lines logged by other threads after this point are
        // not waited for.
        const auto target = pushedCount.load (std::memory_order_acquire);
        std::unique_lock<std::mutex> lock (mutex);

        // Once the thread has ended, no one else drains, so the caller drains itself.
        if (stopped)
        {
            lock.unlock();
            drainAll();
            return;
        }

        flushRequested = true;
        wake.notify_all();
        // `stopped` is in the predicate so a waiter is not left blocked when the thread exits.
        drained.wait (lock, [&] { return stopped || drainedCount.load (std::memory_order_acquire) >= target; });
    }

private:
    void run()
    {
        platform::nameCurrentThread ("Tarvelo log");
        std::unique_lock<std::mutex> lock (mutex);

        while (! stopping)
        {
            // Producers never signal (that would need a lock or a system call on the audio
            // thread); the drain polls, and a flush wakes it at once.
            wake.wait_for (lock, std::chrono::milliseconds (20), [this] { return stopping || flushRequested; });
            // Cleared before draining, so a flush that arrives during `drainAll` sets it again and
            // gets a further pass.
            flushRequested = false;
            // The lock is dropped while writing so that `flush` callers and the destructor can
            // take it; sinks are guarded by `sinkMutex` instead.
            lock.unlock();
            drainAll();
            lock.lock();
            drained.notify_all();
        }

        // Tells later `flush` calls to drain on their own thread instead of waiting.
        stopped = true;
        drained.notify_all();
    }

    void drainAll()
    {
        // Holding `sinkMutex` for the whole pass serialises drains from different threads and
        // keeps sinks from being added or removed mid-pass; `reportedDrops` is only touched under
        // it.
        std::lock_guard<std::mutex> sinkLock (sinkMutex);
        Entry entry;

        while (queue.pop (entry))
        {
            write (entry.level, entry.text);
            drainedCount.fetch_add (1, std::memory_order_release);
        }

        const auto dropped = droppedLines.load (std::memory_order_relaxed);

        // Example: if `droppedLines` went from 3 to 7, this writes "4 log lines dropped (queue
        // full)" and sets `reportedDrops` to 7.
        if (dropped != reportedDrops)
        {
            char text[96];
            std::snprintf (text, sizeof (text), "%llu log lines dropped (queue full)",
                           (unsigned long long) (dropped - reportedDrops));
            reportedDrops = dropped;
            write (Level::warning, text);
        }
    }

    // Called with sinkMutex held.
    void write (Level level, const char* text)
    {
        for (auto* sink : sinks)
            sink->receive (level, text);

        // Sinks get the text untouched; standard error gets it with leading line ends and trailing
        // line ends and spaces removed, so "\nvoice lost \n" prints "[notice] voice lost" and a
        // text of only line ends prints nothing.
        const char* begin = text;
        const char* end = text + std::strlen (text);

        while (begin < end && (*begin == '\n' || *begin == '\r'))
            ++begin;
        while (end > begin && (end[-1] == '\n' || end[-1] == '\r' || end[-1] == ' '))
            --end;

        if (begin < end)
            std::fprintf (stderr, "[%s] %.*s\n", levelName (level), (int) (end - begin), begin);
    }

    std::mutex mutex;
    std::condition_variable wake, drained;
    bool stopping = false, stopped = false, flushRequested = false;
    std::mutex sinkMutex;
    std::vector<CaptureSink*> sinks;
    std::uint64_t reportedDrops = 0;
    std::thread thread;
};

Drain& drain()
{
    // Function-local static: built once even with concurrent first calls, and its destructor stops
    // the thread at exit.
    static Drain instance;
    return instance;
}

// Start the drain with the library, not on the first (possibly real-time) log call.
[[maybe_unused]] const bool drainStarted = (drain(), true);

} // namespace

void notice (const char* format, ...) noexcept
{
    va_list args;
    va_start (args, format);
    enqueue (Level::notice, format, args);
    va_end (args);
}

void warning (const char* format, ...) noexcept
{
    va_list args;
    va_start (args, format);
    enqueue (Level::warning, format, args);
    va_end (args);
}

void error (const char* format, ...) noexcept
{
    va_list args;
    va_start (args, format);
    enqueue (Level::error, format, args);
    va_end (args);
}

std::string escaped (std::string_view text)
{
    std::string out;
    out.reserve (text.size());

    const auto appendHex = [&out] (const char* prefix, unsigned value, int digits)
    {
        char hex[8] = {};
        std::snprintf (hex, sizeof (hex), "%s%0*x", prefix, digits, value);
        out += hex;
    };

    // An undecodable byte is shown as "\x" plus two hex digits and skipped alone, so decoding
    // resumes at the next byte.
    for (std::size_t at = 0; at < text.size();)
    {
        const auto decoded = utf8::decodeAt (text, at);
        const auto c = decoded.codePoint;

        if (decoded.length == 0)
        {
            appendHex ("\\x", (unsigned char) text[at], 2);
            ++at;
            continue;
        }

        if (c < 0x20 || c == 0x7F)
            appendHex ("\\x", (unsigned) c, 2);
        else if (c >= 0x80 && c <= 0x9F)
            appendHex ("\\u", (unsigned) c, 4);
        else if (c == '\\')
            out += "\\\\";
        else
            out.append (text.substr (at, decoded.length));

        at += decoded.length;
    }

    return out;
}

void put (Level level, const char* text) noexcept
{
    const bool pushed = queue.pushWith ([&] (Entry& entry)
    {
        entry.level = level;
        // A null text is logged as an empty line; `strncpy` leaves the text unterminated when it
        // is longer, hence the explicit terminator.
        std::strncpy (entry.text, text != nullptr ? text : "", maxLineBytes);
        entry.text[maxLineBytes] = '\0';
    });

    if (pushed)
        pushedCount.fetch_add (1, std::memory_order_release);
    else
        droppedLines.fetch_add (1, std::memory_order_relaxed);
}

void flush()
{
    drain().flush();
}

std::uint64_t droppedCount() noexcept
{
    return droppedLines.load (std::memory_order_relaxed);
}

struct CaptureSink::State
{
    mutable std::mutex mutex;
    std::vector<Line> lines;
};

CaptureSink::CaptureSink() : state (new State())
{
    flush(); // lines logged before the sink existed are not its business
    drain().addSink (this);
}

CaptureSink::~CaptureSink()
{
    // `removeSink` waits for any drain pass in progress, so `receive` cannot run on this sink once
    // it returns and `state` can be deleted.
    drain().removeSink (this);
    delete state;
}

std::vector<Line> CaptureSink::lines() const
{
    flush();
    std::lock_guard<std::mutex> lock (state->mutex);
    return state->lines;
}

int CaptureSink::count (const std::string& fragment) const
{
    int n = 0;

    // `lines` flushes and copies, so counting runs without holding the sink's mutex.
    for (const auto& line : lines())
        if (line.text.find (fragment) != std::string::npos)
            ++n;

    return n;
}

void CaptureSink::clear()
{
    flush();
    std::lock_guard<std::mutex> lock (state->mutex);
    state->lines.clear();
}

void CaptureSink::receive (Level level, const char* text)
{
    // Runs on whichever thread is draining, with `sinkMutex` held; this mutex guards against
    // readers on other threads.
    std::lock_guard<std::mutex> lock (state->mutex);
    state->lines.push_back ({ level, text });
}

} // namespace platform::log

/*
 * Keeps each thread's quality-of-service class in a thread-local, names threads, checks thread ids
 * against /proc, starts threads without letting exceptions escape, and offers one lazily started
 * background worker, a hand-off to the message thread and a wrapper over a POSIX semaphore.
 * setCurrentThreadQos forwards every change to the single registered QosRecorder, which sets and
 * clears itself under recorderMutex; recorderActive lets the usual case skip that lock. Each
 * ThreadStartRefusal raises a shared counter that startThread checks before anything else. The
 * background queue runs its jobs one at a time, in submission order, on a thread made by the first
 * submit.
 */
#include "platform/Threads.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>

#include <pthread.h>
#include <unistd.h>

namespace platform
{

namespace
{
// Thread-local, so each thread starts at `standard` and reading its class back never involves
// another thread.
thread_local QosClass threadQos = QosClass::standard;
std::atomic<bool> recorderActive { false };
std::mutex recorderMutex;
QosRecorder* recorder = nullptr; // guarded by recorderMutex
} // namespace

void setCurrentThreadQos (QosClass qos) noexcept
{
    threadQos = qos;

    // The flag is read without the lock so that, with no recorder, the call takes no lock; the
    // pointer is checked again under the lock because the recorder may have gone between the flag
    // read and the lock.
    if (recorderActive.load (std::memory_order_acquire))
    {
        std::lock_guard<std::mutex> lock (recorderMutex);

        if (recorder != nullptr)
            recorder->record (qos);
    }
}

QosClass currentThreadQos() noexcept
{
    return threadQos;
}

void nameCurrentThread (const char* name) noexcept
{
    char shown[16] {}; // the system keeps 15 bytes
    // Copying at most 15 bytes into the zeroed buffer keeps the last byte as the terminator: a
    // 20-byte name is cut to its first 15 bytes.
    std::strncpy (shown, name, sizeof shown - 1);
    ::pthread_setname_np (::pthread_self(), shown);
}

bool isThreadOfThisProcess (int id) noexcept
{
    // Zero and negative values are never thread ids; rejecting them also keeps them out of the
    // path built below.
    if (id <= 0)
        return false;

    // The process id is its main thread's id, so it needs no look-up.
    if (id == ::getpid())
        return true;

    char path[40];
    // Each live thread of this process has an entry under /proc/self/task named by its id; 40
    // bytes hold the prefix and any int.
    std::snprintf (path, sizeof path, "/proc/self/task/%d", id);
    return ::access (path, F_OK) == 0;
}

namespace
{
std::atomic<int> threadStartRefusals { 0 };
} // namespace

std::thread startThread (std::function<void()> body, std::error_code& failure) noexcept
{
    failure.clear();

    if (threadStartRefusals.load (std::memory_order_acquire) > 0)
    {
        failure = std::make_error_code (std::errc::resource_unavailable_try_again);
        return {};
    }

    try
    {
        // The std::thread constructor throws system_error when the system cannot start a thread
        // and may throw bad_alloc; both become `failure`, and the thread returned stays not
        // joinable.
        return std::thread (std::move (body));
    }
    catch (const std::system_error& e)
    {
        failure = e.code();
    }
    catch (const std::bad_alloc&)
    {
        failure = std::make_error_code (std::errc::not_enough_memory);
    }

    return {};
}

ThreadStartRefusal::ThreadStartRefusal() noexcept
{
    // A counter rather than a flag, so refusals nest: threads are refused until the last one is
    // destroyed.
    threadStartRefusals.fetch_add (1, std::memory_order_acq_rel);
}

ThreadStartRefusal::~ThreadStartRefusal()
{
    threadStartRefusals.fetch_sub (1, std::memory_order_acq_rel);
}

struct QosRecorder::State
{
    mutable std::mutex mutex;
    std::vector<Change> changes;
};

QosRecorder::QosRecorder() : state (std::make_unique<State>())
{
    std::lock_guard<std::mutex> lock (recorderMutex);
    // A second live recorder would replace this one, and destroying either clears the pointer.
    recorder = this;
    recorderActive.store (true, std::memory_order_release);
}

QosRecorder::~QosRecorder()
{
    std::lock_guard<std::mutex> lock (recorderMutex);
    recorder = nullptr;
    // Clearing under recorderMutex means that once this returns no setCurrentThreadQos call is
    // still inside record on this object, so its state can be freed.
    recorderActive.store (false, std::memory_order_release);
}

std::vector<QosRecorder::Change> QosRecorder::changes() const
{
    std::lock_guard<std::mutex> lock (state->mutex);
    return state->changes;
}

void QosRecorder::record (QosClass qos)
{
    std::lock_guard<std::mutex> lock (state->mutex);
    state->changes.push_back ({ std::this_thread::get_id(), qos });
}

namespace
{

class BackgroundQueue
{
public:
    // `stopping` is set under the lock so the worker cannot miss it between testing its predicate
    // and waiting; jobs already queued still run first.
    ~BackgroundQueue()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();

        if (thread.joinable())
            thread.join();
    }

    void submit (std::function<void()> work)
    {
        std::lock_guard<std::mutex> lock (mutex);

        // The thread is made on the first submit, under the lock, so at most one is ever started.
        if (! thread.joinable())
            thread = std::thread ([this] { run(); });

        jobs.push_back (std::move (work));
        wake.notify_one();
    }

private:
    void run()
    {
        nameCurrentThread ("Tarvelo worker");
        setCurrentThreadQos (QosClass::utility);
        std::unique_lock<std::mutex> lock (mutex);

        for (;;)
        {
            wake.wait (lock, [this] { return stopping || ! jobs.empty(); });

            // Only reached when stopping with nothing left to run.
            if (jobs.empty())
                return;

            auto work = std::move (jobs.front());
            jobs.pop_front();
            // The lock is dropped while a job runs so that submit, including from inside a job,
            // does not wait for it.
            lock.unlock();

            // An empty function is skipped, since calling it would throw.
            if (work)
                work();

            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;
};

BackgroundQueue& backgroundQueue()
{
    // A function-local static: made on first use; its destructor runs at process exit and joins
    // the worker.
    static BackgroundQueue queue;
    return queue;
}

} // namespace

void runInBackground (std::function<void()> work)
{
    backgroundQueue().submit (std::move (work));
}

bool runOnMessageThread (std::function<void()> work)
{
    // Checked without creating a message manager; with none, the work is dropped and false
    // returned.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;

    return juce::MessageManager::callAsync (std::move (work));
}

void Semaphore::wait() noexcept
{
    // A wait cut short by a signal fails with EINTR and is restarted; any other error ends the
    // wait.
    while (sem_wait (&sem) != 0 && errno == EINTR)
    {
    }
}

bool Semaphore::waitFor (std::uint32_t milliseconds) noexcept
{
    return waitUntil (std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds));
}

bool Semaphore::waitUntil (std::chrono::steady_clock::time_point deadline) noexcept
{
    // steady_clock is CLOCK_MONOTONIC on this platform.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds> (deadline.time_since_epoch()).count();
    timespec at {};
    at.tv_sec = (time_t) (ns / 1000000000);
    at.tv_nsec = (long) (ns % 1000000000);

    // Division truncates toward zero, so a negative count leaves a negative remainder: -1 ns gives
    // 0 s and -1 ns, normalised to -1 s and 999999999 ns, since tv_nsec must lie in 0..999999999.
    if (at.tv_nsec < 0)
    {
        at.tv_sec -= 1;
        at.tv_nsec += 1000000000L;
    }

    for (;;)
    {
        if (sem_clockwait (&sem, CLOCK_MONOTONIC, &at) == 0)
            return true;

        // Anything but EINTR, time-out included, ends the wait with false.
        if (errno != EINTR)
            return false;
    }
}

int Semaphore::drain() noexcept
{
    int taken = 0;
    // sem_trywait fails once the count is zero, so this takes exactly the posts present and never
    // blocks.
    while (sem_trywait (&sem) == 0)
        ++taken;
    return taken;
}

} // namespace platform

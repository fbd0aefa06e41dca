#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <semaphore.h>

// Threads, their quality-of-service class, and the two places work can be sent to: a background
// thread and the message thread.
namespace platform
{

// Quality-of-service classes, lowest to highest. Linux has no equivalent that an unprivileged
// plug-in can set, so `setCurrentThreadQos` only records the class: the calling thread can read it
// back and a `QosRecorder` (tests) sees every change. Cheap and lock-free unless a recorder exists.
enum class QosClass : std::uint8_t
{
    background,
    utility,
    standard,
    userInitiated,
    userInteractive
};

void setCurrentThreadQos (QosClass qos) noexcept;
QosClass currentThreadQos() noexcept; // `standard` until the thread sets one

// Names the calling thread as the system shows it (top -H, /proc/<pid>/task/<tid>/comm): every
// thread of ours is "Tarvelo <what>", at most 15 bytes in all, so that one left running in a host
// can be told apart from the host's.
void nameCurrentThread (const char* name) noexcept;

// Whether `id` is a thread of this process as the kernel counts threads (the process's own id is its
// main thread's): one running now.
bool isThreadOfThisProcess (int id) noexcept;

// Starts a thread that runs `body`. When the system refuses one (no room for its stack, a limit on
// threads reached), the thread returned is not joinable and `failure` says why. Not for the audio
// thread.
std::thread startThread (std::function<void()> body, std::error_code& failure) noexcept;

// While it exists, startThread refuses every thread as a system without room for one does (for
// tests).
class ThreadStartRefusal
{
public:
    ThreadStartRefusal() noexcept;
    ~ThreadStartRefusal();
    ThreadStartRefusal (const ThreadStartRefusal&) = delete;
    ThreadStartRefusal& operator= (const ThreadStartRefusal&) = delete;
};

// Records every QoS change of every thread while it exists (for tests; one at a time).
class QosRecorder
{
public:
    struct Change
    {
        std::thread::id thread;
        QosClass qos;
    };

    QosRecorder();
    ~QosRecorder();
    QosRecorder (const QosRecorder&) = delete;
    QosRecorder& operator= (const QosRecorder&) = delete;

    std::vector<Change> changes() const;
    void record (QosClass qos);

private:
    struct State;
    std::unique_ptr<State> state;
};

// Runs `work` on the process-wide background thread, in the order submitted. Not for the audio
// thread (it allocates and takes a lock).
void runInBackground (std::function<void()> work);

// Runs `work` on the message thread later (also when called on it). Returns false, and drops the
// work, when there is no message manager. Not for the audio thread. Work that touches an object must
// check that the object still exists when it runs.
bool runOnMessageThread (std::function<void()> work);

// A counting semaphore whose `post` may be called on the audio thread: it never blocks and is
// async-signal-safe.
class Semaphore
{
public:
    Semaphore() noexcept { sem_init (&sem, 0, 0); }
    ~Semaphore() { sem_destroy (&sem); }
    Semaphore (const Semaphore&) = delete;
    Semaphore& operator= (const Semaphore&) = delete;

    void post() noexcept { sem_post (&sem); }
    void wait() noexcept;
    // Both return false on time-out. Times are on the steady clock: a change of the wall clock
    // neither shortens nor lengthens a wait.
    bool waitFor (std::uint32_t milliseconds) noexcept;
    bool waitUntil (std::chrono::steady_clock::time_point deadline) noexcept;
    // Takes every post that is waiting without blocking; returns how many there were.
    int drain() noexcept;

private:
    sem_t sem;
};

} // namespace platform

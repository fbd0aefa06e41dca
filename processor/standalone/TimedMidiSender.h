#pragma once

#include "platform/LockFreeQueue.h"
#include "platform/Threads.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Sends short MIDI messages to an output at their times: the audio thread hands each over with the
// host time (platform::hostTimeNanos) it is due at, and a thread of its own sleeps to that time and
// sends it, in the order given. For an output that can only send at once, so that a block's messages
// keep their spacing.
//
// The audio thread only pushes into a bounded lock-free ring and posts a semaphore: it never waits,
// allocates nor takes a lock. Everything else happens on the sending thread and, for start and
// stop, on the thread that starts and stops the output (one at a time); those two share a mutex
// the audio thread never touches.
class TimedMidiSender
{
public:
    // Sends one message now (the sending thread, or the thread calling stop).
    using Send = std::function<void (const std::uint8_t* bytes, int length)>;

    static constexpr int capacity = 4096;
    // Cells only note-offs and MIDI stop may take, so that a full ring never leaves a note hanging
    // or a receiver running.
    static constexpr int keptForEnds = capacity / 4;
    static constexpr int maxMessageBytes = 3;

    TimedMidiSender() = default;
    ~TimedMidiSender(); // stops the thread; sends nothing more (stop first to send what waits)
    TimedMidiSender (const TimedMidiSender&) = delete;
    TimedMidiSender& operator= (const TimedMidiSender&) = delete;

    // Sends through `send` from now on, each message at its time. Starts the sending thread the
    // first time; false (and nothing is sent) when it cannot be started.
    bool start (Send send);

    // Sends everything still waiting at once, in order, then stops using the output: when it
    // returns, the function given to start is never called again.
    void stop();

    // Whether an output is in use (any thread; the audio thread decides with it whether it hands
    // its messages over).
    bool active() const noexcept { return running.load (std::memory_order_relaxed); }

    // Audio thread (one producer): hands over a message of 1 to 3 bytes due at host time `due`.
    // False, storing nothing, when it is longer or the ring has no room for it (the last quarter
    // of the ring is kept for note-offs and MIDI stop).
    bool push (std::uint64_t due, const std::uint8_t* bytes, int length) noexcept;

    // After a block's pushes: wakes the sending thread. Never blocks.
    void wake() noexcept { semaphore.post(); }

private:
    struct Message
    {
        std::uint64_t due;
        std::uint8_t bytes[maxMessageBytes];
        std::uint8_t length;
    };

    void run();
    // Sends the held message and what is in the ring; with `all` regardless of their times, else
    // those due now. Returns the time the held one is due at (0: none held). Under `mutex`.
    std::uint64_t sendDue (bool all);

    platform::LockFreeQueue<Message, (std::size_t) capacity> ring;
    platform::Semaphore semaphore;
    std::atomic<bool> running { false };
    std::atomic<bool> quit { false };

    std::mutex mutex; // the sending thread and start/stop, never the audio thread
    Send output;      // under mutex
    Message held {};  // under mutex: taken from the ring, not yet due
    bool holding = false;

    std::thread thread;
};

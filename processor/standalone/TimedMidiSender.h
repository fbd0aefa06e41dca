#pragma once

#include "platform/LockFreeQueue.h"
#include "platform/Threads.h"
#include "processor/roads/RoadRecord.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Sends short MIDI messages to an output at their times: the audio thread hands each over with the
// host time (platform::hostTimeNanos) it is due at, and a thread of its own sleeps to that time and
// sends it, in the order given. For an output that can only send at once, so that a block's messages
// keep their spacing.
//
// It knows what it left sounding on the output in use: when it stops using it, every note the
// output got the note-on of and not yet the note-off gets its note-off there, and MIDI stop follows
// a start or continue that was not stopped. An output never gets a note-off of a note it did not get
// the note-on of (one that sounded on an output used before), nor a message handed over for another
// output. A note-on not yet due when it stops is not sent at all (nor its note-off): a note cut off
// at once would only blip.
//
// A device that follows the MIDI clock runs with it whenever it is taken: when an output is taken
// while the clock runs (the last start, continue or stop handed over was a start or continue, to
// an output or while none was in use), it gets MIDI continue before the next message it is sent if
// it got this run's start (or a continue since) when it was used before, and MIDI start if it did
// not (a device that was never started, or stopped by hand, starts from its beginning, and one
// that follows only start and stop starts too); nothing when that message is a start, a continue
// or a stop itself. An output taken while the clock stands still gets neither. A continue handed
// over (the processor's output road switched on again within a run) reaches an output that did not
// get this run's start as a start.
//
// The audio thread only pushes into a bounded lock-free ring and posts a semaphore: it never waits,
// allocates nor takes a lock. Everything else happens on the sending thread and, for start and
// stop, on the thread that starts and stops the output (one at a time); those two share a mutex
// the audio thread never touches.
class TimedMidiSender
{
public:
    // Sends one message now (the sending thread, or the thread calling start or stop).
    using Send = std::function<void (const std::uint8_t* bytes, int length)>;

    static constexpr int capacity = 4096;
    // Cells only note-offs and MIDI stop may take, so that a full ring never leaves a note hanging
    // or a receiver running.
    static constexpr int keptForEnds = capacity / 4;
    static constexpr int maxMessageBytes = 3;

    TimedMidiSender() = default;
    ~TimedMidiSender(); // stops the thread; sends nothing more (stop first to end what sounds)
    TimedMidiSender (const TimedMidiSender&) = delete;
    TimedMidiSender& operator= (const TimedMidiSender&) = delete;

    // Sends through `send` from now on, each message at its time, starting with nothing sounding
    // there. `device` names the output, so that one taken again is known (-1: not known, taken for
    // one never used). An output still in use is stopped first. Starts the sending thread the first
    // time; false (and nothing is sent) when it cannot be started. That failure is logged once,
    // however often start tries again.
    bool start (Send send, std::int32_t device = -1);

    // Sends what is due and, at once, what is not yet due but for note-ons (dropped with their
    // note-offs), in order, then the note-offs of what still sounds on the output and MIDI stop
    // where a start went out, and stops using the output: when it returns, the function given to
    // start is never called again, and nothing handed over until the next start is ever sent.
    void stop();

    // Whether an output is in use (any thread; the audio thread decides with it whether it hands
    // its messages over).
    bool active() const noexcept { return (state.load (std::memory_order_relaxed) & runningBit) != 0; }

    // Audio thread (one producer): hands over a message of 1 to 3 bytes due at host time `due`.
    // False, storing nothing, when no output is in use, when it is longer, or when the ring has no
    // room for it (the last quarter of the ring is kept for note-offs and MIDI stop). A start,
    // continue or stop handed over while no output is in use is not sent, but says where the clock
    // stands for the next output taken (false all the same).
    bool push (std::uint64_t due, const std::uint8_t* bytes, int length) noexcept;

    // After a block's pushes: wakes the sending thread. Never blocks.
    void wake() noexcept { semaphore.post(); }

private:
    struct Message
    {
        std::uint64_t due;
        std::uint32_t output; // the use of an output it was handed over for
        std::uint8_t bytes[maxMessageBytes];
        std::uint8_t length;
    };

    void run();
    // Holds the next message handed over for the output in use, taken from the ring when none is
    // held; false when there is none. What was handed over for an output used before (on its way
    // into the ring when that one was let go of) is never sent, but a start, continue or stop among
    // it still says where the clock stands. Under `mutex`.
    bool holdNext();
    // Sends the held message and what is in the ring that is due now; when `stopping`, also what is
    // not yet due, at once, but for note-ons, which are dropped. Returns the time the held one is
    // due at (0: none held). Under `mutex`.
    std::uint64_t sendDue (bool stopping);
    // To the output, noted in `sounding`; MIDI continue first where the clock runs and this output
    // has not been told.
    void deliver (const std::uint8_t* bytes, int length);
    void stopLocked();
    // Where the clock stands after a start, continue or stop handed over (sending thread, or start).
    void clockHandedOver (std::uint8_t status);

    // The state word (one, so that the audio thread reads and changes it at once): the number of the
    // current use of an output (each stop begins the next one), the last start, continue or stop
    // handed over while no output was in use (none, start, continue, stop), and whether an output is
    // in use.
    static constexpr std::uint32_t runningBit = 1;
    static constexpr int awayShift = 1;
    static constexpr std::uint32_t awayMask = 3u << awayShift;
    static constexpr int useShift = 3;
    static std::uint32_t awayCode (std::uint8_t status) noexcept { return (std::uint32_t) (status - 0xF9) << awayShift; }
    static std::uint8_t awayStatus (std::uint32_t state) noexcept
    {
        const auto code = (state & awayMask) >> awayShift;
        return code == 0 ? 0 : (std::uint8_t) (0xF9 + code);
    }

    platform::LockFreeQueue<Message, (std::size_t) capacity> ring;
    platform::Semaphore semaphore;

    std::atomic<std::uint32_t> state { 0 };
    std::atomic<bool> quit { false };

    std::mutex mutex;             // the sending thread and start/stop, never the audio thread
    Send output;                  // under mutex
    std::uint32_t sendingFor = 0; // under mutex: the use whose messages go to `output`
    Message held {};              // under mutex: taken from the ring, not yet due
    bool holding = false;
    // Under mutex: what sounds on the output in use, and whether a start or continue went out there
    // after the last stop. A note-off of a note not sounding there is not sent.
    RoadRecord sounding;
    // Under mutex: whether the clock runs, as the last start, continue or stop handed over says,
    // whichever output it went to or while none was in use.
    bool clockRuns = false;
    // Under mutex: the output in use (as start named it), and the outputs that got the running
    // clock's start, or a continue since (emptied by each start handed over: a stop, here or of
    // the road, leaves the run's outputs known for a continue in the same run).
    std::int32_t device = -1;
    std::vector<std::int32_t> startedDevices;
    bool startedInUse = false; // under mutex: the output in use got the running clock's start since it was taken
    bool threadFailureLogged = false; // under mutex

    std::thread thread;
};

// The standalone output's sender: messages handed over by the audio thread leave in the order given,
// none before its time; a stop sends what still waits at once; a full ring still takes note-offs.
// The real clock runs, but nothing here asserts how soon anything happens.

#include "processor/standalone/TimedMidiSender.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace
{

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kHour = 3'600'000 * kMs;

// An output that keeps each message with the host time it was sent at.
class Sink
{
public:
    struct Sent
    {
        std::uint64_t at;
        std::vector<std::uint8_t> bytes;
    };

    TimedMidiSender::Send send()
    {
        return [this] (const std::uint8_t* bytes, int length)
        {
            const auto at = platform::hostTimeNanos();
            const std::lock_guard<std::mutex> lock (mutex);
            sent.push_back ({ at, std::vector<std::uint8_t> (bytes, bytes + length) });
            changed.notify_all();
        };
    }

    // Waits for `count` messages; the limit only turns a hang into a failure by name.
    std::vector<Sent> waitFor (std::size_t count)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait_for (lock, std::chrono::seconds (60), [&] { return sent.size() >= count; });
        return sent;
    }

    std::vector<Sent> taken()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return sent;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Sent> sent;
};

bool pushNote (TimedMidiSender& sender, std::uint64_t due, int status, int note)
{
    const std::uint8_t bytes[] = { (std::uint8_t) status, (std::uint8_t) note, 100 };
    return sender.push (due, bytes, 3);
}

TEST (TimedMidiSender, SendsInTheOrderGivenAndNoneBeforeItsTime)
{
    // Times a few milliseconds ahead, one of them earlier than the one before (the sample clock
    // started again): it still leaves after that one.
    const std::uint64_t offsets[] = { 3, 4, 2, 6, 6, 0, 8 };

    TimedMidiSender sender;
    Sink sink;
    ASSERT_TRUE (sender.start (sink.send()));

    const auto now = platform::hostTimeNanos();
    std::vector<std::uint64_t> due;
    for (std::size_t i = 0; i < std::size (offsets); ++i)
    {
        due.push_back (now + offsets[i] * kMs);
        ASSERT_TRUE (pushNote (sender, due.back(), 0x90, (int) i));
    }
    sender.wake();

    const auto sent = sink.waitFor (due.size());
    ASSERT_EQ (sent.size(), due.size());

    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (sent[i].bytes[1], (std::uint8_t) i);    // in the order given
        EXPECT_GE (sent[i].at, due[sent[i].bytes[1]]);      // not before its time
    }

    sender.stop();
}

TEST (TimedMidiSender, StopSendsEverythingWaitingAtOnceAndThenNothing)
{
    TimedMidiSender sender;
    Sink sink;
    ASSERT_TRUE (sender.start (sink.send()));

    // Due in an hour: only the stop sends them. The thread may hold the first one, waiting for it.
    const auto later = platform::hostTimeNanos() + kHour;
    for (int note = 0; note < 10; ++note)
        ASSERT_TRUE (pushNote (sender, later, 0x80, note));
    sender.wake();

    sender.stop();
    EXPECT_FALSE (sender.active());

    const auto sent = sink.taken();
    ASSERT_EQ (sent.size(), 10u);
    for (int note = 0; note < 10; ++note)
        EXPECT_EQ (sent[(std::size_t) note].bytes, (std::vector<std::uint8_t> { 0x80, (std::uint8_t) note, 100 }));

    // Stopped, the output is not used again: what comes now waits for the next start.
    ASSERT_TRUE (pushNote (sender, 0, 0x80, 60));
    sender.wake();
    sender.stop();
    EXPECT_EQ (sink.taken().size(), 10u);

    Sink next;
    ASSERT_TRUE (sender.start (next.send()));
    sender.stop();
    ASSERT_EQ (next.taken().size(), 1u);
    EXPECT_EQ (next.taken()[0].bytes[1], 60);
}

TEST (TimedMidiSender, AFullRingStillTakesNoteOffsAndStop)
{
    TimedMidiSender sender; // no output yet: everything stays in the ring
    const auto later = platform::hostTimeNanos() + kHour;

    int noteOns = 0;
    while (pushNote (sender, later, 0x90, noteOns % 128))
        ++noteOns;
    EXPECT_EQ (noteOns, TimedMidiSender::capacity - TimedMidiSender::keptForEnds);

    // Other messages are refused too; note-offs and MIDI stop get in until the ring is really full.
    const std::uint8_t controller[] = { 0xB0, 7, 100 };
    EXPECT_FALSE (sender.push (later, controller, 3));

    const std::uint8_t stop[] = { 0xFC };
    ASSERT_TRUE (sender.push (later, stop, 1));
    for (int i = 1; i < TimedMidiSender::keptForEnds; ++i)
        ASSERT_TRUE (pushNote (sender, later, 0x80, i % 128)) << i;
    EXPECT_FALSE (pushNote (sender, later, 0x80, 1));

    Sink sink;
    ASSERT_TRUE (sender.start (sink.send()));
    sender.stop();

    const auto sent = sink.taken();
    ASSERT_EQ (sent.size(), (std::size_t) TimedMidiSender::capacity);
    EXPECT_EQ (sent[(std::size_t) noteOns].bytes, (std::vector<std::uint8_t> { 0xFC }));
    EXPECT_EQ (sent.back().bytes[0], 0x80);
}

TEST (TimedMidiSender, RefusesWhatIsNotAShortMessage)
{
    TimedMidiSender sender;
    const std::uint8_t sysex[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };

    for (const int length : { 0, 4, 6 })
        EXPECT_FALSE (sender.push (0, sysex, length)) << length;
}

} // namespace

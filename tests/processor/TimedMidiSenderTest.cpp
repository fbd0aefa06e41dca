// The standalone output's sender: messages handed over by the audio thread leave in the order given,
// none before its time; a stop sends what still waits at once (but note-ons not yet due) and ends
// what still sounds on the output, which never gets a note-off of a note it did not get; an output
// taken while the clock runs runs with it; a full ring still takes note-offs.
// The real clock runs, but nothing here asserts how soon anything happens.

#include "processor/standalone/TimedMidiSender.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <variant>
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

    // From now on a send waits inside the output until `open` (the sending thread stands still
    // there); `waitUntilHeld` waits until one does.
    void close()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        gateOpen = false;
    }

    void open()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        gateOpen = true;
        changed.notify_all();
    }

    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (60), [&] { return held; });
    }

    TimedMidiSender::Send gatedSend()
    {
        return [this, send = send()] (const std::uint8_t* bytes, int length)
        {
            {
                std::unique_lock<std::mutex> lock (mutex);
                held = ! gateOpen;
                changed.notify_all();
                changed.wait (lock, [&] { return gateOpen; });
                held = false;
            }
            send (bytes, length);
        };
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Sent> sent;
    bool gateOpen = true, held = false;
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

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> bytesOf (const std::vector<Sink::Sent>& sent)
{
    std::vector<Bytes> all;
    for (const auto& s : sent)
        all.push_back (s.bytes);
    return all;
}

bool pushBytes (TimedMidiSender& sender, std::uint64_t due, const Bytes& bytes)
{
    return sender.push (due, bytes.data(), (int) bytes.size());
}

TEST (TimedMidiSender, StopSendsEverythingWaitingAtOnceAndThenNothing)
{
    TimedMidiSender sender;
    Sink sink;
    ASSERT_TRUE (sender.start (sink.send()));

    // Due in an hour: only the stop sends them. The thread may hold the first one, waiting for it.
    const auto later = platform::hostTimeNanos() + kHour;
    for (int controller = 0; controller < 10; ++controller)
        ASSERT_TRUE (pushNote (sender, later, 0xB0, controller));
    sender.wake();

    sender.stop();
    EXPECT_FALSE (sender.active());

    const auto sent = sink.taken();
    ASSERT_EQ (sent.size(), 10u);
    for (int controller = 0; controller < 10; ++controller)
        EXPECT_EQ (sent[(std::size_t) controller].bytes, (Bytes { 0xB0, (std::uint8_t) controller, 100 }));

    // Stopped, the output is not used again, and what comes now is never sent: not to the next
    // output either, which would get a note it never gets the end of.
    EXPECT_FALSE (pushNote (sender, 0, 0x90, 60));
    sender.wake();
    sender.stop();
    EXPECT_EQ (sink.taken().size(), sent.size());

    Sink next;
    ASSERT_TRUE (sender.start (next.send()));
    sender.stop();
    EXPECT_TRUE (next.taken().empty());
}

// What an output still has sounding when it is let go of ends there: each note-on it got without
// its note-off gets one, in channel and key order, then MIDI stop when a start or continue went
// out after the last stop.
TEST (TimedMidiSender, StopEndsWhatStillSoundsOnTheOutput)
{
    const Bytes on60 { 0x90, 60, 100 }, off60 { 0x80, 60, 0 }, on64ch3 { 0x92, 64, 90 }, off64ch3 { 0x82, 64, 0 };
    const Bytes start { 0xFA }, resume { 0xFB }, halt { 0xFC };

    const struct
    {
        const char* what;
        std::vector<Bytes> played;
        std::vector<Bytes> ended;
    } cases[] = {
        { "one note sounding", { on60 }, { off60 } },
        { "a note ended by its note-off", { on60, { 0x80, 60, 64 } }, {} },
        { "a note ended by a note-on of velocity 0", { on60, { 0x90, 60, 0 } }, {} },
        { "the same key twice, once ended", { on60, on60, off60 }, { off60 } },
        { "the same key twice", { on60, on60 }, { off60, off60 } },
        { "notes on two channels and a start", { on64ch3, start, on60 }, { off60, off64ch3, halt } },
        { "a start that was stopped", { start, halt }, {} },
        { "a continue after a stop", { start, halt, resume }, { halt } },
        { "controllers and clock only", { { 0xB0, 7, 100 }, { 0xF8 } }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TimedMidiSender sender;
        Sink sink;
        ASSERT_TRUE (sender.start (sink.send()));

        const auto now = platform::hostTimeNanos(); // due: sent by the thread or the stop, in order
        for (const auto& m : c.played)
            ASSERT_TRUE (pushBytes (sender, now, m));
        sender.wake();
        sender.stop();

        auto expected = c.played;
        expected.insert (expected.end(), c.ended.begin(), c.ended.end());
        EXPECT_EQ (bytesOf (sink.taken()), expected);
    }
}

// Another output taken while a note sounds (the user picked another device): the first has the note
// ended, and the note-off that the note's player makes later does not reach the second, which never
// got that note; the second's own notes are ended there.
TEST (TimedMidiSender, ANoteOffGoesOnlyWhereItsNoteSounded)
{
    TimedMidiSender sender;
    Sink first, second;
    const auto soon = platform::hostTimeNanos();

    ASSERT_TRUE (sender.start (first.send()));
    ASSERT_TRUE (pushBytes (sender, soon, { 0x90, 60, 100 }));

    ASSERT_TRUE (sender.start (second.send())); // stops using the first
    ASSERT_TRUE (pushBytes (sender, soon, { 0x80, 60, 0 }));
    ASSERT_TRUE (pushBytes (sender, soon, { 0x90, 62, 100 }));
    sender.stop();

    EXPECT_EQ (bytesOf (first.taken()), (std::vector<Bytes> { { 0x90, 60, 100 }, { 0x80, 60, 0 } }));
    EXPECT_EQ (bytesOf (second.taken()), (std::vector<Bytes> { { 0x90, 62, 100 }, { 0x80, 62, 0 } }));
}

TEST (TimedMidiSender, AFullRingStillTakesNoteOffsAndStop)
{
    TimedMidiSender sender;
    Sink sink;
    ASSERT_TRUE (sender.start (sink.gatedSend()));

    // The sending thread stands still in the output with the first note: the ring fills up.
    const auto now = platform::hostTimeNanos();
    sink.close();
    ASSERT_TRUE (pushNote (sender, now, 0x90, 127));
    sender.wake();
    ASSERT_TRUE (sink.waitUntilHeld());

    int noteOns = 0;
    while (pushNote (sender, now, 0x90, noteOns % 128))
        ++noteOns;
    const int room = TimedMidiSender::capacity - TimedMidiSender::keptForEnds;
    EXPECT_GE (noteOns, room - 1);
    EXPECT_LE (noteOns, room);

    // Other messages are refused too; note-offs and MIDI stop get in until the ring is really full.
    const std::uint8_t controller[] = { 0xB0, 7, 100 };
    EXPECT_FALSE (sender.push (now, controller, 3));

    const std::uint8_t stop[] = { 0xFC };
    ASSERT_TRUE (sender.push (now, stop, 1));
    int noteOffs = 0;
    while (pushNote (sender, now, 0x80, noteOffs % 128))
        ++noteOffs;
    EXPECT_GE (noteOns + 1 + noteOffs, TimedMidiSender::capacity - 1);
    EXPECT_LE (noteOns + 1 + noteOffs, TimedMidiSender::capacity);

    sink.open();
    sender.stop();

    // All of it in the order given, then the note-offs of the notes still sounding.
    const auto sent = sink.taken();
    ASSERT_EQ (sent.size(), (std::size_t) (2 * (noteOns + 1) + 1));
    EXPECT_EQ (sent[(std::size_t) noteOns + 1].bytes, (Bytes { 0xFC }));
    for (std::size_t i = (std::size_t) noteOns + 2; i < sent.size(); ++i)
        ASSERT_EQ (sent[i].bytes[0], 0x80) << i;
}

// At a stop, a note-on not yet due (handed over up to the latency ahead) is not sent: it would be
// ended at once, a blip. Its note-off goes with it; the note-offs of notes that sound, and what is
// not a note-on, still go out at once.
TEST (TimedMidiSender, AStopDropsNoteOnsNotYetDueWithTheirNoteOffs)
{
    TimedMidiSender sender;
    Sink sink;
    ASSERT_TRUE (sender.start (sink.send()));

    ASSERT_TRUE (pushBytes (sender, platform::hostTimeNanos(), { 0x90, 60, 100 }));
    sender.wake();
    ASSERT_EQ (sink.waitFor (1).size(), 1u);

    const auto later = platform::hostTimeNanos() + kHour;
    for (const Bytes& m : { Bytes { 0x90, 62, 100 }, Bytes { 0x90, 60, 90 }, Bytes { 0x80, 62, 0 }, Bytes { 0xB0, 7, 100 },
                            Bytes { 0x90, 64, 80 }, Bytes { 0x90, 64, 0 }, Bytes { 0x80, 60, 0 } })
        ASSERT_TRUE (pushBytes (sender, later, m));
    sender.wake();
    sender.stop();

    EXPECT_EQ (bytesOf (sink.taken()), (std::vector<Bytes> { { 0x90, 60, 100 }, { 0xB0, 7, 100 }, { 0x80, 60, 0 } }));
}

// A device that follows the clock runs with it when an output is taken while the clock runs: one
// that got this run's start (an audio restart: the same output let go of and taken again; or taken
// again after another) gets continue before the next message, any other start, unless that message
// is a start (the steps start again from the first) or a stop. A start or stop handed over while no
// output was in use counts; an output not named is taken for one never used.
TEST (TimedMidiSender, AnOutputTakenWhileTheClockRunsRunsWithIt)
{
    enum Step : std::uint8_t { startFirst, startSecond, startUnnamed, stopOutput };
    using Script = std::vector<std::variant<Step, Bytes>>;
    const Bytes start { 0xFA }, tick { 0xF8 }, halt { 0xFC }, resume { 0xFB };

    const struct
    {
        const char* what;
        Script script;
        Bytes first, second; // every byte each output got, in order
    } cases[] = {
        // A continue handed over: the road to the outputs switched off (stop) and on again in a run.
        { "continued where the run's start went out", { startFirst, start, tick, halt, resume, tick, stopOutput },
          { 0xFA, 0xF8, 0xFC, 0xFB, 0xF8, 0xFC }, {} },
        { "continued to another output, which did not get the run's start", { startFirst, start, stopOutput, startSecond, resume, tick, stopOutput },
          { 0xFA, 0xFC }, { 0xFA, 0xF8, 0xFC } },
        { "continued to an output not named, which got the start in this use", { startUnnamed, start, halt, resume, stopOutput },
          { 0xFA, 0xFC, 0xFB, 0xFC }, {} },
        { "the same output again",
          { startFirst, start, tick, Bytes { 0x90, 0x3C, 0x64 }, stopOutput, startFirst, tick, Bytes { 0x80, 0x3C, 0x00 }, tick,
            Bytes { 0x90, 0x3E, 0x64 }, stopOutput },
          { 0xFA, 0xF8, 0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00, 0xFC,
            0xFB, 0xF8, 0xF8, 0x90, 0x3E, 0x64, 0x80, 0x3E, 0x00, 0xFC },
          {} },
        { "another output chosen", { startFirst, start, tick, startSecond, tick, tick, stopOutput },
          { 0xFA, 0xF8, 0xFC }, { 0xFA, 0xF8, 0xF8, 0xFC } },
        { "another output, then the first again", { startFirst, start, tick, startSecond, tick, startFirst, tick, stopOutput },
          { 0xFA, 0xF8, 0xFC, 0xFB, 0xF8, 0xFC }, { 0xFA, 0xF8, 0xFC } },
        { "the steps start again from the first", { startFirst, start, tick, startSecond, start, tick, stopOutput },
          { 0xFA, 0xF8, 0xFC }, { 0xFA, 0xF8, 0xFC } },
        { "stopped first", { startFirst, start, tick, startSecond, halt, tick, stopOutput },
          { 0xFA, 0xF8, 0xFC }, { 0xFC, 0xF8 } },
        { "stopped while no output was in use", { startFirst, start, stopOutput, halt, startSecond, tick, stopOutput },
          { 0xFA, 0xFC }, { 0xF8 } },
        { "stopped while no output was in use, the same output again", { startFirst, start, stopOutput, halt, startFirst, tick, stopOutput },
          { 0xFA, 0xFC, 0xF8 }, {} },
        { "started while no output was in use", { startFirst, stopOutput, start, startSecond, tick, stopOutput },
          {}, { 0xFA, 0xF8, 0xFC } },
        { "started again while no output was in use", { startFirst, start, stopOutput, halt, start, startFirst, tick, stopOutput },
          { 0xFA, 0xFC, 0xFA, 0xF8, 0xFC }, {} },
        { "an output not named", { startUnnamed, start, tick, stopOutput, startUnnamed, tick, stopOutput },
          { 0xFA, 0xF8, 0xFC, 0xFA, 0xF8, 0xFC }, {} },
        { "a clock never started", { startFirst, tick, startSecond, tick, stopOutput }, { 0xF8 }, { 0xF8 } },
        { "nothing after the restart", { startFirst, start, stopOutput, startFirst, stopOutput }, { 0xFA, 0xFC }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TimedMidiSender sender;
        Sink first, second;

        for (const auto& step : c.script)
        {
            if (const auto* bytes = std::get_if<Bytes> (&step))
            {
                pushBytes (sender, platform::hostTimeNanos(), *bytes); // due now: in order, by the thread or the stop
                sender.wake();
            }
            else if (std::get<Step> (step) == stopOutput)
                sender.stop();
            else if (std::get<Step> (step) == startUnnamed)
                ASSERT_TRUE (sender.start (first.send()));
            else
                ASSERT_TRUE (std::get<Step> (step) == startFirst ? sender.start (first.send(), 1) : sender.start (second.send(), 2));
        }

        const auto flat = [] (const std::vector<Sink::Sent>& sent)
        {
            Bytes all;
            for (const auto& s : sent)
                all.insert (all.end(), s.bytes.begin(), s.bytes.end());
            return all;
        };
        EXPECT_EQ (flat (first.taken()), c.first);
        EXPECT_EQ (flat (second.taken()), c.second);
    }
}

// The timer starts the sender again every 20 ms while the device waits for it: a thread the system
// refuses is logged once, not at every try, and a later try that gets one sends.
TEST (TimedMidiSender, AThreadThatCannotStartIsLoggedOnce)
{
    platform::log::CaptureSink log;
    TimedMidiSender sender;
    Sink sink;

    {
        const platform::ThreadStartRefusal refusal;
        for (int tick = 0; tick < 50; ++tick)
            EXPECT_FALSE (sender.start (sink.send())) << tick;
        EXPECT_FALSE (sender.active());
    }
    EXPECT_EQ (log.count ("could not start the thread that sends to the MIDI output"), 1);

    ASSERT_TRUE (sender.start (sink.send()));
    ASSERT_TRUE (pushBytes (sender, platform::hostTimeNanos(), { 0x90, 60, 100 }));
    sender.wake();
    EXPECT_EQ (sink.waitFor (1).size(), 1u);
    sender.stop();
}

TEST (TimedMidiSender, RefusesWhatIsNotAShortMessage)
{
    TimedMidiSender sender;
    const std::uint8_t sysex[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };

    for (const int length : { 0, 4, 6 })
        EXPECT_FALSE (sender.push (0, sysex, length)) << length;
}

} // namespace

#include "platform/Clock.h"
#include "platform/Threads.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The kernel names a sequencer client's process by the thread that opened it: the main thread's id
// is the process's, another thread's is its own, while it runs.
TEST (Threads, ThreadsOfThisProcessAreKnownByTheirIds)
{
    EXPECT_TRUE (platform::isThreadOfThisProcess ((int) ::getpid()));
    EXPECT_TRUE (platform::isThreadOfThisProcess ((int) ::gettid()));

    std::promise<int> id;
    std::promise<void> end;
    std::thread other ([&] { id.set_value ((int) ::gettid()); end.get_future().wait(); });
    const int otherId = id.get_future().get();
    EXPECT_TRUE (platform::isThreadOfThisProcess (otherId));
    end.set_value();
    other.join();

    // Another program's thread, alive while it is asked about. (Not a thread of ours that ended: the
    // kernel lets a joined thread's task go a moment after the join returns, so it may still be
    // listed then.)
    int toChild[2];
    ASSERT_EQ (::pipe (toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        char c;
        ::close (toChild[1]);
        [[maybe_unused]] const auto r = ::read (toChild[0], &c, 1); // until the parent has asked
        ::_exit (0);
    }

    ::close (toChild[0]);
    EXPECT_FALSE (platform::isThreadOfThisProcess ((int) child)) << "another program's thread";
    ::close (toChild[1]);
    int status = 0;
    EXPECT_EQ (::waitpid (child, &status, 0), child);

    for (const int none : { 0, -1, 4194303 })
        EXPECT_FALSE (platform::isThreadOfThisProcess (none)) << none;
}

TEST (Clock, HostTimeAndSteadyClockAreMonotonicAndAgree)
{
    const auto h1 = platform::hostTimeNanos();
    const auto s1 = platform::steadyMicros();
    std::this_thread::sleep_for (std::chrono::milliseconds (2));
    const auto h2 = platform::hostTimeNanos();
    const auto s2 = platform::steadyMicros();

    EXPECT_GT (h1, 0u);
    EXPECT_GE (h2 - h1, 2000000u);
    EXPECT_GE (s2 - s1, 2000);
    EXPECT_LE (s2 - s1, (std::int64_t) ((h2 - h1) / 1000) + 1000);
}

TEST (Qos, EachThreadKeepsItsClassAndARecorderSeesEveryChange)
{
    platform::QosRecorder recorder;
    EXPECT_EQ (platform::currentThreadQos(), platform::QosClass::standard);

    std::thread::id workerId;
    platform::QosClass seenOnWorker {};
    std::thread worker ([&]
    {
        workerId = std::this_thread::get_id();
        platform::setCurrentThreadQos (platform::QosClass::userInteractive);
        platform::setCurrentThreadQos (platform::QosClass::utility);
        seenOnWorker = platform::currentThreadQos();
    });
    worker.join();

    EXPECT_EQ (seenOnWorker, platform::QosClass::utility);
    EXPECT_EQ (platform::currentThreadQos(), platform::QosClass::standard); // other threads unaffected

    const auto changes = recorder.changes();
    ASSERT_EQ (changes.size(), 2u);
    EXPECT_EQ (changes[0].thread, workerId);
    EXPECT_EQ (changes[0].qos, platform::QosClass::userInteractive);
    EXPECT_EQ (changes[1].qos, platform::QosClass::utility);
}

TEST (Threads, BackgroundWorkRunsInOrderOffTheCallingThread)
{
    std::mutex mutex;
    std::vector<int> order;
    std::thread::id ranOn;
    std::promise<void> done;

    for (int i = 0; i < 5; ++i)
        platform::runInBackground ([&, i]
        {
            std::lock_guard<std::mutex> lock (mutex);
            order.push_back (i);
            ranOn = std::this_thread::get_id();
        });

    platform::runInBackground ([&] { done.set_value(); });
    done.get_future().wait();

    std::lock_guard<std::mutex> lock (mutex);
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_NE (ranOn, std::this_thread::get_id());
}

TEST (Threads, MessageThreadWorkRunsLaterOnTheMessageThread)
{
    auto* mm = juce::MessageManager::getInstance();
    std::atomic<int> ran { 0 };
    bool onMessageThread = false;

    std::thread poster ([&]
    {
        EXPECT_TRUE (platform::runOnMessageThread ([&]
        {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            ran.fetch_add (1);
        }));
    });
    poster.join();

    EXPECT_EQ (ran.load(), 0); // not before the message loop runs

    for (int i = 0; i < 200 && ran.load() == 0; ++i)
        mm->runDispatchLoopUntil (5);

    EXPECT_EQ (ran.load(), 1);
    EXPECT_TRUE (onMessageThread);
}

TEST (Threads, SemaphoreCountsAndTimesOut)
{
    platform::Semaphore sem;
    EXPECT_FALSE (sem.waitFor (10));
    sem.post();
    sem.post();
    EXPECT_TRUE (sem.waitFor (10));
    sem.wait();
    EXPECT_FALSE (sem.waitFor (1));
}

// A deadline on the steady clock: a post before it wakes at once, without one the wait lasts until
// the deadline, and a deadline already past returns at once. Several posts are taken together.
TEST (Threads, SemaphoreWaitsUntilASteadyDeadline)
{
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    platform::Semaphore sem;

    auto t0 = Clock::now();
    EXPECT_FALSE (sem.waitUntil (t0 + 30ms));
    EXPECT_GE (Clock::now() - t0, 30ms);

    t0 = Clock::now();
    EXPECT_FALSE (sem.waitUntil (t0 - 1s));
    EXPECT_LT (Clock::now() - t0, 20ms);

    std::thread poster ([&] { std::this_thread::sleep_for (10ms); sem.post(); });
    t0 = Clock::now();
    EXPECT_TRUE (sem.waitUntil (t0 + 5s));
    EXPECT_LT (Clock::now() - t0, 2s);
    poster.join();

    for (int i = 0; i < 3; ++i)
        sem.post();
    EXPECT_EQ (sem.drain(), 3);
    EXPECT_FALSE (sem.waitUntil (Clock::now()));
}

} // namespace

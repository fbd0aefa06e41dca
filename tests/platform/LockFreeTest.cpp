/*
 * Exercises a fixed-capacity queue and a snapshot holder, alone and under concurrent use. The
 * queue tests check first-in-first-out order, refusal when full, reuse of cells after wraparound,
 * and that four producers feeding one consumer lose nothing and keep each producer's order. The
 * snapshot test runs three readers that check every vector they read is uniform and sized to match
 * its contents, while two writers keep replacing it.
 */
#include "platform/LockFreeQueue.h"
#include "platform/Snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

TEST (LockFreeQueue, KeepsOrderAndRefusesWhenFull)
{
    // Capacity 4: pushes of 0 to 3 fill it, so a fifth push must fail.
    platform::LockFreeQueue<int, 4> queue;

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (queue.push (i));

    EXPECT_FALSE (queue.push (99)); // full: refused, never overwritten

    int value = -1;

    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (queue.pop (value));
        EXPECT_EQ (value, i);
    }

    EXPECT_FALSE (queue.pop (value));

    // The cells are reused after wrapping.
    for (int round = 0; round < 10; ++round)
    {
        // Ten more push and pop pairs move the positions from 4 to 14, wrapping around the four
        // cells several times.
        EXPECT_TRUE (queue.push (round));
        ASSERT_TRUE (queue.pop (value));
        EXPECT_EQ (value, round);
    }
}

TEST (LockFreeQueue, ManyProducersOneConsumerLoseNothingAndKeepEachProducersOrder)
{
    constexpr int producers = 4;
    constexpr int perProducer = 20000;
    // A 256-item queue is far smaller than the 80000 items sent, so producers meet a full queue
    // and retry after yielding.
    platform::LockFreeQueue<std::pair<int, int>, 256> queue;
    std::atomic<int> started { 0 };
    std::vector<std::thread> threads;

    for (int p = 0; p < producers; ++p)
    {
        threads.emplace_back ([&, p]
        {
            started.fetch_add (1);

            for (int i = 0; i < perProducer; ++i)
                while (! queue.push ({ p, i }))
                    std::this_thread::yield();
        });
    }

    std::vector<int> next (producers, 0);
    int total = 0;
    std::pair<int, int> item;

    while (total < producers * perProducer)
    {
        if (! queue.pop (item))
        {
            std::this_thread::yield();
            continue;
        }

        // Each producer pushes i in increasing order, so the next item from producer p must equal
        // next[p]; a gap or repeat means loss, duplication or reordering.
        ASSERT_EQ (item.second, next[(std::size_t) item.first]) << "producer " << item.first;
        ++next[(std::size_t) item.first];
        ++total;
    }

    for (auto& t : threads)
        t.join();

    // With all 80000 items popped and every producer joined, nothing may remain.
    EXPECT_FALSE (queue.pop (item));
}

// Readers always see a value that one update wrote completely.
TEST (Snapshot, ReadersSeeOnlyWholeValuesWhileWritersReplaceThem)
{
    platform::Snapshot<std::vector<int>> snapshot (std::vector<int> (8, 0));
    std::atomic<bool> stop { false };
    std::atomic<long> reads { 0 };
    std::vector<std::thread> readers;

    for (int r = 0; r < 3; ++r)
    {
        readers.emplace_back ([&]
        {
            while (! stop.load())
            {
                const auto value = snapshot.read();
                const auto& v = *value;

                for (auto x : v)
                    ASSERT_EQ (x, v.front());

                // Writers assign 8 + i % 5 copies of i, e.g. i = 7 gives ten 7s, so size and first
                // element together expose a torn or mixed value.
                ASSERT_EQ (v.size(), (std::size_t) 8 + (std::size_t) v.front() % 5);
                reads.fetch_add (1);
            }
        });
    }

    std::thread writer2 ([&]
    {
        for (int i = 1; i < 2000; i += 2)
            snapshot.update ([i] (std::vector<int>& v) { v.assign (8 + (std::size_t) i % 5, i); });
    });

    for (int i = 2; i < 2000; i += 2)
        snapshot.update ([i] (std::vector<int>& v) { v.assign (8 + (std::size_t) i % 5, i); });

    writer2.join();

    // Ensures the readers have completed at least 1000 checks before they are stopped.
    while (reads.load() < 1000)
        std::this_thread::yield();

    stop = true;

    for (auto& t : readers)
        t.join();

    const auto last = snapshot.read();
    // The last updates are 1998 from this thread and 1999 from writer2; whichever ran last is the
    // final value.
    EXPECT_TRUE (last->front() == 1998 || last->front() == 1999);
}

} // namespace

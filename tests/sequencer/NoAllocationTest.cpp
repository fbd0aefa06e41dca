// The per-sample path must not allocate: count every allocation made while a sequencer plays.
// (Sanitizer builds keep their own allocator, so the count is taken in the plain build only.)

#include "SequencerTestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <new>

#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
#define TARVELO_COUNT_ALLOCATIONS 1

namespace
{
    thread_local bool counting = false;
    thread_local int allocations = 0;

    void* allocate (std::size_t size)
    {
        if (counting)
            ++allocations;
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting)
        ++allocations;
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
#ifndef __cpp_sized_deallocation
// <new> declares the sized forms only where sized deallocation is on (GCC's default, not clang's).
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
#endif
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
#endif

TEST (NoAllocation, PlayingAllocatesNothing)
{
#ifndef TARVELO_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs the plain allocator";
#else
    struct Sink
    {
        std::array<int, 4096> statuses {};
        size_t count = 0;
    } sink;

    MidiSequencer seq;
    seqtest::makeBusy (seq, 5, 266, 12800);
    seq.scaleIdx = 11;
    seq.userScaleMask = 0x0A5;
    // A callable holding one pointer is stored inside the std::function itself.
    seq.midiOutput = [p = &sink] (int status, int, int, int, float, int)
    { p->statuses[p->count++ % p->statuses.size()] = status; };

    counting = true;
    allocations = 0;
    for (int i = 0; i < 200000; ++i)
    {
        if (i % 512 == 0)
        {
            seq.seqParamsUpdated();
            seq.beatFracIdx = i % 1024 == 0 ? 20 : 17;
        }
        if (i % 5000 == 0)
        {
            seq.resetRequest = 0;
            seq.recordOn = 1;
            seq.handle_note_on (48 + i % 24);
            seq.stopAllNotes();
        }
        seq.seqAdvanceCurSample();
    }
    seq.incrCurStep (true);
    counting = false;

    EXPECT_EQ (allocations, 0);
    EXPECT_GT (sink.count, 1000u);
#endif
}

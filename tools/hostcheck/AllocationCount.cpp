/*
 * Counts allocations by defining malloc, calloc, realloc, memalign, aligned_alloc and
 * posix_memalign here, each calling count() and then the matching __libc_ entry point. start()
 * collects the loaded segments of every library whose name contains the given text, warms up
 * backtrace, zeroes the counter and only then turns counting on for the calling thread. count()
 * takes a backtrace for calls made on that thread and adds one when any frame lies in a collected
 * segment. stop() turns counting off and returns the count, or -1 when start() found no segment.
 */
#include "AllocationCount.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
}

namespace
{
    std::atomic<bool> counting { false };
    std::atomic<pthread_t> countedThread {};
    std::atomic<int> allocations { 0 };

    // The address ranges of the counted library's loaded segments.
    struct Range
    {
        std::uintptr_t begin, end;
    };
    // Holds at most 16 segments across all matching libraries; the loop in start() records no
    // further ones.
    Range ranges[16];
    int rangeCount = 0;
    // Read only after the thread check has passed, so only the counted thread touches it; it keeps
    // an allocation made inside backtrace from entering count() again.
    bool walking = false; // the counted thread is taking a backtrace

    bool inLibrary (void* address) noexcept
    {
        const auto a = (std::uintptr_t) address;
        for (int i = 0; i < rangeCount; ++i)
            if (a >= ranges[i].begin && a < ranges[i].end)
                return true;
        return false;
    }

    void count() noexcept
    {
        if (! counting.load (std::memory_order_relaxed) || ! pthread_equal (pthread_self(), countedThread.load (std::memory_order_relaxed))
            || walking)
            return;

        walking = true;
        void* frames[128];
        // Only the innermost 128 frames are searched.
        const int n = backtrace (frames, 128);
        for (int i = 0; i < n; ++i)
        {
            if (inLibrary (frames[i]))
            {
                allocations.fetch_add (1, std::memory_order_relaxed);
                // One matching frame is enough, so an allocation counts once however many library
                // frames are on the stack.
                break;
            }
        }
        walking = false;
    }
}

namespace allocation_count
{
    void start (const char* library)
    {
        // Reset so that segments from an earlier start() are dropped.
        rangeCount = 0;
        dl_iterate_phdr ([] (dl_phdr_info* info, std::size_t, void* name) -> int
        {
            if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, static_cast<const char*> (name)) == nullptr)
                return 0;
            for (int i = 0; i < info->dlpi_phnum && rangeCount < 16; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD)
                {
                    const auto begin = (std::uintptr_t) (info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                    ranges[rangeCount++] = { begin, begin + info->dlpi_phdr[i].p_memsz };
                }
            return 0;
        }, const_cast<char*> (library));

        void* warmUp[4];
        backtrace (warmUp, 4); // loads what backtrace needs before counting starts
        allocations = 0;
        countedThread = pthread_self();
        // Set last, so count() never sees counting on before the thread and the zeroed counter are
        // in place.
        counting = true;
    }

    int stop()
    {
        counting = false;
        return rangeCount > 0 ? allocations.load() : -1;
    }
}

extern "C"
{
    void* malloc (std::size_t size)
    {
        count();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        count();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        count();
        return __libc_realloc (p, size);
    }

    // Declared by <malloc.h>, which the rest of this file does without.
    void* memalign (std::size_t alignment, std::size_t size);

    void* memalign (std::size_t alignment, std::size_t size)
    {
        count();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        count();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, std::size_t alignment, std::size_t size)
    {
        count();
        // The alignment must be a power of two and at least the size of a pointer, or EINVAL is
        // returned with *out untouched.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }
}

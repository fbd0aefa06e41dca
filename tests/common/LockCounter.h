#pragma once

// Counts the pthread mutex locks of the current thread while `countingLocks` is set (std::mutex,
// JUCE's CriticalSection and the message manager's locks all end there). Include it in exactly one
// source file of a test executable: its definition of pthread_mutex_lock serves the whole
// executable and hands every call on to the C library's. Not available under ThreadSanitizer,
// which intercepts the same function (`kLockCounterAvailable` says whether it counts).

#include <dlfcn.h>
#include <pthread.h>

namespace
{
thread_local bool countingLocks = false;
thread_local int locksTaken = 0;
} // namespace

#if defined(__SANITIZE_THREAD__)
constexpr bool kLockCounterAvailable = false;
#else
constexpr bool kLockCounterAvailable = true;

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const Lock real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (countingLocks)
        ++locksTaken;

    return real (mutex);
}
#endif

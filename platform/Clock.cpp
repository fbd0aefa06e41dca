/*
 * Both clocks read CLOCK_MONOTONIC; microseconds truncate nanoseconds by integer division, so
 * 1,999 ns reads as 1.
 */
#include "platform/Clock.h"

#include <ctime>

namespace platform
{

std::uint64_t hostTimeNanos() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return (std::uint64_t) ts.tv_sec * 1000000000ull + (std::uint64_t) ts.tv_nsec;
}

std::int64_t steadyMicros() noexcept
{
    return (std::int64_t) (hostTimeNanos() / 1000u);
}

} // namespace platform

#pragma once

#include <cstdint>

// Clocks for time stamps and measurements. Both read the monotonic clock: they never jump with the
// wall clock and are safe on the audio thread (no lock, no allocation, no system call beyond the
// vDSO clock read).
namespace platform
{

// Monotonic host time in nanoseconds: the time base of MIDI time stamps.
std::uint64_t hostTimeNanos() noexcept;

// Steady clock in microseconds: the time base of measurements such as the MIDI clock tempo.
std::int64_t steadyMicros() noexcept;

} // namespace platform

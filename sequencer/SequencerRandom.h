#pragma once

#include <atomic>
#include <cstdint>

// The random numbers of one sequence: a lock-free, seedable generator (splitmix64). Every draw
// advances one atomic counter, so draws from the audio thread and from a forced step on the
// message thread never block each other and never return the same number twice. Draws are
// non-negative ints below 2^31, like the C library's rand(), so "r mod 100 against a percentage"
// keeps its meaning.
class SequencerRandom
{
public:
    // A fresh generator takes its own seed from the clock and an instance counter.
    SequencerRandom() noexcept : state (freshSeed()) {}
    explicit SequencerRandom (std::uint64_t seed) noexcept : state (seed) {}

    // A copy draws its own numbers: four sequences copied from one fresh sequence must not play
    // the same random choices. Assignment keeps the destination's own state for the same reason.
    SequencerRandom (const SequencerRandom&) noexcept : state (freshSeed()) {}
    SequencerRandom& operator= (const SequencerRandom&) noexcept { return *this; }

    void seed (std::uint64_t newSeed) noexcept { state.store (newSeed, std::memory_order_relaxed); }

    int next() noexcept
    {
        std::uint64_t z = state.fetch_add (kGamma, std::memory_order_relaxed) + kGamma;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return (int) (z >> 33);
    }

private:
    static constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ull;
    static std::uint64_t freshSeed() noexcept;

    std::atomic<std::uint64_t> state;
};

#pragma once

#include <atomic>
#include <cstdint>

// The random numbers of one sequence: a lock-free, seedable generator (splitmix64) whose whole
// state is one relaxed atomic counter. Draws come almost always from the audio thread; a forced
// step on the message thread may draw at the same moment and then, at worst, repeat a number,
// which is harmless, while nothing ever waits. Draws are non-negative ints below 2^31, like the C
// library's rand(), so "r mod 100 against a percentage" keeps its meaning.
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
        // A load and a store rather than a locked read-modify-write: cheaper on the audio thread.
        std::uint64_t z = state.load (std::memory_order_relaxed) + kGamma;
        state.store (z, std::memory_order_relaxed);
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

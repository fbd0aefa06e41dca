#pragma once

#include <algorithm>

// The input level that can start and stop sequences: the mean square of the newest squared input
// samples, at most 99 of them (a value is appended, and when that makes 100 the oldest goes).
// A fixed ring; audio thread only.
class LevelWindow
{
public:
    static constexpr int capacity = 100;
    static constexpr int maxValues = capacity - 1;

    // Starts with one value of 0.
    LevelWindow() { values[0] = 0.0f; }

    // Recomputes the running sum from the values, so rounding errors never build up.
    void rebuildSum() noexcept
    {
        double s = 0.0;
        for (int i = 0; i < count; ++i)
            s += values[(head + i) % capacity];
        sum = s;
    }

    // Appends one squared sample and returns the level.
    float push (float squared) noexcept
    {
        values[(head + count) % capacity] = squared;
        sum += squared;

        if (++count == capacity)
        {
            sum -= values[head];
            head = (head + 1) % capacity;
            --count;
        }

        return level();
    }

    // Appends the squares of `n` samples; only the newest maxValues can stay.
    void pushSamples (const float* samples, int n) noexcept
    {
        const int first = std::max (0, n - maxValues);
        for (int i = first; i < n; ++i)
            push (samples[i] * samples[i]);
    }

    float level() const noexcept { return count > 0 ? (float) (sum / count) : 0.0f; }
    int size() const noexcept { return count; }

private:
    float values[capacity] {};
    int head = 0;
    int count = 1;
    double sum = 0.0;
};

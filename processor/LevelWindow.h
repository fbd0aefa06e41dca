#pragma once


// The input level that can start and stop sequences: the mean square of the newest squared input
// samples, at most 99 of them (a value is appended, and when that makes 100 the oldest goes).
// A fixed ring; audio thread only. Appending is a store, an addition, a subtraction and two index
// steps; the level is a multiplication by the inverse of the count, which changes only while the
// window fills.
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
        for (int i = 0, at = head; i < count; ++i, at = next (at))
            s += values[at];
        sum = s;
    }

    // Appends one squared sample and returns the level.
    float push (float squared) noexcept
    {
        values[tail] = squared;
        tail = next (tail);
        sum += squared;

        if (count == maxValues)
        {
            sum -= values[head];
            head = next (head);
        }
        else
        {
            ++count;
            inverseCount = 1.0 / count;
        }

        return level();
    }

    float level() const noexcept { return (float) (sum * inverseCount); }
    int size() const noexcept { return count; }

private:
    static int next (int index) noexcept { return index + 1 < capacity ? index + 1 : 0; }

    float values[capacity] {};
    int head = 0;  // oldest value
    int tail = 1;  // where the next value goes
    int count = 1;
    double inverseCount = 1.0;
    double sum = 0.0;
};

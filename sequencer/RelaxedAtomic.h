#pragma once

#include <algorithm>
#include <atomic>
#include <type_traits>

// Fields of the sequence records are shared by the audio thread, the MIDI receive threads and the
// message thread without locks. Each one is a relaxed atomic: a reader sees every field change on
// its own and never a torn value, and no access is a data race. The wrappers below keep the plain
// field syntax (assign, read, copy) so that callers use the fields as if they were plain values.

// A relaxed atomic value that copies like a plain one (each copy is a relaxed load and store).
template <typename T>
class RelaxedAtomic
{
    static_assert (std::atomic<T>::is_always_lock_free, "shared fields must be lock-free");

public:
    constexpr RelaxedAtomic (T initial = T {}) noexcept : value (initial) {}
    RelaxedAtomic (const RelaxedAtomic& other) noexcept : value (other.load()) {}
    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept { store (other.load()); return *this; }
    RelaxedAtomic& operator= (T newValue) noexcept { store (newValue); return *this; }

    operator T() const noexcept { return load(); }
    T load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

    // Consumes a request: takes the value and leaves the new one, in one step.
    T exchange (T newValue) noexcept { return value.exchange (newValue, std::memory_order_relaxed); }

    bool compare_exchange_strong (T& expected, T desired) noexcept
    {
        return value.compare_exchange_strong (expected, desired, std::memory_order_relaxed);
    }

    template <typename U = T, std::enable_if_t<std::is_integral_v<U>, int> = 0>
    T fetch_add (T delta) noexcept { return value.fetch_add (delta, std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};

// A relaxed atomic int that every writer keeps within [Lo, Hi]: fields used as array indexes on
// the audio thread (length, variation, step) or sent as MIDI data (channel, group, note) can never
// hold a value outside their range, whoever writes them.
template <int Lo, int Hi>
class BoundedInt
{
    static_assert (Lo <= Hi);

public:
    static constexpr int minValue = Lo;
    static constexpr int maxValue = Hi;

    constexpr BoundedInt (int initial = Lo) noexcept : value (std::clamp (initial, Lo, Hi)) {}
    BoundedInt (const BoundedInt& other) noexcept : value (other.load()) {}
    BoundedInt& operator= (const BoundedInt& other) noexcept { store (other.load()); return *this; }
    BoundedInt& operator= (int newValue) noexcept { store (newValue); return *this; }

    operator int() const noexcept { return load(); }
    int load() const noexcept { return value.load(); }
    void store (int newValue) noexcept { value.store (std::clamp (newValue, Lo, Hi)); }

private:
    RelaxedAtomic<int> value;
};

// Relaxed access to a field of a plain record (the step records stay plain, copyable structs).
// Every thread that may meet another one on the same field goes through these.
template <typename T>
inline T relaxed_load (const T& field) noexcept
{
    static_assert (std::atomic_ref<T>::is_always_lock_free);
    return std::atomic_ref<T> (const_cast<T&> (field)).load (std::memory_order_relaxed);
}

template <typename T>
inline void relaxed_store (T& field, std::type_identity_t<T> newValue) noexcept
{
    static_assert (std::atomic_ref<T>::is_always_lock_free);
    std::atomic_ref<T> (field).store (newValue, std::memory_order_relaxed);
}

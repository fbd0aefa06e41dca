#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

namespace platform
{

// A value that many threads read and a few threads replace now and then, where readers must never
// wait: the audio thread reads it, the message thread or a notification replaces it.
//
// The value lives in a few slots. A reader pins the current slot (two atomic increments, no lock, no
// allocation) and reads it for as long as it holds the `Reader`; a writer fills a slot that is
// neither current nor pinned and then makes it current. Writers take a mutex among themselves and,
// in the rare case that every spare slot is still pinned, yield until one is released. Readers
// should hold a `Reader` only for a short, bounded piece of work.
template <typename T, int Slots = 4>
class Snapshot
{
    static_assert (Slots >= 2);

public:
    Snapshot() = default;
    explicit Snapshot (const T& initial)
    {
        slots[0].value = initial;
    }

    Snapshot (const Snapshot&) = delete;
    Snapshot& operator= (const Snapshot&) = delete;

private:
    struct Slot
    {
        mutable std::atomic<int> readers { 0 };
        T value {};
    };

public:
    class Reader
    {
    public:
        Reader (Reader&& other) noexcept : slot (other.slot) { other.slot = nullptr; }
        Reader (const Reader&) = delete;
        Reader& operator= (const Reader&) = delete;
        Reader& operator= (Reader&&) = delete;
        ~Reader()
        {
            if (slot != nullptr)
                slot->readers.fetch_sub (1, std::memory_order_release);
        }

        const T& operator*() const noexcept { return slot->value; }
        const T* operator->() const noexcept { return &slot->value; }

    private:
        friend class Snapshot;
        explicit Reader (Slot* s) noexcept : slot (s) {}
        Slot* slot;
    };

    // Lock-free; safe on the audio thread.
    Reader read() const noexcept
    {
        for (;;)
        {
            const int index = current.load (std::memory_order_seq_cst);
            auto& slot = slots[(std::size_t) index];
            slot.readers.fetch_add (1, std::memory_order_seq_cst);

            if (current.load (std::memory_order_seq_cst) == index)
                return Reader (&slot);

            slot.readers.fetch_sub (1, std::memory_order_release);
        }
    }

    // Makes a new value current: `change` receives a copy of the current value to modify. Not for
    // the audio thread (it may copy and allocate, and it waits for other writers).
    template <typename Change>
    void update (Change&& change)
    {
        std::lock_guard<std::mutex> lock (writerMutex);
        const int from = current.load (std::memory_order_seq_cst);

        for (;;)
        {
            for (int i = 0; i < Slots; ++i)
            {
                if (i == from || slots[(std::size_t) i].readers.load (std::memory_order_seq_cst) != 0)
                    continue;

                auto& target = slots[(std::size_t) i].value;
                target = slots[(std::size_t) from].value;
                change (target);
                current.store (i, std::memory_order_seq_cst);
                return;
            }

            std::this_thread::yield();
        }
    }

    void publish (const T& value)
    {
        update ([&value] (T& target) { target = value; });
    }

private:
    mutable std::array<Slot, (std::size_t) Slots> slots {};
    std::atomic<int> current { 0 };
    std::mutex writerMutex;
};

} // namespace platform

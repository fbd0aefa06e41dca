#pragma once

#include "midi/MidiWrapper.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace MIDI_WRAPPER
{

// Owns the transport for the processor and keeps every thread safe around its creation and
// destruction:
// - `create_once` makes it at most once at a time, never twice by racing threads (message thread;
//   never the audio thread: construction allocates and starts a thread). A transport that exists is
//   not made again; `destroy` allows a new one.
// - Senders on any thread, the audio thread included, `acquire` a reference for the length of one
//   send: lock-free and wait-free, no allocation. An empty reference means "no transport".
// - `destroy` (message thread) unpublishes the transport, waits until no sender holds it, then
//   deletes it; its destructor clears its callbacks and disposes its client, which waits for a running
//   callback, so nothing of it runs afterwards. Never call it from a transport callback or while
//   holding a reference.
class midi_wrapper_holder
{
public:
    class ref
    {
    public:
        ref (ref&& other) noexcept : transport (other.transport), users (other.users) { other.users = nullptr; }
        ref (const ref&) = delete;
        ref& operator= (const ref&) = delete;
        ref& operator= (ref&&) = delete;
        ~ref()
        {
            if (users != nullptr)
                users->fetch_sub (1, std::memory_order_release);
        }

        midi_wrapper* get() const noexcept { return transport; }
        midi_wrapper* operator->() const noexcept { return transport; }
        midi_wrapper& operator*() const noexcept { return *transport; }
        explicit operator bool() const noexcept { return transport != nullptr; }

    private:
        friend class midi_wrapper_holder;
        ref (midi_wrapper* t, std::atomic<int>* u) noexcept : transport (t), users (u) {}
        midi_wrapper* transport;
        std::atomic<int>* users;
    };

    midi_wrapper_holder() = default;
    ~midi_wrapper_holder() { destroy(); }
    midi_wrapper_holder (const midi_wrapper_holder&) = delete;
    midi_wrapper_holder& operator= (const midi_wrapper_holder&) = delete;

    ref acquire() const noexcept
    {
        // Counting before looking: `destroy` unpublishes first and then waits for the count, so a
        // reader that saw the transport is always waited for.
        users.fetch_add (1, std::memory_order_seq_cst);
        return ref (transport.load (std::memory_order_seq_cst), &users);
    }

    bool exists() const noexcept { return transport.load (std::memory_order_acquire) != nullptr; }

    // Creates the transport when there is none and lets `configure (midi_wrapper&)` set it up before
    // any sender can see it. Returns whether a transport exists afterwards.
    template <typename Configure>
    bool create_once (Configure&& configure)
    {
        std::lock_guard<std::mutex> lock (lifecycle);

        if (transport.load (std::memory_order_acquire) != nullptr)
            return true;

        auto created = std::make_unique<midi_wrapper>();
        configure (*created);
        transport.store (created.release(), std::memory_order_seq_cst);
        return true;
    }

    bool create_once()
    {
        return create_once ([] (midi_wrapper&) {});
    }

    void destroy()
    {
        std::lock_guard<std::mutex> lock (lifecycle);
        std::unique_ptr<midi_wrapper> old (transport.exchange (nullptr, std::memory_order_seq_cst));

        if (old == nullptr)
            return;

        while (users.load (std::memory_order_seq_cst) != 0)
            std::this_thread::yield();

        old.reset();
    }

private:
    std::mutex lifecycle;
    std::atomic<midi_wrapper*> transport { nullptr };
    mutable std::atomic<int> users { 0 };
};

} // namespace MIDI_WRAPPER

/*
 * Exercises midi_wrapper_holder as the shared owner of one transport. When threads race in
 * create_once, the configuring callback must run once and every thread must see the same
 * transport. While a thread holds an acquired reference, destroy must wait for it; afterwards
 * acquire is empty until create_once runs again. The stress test runs senders, another application
 * feeding a source, a thread that changes destinations, send mode and callbacks, and repeated
 * replacement of the transport all at the same time, then checks only that some callbacks fired
 * and some bytes arrived.
 */
#include "MidiTestSupport.h"

#include "midi/MidiWrapperHolder.h"

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

using namespace miditest;
using MIDI_WRAPPER::midi_wrapper;
using MIDI_WRAPPER::midi_wrapper_holder;

namespace
{

TEST (MidiTransportHolder, RacingCreatorsMakeOneTransport)
{
    midi_wrapper_holder holder;
    std::atomic<int> configured { 0 };
    // Each thread writes only its own slot. The slots start as null, so if every thread stored
    // null the equality loop alone would still pass; the final non-null check rules that out.
    std::atomic<midi_wrapper*> seen[8] {};
    std::vector<std::thread> threads;

    for (int i = 0; i < 8; ++i)
        threads.emplace_back ([&, i]
        {
            // All eight threads race into this call, and the configurator must run only for the
            // one that actually creates the transport.
            holder.create_once ([&] (midi_wrapper& t)
            {
                configured.fetch_add (1);
                t.setSendModeAndDestName (1, "");
            });
            // The raw pointer taken from the acquired handle lets the threads' views be compared
            // once they have joined.
            seen[i] = holder.acquire().get();
        });

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (configured.load(), 1);

    for (auto& s : seen)
        EXPECT_EQ (s.load(), seen[0].load());

    EXPECT_NE (seen[0].load(), nullptr);
}

TEST (MidiTransportHolder, DestroyWaitsForASenderAndAllowsANewTransport)
{
    midi_wrapper_holder holder;
    // Called with no configurator, so the transport is created but left unconfigured.
    holder.create_once();
    std::atomic<bool> holding { false }, released { false };

    std::thread sender ([&]
    {
        auto ref = holder.acquire();
        ASSERT_TRUE (ref);
        holding = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        const std::array<std::uint8_t, 3> noteOn { 0x90, 0x3C, 0x40 };
        ref->send_to_all_dest (noteOn, 0); // still valid: destroy waits for us
        released = true;
    });

    // Spinning until the sender holds its reference makes destroy start while a reference is still
    // held. Without it, destroy could finish first, and the sender's acquire would come back
    // empty.
    while (! holding.load())
        std::this_thread::yield();

    holder.destroy();
    // The sender sets released only after its send. Seeing it true here means destroy returned
    // only after the sender was done with the transport.
    EXPECT_TRUE (released.load());
    sender.join();

    // After destroy, acquire gives an empty handle and exists is false, yet create_once may build
    // a new transport.
    EXPECT_FALSE (holder.acquire());
    EXPECT_FALSE (holder.exists());
    holder.create_once();
    EXPECT_TRUE (holder.acquire());
}

// Senders on several threads, the services delivering, destinations coming and going, the send mode
// and callbacks changing, and the transport itself replaced: run under ThreadSanitizer.
TEST (MidiTransportStress, SendersReceiversAndChangingDestinations)
{
    OtherApp app ("Stress app");
    app.addDestination ("Bytes dest");
    app.addDestination ("Ump dest", true);
    const auto keys = app.addSource ("Stress keys");

    midi_wrapper_holder holder;
    std::atomic<int> v1Calls { 0 }, v2Calls { 0 }, realtimeCalls { 0 };

    // This is called again after each destroy, so every replacement transport gets the same setup
    // and callbacks. The callbacks capture the shared counters by reference.
    const auto makeTransport = [&]
    {
        holder.create_once ([&] (midi_wrapper& t)
        {
            t.setSendModeAndDestName (3, "");
            t.open_output (true);
            t.open_input (true);
            t.set_v1_receive_callback ([&] (void*, int, int, int, int) { v1Calls.fetch_add (1); }, nullptr);
            t.set_v2_receive_callback ([&] (void*, std::uint64_t, int, int, int, int, std::uint32_t, int, int)
                                       { v2Calls.fetch_add (1); }, nullptr);
            t.set_realtime_callback ([&] (std::uint64_t, int, float, float) { realtimeCalls.fetch_add (1); });
        });
    };
    makeTransport();
    // The app listens to the transport's virtual source, so anything sent from our source is
    // recorded under "our source".
    app.listenTo (holder.acquire()->mVirtualSource.load(), "our source");

    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;

    // Audio-thread-like senders: acquire, send, release.
    for (int s = 0; s < 3; ++s)
        threads.emplace_back ([&, s]
        {
            // i keeps counting until stop is set, and its low seven bits pick the note, cycling
            // from 0 to 127.
            for (int i = 0; ! stop.load(); ++i)
            {
                // During a replacement acquire can come back empty; the sender then skips this
                // round instead of waiting.
                if (auto t = holder.acquire())
                {
                    // 0x90 | s is a note-on on channel s, so each sender uses its own channel. The
                    // note is i & 0x7F and the velocity is 100.
                    const std::array<std::uint8_t, 3> bytes { (std::uint8_t) (0x90 | s), (std::uint8_t) (i & 0x7F), 100 };
                    t->send_to_all_dest (bytes, 0);
                    t->send_from_our_sourceEP (bytes, 0);
                    t->send_midiv1_to_all_dest_v2 (s, 0xB0, s, 7, i & 0x7F, (float) (i % 128) / 127.0f, 0);
                    t->send_midiv1_from_our_sourceEP_v2 (s, 0xF8, 0, 0, 0, -1.0f, 0);
                }

                // Yielding every 64 rounds keeps the tight loops from starving the other threads.
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
        });

    // Another application playing into the plug-in.
    threads.emplace_back ([&]
    {
        // Sending never blocks: a full queue is refused, and this sender tries again.
        const auto retry = [] (auto&& send)
        {
            // Only queueFull is retried; any other status ends the loop and is not checked.
            while (send() == midi::status::queueFull)
                std::this_thread::yield();
        };

        for (int i = 0; ! stop.load(); ++i)
        {
            // Each round feeds one byte packet (a clock byte, then a note-on) and one MIDI 2.0
            // note-on of two words through the app's source, as if another program were playing.
            const auto bytes = packetOf ({ 0xF8, 0x90, (std::uint8_t) (i & 0x7F), 0x40 });
            const auto words = eventsOf ({ 0x40903C00, 0x80000000 });
            retry ([&] { return midi::received (keys, bytes); });
            retry ([&] { return midi::receivedEventList (keys, words); });

            if (i % 64 == 0)
                std::this_thread::yield();
        }
    });

    // The system's destinations change while the settings panel reads their names.
    std::thread changer ([&]
    {
        OtherApp other ("Comes and goes");
        // A fixed seed makes the sequence of modes and names the same on every run.
        std::mt19937 random (1);

        for (int i = 0; i < 60; ++i)
        {
            // Names cycle over three values, so a name picked at random may or may not match the
            // destination that exists at that moment.
            const auto dest = other.addDestination ("Transient " + std::to_string (i % 3));

            if (auto t = holder.acquire())
            {
                // random() % 5 picks a mode from 0 to 4, used as it stands.
                t->setSendModeAndDestName ((int) (random() % 5), "Transient " + std::to_string (random() % 3));
                t->copy_dest_names_for_ui();
                // The v1 callback is replaced while the input side may be delivering to it.
                t->set_v1_receive_callback ([&] (void*, int, int, int, int) { v1Calls.fetch_add (1); }, nullptr);
            }

            // Disposing the destination each round keeps the system's destination list changing
            // under the senders.
            midi::endpointDispose (dest);
        }
    });

    // Meanwhile the owner replaces the transport a few times (as switching MIDI 2.0 does).
    for (int i = 0; i < 6; ++i)
    {
        // The 15 ms pause lets senders and the changer work on each transport before it is
        // destroyed.
        std::this_thread::sleep_for (std::chrono::milliseconds (15));
        holder.destroy();
        makeTransport();
    }

    // stop is set only after the changer's 60 rounds and the six replacements are done, so the
    // senders run for the whole test.
    changer.join();
    stop = true;

    for (auto& t : threads)
        t.join();

    // Flushing delivers everything in flight before the counters are read.
    midi::flush();
    EXPECT_GT (v1Calls.load() + v2Calls.load(), 0);
    EXPECT_FALSE (app.takeBytes().empty());
    holder.destroy();
}

} // namespace

/*
 * Checks that sending through a transport held by midi_wrapper_holder allocates nothing. Setup and
 * a flush run first, outside the counted region. Counting then covers 100 rounds of every send
 * call plus one send forced to fail, and the allocation count must stay at zero.
 */
#include "MidiTestSupport.h"

#include "midi/MidiWrapperHolder.h"

#include "common/AllocationCounter.h"

using namespace miditest;

namespace
{

TEST (MidiTransportRealtime, SendingAllocatesNothing)
{
    OtherApp app;
    app.addDestination ("A");
    app.addDestination ("B", true);
    MIDI_WRAPPER::midi_wrapper_holder holder;
    holder.create_once ([] (MIDI_WRAPPER::midi_wrapper& t)
    {
        t.open_output (true);
        t.open_input (true);
        t.setSendModeAndDestName (3, "");
    });
    // Flushing before counting keeps deliveries triggered by setup out of the count.
    midi::flush();

    const std::array<std::uint8_t, 3> noteOn { 0x90, 0x3C, 0x64 };
    const std::array<std::uint32_t, 2> words { 0x40903C00, 0xFFFF0000 };

    counting = true;

    for (int i = 0; i < 100; ++i)
    {
        // acquire itself is inside the counted region, so acquiring must not allocate either.
        auto t = holder.acquire();
        t->send_to_all_dest (noteOn, 0);
        t->send_from_our_sourceEP (noteOn, 0);
        t->send_midiv1_to_all_dest_v2 (0, 0x90, 0, 0x3C, 0x64, 0.8f, 0);
        t->send_midiv1_from_our_sourceEP_v2 (0, 0xF8, 0, 0, 0, -1.0f, 0);
        t->send_to_all_dest_v2 (words, 0);
    }

    // The failure path logs; that must not allocate either.
    midi::testing::failNext (midi::testing::Operation::send, -1);
    holder.acquire()->send_to_all_dest (noteOn, 0);

    counting = false;
    EXPECT_EQ (allocations, 0);
    midi::flush();
}

} // namespace

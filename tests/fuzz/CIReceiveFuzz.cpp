// Fuzzes the MIDI 2.0 receive path of the transport with its MIDI-CI responder: every input becomes
// Universal MIDI Packets handed to midi_receive_v2 of a fresh transport, whose replies are built in
// full (with nobody to send them to).
//
// Input: byte 0 chooses the form of the rest.
//   bit 7 set: the rest is raw 32-bit words (little-endian), any message type.
//   bit 7 clear: the rest is a list of 7-bit SysEx packets, each a control byte followed by up to six
//     data bytes: status = bits 0-1, byte count = bits 2-4 (7 is a lie), group = bits 5-6, and bit 7
//     lets the clock jump past the assembly time-out before the packet.
//   bit 6: a current-program title follows byte 0 (a length byte, then up to 31 bytes of any value).
//   bit 0: MIDI-CI version 1 instead of 2; bits 1-4: the transport's group.
// The transport's MUID is kFuzzMuid (0x01020304), reset after every packet so that an Invalidate
// MUID does not make the rest of the input unaddressable.

#include "midi/MidiWrapper.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace
{

constexpr std::uint32_t kFuzzMuid = 0x01020304;

void fill (MIDI_WRAPPER::midi_wrapper& t)
{
    std::lock_guard<std::mutex> lock (t.mCIMutex);
    t.mCIProgramList = { { "One", 0, 0, 0, { "Bass" } }, { "Two \xC3\xA9", 1, 0, 1, {} }, { "Three", 2, 1, 0, {} } };

    MIDI_WRAPPER::midiCI_CtrlListEntry volume;
    volume.ctrlIndex = 7;
    volume.title = "Volume";
    volume.channel = 1;
    volume.currentValue = 30;

    MIDI_WRAPPER::midiCI_CtrlListEntry gain = volume;
    gain.ctrlIndex = 20;
    gain.minValue = -60;
    gain.maxValue = 6;
    gain.skew = 2;
    gain.channel = 2;

    MIDI_WRAPPER::midiCI_CtrlListEntry hold = volume;
    hold.ctrlIndex = 64;
    hold.maxValue = 1;
    hold.isToggle = 1;

    t.mCICtrlMap = { { 7, volume }, { 20, gain }, { 64, hold } };
    t.mCICtrlOrder = { 64, 7, 20 };
}

} // namespace

// The fuzzer's entry, which it finds by name.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;

    // A client that lives as long as the process keeps the services' router thread running between
    // inputs, so each input pays only for the transport's own client. The in-process services: what
    // is explored is the transport, not the system's MIDI.
    static const auto keepServicesUp = []
    {
        platform::midi::useServices (platform::midi::Services::inProcess);
        platform::midi::ClientRef client = 0;
        platform::midi::clientCreate ("Fuzz", {}, &client);
        return client;
    }();
    (void) keepServicesUp;

    std::int64_t now = 1000000;
    MIDI_WRAPPER::midi_wrapper t;
    t.set_clock_source ([&now] { return now; });
    t.setSendModeAndDestName (1, ""); // to the destinations: there are none
    t.mMUID = kFuzzMuid;
    fill (t);

    const std::uint8_t mode = data[0];
    t.mCIVersion = (mode & 0x01) != 0 ? 1 : 2;
    t.mMidiV2Group = (mode >> 1) & 0x0F;
    std::size_t at = 1;

    if ((mode & 0x40) != 0 && at < size)
    {
        const std::size_t declared = data[at++] % 32;
        const std::size_t length = std::min (declared, size - at);
        t.set_ci_current_program (std::string ((const char*) data + at, length), 5, 1, (int) (mode & 0x0F) - 1);
        at += length;
    }

    auto deliver = [&t] (const std::uint32_t* words, std::size_t count)
    {
        platform::midi::EventList list (platform::midi::Protocol::midi2);
        list.add (0, std::span<const std::uint32_t> (words, count));
        t.midi_receive_v2 (&list, nullptr);
        t.mMUID = kFuzzMuid;
    };

    if ((mode & 0x80) != 0)
    {
        std::uint32_t words[platform::midi::EventList::maxWords] {};
        std::size_t count = 0;

        for (; at + 4 <= size; at += 4)
        {
            words[count++] = (std::uint32_t) data[at] | ((std::uint32_t) data[at + 1] << 8)
                             | ((std::uint32_t) data[at + 2] << 16) | ((std::uint32_t) data[at + 3] << 24);

            if (count == platform::midi::EventList::maxWords)
            {
                deliver (words, count);
                count = 0;
            }
        }

        if (count > 0)
            deliver (words, count);

        return 0;
    }

    while (at < size)
    {
        const std::uint8_t control = data[at++];
        const std::uint32_t status = control & 0x03;
        const std::uint32_t count = (control >> 2) & 0x07;
        const std::uint32_t group = (control >> 5) & 0x03;
        std::uint8_t b[6] {};

        for (std::size_t i = 0; i < 6 && i < count && at < size; ++i)
            b[i] = data[at++];

        if ((control & 0x80) != 0)
            now += MIDI_WRAPPER::kCITimeoutMicros + 1;
        else
            now += 1000;

        const std::uint32_t packet[2] {
            0x30000000u | (group << 24) | (status << 20) | (count << 16) | ((std::uint32_t) b[0] << 8) | b[1],
            ((std::uint32_t) b[2] << 24) | ((std::uint32_t) b[3] << 16) | ((std::uint32_t) b[4] << 8) | b[5]
        };
        deliver (packet, 2);
    }

    return 0;
}

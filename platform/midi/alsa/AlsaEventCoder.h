#pragma once

#include <alsa/asoundlib.h>

#include <array>
#include <cstdint>
#include <span>

namespace platform::midi::detail::alsa
{

// MIDI 1.0 bytes to sequencer events and back.
class MidiEventCoder
{
public:
    MidiEventCoder()
    {
        snd_midi_event_new (16, &encoder);
        snd_midi_event_new (16, &decoder);

        if (decoder != nullptr)
            snd_midi_event_no_status (decoder, 1); // every message with its status byte
    }

    ~MidiEventCoder()
    {
        if (encoder != nullptr)
            snd_midi_event_free (encoder);

        if (decoder != nullptr)
            snd_midi_event_free (decoder);
    }

    MidiEventCoder (const MidiEventCoder&) = delete;
    MidiEventCoder& operator= (const MidiEventCoder&) = delete;

    // One whole MIDI 1.0 message as an event (a SysEx points into `message`); false when it has no
    // event form.
    bool encode (std::span<const std::uint8_t> message, snd_seq_event_t& ev)
    {
        snd_seq_ev_clear (&ev);

        if (message.empty())
            return false;

        if (message[0] == 0xF0)
        {
            encodeSysEx (message, ev);
            return true;
        }

        if (encoder == nullptr)
            return false;

        snd_midi_event_reset_encode (encoder);

        for (const auto byte : message)
            if (snd_midi_event_encode_byte (encoder, byte, &ev) == 1)
                return ev.type != SND_SEQ_EVENT_NONE;

        return false;
    }

    // SysEx bytes as they are (a whole message or a piece of one) as an event that points into them.
    static void encodeSysEx (std::span<const std::uint8_t> bytes, snd_seq_event_t& ev)
    {
        snd_seq_ev_clear (&ev);
        // What snd_seq_ev_set_sysex does, without its sign-changing flag arithmetic.
        ev.type = SND_SEQ_EVENT_SYSEX;
        ev.flags = (unsigned char) ((ev.flags & ~SND_SEQ_EVENT_LENGTH_MASK) | SND_SEQ_EVENT_LENGTH_VARIABLE);
        ev.data.ext.len = (unsigned) bytes.size();
        ev.data.ext.ptr = const_cast<std::uint8_t*> (bytes.data());
    }

    // The MIDI 1.0 bytes of an event (a piece of a SysEx as it came); empty when it has none.
    std::span<const std::uint8_t> decode (const snd_seq_event_t& ev)
    {
        if (ev.type == SND_SEQ_EVENT_SYSEX)
        {
            if ((ev.flags & SND_SEQ_EVENT_LENGTH_MASK) != SND_SEQ_EVENT_LENGTH_VARIABLE || ev.data.ext.ptr == nullptr)
                return {};

            return { static_cast<const std::uint8_t*> (ev.data.ext.ptr), (std::size_t) (ev.data.ext.len & 0x3FFFFFFFu) };
        }

        if (decoder == nullptr)
            return {};

        snd_midi_event_reset_decode (decoder);
        const long n = snd_midi_event_decode (decoder, buffer.data(), (long) buffer.size(), &ev);
        return n > 0 ? std::span<const std::uint8_t> (buffer.data(), (std::size_t) n) : std::span<const std::uint8_t>();
    }

private:
    snd_midi_event_t* encoder = nullptr;
    snd_midi_event_t* decoder = nullptr;
    std::array<std::uint8_t, 32> buffer {};
};

} // namespace platform::midi::detail::alsa

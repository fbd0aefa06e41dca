#pragma once

#include "FakeSequencer.h"

#include "platform/midi/MidiBackend.h"
#include "platform/MidiServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include <optional>

namespace alsatest
{

namespace midi = platform::midi;
namespace seq = platform::midi::seq;
using fakeseq::Address;
using fakeseq::Event;
using fakeseq::FakeSystem;
using Bytes = std::vector<std::uint8_t>;

inline constexpr unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
inline constexpr unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;

// The system's MIDI services on a fake sequencer, in use by the free functions while the fixture
// lives. `start` opens them (after a test has set up what the sequencer holds before).
class SystemMidiTest : public ::testing::Test
{
protected:
    void SetUp() override { fake = std::make_shared<FakeSystem>(); }

    void TearDown() override
    {
        inUse.reset();
        services.reset();
    }

    void start()
    {
        services = midi::detail::openSystemServices (fake);
        ASSERT_NE (services, nullptr);
        inUse.emplace (*services);
    }

    std::shared_ptr<FakeSystem> fake;
    std::unique_ptr<midi::detail::Backend> services;
    std::optional<midi::detail::ScopedBackend> inUse;
};

// A process that is not this one, for the clients of other programs.
inline constexpr int anotherProcess = 4194303; // beyond any thread of this test's: the kernel's largest id

// Another program on the sequencer: a client of its own that makes ports, sends and reads events.
// It is of another process, unless it stands for a client of this very program's (a framework's).
class Peer
{
public:
    Peer (FakeSystem& system, const std::string& name, bool ofThisProcess = false)
    {
        int error = 0;
        seq = system.open (error);
        EXPECT_NE (seq, nullptr);
        seq->setClientName (name);
        id = seq->clientId();

        if (! ofThisProcess)
            system.setProcess (id, anotherProcess);
    }

    Address port (const std::string& name, unsigned capability)
    {
        return { id, seq->createPort (name, capability, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION) };
    }

    // Sends one event (SysEx bytes as they are) from `from` to `to`, or to its subscribers.
    int send (int from, std::optional<Address> to, Bytes bytes)
    {
        snd_seq_event_t ev;
        snd_seq_ev_clear (&ev);

        if (! bytes.empty() && (bytes[0] == 0xF0 || bytes[0] == 0xF7 || bytes[0] < 0x80)) // a SysEx or a piece of one
        {
            ev.type = SND_SEQ_EVENT_SYSEX;
            ev.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
            ev.data.ext.len = (unsigned) bytes.size();
            ev.data.ext.ptr = bytes.data();
        }
        else
        {
            snd_midi_event_t* encoder = nullptr;
            snd_midi_event_new (16, &encoder);

            for (const auto b : bytes)
                if (snd_midi_event_encode_byte (encoder, b, &ev) == 1)
                    break;

            snd_midi_event_free (encoder);
        }

        ev.source.port = (unsigned char) from;

        if (to)
            snd_seq_ev_set_dest (&ev, (unsigned char) to->client, (unsigned char) to->port);
        else
            snd_seq_ev_set_subs (&ev);

        snd_seq_ev_set_direct (&ev);
        return seq->output (&ev);
    }

    // Everything waiting, without waiting; -ENOSPC reads count as `lost`.
    std::vector<Event> take()
    {
        std::vector<Event> events;

        for (;;)
        {
            snd_seq_event_t* ev = nullptr;
            const int r = seq->input (&ev);

            if (r == -ENOSPC)
            {
                ++lost;
                continue;
            }

            if (r < 0)
                return events;

            Event copy;
            copy.ev = *ev;

            if (ev->type == SND_SEQ_EVENT_SYSEX)
            {
                const auto* data = static_cast<const std::uint8_t*> (ev->data.ext.ptr);
                copy.data.assign (data, data + ev->data.ext.len);
            }

            events.push_back (std::move (copy));
        }
    }

    // Waits (at most `limit`) until `done (all events taken so far)` holds; returns them all.
    template <typename Done>
    std::vector<Event> takeUntil (Done&& done, std::chrono::milliseconds limit = std::chrono::seconds (10))
    {
        std::vector<Event> events;
        const auto deadline = std::chrono::steady_clock::now() + limit;

        for (;;)
        {
            for (auto& e : take())
                events.push_back (std::move (e));

            if (done (events))
                return events;

            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());

            if (left.count() <= 0)
                return events;

            std::vector<pollfd> fds;
            seq->pollDescriptors (fds);
            ::poll (fds.data(), (nfds_t) fds.size(), (int) left.count());
        }
    }

    std::unique_ptr<seq::Sequencer> seq;
    int id = -1;
    int lost = 0;
};

// MIDI 1.0 bytes of an event as the sequencer's own decoder gives them.
inline Bytes bytesOf (const Event& e)
{
    if (e.type() == SND_SEQ_EVENT_SYSEX)
        return e.data;

    snd_midi_event_t* decoder = nullptr;
    snd_midi_event_new (16, &decoder);
    snd_midi_event_no_status (decoder, 1);
    unsigned char buffer[32];
    const long n = snd_midi_event_decode (decoder, buffer, sizeof buffer, &e.ev);
    snd_midi_event_free (decoder);
    return n > 0 ? Bytes (buffer, buffer + n) : Bytes {};
}

// The SysEx messages among events, each joined from the pieces it came in (a piece starting with F0
// begins one); `longestPiece` is the longest piece seen.
inline std::vector<Bytes> sysExOf (const std::vector<Event>& events, std::size_t* longestPiece = nullptr)
{
    std::vector<Bytes> messages;

    for (const auto& e : events)
    {
        if (e.type() != SND_SEQ_EVENT_SYSEX)
            continue;

        if (longestPiece != nullptr)
            *longestPiece = std::max (*longestPiece, e.data.size());

        if (messages.empty() || (! e.data.empty() && e.data.front() == 0xF0))
            messages.emplace_back();

        messages.back().insert (messages.back().end(), e.data.begin(), e.data.end());
    }

    return messages;
}

// Whether the events end with a whole SysEx.
inline bool endsWithWholeSysEx (const std::vector<Event>& events)
{
    const auto messages = sysExOf (events);
    return ! messages.empty() && messages.back().back() == 0xF7;
}

inline std::string nameOf (midi::ObjectRef ref, midi::Property property = midi::Property::displayName)
{
    std::string name;
    return midi::getStringProperty (ref, property, &name) == midi::status::ok ? name : std::string ("<none>");
}

inline std::vector<std::string> listedNames (bool sources)
{
    std::vector<std::string> names;
    const int n = sources ? midi::numberOfSources() : midi::numberOfDestinations();

    for (int i = 0; i < n; ++i)
        names.push_back (nameOf (sources ? midi::getSource (i) : midi::getDestination (i)));

    return names;
}

inline midi::EndpointRef listedNamed (bool sources, const std::string& displayName)
{
    const int n = sources ? midi::numberOfSources() : midi::numberOfDestinations();

    for (int i = 0; i < n; ++i)
    {
        const auto ref = sources ? midi::getSource (i) : midi::getDestination (i);

        if (nameOf (ref) == displayName)
            return ref;
    }

    return 0;
}

inline std::optional<fakeseq::PortInfo> portNamed (const FakeSystem& system, const std::string& name)
{
    for (const auto& p : system.allPorts())
        if (p.portName == name)
            return p;

    return std::nullopt;
}

} // namespace alsatest

namespace alsatest
{

// One of our clients, recording what its callbacks get.
class OurClient
{
public:
    explicit OurClient (const std::string& name = "Tarvelo")
    {
        EXPECT_EQ (midi::clientCreate (name, [this] (const midi::Notification& n)
                                       {
                                           std::lock_guard<std::mutex> lock (mutex);
                                           notes.push_back (n);
                                       },
                                       &ref),
                   midi::status::ok);
    }

    ~OurClient()
    {
        if (ref != 0)
            midi::clientDispose (ref);
    }

    OurClient (const OurClient&) = delete;
    OurClient& operator= (const OurClient&) = delete;

    midi::ReadBlock bytesTo (const std::string& name)
    {
        return [this, name] (const midi::PacketList& list, void* refCon)
        {
            std::lock_guard<std::mutex> lock (mutex);

            for (std::size_t i = 0; i < list.size(); ++i)
                bytes[name].insert (bytes[name].end(), list[i].bytes.begin(), list[i].bytes.end());

            refCons[name] = refCon;
        };
    }

    midi::ReceiveBlock wordsTo (const std::string& name)
    {
        return [this, name] (const midi::EventList& list, void*)
        {
            std::lock_guard<std::mutex> lock (mutex);

            for (std::size_t i = 0; i < list.size(); ++i)
                words[name].insert (words[name].end(), list[i].words.begin(), list[i].words.end());
        };
    }

    // What arrived and was noted, after everything on its way was delivered; then forgotten.
    std::map<std::string, Bytes> takeBytes()
    {
        midi::flush();
        std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (bytes, {});
    }

    std::map<std::string, std::vector<std::uint32_t>> takeWords()
    {
        midi::flush();
        std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (words, {});
    }

    std::vector<midi::Notification> takeNotes()
    {
        midi::flush();
        std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (notes, {});
    }

    void* refConOf (const std::string& name)
    {
        std::lock_guard<std::mutex> lock (mutex);
        return refCons[name];
    }

    midi::ClientRef ref = 0;

private:
    std::mutex mutex;
    std::map<std::string, Bytes> bytes;
    std::map<std::string, std::vector<std::uint32_t>> words;
    std::map<std::string, void*> refCons;
    std::vector<midi::Notification> notes;
};

// One of our clients with a destination that records what arrives ("dest"), and another program
// ("Keys") with a port that writes into it.
struct IntoOurDestination
{
    OurClient ours;
    midi::EndpointRef dest = 0;
    Address address;
    Peer keys;
    Address out;

    explicit IntoOurDestination (FakeSystem& fake) : keys (fake, "Keys")
    {
        EXPECT_EQ (midi::destinationCreate (ours.ref, "TarveloDest0", ours.bytesTo ("dest"), &dest), midi::status::ok);
        address = portNamed (fake, "TarveloDest0")->address;
        out = keys.port ("out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    }
};

} // namespace alsatest

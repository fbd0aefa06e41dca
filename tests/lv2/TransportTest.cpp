// The built LV2 run through its entry functions as a host runs it, with the host's transport written
// into its event input the way the LV2 time extension allows: a position only where the transport
// changes (jalv does so). This program links nothing of the product.

#include "common/Lv2Instance.h"

#include <gtest/gtest.h>

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A host that runs the instance in blocks of 512 samples and writes a transport position into the
// event input only when told to.
class Host
{
public:
    Host() : instance (library.handle, TARVELO_LV2_LIBRARY, rate, blockSize)
    {
        urid.midiEvent = instance.map (LV2_MIDI__MidiEvent);
        urid.position = instance.map (LV2_TIME__Position);
        urid.speed = instance.map (LV2_TIME__speed);
        urid.frame = instance.map (LV2_TIME__frame);
        urid.beat = instance.map (LV2_TIME__beat);
        urid.bpm = instance.map (LV2_TIME__beatsPerMinute);
        urid.chunk = instance.map (LV2_ATOM__Chunk);
        urid.patchSet = instance.map (LV2_PATCH__Set);
        urid.property = instance.map (LV2_PATCH__property);
        urid.value = instance.map (LV2_PATCH__value);
        urid.object = instance.map (LV2_ATOM__Object);
        urid.urid = instance.map (LV2_ATOM__URID);
        urid.floatType = instance.map (LV2_ATOM__Float);
        lv2_atom_forge_init (&forge, instance.uridMapFeature());
    }

    ~Host() { instance.destroy(); }

    void activate() { instance.descriptor->activate (instance.handle); }
    void deactivate() { instance.descriptor->deactivate (instance.handle); }

    // Sets a parameter (its id, a plain value) in the next block, as a host sets a property.
    void set (const std::string& id, float value) { sets.emplace_back (id, value); }

    // The tempo the positions written say.
    float bpm = 120.0f;

    // Where each note-on the instance sent was, in samples from the first block, and each tempo it
    // told the host (a patch:Set of Seq_BPM), in the order sent.
    std::vector<std::int64_t> noteOnFrames;
    std::vector<float> tempiSent;

    // Runs `blocks` blocks, the first with a position (rolling or standing still) when one is given;
    // returns the note-ons the instance sent.
    int run (int blocks, std::optional<bool> rollingFrom = std::nullopt)
    {
        int noteOns = 0;
        const auto tempoProperty = instance.map ("urn:brisvane:tarvelo:Seq_BPM");

        for (int b = 0; b < blocks; ++b)
        {
            writeInput (b == 0 ? rollingFrom : std::nullopt);
            sets.clear();
            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (ports.output.data());
            out->atom.size = (std::uint32_t) ports.output.size() - (std::uint32_t) sizeof (LV2_Atom); // room to write
            out->atom.type = urid.chunk;
            instance.descriptor->run (instance.handle, blockSize);

            LV2_ATOM_SEQUENCE_FOREACH (out, event)
            {
                const auto* bytes = reinterpret_cast<const std::uint8_t*> (event + 1);
                if (event->body.type == urid.midiEvent && event->body.size == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] != 0)
                {
                    ++noteOns;
                    noteOnFrames.push_back (frame + event->time.frames);
                }

                if (event->body.type == urid.object)
                {
                    const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                    const LV2_Atom* property = nullptr;
                    const LV2_Atom* value = nullptr;
                    lv2_atom_object_get (object, urid.property, &property, urid.value, &value, 0);

                    if (object->body.otype == urid.patchSet && property != nullptr && property->type == urid.urid
                        && reinterpret_cast<const LV2_Atom_URID*> (property)->body == tempoProperty && value != nullptr
                        && value->type == urid.floatType)
                        tempiSent.push_back (reinterpret_cast<const LV2_Atom_Float*> (value)->body);
                }
            }

            frame += blockSize;
        }

        return noteOns;
    }

    lv2host::Lv2Instance& plugin() { return instance; }

private:
    void writeInput (std::optional<bool> rolling)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (ports.input.data()), ports.input.size());
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        for (const auto& [id, value] : sets)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urid.patchSet);
            lv2_atom_forge_key (&forge, urid.property);
            lv2_atom_forge_urid (&forge, instance.map (("urn:brisvane:tarvelo:" + id).c_str()));
            lv2_atom_forge_key (&forge, urid.value);
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }

        if (rolling.has_value())
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urid.position);
            lv2_atom_forge_key (&forge, urid.speed);
            lv2_atom_forge_float (&forge, *rolling ? 1.0f : 0.0f);
            lv2_atom_forge_key (&forge, urid.frame);
            lv2_atom_forge_long (&forge, frame);
            lv2_atom_forge_key (&forge, urid.beat);
            lv2_atom_forge_double (&forge, (double) frame / rate * bpm / 60.0);
            lv2_atom_forge_key (&forge, urid.bpm);
            lv2_atom_forge_float (&forge, bpm);
            lv2_atom_forge_pop (&forge, &object);
        }

        lv2_atom_forge_pop (&forge, &sequence);
    }

    lv2host::Library library { TARVELO_LV2_LIBRARY };
    lv2host::Lv2Instance instance;
    lv2host::Ports ports { instance, blockSize };
    LV2_Atom_Forge forge {};
    std::int64_t frame = 0;
    std::vector<std::pair<std::string, float>> sets;

    struct
    {
        LV2_URID midiEvent, position, speed, frame, beat, bpm, chunk, patchSet, property, value, object, urid, floatType;
    } urid {};
};

} // namespace

// The host stops its transport while the instance is deactivated, and writes no position when it
// activates it again (a host writes one only where the transport changes): the instance reads the
// transport as standing still, and a sequence waiting for the host's transport stays silent,
// instead of playing on from the last position, which said rolling.
TEST (Lv2Transport, ADeactivatedInstanceForgetsTheHostsLastPosition)
{
    Host host;
    ASSERT_NE (host.plugin().handle, nullptr);
    host.activate();
    // START on; sequence 1 plays while the host's transport rolls.
    host.set ("StartMode_S0", 2.0f);
    host.set ("Seq_MasterOn", 1.0f);

    EXPECT_EQ (host.run (20), 0) << "before the host gave a position";
    EXPECT_GT (host.run (40, true), 0) << "the transport rolling, said once";
    EXPECT_GT (host.run (40), 0) << "rolling on without a position";

    host.deactivate();
    host.activate();
    EXPECT_EQ (host.run (40), 0) << "activated again without a position";
    EXPECT_GT (host.run (40, true), 0) << "rolling again, said once";

    // A position that says the transport stands still stops it, as before.
    EXPECT_EQ (host.run (40, false), 0);
    host.deactivate();
}

// Activated again without a new position, the instance keeps the tempo the host gave last: with the
// DAW tempo followed at 90 BPM it plays on at 90, tells the host no other tempo and leaves the
// preset unmodified (the host's tempo has not changed). Only the transport reads as standing still.
TEST (Lv2Transport, AnInstanceActivatedAgainKeepsTheHostsTempo)
{
    Host host;
    ASSERT_NE (host.plugin().handle, nullptr);
    host.bpm = 90.0f;
    host.activate();
    host.run (1, true);
    host.tempiSent.clear(); // the first run tells the host every parameter's value

    // A session's state: START on, sequence 1 playing always, the DAW tempo followed, nothing
    // modified. It lands on the plug-in's message thread, where following the DAW tempo tells the
    // host the tempo it gave.
    host.plugin().restore (R"({ "Seq_MasterOn": 1.0, "SEQ_on_S0": 1.0, "StartMode_S0": 0.0, "Seq_BPM": 120.0, "tempoSource": 1 })");
    // (Each restore tells the host every value again: the state's 120 first.)
    for (int block = 0; block < 20000 && (host.tempiSent.empty() || host.tempiSent.back() != 90.0f); ++block)
        host.run (1);
    ASSERT_FALSE (host.tempiSent.empty());
    ASSERT_EQ (host.tempiSent.back(), 90.0f) << "the restored state's DAW tempo";
    host.tempiSent.clear();

    auto saved = host.plugin().save();
    ASSERT_NE (saved.find ("\"tempoSource\": 1"), std::string::npos) << saved.substr (0, 400);
    EXPECT_EQ (saved.find ("presetModified"), std::string::npos) << "before the deactivate";

    host.deactivate();
    host.activate();
    const auto before = host.noteOnFrames.size();
    host.run (300);

    for (const auto tempo : host.tempiSent)
        EXPECT_EQ (tempo, 90.0f) << "the host was told another tempo";
    // A fresh sequence plays eighths: 16,000 samples apart at 90 BPM (12,000 at 120).
    std::vector<std::int64_t> gaps;
    for (auto i = before + 1; i < host.noteOnFrames.size(); ++i)
        gaps.push_back (host.noteOnFrames[i] - host.noteOnFrames[i - 1]);
    ASSERT_GE (gaps.size(), 4u);
    EXPECT_EQ (gaps, std::vector<std::int64_t> (gaps.size(), (std::int64_t) (rate * 60.0 / 90.0 / 2.0)));

    saved = host.plugin().save();
    EXPECT_NE (saved.find ("\"Seq_BPM\": 90.0"), std::string::npos) << saved.substr (0, 400);
    EXPECT_EQ (saved.find ("presetModified"), std::string::npos) << "the preset is marked modified";
    host.deactivate();
}

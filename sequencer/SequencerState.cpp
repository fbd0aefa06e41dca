// Saved state of a sequence: flat properties of a JSON object under a key prefix.

#include "sequencer/MidiSequencer.h"

#include <cmath>
#include <string>

namespace
{
    // A restored value, converted as JSON values convert, kept within [lo, hi]; a missing or
    // non-finite value gives the fallback. Integers truncate toward zero.
    double readNumber (const juce::var* value, double fallback, double lo, double hi)
    {
        // find reports an absent key as a null pointer, so a missing property takes the fallback
        // rather than a converted or clamped value.
        if (value == nullptr)
            return fallback;
        const double number = state_json::numberOf (*value);
        // std::clamp passes NaN through unchanged, so NaN and the infinities (for example from an
        // exponent beyond a double's range) take the fallback instead.
        if (! std::isfinite (number))
            return fallback;
        return std::clamp (number, lo, hi);
    }

    int readInt (const juce::var* value, int fallback, int lo = INT_MIN, int hi = INT_MAX)
    {
        // The clamp happens in double before the cast, so a stored 1e12 becomes hi rather than an
        // out-of-range conversion; 3.9 then gives 3 and -3.9 gives -3.
        return (int) readNumber (value, fallback, lo, hi);
    }

    float readFloat (const juce::var* value, float fallback, float lo, float hi)
    {
        return (float) readNumber (value, fallback, lo, hi);
    }

    // A value outside the enumeration behaves as its first value; restore it as that.
    int readEnum (const juce::var* value, int last)
    {
        // Example: a stored ratchet_mode of 18, with last RM_Quadruple (17), restores as 0
        // (RM_None), and so does a negative one; a missing value also gives 0 through the
        // fallback.
        const int number = readInt (value, 0);
        return number >= 0 && number <= last ? number : 0;
    }

    // prefix + "Var" + v + "_Stp" + s + "_", built into `into`.
    std::string_view stepPrefix (std::string& into, std::string_view prefix, int variation, int step)
    {
        // assign keeps the buffer's capacity across the 256 calls; the returned view points into
        // `into` and holds only until the next call. Prefix "A", variation 2, step 15 gives
        // "AVar2_Stp15_".
        into.assign (prefix);
        into += "Var";
        into += std::to_string (variation);
        into += "_Stp";
        into += std::to_string (step);
        into += '_';
        return into;
    }

    std::string utf8Of (const juce::String& text)
    {
        return std::string (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    const char* const kData2Keys[4] = { "data2_0", "data2_1", "data2_2", "data2_3" };
    const char* const kCmdKeys[4] = { "cmd_0", "cmd_1", "cmd_2", "cmd_3" };
    const char* const kData1Keys[4] = { "data1_0", "data1_1", "data1_2", "data1_3" };
}

void sequencer_step::writeState (state_json::PropertySink& out, std::string_view prefix) const
{
    // The properties below are written from the copy `s`, never from this record, so each field is
    // read once even if another thread writes it meanwhile.
    const sequencer_step s = *this; // one relaxed read of every field
    out.addInt (prefix, "semit", s.semit);
    out.addDouble (prefix, "vol_db", (double) s.vol_db);
    out.addDouble (prefix, "note_rand_prob", (double) s.note_rand_prob);
    out.addInt (prefix, "note_rand_range", s.note_rand_range);
    out.addInt (prefix, "ratchet_mode", s.ratchet_mode);
    out.addDouble (prefix, "ratchet_rand_prob", (double) s.ratchet_rand_prob);
    out.addDouble (prefix, "steptimedelta", (double) s.steptimedelta);
    out.addDouble (prefix, "step_on_prob", (double) s.step_on_prob);
    out.addInt (prefix, "skipval", s.skipval);
    for (int r = 0; r < 4; ++r)
        out.addDouble (prefix, kData2Keys[r], (double) s.data2_[r]);
}

void sequencer_step::readState (const state_json::PropertyMap& in, std::string_view prefix)
{
    auto find = [&] (const char* name) { return in.find (prefix, name); };

    // semit alone keeps its current value when absent; a present one is held in kMinSemit..kRest,
    // which admits the sequencer's negative offsets and the rest marker.
    if (const auto* value = find ("semit"))
        relaxed_store (semit, readInt (value, relaxed_load (semit), kMinSemit, kRest));

    // A default-constructed step supplies the initial value that each missing field falls back to.
    const sequencer_step initial;
    relaxed_store (vol_db, readFloat (find ("vol_db"), initial.vol_db, -60.0f, 0.0f));
    relaxed_store (note_rand_prob, readFloat (find ("note_rand_prob"), initial.note_rand_prob, 0.0f, 100.0f));
    relaxed_store (note_rand_range, readInt (find ("note_rand_range"), initial.note_rand_range, 0, kRest));
    relaxed_store (ratchet_mode, readEnum (find ("ratchet_mode"), RM_Quadruple));
    relaxed_store (ratchet_rand_prob, readFloat (find ("ratchet_rand_prob"), initial.ratchet_rand_prob, 0.0f, 100.0f));
    relaxed_store (steptimedelta, readFloat (find ("steptimedelta"), initial.steptimedelta, -100.0f, 100.0f));
    relaxed_store (step_on_prob, readFloat (find ("step_on_prob"), initial.step_on_prob, 0.0f, 100.0f));
    // A skipval outside 0..2 restores as STEP_On.
    relaxed_store (skipval, readEnum (find ("skipval"), STEP_Skip));
    // Percent rows reach -100..100; program rows store list entries up to 128.
    for (int r = 0; r < 4; ++r)
        relaxed_store (data2_[r], readFloat (find (kData2Keys[r]), initial.data2_[r], -100.0f, 128.0f));
}

void sequencer_step::getState (juce::DynamicObject* object, const juce::String& prefix) const
{
    // A null object receives nothing.
    if (object == nullptr)
        return;
    state_json::ObjectWriter out (*object);
    writeState (out, utf8Of (prefix));
}

void sequencer_step::setState (const juce::var& state, const juce::String& prefix)
{
    // fromVar yields an empty map for a var without an object, so every field then falls back as
    // readState describes.
    readState (state_json::PropertyMap::fromVar (state), utf8Of (prefix));
}

void MidiSequencer::writeState (state_json::PropertySink& out, std::string_view prefix) const
{
    // One key buffer serves all 4 × 64 step prefixes.
    std::string keyPrefix;
    for (int v = 0; v < kNumVariations; ++v)
        for (int s = 0; s < kMaxSteps; ++s)
            steps[v][s].writeState (out, stepPrefix (keyPrefix, prefix, v, s));

    out.addInt (prefix, "AbsSemitNote0", AbsSemitNote0.load());
    for (int r = 0; r < kNumRows; ++r)
    {
        out.addInt (prefix, kCmdKeys[r], cmd_[r].load());
        out.addInt (prefix, kData1Keys[r], data1_[r].load());
    }
}

void MidiSequencer::readState (const state_json::PropertyMap& in, std::string_view prefix)
{
    std::string keyPrefix;
    for (int v = 0; v < kNumVariations; ++v)
        for (int s = 0; s < kMaxSteps; ++s)
            steps[v][s].readState (in, stepPrefix (keyPrefix, prefix, v, s));

    // The fallback 60 is the field's initial value; assigning to the BoundedInt clamps to 0..127
    // once more.
    AbsSemitNote0 = readInt (in.find (prefix, "AbsSemitNote0"), 60, 0, 127);
    for (int r = 0; r < kNumRows; ++r)
    {
        // cmd_ takes any int (readInt's default limits), a missing one PRC_Off; data1_ falls back
        // to -1 and is held in -1..127.
        cmd_[r] = readInt (in.find (prefix, kCmdKeys[r]), PRC_Off);
        data1_[r] = readInt (in.find (prefix, kData1Keys[r]), -1, -1, 127);
    }
}

void MidiSequencer::getState (juce::DynamicObject* object, const juce::String& prefix) const
{
    if (object == nullptr)
        return;
    state_json::ObjectWriter out (*object);
    writeState (out, utf8Of (prefix));
}

void MidiSequencer::setState (const juce::var& state, const juce::String& prefix)
{
    readState (state_json::PropertyMap::fromVar (state), utf8Of (prefix));
}

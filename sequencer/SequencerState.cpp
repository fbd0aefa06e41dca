// Saved state of a sequence: flat properties of a JSON object under a key prefix.

#include "sequencer/MidiSequencer.h"

#include <cmath>

namespace
{
    const juce::var* findProperty (juce::DynamicObject* object, const juce::String& key)
    {
        return object != nullptr ? object->getProperties().getVarPointer (juce::Identifier (key)) : nullptr;
    }

    // A restored value, converted as JSON values convert, kept within [lo, hi]; a missing or
    // non-finite value gives the fallback. Integers truncate toward zero.
    double readNumber (const juce::var* value, double fallback, double lo, double hi)
    {
        if (value == nullptr)
            return fallback;
        const double number = (double) *value;
        if (! std::isfinite (number))
            return fallback;
        return std::clamp (number, lo, hi);
    }

    int readInt (const juce::var* value, int fallback, int lo = INT_MIN, int hi = INT_MAX)
    {
        return (int) readNumber (value, fallback, lo, hi);
    }

    float readFloat (const juce::var* value, float fallback, float lo, float hi)
    {
        return (float) readNumber (value, fallback, lo, hi);
    }

    // A value outside the enumeration behaves as its first value; restore it as that.
    int readEnum (const juce::var* value, int last)
    {
        const int number = readInt (value, 0);
        return number >= 0 && number <= last ? number : 0;
    }

    juce::String stepPrefix (const juce::String& prefix, int variation, int step)
    {
        return prefix + "Var" + juce::String (variation) + "_Stp" + juce::String (step) + "_";
    }

    const char* const kData2Keys[4] = { "data2_0", "data2_1", "data2_2", "data2_3" };
}

void sequencer_step::getState (juce::DynamicObject* object, const juce::String& prefix) const
{
    if (object == nullptr)
        return;
    const sequencer_step s = *this; // one relaxed read of every field
    auto set = [&] (const char* name, const juce::var& value) { object->setProperty (juce::Identifier (prefix + name), value); };
    set ("semit", s.semit);
    set ("vol_db", (double) s.vol_db);
    set ("note_rand_prob", (double) s.note_rand_prob);
    set ("note_rand_range", s.note_rand_range);
    set ("ratchet_mode", s.ratchet_mode);
    set ("ratchet_rand_prob", (double) s.ratchet_rand_prob);
    set ("steptimedelta", (double) s.steptimedelta);
    set ("step_on_prob", (double) s.step_on_prob);
    set ("skipval", s.skipval);
    for (int r = 0; r < 4; ++r)
        set (kData2Keys[r], (double) s.data2_[r]);
}

void sequencer_step::setState (const juce::var& state, const juce::String& prefix)
{
    auto* object = state.getDynamicObject();
    auto find = [&] (const char* name) { return findProperty (object, prefix + name); };

    if (const auto* value = find ("semit"))
        relaxed_store (semit, readInt (value, relaxed_load (semit), kMinSemit, kRest));

    const sequencer_step initial;
    relaxed_store (vol_db, readFloat (find ("vol_db"), initial.vol_db, -60.0f, 0.0f));
    relaxed_store (note_rand_prob, readFloat (find ("note_rand_prob"), initial.note_rand_prob, 0.0f, 100.0f));
    relaxed_store (note_rand_range, readInt (find ("note_rand_range"), initial.note_rand_range, 0, kRest));
    relaxed_store (ratchet_mode, readEnum (find ("ratchet_mode"), RM_Quadruple));
    relaxed_store (ratchet_rand_prob, readFloat (find ("ratchet_rand_prob"), initial.ratchet_rand_prob, 0.0f, 100.0f));
    relaxed_store (steptimedelta, readFloat (find ("steptimedelta"), initial.steptimedelta, -100.0f, 100.0f));
    relaxed_store (step_on_prob, readFloat (find ("step_on_prob"), initial.step_on_prob, 0.0f, 100.0f));
    relaxed_store (skipval, readEnum (find ("skipval"), STEP_Skip));
    // Percent rows reach -100..100; program rows store list entries up to 128.
    for (int r = 0; r < 4; ++r)
        relaxed_store (data2_[r], readFloat (find (kData2Keys[r]), initial.data2_[r], -100.0f, 128.0f));
}

void MidiSequencer::getState (juce::DynamicObject* object, const juce::String& prefix) const
{
    if (object == nullptr)
        return;
    for (int v = 0; v < kNumVariations; ++v)
        for (int s = 0; s < kMaxSteps; ++s)
            steps[v][s].getState (object, stepPrefix (prefix, v, s));

    object->setProperty (juce::Identifier (prefix + "AbsSemitNote0"), AbsSemitNote0.load());
    for (int r = 0; r < kNumRows; ++r)
    {
        object->setProperty (juce::Identifier (prefix + "cmd_" + juce::String (r)), cmd_[r].load());
        object->setProperty (juce::Identifier (prefix + "data1_" + juce::String (r)), data1_[r].load());
    }
}

void MidiSequencer::setState (const juce::var& state, const juce::String& prefix)
{
    for (int v = 0; v < kNumVariations; ++v)
        for (int s = 0; s < kMaxSteps; ++s)
            steps[v][s].setState (state, stepPrefix (prefix, v, s));

    auto* object = state.getDynamicObject();
    AbsSemitNote0 = readInt (findProperty (object, prefix + "AbsSemitNote0"), 60, 0, 127);
    for (int r = 0; r < kNumRows; ++r)
    {
        cmd_[r] = readInt (findProperty (object, prefix + "cmd_" + juce::String (r)), PRC_Off);
        data1_[r] = readInt (findProperty (object, prefix + "data1_" + juce::String (r)), -1, -1, 127);
    }
}

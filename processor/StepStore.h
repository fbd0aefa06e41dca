#pragma once

#include "processor/PluginProcessor.h"

#include <type_traits>
#include <utility>

// The one road by which an edit reaches the step records: the processor's step setters and the
// step grid's direct stores both come through here. A store writes one field of one step of the
// sequence's current variation, or of all 64 steps of it while ALL STEPS is on; each field is a
// relaxed store, since the audio thread reads the same fields without a lock, and a field that
// holds the value already is left alone. A counted store adds one to the preset's modification
// count, however many steps it wrote.
namespace stepstore
{

enum class Count
{
    edit,   // counts one modification of the current preset
    change, // counts one only when a step took another value: choosing the value there is no edit
    none    // the caller counts, or the edit is not one (the semitone setter)
};

// Stores `value` into the field that `field (step record)` refers to. `seq` below 0 stands for the
// current sequence. A sequence or step out of range stores nothing and returns false.
template <typename Field, typename Value>
bool store (TarveloAudioProcessor& p, int seq, int step, Field&& field, Value value, Count count = Count::edit)
{
    if (seq < 0)
        seq = p.currentSequence();

    if (seq >= tarvelo_params::kNumSequences || step < 0 || step >= MidiSequencer::kMaxSteps)
        return false;

    auto& sequence = p.sequencers[(size_t) seq];
    auto& variation = sequence.steps[sequence.curVariation.load()];

    using FieldType = std::remove_reference_t<decltype (field (variation[0]))>;
    const auto v = (FieldType) value;
    bool changed = false;

    const auto write = [&] (sequencer_step& s)
    {
        if (relaxed_load (field (s)) != v)
        {
            relaxed_store (field (s), v);
            changed = true;
        }
    };

    if (p.editAllSteps != 0)
        for (auto& s : variation)
            write (s);
    else
        write (variation[step]);

    if (count == Count::edit || (count == Count::change && changed))
        p.countEdit();

    return true;
}

// Field selectors for store().
inline int& semit (sequencer_step& s) noexcept { return s.semit; }
inline float& volDb (sequencer_step& s) noexcept { return s.vol_db; }
inline float& noteRandProb (sequencer_step& s) noexcept { return s.note_rand_prob; }
inline int& noteRandRange (sequencer_step& s) noexcept { return s.note_rand_range; }
inline int& ratchetMode (sequencer_step& s) noexcept { return s.ratchet_mode; }
inline float& ratchetRandProb (sequencer_step& s) noexcept { return s.ratchet_rand_prob; }
inline float& timeDelta (sequencer_step& s) noexcept { return s.steptimedelta; }
inline int& skipVal (sequencer_step& s) noexcept { return s.skipval; }
inline float& stepOnProb (sequencer_step& s) noexcept { return s.step_on_prob; }

// The value of controller row `row` (0 to 3; the caller checks it).
inline auto data2 (int row) noexcept
{
    return [row] (sequencer_step& s) noexcept -> float& { return s.data2_[row]; };
}

} // namespace stepstore

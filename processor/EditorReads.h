#pragma once

#include "processor/PluginProcessor.h"

// What the editor reads of the processor, by name: the one rule for a switch parameter, the
// sequencer shown and the step records it shows. (The editor writes through the processor's
// setters and the step store, processor/StepStore.h.)
namespace reads
{

// Whether a switch parameter is on, as the processor takes it: from 0.5 up.
inline bool parameterOn (const TarveloAudioProcessor& p, int key) noexcept
{
    return tarvelo_params::switchOn (p.parameterValue (key, 0.0f));
}

// SKIP (rather than MUTE) is what a click on a step's LED sets in sequence `seq`: any non-zero
// value of its SkipOrMute parameter chooses SKIP. (A choice between two, not a switch: a fraction
// from a host still means SKIP.)
inline bool skipChosen (const TarveloAudioProcessor& p, int seq) noexcept
{
    return p.parameterValue (tarvelo_params::seqKey (seq, SkipOrMute), 0.0f) != 0.0f;
}

// The sequencer shown and edited: curSequence, always one of the four.
inline const MidiSequencer& currentSequencer (const TarveloAudioProcessor& p) noexcept
{
    return p.sequencers[(size_t) p.currentSequence()];
}

// The step records a sequence shows (and plays): those of its current variation.
inline const sequencer_step (&shownSteps (const MidiSequencer& seq) noexcept)[MidiSequencer::kMaxSteps]
{
    return seq.steps[seq.curVariation.load()];
}

// Step `step` (0 to 63) of sequence `seq` (0 to 3) as it shows.
inline const sequencer_step& shownStep (const TarveloAudioProcessor& p, int seq, int step) noexcept
{
    return shownSteps (p.sequencers[(size_t) seq])[step];
}

} // namespace reads

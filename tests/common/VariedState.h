#pragma once

#include "processor/PluginProcessor.h"

// A state away from every default, for the state tests and the state benchmark: every saved field
// of every step of `seq`, and every parameter of a processor but START, set to varied values within
// their ranges.

inline void setVariedSteps (MidiSequencer& seq, juce::Random& random)
{
    for (int v = 0; v < MidiSequencer::kNumVariations; ++v)
        for (auto& step : seq.steps[v])
        {
            step.semit = random.nextBool() ? sequencer_step::kRest : random.nextInt ({ -189, 128 });
            step.vol_db = -60.0f * random.nextFloat();
            step.note_rand_prob = 100.0f * random.nextFloat();
            step.note_rand_range = random.nextInt (49);
            step.ratchet_mode = random.nextInt (18);
            step.ratchet_rand_prob = 100.0f * random.nextFloat();
            step.steptimedelta = 200.0f * random.nextFloat() - 100.0f;
            step.skipval = random.nextInt (3);
            step.step_on_prob = 100.0f * random.nextFloat();
            for (auto& value : step.data2_)
                value = 200.0f * random.nextFloat() - 100.0f;
        }
}

inline void setVariedParameters (TarveloAudioProcessor& p, juce::Random& random)
{
    for (const auto& [key, row] : sParameterDefs)
        if (key != tarvelo_params::kSeqMasterOn)
            p.assignParameter (key, row.min + (row.max - row.min) * random.nextFloat());
}

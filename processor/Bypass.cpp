// The host's bypass: the plug-in stands still while the host bypasses it.

#include "processor/PluginProcessor.h"

using namespace tarvelo_params;

// Every bypassed block releases the sequences' sounding notes, as STOP does (to the host and to the
// MIDI services alike), so the first one silences what was playing and a note started meanwhile
// (by the editor, say) stops at the next block. Nothing advances, so nothing new plays. The host's
// MIDI input is not passed on: a note-on let through would lose its note-off once the bypass ends
// and the sequencer takes the input again. Audio passes as in processBlock. Real-time safe: no
// lock, no allocation.
void TarveloAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    for (int s = 0; s < kNumSequences; ++s)
        releaseSequencerNote (s);

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        if (ch < buffer.getNumChannels())
            buffer.clear (ch, 0, buffer.getNumSamples());

    midi.clear();
    drainHostMidiRing (midi); // the host's road follows DAW here too

    // An LV2 host's position in a bypassed block (the transport stopped meanwhile, say) is taken
    // in, so the blocks after the bypass continue the host's latest one.
    if (wrapperType == wrapperType_LV2)
        if (auto* head = getPlayHead())
            blockPosition (*head, buffer.getNumSamples());
}

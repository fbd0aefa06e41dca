// Test programs of the processor's layer link no editor of ours: for them the processor's editor is
// the framework's generic one, so a test that opens it still gets a working editor.

#include "processor/PluginProcessor.h"

juce::AudioProcessorEditor* TarveloAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

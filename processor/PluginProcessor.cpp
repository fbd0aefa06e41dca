#include "processor/PluginProcessor.h"

TarveloAudioProcessor::TarveloAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

TarveloAudioProcessor::~TarveloAudioProcessor() = default;

void TarveloAudioProcessor::prepareToPlay (double, int) {}

void TarveloAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
    midi.clear();
}

bool TarveloAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* TarveloAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void TarveloAudioProcessor::setParameterValue (int key, float value, int)
{
    if (key == 1)
        curSequence.store (juce::jlimit (0, 3, (int) value), std::memory_order_relaxed);
}

void TarveloAudioProcessor::triggerUI() {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarveloAudioProcessor();
}

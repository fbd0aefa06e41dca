#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The host-facing processor. Until the sequencers are wired in it passes audio through and
// produces no MIDI.
class TarveloAudioProcessor : public juce::AudioProcessor
{
public:
    TarveloAudioProcessor();
    ~TarveloAudioProcessor() override;

    const juce::String getName() const override { return "Tarvelo"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    // Sets a global parameter by key.
    void setParameterValue (int key, float value, int notify = 1);
    // Asks the editor to refresh on the message thread.
    void triggerUI();

    std::atomic<int> curSequence { 0 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarveloAudioProcessor)
};

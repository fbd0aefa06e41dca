#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Counts the value changes a parameter reports to its listeners while it is attached.
struct ParameterChangeCounter : juce::AudioProcessorParameter::Listener
{
    explicit ParameterChangeCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ParameterChangeCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& parameter;
    int changes = 0;
};

#pragma once

#include "ui/ControlPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class TarveloAudioProcessor;

// The plug-in's editor: it holds the control panel, opens at the size the user left it at when that
// still fits the panel's design size, remembers its size in the processor, and turns refresh
// requests into one refresh of the panel per delivery on the message thread.
class TarveloAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::AsyncUpdater
{
public:
    explicit TarveloAudioProcessorEditor (TarveloAudioProcessor& processor);
    ~TarveloAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // Refreshes the control panel while it shows.
    void handleAsyncUpdate() override;

    TarveloAudioProcessor& audioProcessor;
    std::unique_ptr<ControlPanel> controlPanel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarveloAudioProcessorEditor)
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>

// A host's ear on a processor for the plug-in's word that its state changed (a change of state that
// is not a parameter's: what makes a host mark its project modified), with the threads it came on.
class StateChangeEar final : public juce::AudioProcessorListener
{
public:
    explicit StateChangeEar (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~StateChangeEar() override { processor.removeListener (this); }

    StateChangeEar (const StateChangeEar&) = delete;
    StateChangeEar& operator= (const StateChangeEar&) = delete;

    // Times the host heard it, and of those how many came off the message thread.
    int heard() const noexcept { return heardCount.load(); }
    int heardOffMessageThread() const noexcept { return offMessageThread.load(); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.nonParameterStateChanged)
            return;

        heardCount.fetch_add (1);
        if (! juce::MessageManager::existsAndIsCurrentThread())
            offMessageThread.fetch_add (1);
    }

private:
    juce::AudioProcessor& processor;
    std::atomic<int> heardCount { 0 };
    std::atomic<int> offMessageThread { 0 };
};

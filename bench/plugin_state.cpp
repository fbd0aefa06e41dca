// The plug-in state of a full instance: four sequences switched on, every step of every variation
// set to its own values, every parameter away from its default. What the host pays when it saves
// or restores a project and what a preset save or load costs.
//
// Goals: getStateInformation at most 5 ms; setStateInformation (the parse on the caller's thread)
// at most 10 ms. For comparison, the same state through JUCE's DynamicObject and JSON reader,
// whose property look-up is linear.

#include "platform/UserDefaults.h"
#include "presets/PresetFolders.h"
#include "processor/PluginProcessor.h"
#include "tests/common/VariedState.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

namespace
{

using namespace tarvelo_params;

// A processor with its folders and settings away from the user's.
struct FullInstance
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("tarvelo-bench-state", "", false);
    presets::ScopedPresetFolderRoots roots { { root.getChildFile ("Resources"), root.getChildFile ("userPresets") } };
    platform::InMemoryUserDefaults defaults;
    platform::ScopedUserDefaults scopedDefaults { defaults };
    TarveloAudioProcessor processor;

    FullInstance()
    {
        juce::Random random (42);
        setVariedParameters (processor, random);

        for (int s = 0; s < kNumSequences; ++s)
        {
            processor.assignParameter (seqKey (s, SEQ_on), 1.0f);
            auto& seq = processor.sequencers[(size_t) s];
            setVariedSteps (seq, random);

            for (int r = 0; r < MidiSequencer::kNumRows; ++r)
            {
                seq.cmd_[r] = PRC_ControlChange;
                seq.data1_[r] = 20 + r;
            }
        }

        processor.setCurPresetName ("Bench/Full State");
        processor.setPresetComment ("Every step set");
        processor.setPresetMadeBy ("Bench");
    }

    ~FullInstance() { root.deleteRecursively(); }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void settle()
    {
        while (processor.pendingStateRestores() > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
};

void getStateInformation (benchmark::State& state)
{
    FullInstance instance;
    juce::MemoryBlock block;

    for (auto _ : state)
    {
        instance.processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }

    state.counters["bytes"] = (double) block.getSize();
}

void setStateInformation (benchmark::State& state)
{
    FullInstance source;
    const auto block = source.state();
    FullInstance target;

    for (auto _ : state)
    {
        target.processor.setStateInformation (block.getData(), (int) block.getSize());

        state.PauseTiming();
        target.settle(); // the application on the message thread is not part of the parse
        state.ResumeTiming();
    }
}

// The whole restore as the message thread runs it after the parse: parameters, sequences and
// settings.
void restoreApplied (benchmark::State& state)
{
    FullInstance source;
    const auto block = source.state();
    FullInstance target;

    for (auto _ : state)
    {
        target.processor.setStateInformation (block.getData(), (int) block.getSize());
        target.settle();
    }
}

// For comparison: the same properties through JUCE's DynamicObject and JSON writer and reader.
void juceObjectAndWriter (benchmark::State& state)
{
    FullInstance instance;

    for (auto _ : state)
    {
        juce::DynamicObject::Ptr object (new juce::DynamicObject());
        state_json::ObjectWriter out (*object);
        instance.processor.writeState (out);
        benchmark::DoNotOptimize (juce::JSON::toString (juce::var (object.get()), false).length());
    }
}

void juceReader (benchmark::State& state)
{
    FullInstance instance;
    const auto block = instance.state();
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());

    for (auto _ : state)
        benchmark::DoNotOptimize (juce::JSON::parse (text));
}

} // namespace

BENCHMARK (getStateInformation)->Unit (benchmark::kMillisecond);
BENCHMARK (setStateInformation)->Unit (benchmark::kMillisecond);
BENCHMARK (restoreApplied)->Unit (benchmark::kMillisecond);
BENCHMARK (juceObjectAndWriter)->Unit (benchmark::kMillisecond);
BENCHMARK (juceReader)->Unit (benchmark::kMillisecond);

#pragma once

// What the editor benchmarks share: a processor in folders of its own, its editor opened and
// closed as a host does, and painting without a display.

#include "presets/PresetFolders.h"
#include "processor/PluginProcessor.h"
#include "ui/ControlPanel.h"
#include "ui/PluginEditor.h"

#include "tests/common/VariedState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace editorbench
{

// Empty preset folders, so no user's presets are read.
struct Folders
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarvelo-bench", "");
    presets::ScopedPresetFolderRoots roots { make (root) };

    static presets::PresetFolderRoots make (const juce::File& r)
    {
        r.getChildFile ("resources").createDirectory();
        r.getChildFile ("user").createDirectory();
        return { r.getChildFile ("resources"), r.getChildFile ("user") };
    }

    ~Folders() { root.deleteRecursively(); }
};

inline std::unique_ptr<TarveloAudioProcessorEditor> open (TarveloAudioProcessor& processor)
{
    return std::unique_ptr<TarveloAudioProcessorEditor> (
        dynamic_cast<TarveloAudioProcessorEditor*> (processor.createEditorIfNeeded()));
}

inline void close (TarveloAudioProcessor& processor, std::unique_ptr<TarveloAudioProcessorEditor>& editor)
{
    processor.editorBeingDeleted (editor.get());
    editor.reset();
}

// Paints a component and its children as the window would, into an image of its size.
inline void paint (juce::Component& c, juce::Image& into)
{
    juce::Graphics g (into);
    c.paintEntireComponent (g, true);
}

// Four sequences that differ in every step and in their controller rows, so that showing another
// one changes what every cell of the grid shows.
inline void varySequences (TarveloAudioProcessor& processor)
{
    juce::Random random (20);
    const int rowCommands[] = { PRC_ControlChange, PRC_Pitch, PRC_ProgramChange, PRC_AfterTouch };

    for (int s = 0; s < tarvelo_params::kNumSequences; ++s)
    {
        auto& seq = processor.sequencers[(size_t) s];
        setVariedSteps (seq, random);
        for (int r = 0; r < MidiSequencer::kNumRows; ++r)
        {
            seq.cmd_[r] = rowCommands[(r + s) % 4];
            seq.data1_[r] = 1 + 10 * s + r;
        }
    }
}

// A processor with its editor open.
struct OpenEditor
{
    Folders folders;
    TarveloAudioProcessor processor;
    std::unique_ptr<TarveloAudioProcessorEditor> editor = open (processor);

    ControlPanel& panel() { return *editor->controlPanel; }

    ~OpenEditor() { close (processor, editor); }
};

} // namespace editorbench

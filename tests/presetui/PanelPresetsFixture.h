#pragma once

#include "PresetUiTestSupport.h"

#include "ui/EditorFixture.h"

#include <map>

namespace presetui_test
{

// A processor over temporary preset folders holding the user presets "Lead" and "Pads/Warm", with
// its editor open.
struct PanelPresets : ::testing::Test, WithPresetFolders
{
    std::unique_ptr<TarveloAudioProcessor> processor;
    std::unique_ptr<TarveloAudioProcessorEditor> editor;

    void SetUp() override
    {
        addUser ({ "Lead.json", "Pads/Warm.json" });
        processor = std::make_unique<TarveloAudioProcessor>();
        editor = uitest::openEditor (*processor);
        panel().updateUserPresets();
    }

    void TearDown() override
    {
        uitest::closeEditor (*processor, editor);
        processor.reset();
    }

    ControlPanel& panel() { return *editor->controlPanel; }
    TarveloAudioProcessor& p() { return *processor; }
    juce::ComboBox& combo() { return *panel().presetsCombo; }
    juce::String menuText() { return dump (*combo().getRootMenu()); }

    // Chooses the presets menu item `id` as a click on it would, and lets the load settle.
    void choose (int id)
    {
        const auto* item = findItem (*combo().getRootMenu(), id);
        ASSERT_NE (item, nullptr) << id;
        ASSERT_NE (item->action, nullptr) << id;
        item->action();
        settle();
    }

    void settle()
    {
        EXPECT_TRUE (presets_test::pumpUntil ([this] { return p().pendingStateRestores() == 0; }));
        EXPECT_TRUE (uitest::settle());
        panel().updateUserPresets();
    }

    std::map<juce::String, juce::String> filesBelowRoot()
    {
        std::map<juce::String, juce::String> files;
        for (const auto& f : root.folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            files[f.getRelativePathFrom (root.folder)] = f.loadFileAsString();
        return files;
    }
};

} // namespace presetui_test

#pragma once

#include "common/UiTestSupport.h"
#include "processor/PluginProcessor.h"
#include "ui/ControlPanel.h"
#include "ui/PluginEditor.h"
#include "ui/grid/SeqColMargin.h"
#include "ui/grid/SeqPanelB.h"
#include "ui/grid/SeqPanelRun.h"
#include "ui/panels/AdvPanel1.h"
#include "ui/panels/Playlist.h"
#include "ui/panels/PresetPanel.h"
#include "ui/panels/SeqSettings.h"
#include "ui/theme/TextEditPanel.h"
#include "ui/theme/radioSelectionPanel.h"

#include <gtest/gtest.h>

#include <memory>

namespace uitest
{

using namespace tarvelo_params;

// Opens the editor of a processor as a host does (the processor creates it and makes it its active
// editor) and deletes it as a host does, before the processor.
inline std::unique_ptr<TarveloAudioProcessorEditor> openEditor (TarveloAudioProcessor& processor)
{
    auto* editor = dynamic_cast<TarveloAudioProcessorEditor*> (processor.createEditorIfNeeded());
    return std::unique_ptr<TarveloAudioProcessorEditor> (editor);
}

// Closes an editor as a host does: the processor hears of it first, then the editor is deleted.
inline void closeEditor (TarveloAudioProcessor& processor, std::unique_ptr<TarveloAudioProcessorEditor>& editor)
{
    if (editor != nullptr)
        processor.editorBeingDeleted (editor.get());
    editor.reset();
}

// Runs body with the editor of a fresh processor, then closes the editor and the processor.
template <typename Body>
void withEditor (Body&& body)
{
    TarveloAudioProcessor processor;
    auto editor = openEditor (processor);
    body (processor, *editor);
    closeEditor (processor, editor);
}

// A processor with its editor open for the test body.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override { editor = openEditor (*processor); }

    void TearDown() override
    {
        closeEditor (*processor, editor);
        processor.reset();
    }

    ControlPanel& panel() { return *editor->controlPanel; }

    // Sets a processor parameter by key as the editor's setters do.
    void setParameter (int key, float value) { processor->assignParameter (key, value); }

    std::unique_ptr<TarveloAudioProcessor> processor = std::make_unique<TarveloAudioProcessor>();
    std::unique_ptr<TarveloAudioProcessorEditor> editor;
};

} // namespace uitest

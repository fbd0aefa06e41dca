// panelshots: renders the editor's panels without a display and writes them as PNG, for the help
// document.
//
//   panelshots <output folder> [<factory preset folder>]
//
// Every shot opens a fresh processor and its editor at the design size, sets up what the picture
// shows (a state, a panel open, a menu open) with the program's own operations, and renders the
// editor, or a part of it, with the program's own drawing code. The presets come from the given
// factory folder and from a user folder of panelshots' own, so nobody's presets or settings show.
// A new picture is an entry in the table in main().

#include "platform/MidiServices.h"
#include "presets/PresetFolders.h"
#include "processor/PluginProcessor.h"
#include "ui/ControlPanel.h"
#include "ui/CopyPasteMenu.h"
#include "ui/PluginEditor.h"
#include "ui/grid/GridLooks.h"
#include "ui/grid/SeqColMargin.h"
#include "ui/grid/SeqColumn.h"
#include "ui/grid/SeqPanelB.h"
#include "ui/grid/SeqPanelRun.h"
#include "ui/panels/AdvPanel1.h"
#include "ui/panels/PresetPanel.h"
#include "ui/panels/SeqSettings.h"
#include "ui/theme/TextEditPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <iostream>

using namespace tarvelo_params;

namespace
{
//==============================================================================================
// Rendering

juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// A part of the editor, in editor coordinates; the area is kept inside the editor.
juce::Image renderArea (TarveloAudioProcessorEditor& editor, juce::Rectangle<int> area)
{
    const auto whole = render (editor);
    return whole.getClippedImage (area.getIntersection (whole.getBounds()));
}

juce::Rectangle<int> boundsInEditor (juce::Component& c, TarveloAudioProcessorEditor& editor)
{
    return editor.getLocalArea (c.getParentComponent(), c.getBounds());
}

// Messages the editor posted to itself (its refresh, a menu's first layout) are delivered.
void settle()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
}

// The pop-up menu that is open in the editor (menus open inside the plug-in's window), or null.
juce::Component* openMenu (TarveloAudioProcessorEditor& editor)
{
    // A menu's window is a component named "menu" (the framework's name for it).
    for (auto* child : editor.getChildren())
        if (child->getName() == "menu" && child->isVisible())
            return child;

    return nullptr;
}

// The open menu together with the control it opened from, with a small margin. Rendered at once:
// a menu whose editor has no window on screen closes itself at its first timer tick.
juce::Image renderMenu (TarveloAudioProcessorEditor& editor, juce::Component& target, int sideMargin = 12)
{
    auto* menu = openMenu (editor);

    if (menu == nullptr)
        return {};

    const auto area = menu->getBounds().getUnion (boundsInEditor (target, editor)).expanded (sideMargin, 12);
    auto image = renderArea (editor, area);
    juce::PopupMenu::dismissAllActiveMenus();
    settle();
    return image;
}

//==============================================================================================
// States

ControlPanel& panelOf (TarveloAudioProcessorEditor& editor)
{
    return *editor.controlPanel;
}

void refresh (TarveloAudioProcessorEditor& editor)
{
    auto& panel = panelOf (editor);
    panel.update_UI();
    panel.tick();
    panel.stepGrid->highlightPlayingStep();
    panel.runView->tick();
    settle();
}

// START on, the sequences of `playingSteps` at those steps (-1: not playing), a few MIDI channels
// busy.
void playing (TarveloAudioProcessor& p, std::initializer_list<int> playingSteps)
{
    p.assignParameter (kSeqMasterOn, 1.0f);
    int s = 0;

    for (const int step : playingSteps)
    {
        auto& seq = p.sequencers[(size_t) s++];
        seq.isPlaying = step >= 0 ? 1 : 0;
        seq.curStep = step;
    }

    p.midiOutActivity[0] = 50;
    p.midiOutActivity[1] = 50;

    // START counts as an edit of the preset; the pictures show the preset as it was loaded.
    p.mModifiedCount = 0;
}

// False when the preset is not there: the shot then writes no picture and panelshots fails.
bool loadFactoryPreset (TarveloAudioProcessor& p, const juce::String& relative)
{
    const auto full = p.get_factory_fldr().getChildFile (relative).getFullPathName();
    const int restoresBefore = p.mStateRestoreCount.load();

    if (p.loadUserPreset (full) < 0)
    {
        std::cerr << "panelshots: no factory preset " << relative << "\n";
        return false;
    }

    // The state is applied on the message thread, as it is in a host: wait for it (a few seconds
    // at most).
    for (int i = 0; i < 100 && p.mStateRestoreCount.load() == restoresBefore; ++i)
        settle();

    return p.mStateRestoreCount.load() != restoresBefore;
}

// A first sequence that shows every kind of step: notes and a rest, volumes, probabilities, a
// muted and a skipped step, ratchets and step lengths, timing shifts, random notes, and four
// controller rows of different kinds.
void variedSequence (TarveloAudioProcessor& p)
{
    auto& seq = p.sequencers[0];
    static constexpr int notes[16] = { 0, 3, 7, 12, 10, 7, 3, 129, 0, 5, 8, 12, 15, 12, 8, 5 };
    static constexpr float volumes[16] = { 0, -6, -3, -12, 0, -18, -6, 0, 0, -3, -6, -3, 0, -9, -6, -3 };
    static constexpr float onProb[16] = { 100, 100, 75, 100, 100, 50, 100, 100, 100, 100, 25, 100, 100, 100, 60, 100 };
    static constexpr int ratchets[16] = { 0, 0, 1, 0, 0, 0, 2, 0, 0, 5, 0, 11, 11, 0, 3, 0 };
    static constexpr float deltas[16] = { 0, 0, 0, 25, 0, 0, 0, 0, 0, 0, -20, 0, 0, 0, 0, 0 };

    for (int i = 0; i < 16; ++i)
    {
        auto& step = seq.steps[0][i];
        step.semit = notes[i];
        step.vol_db = volumes[i];
        step.step_on_prob = onProb[i];
        step.ratchet_mode = ratchets[i];
        step.ratchet_rand_prob = i == 14 ? 50.0f : 100.0f;
        step.steptimedelta = deltas[i];
        step.note_rand_prob = i == 13 ? 40.0f : 0.0f;
        step.data2_[0] = (float) (i * 6);             // CC 74 rising over the bar
        step.data2_[1] = i % 4 == 0 ? -40.0f : 0.0f;  // pitch dips on the beats
        step.data2_[2] = i == 0 ? 5.0f : 0.0f;        // program 4 on step 1
        step.data2_[3] = i == 15 ? 2.0f : 0.0f;       // variation 2 from the last step
    }

    seq.steps[0][4].skipval = STEP_Mute;
    seq.steps[0][9].skipval = STEP_Skip;

    seq.cmd_[0] = PRC_ControlChange;
    seq.data1_[0] = 74;
    seq.cmd_[1] = PRC_Pitch;
    seq.cmd_[2] = PRC_ProgramChange;
    seq.data1_[2] = 0;
    seq.cmd_[3] = PRC_GotoVar;
}

// Four sequences switched on with lengths of their own, as the Run view shows them.
void fourSequences (TarveloAudioProcessor& p)
{
    static constexpr float lengths[4] = { 16, 12, 7, 32 };

    for (int s = 0; s < 4; ++s)
    {
        p.assignParameter (seqKey (s, SEQ_on), 1.0f);
        p.assignParameter (seqKey (s, SEQ_nrnotes), lengths[s]);
    }

    p.sequencers[1].steps[0][3].skipval = STEP_Mute;
    p.sequencers[1].steps[0][7].skipval = STEP_Mute;
    p.sequencers[2].steps[0][5].skipval = STEP_Skip;
    p.sequencers[3].steps[0][20].semit = sequencer_step::kRest;
    p.sequencers[0].barCount = 3;
    p.sequencers[1].barCount = 1;
    p.sequencers[2].barCount = 0;
    p.sequencers[3].barCount = 2;
}

//==============================================================================================
// The shots

struct Shot
{
    const char* fileName;
    std::function<juce::Image (TarveloAudioProcessor&, TarveloAudioProcessorEditor&)> take;
};

// The window playing "Chance Melody", or a part of it (editor coordinates at the design size; empty
// for the whole window).
std::function<juce::Image (TarveloAudioProcessor&, TarveloAudioProcessorEditor&)> playingWindow (juce::Rectangle<int> area = {})
{
    return [area] (TarveloAudioProcessor& p, TarveloAudioProcessorEditor& editor)
    {
        if (! loadFactoryPreset (p, "Leads/Chance Melody"))
            return juce::Image();

        playing (p, { 3, -1, -1, -1 });
        refresh (editor);
        return renderArea (editor, area.isEmpty() ? editor.getLocalBounds() : area);
    };
}

juce::Image sequenceThreeHeader (TarveloAudioProcessor& p, TarveloAudioProcessorEditor& editor)
{
    playing (p, { -1, -1, 2, -1 });
    p.assignParameter (seqKey (2, SEQ_on), 1.0f);
    p.assignParameter (kSelCurLayer, 2.0f);
    p.assignParameter (seqKey (2, SeqVari), 2.0f);
    refresh (editor);
    return renderArea (editor, { 430, 118, 752, 120 });
}

// The margin and the step grid at their full height, as the two viewports scroll through them.
juce::Image stepGrid (TarveloAudioProcessor& p, TarveloAudioProcessorEditor& editor)
{
    variedSequence (p);
    playing (p, { 2, -1, -1, -1 });
    refresh (editor);

    auto& panel = panelOf (editor);
    auto& grid = *panel.stepGrid;
    auto& margin = *panel.rowMargin;

    // The row-label viewport shows the margin's left 148 pixels at x 2, the grid's viewport the
    // grid from x 152.
    juce::Image image (juce::Image::ARGB, 152 + grid.getWidth(), grid.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (ControlPanel::backgroundColour);
    g.drawImageAt (render (margin).getClippedImage ({ 0, 0, 148, margin.getHeight() }), 2, 0);
    g.drawImageAt (render (grid), 152, 0);
    return image;
}

// The menu a step's button opens (its note or its glyph), with the steps around it: the menu opens
// with the step's value over the button. With `gridToBottom` the grid is scrolled down as far as
// it goes first, so that a long menu opened from a lower row shows whole.
template <typename ButtonType>
std::function<juce::Image (TarveloAudioProcessor&, TarveloAudioProcessorEditor&)> stepMenu (
    int step, std::unique_ptr<ButtonType> SeqColumn::*button, bool gridToBottom = false)
{
    return [step, button, gridToBottom] (TarveloAudioProcessor& p, TarveloAudioProcessorEditor& editor)
    {
        variedSequence (p);
        refresh (editor);

        auto& panel = panelOf (editor);
        if (gridToBottom)
            panel.stepGridViewport->setViewPosition (0, panel.stepGrid->getHeight());

        auto& column = *panel.stepGrid->columns[(size_t) step];
        auto& target = *(column.*button);
        column.buttonClicked (&target);
        return renderMenu (editor, target, 140);
    };
}

juce::Image copyPasteMenu (TarveloAudioProcessor& p, TarveloAudioProcessorEditor& editor)
{
    refresh (editor);
    auto& panel = panelOf (editor);
    // A sequence copied before: its paste items are available.
    CopyPasteMenu::copySequence (p, 0);
    panel.showCopyPasteMenu();
    return renderMenu (editor, *panel.copyPasteButton);
}

juce::Image presetsMenu (TarveloAudioProcessor& p, TarveloAudioProcessorEditor& editor)
{
    p.writeUserPreset ("My Bassline");
    p.writeUserPreset ("Live/Opener");
    p.getUserPresetNames (1);
    p.loadUserPreset ("Live/Opener");
    settle();
    refresh (editor);

    auto& combo = *panelOf (editor).presetsCombo;
    combo.showPopup();
    return renderMenu (editor, combo);
}

juce::Image runView (TarveloAudioProcessor& p, TarveloAudioProcessorEditor& editor)
{
    fourSequences (p);
    playing (p, { 6, 2, 3, 21 });
    auto& panel = panelOf (editor);
    panel.runButton->triggerClick();
    settle();
    refresh (editor);
    return renderArea (editor, boundsInEditor (*panel.runView, editor));
}

// A floating panel opened with its header button, pictured alone.
std::function<juce::Image (TarveloAudioProcessor&, TarveloAudioProcessorEditor&)> floatingPanel (
    std::function<juce::Component& (ControlPanel&)> panelPart, std::function<juce::Button& (ControlPanel&)> button)
{
    return [panelPart, button] (TarveloAudioProcessor& p, TarveloAudioProcessorEditor& editor)
    {
        if (! loadFactoryPreset (p, "Leads/Swing Arp"))
            return juce::Image();

        refresh (editor);
        auto& panel = panelOf (editor);
        button (panel).triggerClick();
        settle();
        refresh (editor);
        auto& part = panelPart (panel);
        return renderArea (editor, boundsInEditor (part, editor));
    };
}

// A glyph of the ratchet menu on the grid's own background, about twice as large as the step's
// ratchet button shows it.
juce::Image ratchetGlyph (const juce::Image& glyph)
{
    juce::Image image (juce::Image::ARGB, 100, 64, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff222222));
    g.drawImageWithin (glyph, 8, 4, 84, 56, juce::RectanglePlacement::centred);
    return image;
}

// Without a display server the desktop has no screen, and a pop-up menu places itself on a screen
// even when it opens inside the plug-in's window: panelshots describes one, larger than the editor.
void describeScreen()
{
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());

    if (! displays.displays.isEmpty())
        return;

    juce::Displays::Display screen;
    screen.totalArea = screen.userArea = { 0, 0, 1920, 1200 };
    screen.isMain = true;
    screen.scale = 1.0;
    screen.dpi = 96.0;
    displays.displays.add (screen);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid())
        return false;

    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    // panelshots runs during the build: it never opens the system's MIDI.
    platform::midi::useServices (platform::midi::Services::inProcess);

    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: panelshots <output folder> [<factory preset folder>]\n";
        return 2;
    }

    // The shipped factory presets and an empty user folder, in a folder of panelshots' own that is
    // also its home: the user folder lies where it lies in a user's home, so the save dialog's
    // "Saved in" line shows what a user reads there.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarvelo-panelshots", "");
    const auto resources = scratch.getChildFile ("resources");
    const auto userPresets = scratch.getChildFile (".local/share/Tarvelo/userPresets");
    resources.getChildFile ("factory").createDirectory();
    userPresets.createDirectory();
    setenv ("HOME", scratch.getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juce;
    describeScreen();

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const juce::File out (cwd.getChildFile (juce::String::fromUTF8 (argv[1])));

    if (! out.createDirectory())
    {
        std::cerr << "panelshots: cannot create " << argv[1] << "\n";
        scratch.deleteRecursively();
        return 1;
    }

    if (argc == 3 && ! juce::File (cwd.getChildFile (juce::String::fromUTF8 (argv[2]))).copyDirectoryTo (resources.getChildFile ("factory")))
    {
        std::cerr << "panelshots: cannot copy the factory presets from " << argv[2] << "\n";
        scratch.deleteRecursively();
        return 1;
    }

    const auto advancedPanel = [] (ControlPanel& panel) -> juce::Component& { return *panel.advancedPanel; };
    const auto sequenceSettings = [] (ControlPanel& panel) -> juce::Component& { return *panel.seqSettings; };
    const auto browser = [] (ControlPanel& panel) -> juce::Component& { return *panel.presetPanel; };
    const auto saveDialog = [] (ControlPanel& panel) -> juce::Component& { return *panel.saveDialog; };

    const Shot shots[] = {
        { "control_panel.png", playingWindow() },
        { "header_presets.png", playingWindow ({ 380, 0, 802, 118 }) },
        { "header_tempo.png", playingWindow ({ 0, 118, 310, 120 }) },
        { "header_transport.png", playingWindow ({ 310, 118, 450, 120 }) },
        { "header_indicators.png", playingWindow ({ 750, 118, 432, 120 }) },
        { "header_sequence3.png", sequenceThreeHeader },
        { "step_grid.png", stepGrid },
        // Step 2's note, 3, lies near the middle of the list: the menu shows the whole list, as it
        // does for most notes (one near an end scrolls it, the note staying under the pointer).
        { "note_menu.png", stepMenu (1, &SeqColumn::noteButton) },
        { "ratchet_menu.png", stepMenu (9, &SeqColumn::ratchetButton, true) },
        { "run_view.png", runView },
        { "seq_settings.png", floatingPanel (sequenceSettings, [] (ControlPanel& p) -> juce::Button& { return *p.setButton; }) },
        { "midi_settings.png", floatingPanel (advancedPanel, [] (ControlPanel& p) -> juce::Button& { return *p.advButton; }) },
        { "preset_browser.png", floatingPanel (browser, [] (ControlPanel& p) -> juce::Button& { return *p.browseButton; }) },
        { "save_dialog.png", floatingPanel (saveDialog, [] (ControlPanel& p) -> juce::Button& { return *p.addButton; }) },
        { "presets_menu.png", presetsMenu },
        { "copy_paste_menu.png", copyPasteMenu },
    };

    int failures = 0;
    {
        presets::ScopedPresetFolderRoots roots ({ resources, userPresets });

        for (const auto& shot : shots)
        {
            TarveloAudioProcessor processor;
            processor.setRateAndBufferSizeDetails (48000.0, 512);
            std::unique_ptr<TarveloAudioProcessorEditor> editor (
                dynamic_cast<TarveloAudioProcessorEditor*> (processor.createEditorIfNeeded()));
            editor->setSize (ControlPanel::designWidth, ControlPanel::designHeight);
            settle();

            if (! writePng (shot.take (processor, *editor), out.getChildFile (shot.fileName)))
            {
                std::cerr << "panelshots: cannot write " << shot.fileName << "\n";
                ++failures;
            }

            juce::PopupMenu::dismissAllActiveMenus();
            processor.editorBeingDeleted (editor.get());
            editor.reset();
            settle();
        }

        // The glyphs of the ratchet menu, one picture each.
        const auto looks = GridLooks::acquire();

        for (const auto& [key, icon] : looks->ratchetIcons)
        {
            const auto name = "ratchet_" + juce::String (key) + ".png";

            if (! writePng (ratchetGlyph (icon), out.getChildFile (name)))
            {
                std::cerr << "panelshots: cannot write " << name << "\n";
                ++failures;
            }
        }
    }

    scratch.deleteRecursively();
    return failures == 0 ? 0 : 1;
}

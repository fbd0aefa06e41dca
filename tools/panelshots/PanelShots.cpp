// panelshots: renders the editor's panels without a display and writes them as PNG, for the help
// document.
//
//   panelshots <output folder>
//
// Each shot sets the editor up (a state, a panel shown) and names the part of the control panel to
// keep. New panels get a shot by adding an entry to the table in main().

#include "presets/PresetFolders.h"
#include "processor/PluginProcessor.h"
#include "ui/ControlPanel.h"
#include "ui/PluginEditor.h"
#include "ui/theme/TextEditPanel.h"
#include "ui/theme/radioSelectionPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>

namespace
{
struct Shot
{
    const char* fileName;
    std::function<void (TarveloAudioProcessor&, ControlPanel&)> setUp;
    // The part of the panel to keep, in panel coordinates at the design size; empty for all of it.
    juce::Rectangle<int> area;
};

juce::Image renderPanel (ControlPanel& panel)
{
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    panel.paintEntireComponent (g, true);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

// A playing instance: START on, sequence 1 playing, a few MIDI channels busy.
void playing (TarveloAudioProcessor& p, ControlPanel& panel)
{
    p.assignParameter (tarvelo_params::kSeqMasterOn, 1.0f);
    p.sequencers[0].isPlaying = 1;
    p.midiOutActivity[0] = 50;
    p.midiOutActivity[9] = 50;
    panel.update_UI();
    panel.tick();
}

void withSaveDialog (TarveloAudioProcessor& p, ControlPanel& panel)
{
    playing (p, panel);
    panel.saveDialog->nameEditor->setText ("Acid Line 3+");
    panel.saveDialog->madeByEditor->setText ("studio");
    panel.saveDialog->commentEditor->setText ("Four bars of sixteenths.");
    panel.saveDialog->iCloudLabel->setText ("", juce::dontSendNotification);
    panel.saveDialog->setVisible (true);
}

void altOn (TarveloAudioProcessor& p, ControlPanel& panel)
{
    p.altMode = 1;
    p.assignParameter (tarvelo_params::kSelCurLayer, 2.0f);
    panel.update_UI();
    panel.tick();
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc != 2)
    {
        std::cerr << "usage: panelshots <output folder>\n";
        return 2;
    }

    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));

    if (! out.createDirectory())
    {
        std::cerr << "panelshots: cannot create " << argv[1] << "\n";
        return 1;
    }

    // Nobody's presets or settings: empty folders of our own.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarvelo-panelshots", "");
    scratch.getChildFile ("resources").createDirectory();
    scratch.getChildFile ("user").createDirectory();

    const Shot shots[] = {
        { "control_panel.png", playing, {} },
        { "header_tempo.png", playing, { 0, 118, 310, 120 } },
        { "header_transport.png", playing, { 310, 118, 450, 120 } },
        { "header_indicators.png", playing, { 750, 118, 432, 120 } },
        { "header_presets.png", playing, { 380, 0, 802, 118 } },
        { "header_alt.png", altOn, { 380, 0, 802, 238 } },
        { "save_dialog.png", withSaveDialog, { 460, 250, 520, 490 } },
    };

    int failures = 0;
    {
        presets::ScopedPresetFolderRoots roots ({ scratch.getChildFile ("resources"), scratch.getChildFile ("user") });

        for (const auto& shot : shots)
        {
            TarveloAudioProcessor processor;
            std::unique_ptr<TarveloAudioProcessorEditor> editor (
                dynamic_cast<TarveloAudioProcessorEditor*> (processor.createEditorIfNeeded()));
            auto& panel = *editor->controlPanel;

            shot.setUp (processor, panel);
            auto image = renderPanel (panel);

            if (! shot.area.isEmpty())
                image = image.getClippedImage (shot.area);

            if (! writePng (image, out.getChildFile (shot.fileName)))
            {
                std::cerr << "panelshots: cannot write " << shot.fileName << "\n";
                ++failures;
            }

            processor.editorBeingDeleted (editor.get());
        }
    }

    scratch.deleteRecursively();
    return failures == 0 ? 0 : 1;
}

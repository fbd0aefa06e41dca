#include "ui/PluginEditor.h"

#include "platform/Log.h"
#include "processor/PluginProcessor.h"

namespace
{
    bool usableSavedSize (int saved, int design) noexcept
    {
        return saved >= 41 && saved <= design;
    }
}

TarveloAudioProcessorEditor::TarveloAudioProcessorEditor (TarveloAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    controlPanel = std::make_unique<ControlPanel> (p);
    addAndMakeVisible (*controlPanel);

    const int designW = controlPanel->getWidth(), designH = controlPanel->getHeight();
    const int savedW = p.pluginResizedW, savedH = p.pluginResizedH;

    if (usableSavedSize (savedW, designW) && usableSavedSize (savedH, designH))
        setSize (savedW, savedH);
    else
        setSize (designW, designH);
}

TarveloAudioProcessorEditor::~TarveloAudioProcessorEditor()
{
    cancelPendingUpdate();
    controlPanel.reset();
}

void TarveloAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void TarveloAudioProcessorEditor::resized()
{
    const int w = getWidth(), h = getHeight();

    if (controlPanel != nullptr)
        controlPanel->setBounds (getLocalBounds());

    platform::log::notice ("\nTarvelo Editor resize :  W %d  H %d  \n", w, h);
    audioProcessor.pluginResizedW = w;
    audioProcessor.pluginResizedH = h;
}

void TarveloAudioProcessorEditor::handleAsyncUpdate()
{
    if (controlPanel != nullptr && controlPanel->isShowing())
        controlPanel->update_UI();
}

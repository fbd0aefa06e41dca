/*
 * Builds the editor around one control panel and keeps the panel's size and the processor's saved
 * size in step. The constructor records the panel's design size, opens at a usable saved size, and
 * registers a refresh hook. Each resize fits the panel with panelBounds and writes its size back
 * to the processor. Refresh requests arrive as async updates; each delivery first follows any new
 * state restore, then refreshes the panel while it shows.
 */
#include "ui/PluginEditor.h"

#include "processor/PluginProcessor.h"

// The processor's editor is this one; the ui defines it, as the processor knows nothing above it.
juce::AudioProcessorEditor* TarveloAudioProcessor::createEditor()
{
    return new TarveloAudioProcessorEditor (*this);
}

TarveloAudioProcessorEditor::TarveloAudioProcessorEditor (TarveloAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    setResizable (true, true);

    controlPanel = std::make_unique<ControlPanel> (p);
    addAndMakeVisible (*controlPanel);

    // The panel's size right after construction is taken as its design size. It is the upper bound
    // for accepted saved sizes, and twice its height caps the window height.
    panelDesignHeight = controlPanel->getHeight();
    panelDesignWidth = controlPanel->getWidth();

    // Starting from the processor's current count means a restore made before the editor opened is
    // not followed again.
    followedRestoreCount = p.restoredSizeCount;
    const auto size = initialSize (p.pluginResizedW, p.pluginResizedH, panelDesignWidth, panelDesignHeight);
    setSize (size.x, size.y);
    setResizeLimits (minWidth, minHeight, maxWidth, 2 * panelDesignHeight);

    // The processor asks for refreshes through this hook, which goes with the editor.
    refreshHook = p.setEditorRefresh ([this] { triggerAsyncUpdate(); });
}

TarveloAudioProcessorEditor::~TarveloAudioProcessorEditor()
{
    // The hook is dropped first so the processor cannot ask for an update while the editor is
    // being torn down. The pending update is cancelled last.
    refreshHook.reset();
    controlPanel.reset();
    cancelPendingUpdate();
}

bool TarveloAudioProcessorEditor::usableSize (int savedW, int savedH, int designW, int designH) noexcept
{
    const auto usable = [] (int saved, int min, int design) { return saved >= min && saved <= design; };
    return usable (savedW, minWidth, designW) && usable (savedH, minHeight, designH);
}

juce::Point<int> TarveloAudioProcessorEditor::initialSize (int savedW, int savedH, int designW, int designH) noexcept
{
    if (usableSize (savedW, savedH, designW, designH))
        return { savedW, savedH };

    return { designW, designH };
}

void TarveloAudioProcessorEditor::followRestoredSize()
{
    const int count = audioProcessor.restoredSizeCount;

    if (count == followedRestoreCount || controlPanel == nullptr)
        return;

    followedRestoreCount = count;
    const int w = audioProcessor.pluginResizedW, h = audioProcessor.pluginResizedH;

    if (usableSize (w, h, panelDesignWidth, panelDesignHeight))
    {
        setSize (w, h);
        return;
    }

    // An unusable restored size is overwritten with the panel's current size, so the processor
    // again holds what the editor shows.
    audioProcessor.pluginResizedW = controlPanel->getWidth();
    audioProcessor.pluginResizedH = controlPanel->getHeight();
}

juce::Rectangle<int> TarveloAudioProcessorEditor::panelBounds (int w, int h) noexcept
{
    const float fw = (float) w, fh = (float) h;
    // Example: for 1000 x 500, the ratio 2 is clamped to 1.6. panelW is min(1000, 800) = 800,
    // panelH is 500, x is 100 and y is 0. For 800 x 800, the ratio is 1.333, giving an 800 x 600
    // panel at y = 100.
    const float r = juce::jlimit (minAspect, maxAspect, fw / fh);

    const float panelW = juce::jmin (fw, fh * r);
    const float panelH = fw < fh * r ? fw / r : fh;

    const int x = fw > panelW ? (int) ((fw - panelW) / 2.0f) : 0;
    const int y = fh > panelH ? (int) ((fh - panelH) / 2.0f) : 0;
    return { x, y, (int) panelW, (int) panelH };
}

void TarveloAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void TarveloAudioProcessorEditor::resized()
{
    // No log line here: dragging the window's corner makes an event for every few pixels.
    const int w = getWidth(), h = getHeight();

    // A collapsed window has no shape to keep: the panel and its stored size stay as they were.
    if (w < 1 || h < 1 || controlPanel == nullptr)
        return;

    auto bounds = panelBounds (w, h);

    // Above a scale of 1 the panel is placed at panOffset instead of being centred.
    if (displayScale > 1.0f)
        bounds.setPosition (panOffset);

    controlPanel->setBounds (bounds);
    audioProcessor.pluginResizedW = bounds.getWidth();
    audioProcessor.pluginResizedH = bounds.getHeight();
}

int TarveloAudioProcessorEditor::getControlParameterIndex (juce::Component&)
{
    return -1;
}

void TarveloAudioProcessorEditor::handleAsyncUpdate()
{
    ++refreshDeliveries;
    followRestoredSize();

    if (controlPanel != nullptr && controlPanel->isShowing())
        controlPanel->update_UI();
}

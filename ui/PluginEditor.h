#pragma once

#include "processor/PluginProcessor.h"
#include "ui/ControlPanel.h"
#include "ui/theme/TooltipLook.h"
#include "ui/window/QueuedWindowEvents.h"
#include "ui/window/TooltipsWhilePointerInside.h"
#include "ui/window/WindowSizeHints.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class TarveloAudioProcessor;

// The plug-in's editor: it holds the control panel, opens at the size the user left it at when that
// still fits the panel's design size, keeps the panel between the aspect ratios 4:3 and 1.6:1 inside
// whatever size the window has (centred in the rest), remembers the panel's size in the processor,
// and turns refresh requests into one refresh of the panel per delivery on the message thread.
class TarveloAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::AsyncUpdater
{
public:
    explicit TarveloAudioProcessorEditor (TarveloAudioProcessor& processor);
    ~TarveloAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // No control is reported to the host as a parameter's.
    int getControlParameterIndex (juce::Component&) override;
    // Refreshes the control panel while it shows.
    void handleAsyncUpdate() override;

    // Window limits. The editor never gets smaller than the size at which every text stays
    // readable (7-pixel capitals from 800 x 600 up).
    static constexpr int minWidth = 800;
    static constexpr int minHeight = 600;
    static constexpr int maxWidth = 1600;
    static constexpr float minAspect = 1.3333334f;
    static constexpr float maxAspect = 1.6f;

    // The size to open at: the saved panel size when both sides lie between the minimum and the
    // design size, else the design size.
    static juce::Point<int> initialSize (int savedW, int savedH, int designW, int designH) noexcept;
    static bool usableSize (int savedW, int savedH, int designW, int designH) noexcept;
    // Takes the size a state restore brought, once per restore: a restore can land just after the
    // editor opened (the standalone's always does). A restore without a usable size leaves the
    // editor as it is, and the processor holds the editor's own size again.
    void followRestoredSize();
    // Where the panel goes in a window of w × h: the largest rectangle of an aspect ratio between
    // 4:3 and 1.6:1, centred.
    static juce::Rectangle<int> panelBounds (int w, int h) noexcept;

    TarveloAudioProcessor& audioProcessor;
    std::unique_ptr<ControlPanel> controlPanel;
    // The one tooltip window of the editor, while the pointer is over it: without it no tooltip a
    // control sets could show. It lives inside the editor, as the menus do, and breaks a long tip
    // (a path) into lines that stay inside it.
    TooltipLook tooltipLook;
    TooltipsWhilePointerInside tooltips { *this, tooltipLook, 700 };
    int panelDesignHeight = 0;
    int panelDesignWidth = 0;
    float displayScale = 1.0f;
    juce::Point<int> panOffset;
    juce::Point<int> savedPanOffset;

    // Refresh deliveries since construction (whether or not the panel showed).
    int refreshDeliveries = 0;
    // The processor's restoredSizeCount this editor has followed.
    int followedRestoreCount = 0;

    // The minimum told to the window manager when the editor is in a window of its own.
    WindowSizeHints sizeHints { *this, { minWidth, minHeight } };

    // Has the framework read, once a frame, window events that were left waiting in its queue.
    QueuedWindowEvents queuedWindowEvents { *this };

private:
    // Last, so that it goes first: the processor stops calling into this editor before anything of
    // it is taken down.
    EditorRefreshHook refreshHook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarveloAudioProcessorEditor)
};

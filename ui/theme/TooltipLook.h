#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of the editor's tooltips: a long tip (a folder's path) breaks into lines where a path
// breaks (linebreaks), never wider than the window that shows it, so that it never runs off the
// window's edges; the framework's own tooltips break only at spaces and run a path on one line.
class TooltipLook : public juce::LookAndFeel_V4
{
public:
    // A tip's lines and size, at most `maxWidth` wide.
    struct Layout
    {
        juce::StringArray lines;
        int width = 0, height = 0;
    };
    static Layout layout (const juce::String& tip, int maxWidth);

    // The tips' text (the framework's), and the room left beside and above and below it.
    static juce::Font font();
    static constexpr int padX = 14, padY = 6;

    // Every tip stays this far inside the window's edges.
    static constexpr int edgeGap = 4;
    static constexpr int maxTipWidth = 414;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
};

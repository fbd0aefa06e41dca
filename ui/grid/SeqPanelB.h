#pragma once

#include "ui/grid/GridColumnLook.h"
#include "ui/grid/SeqColumn.h"
#include "ui/window/TicksWhileShown.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class TarveloAudioProcessor;

// A volume-drawing overlay over the grid's volume bars: dragging across it would draw the volume
// of the steps under the pointer. It is built hidden and nothing shows it.
class drawingRect : public juce::Component
{
public:
    drawingRect() = default;
    ~drawingRect() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Called with the drag position as fractions of the overlay's width and height.
    std::function<void (float x, float y)> onDraw;
};

// The step grid: 64 columns of the current sequence's current variation, 16 on screen at a time.
// It pages through the columns in steps of 16 within the sequence's length, dims the columns
// beyond the length, and lights the skip LED of the playing step on a 25 ms tick. It writes no
// step itself; the edits happen in its columns.
class SeqPanelB : public juce::Component
{
public:
    static constexpr int numColumns = 64;
    static constexpr int shownColumns = 16;
    static constexpr int designWidth = 3978;
    static constexpr int designHeight = 1024;
    static constexpr int columnTop = 16;

    explicit SeqPanelB (TarveloAudioProcessor& processor);
    ~SeqPanelB() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void resized() override;

    // Full refresh: every column once, then dimmed by the length.
    void update_UI();
    // Every column's values and controller-row controls, once each.
    void update_dependant_UI (int);
    // Page back or forward by 16 columns within the length.
    void decrStartCol (int);
    void incrStartCol (int);

    // The 25 ms tick: nothing while the grid does not show, else highlightPlayingStep.
    void tick();
    // Lights the playing step's skip LED, half-lights the others (a little more when muted or
    // skipped); after a volume drawing, refreshes every column once.
    void highlightPlayingStep();

    // The current sequence's length, 0 without its parameter.
    int sequenceLength() const;
    // The first column of the last page for a length.
    static int lastPageStart (int length) noexcept;

    TarveloAudioProcessor& processor;
    int startCol = 0;
    // The look all columns wear, in the current sequence's colours (the lit ring segment of the
    // knobs); recoloured, never swapped, when the sequence changes.
    GridColumnLook columnLook;
    std::shared_ptr<GridLooks> looks;
    int lookSequence = 0;
    std::array<std::unique_ptr<SeqColumn>, numColumns> columns;
    std::unique_ptr<drawingRect> drawingOverlay;
    int drawCounter = 0;
    int lastDrawCounter = -1;
    float colWidth = 62.0f;
    float sideMargin = 5.0f;
    std::unique_ptr<SeqColumn> placeholderColumn;
    // The 25 ms ticks, while the grid shows.
    TicksWhileShown ticks { *this, 25, [this] { tick(); } };

private:
    void pageTo (int s);
    void showSequenceLook (int sequence);
    void drawVolume (float x, float y);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqPanelB)
};

#pragma once

#include "ui/grid/SeqColMarginRun.h"
#include "ui/grid/SeqColumnRun.h"
#include "ui/theme/SeqColours.h"
#include "ui/window/TicksWhileShown.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class TarveloAudioProcessor;

// The Run view: all four sequences at once, one row each (sequence 1 at the top), laid out by
// their lengths in lines of 16 steps, with the playing step of each lit. Its 516 children are
// built once and only moved, shown, hidden, enabled and dimmed afterwards.
class SeqPanelRun : public juce::Component
{
public:
    explicit SeqPanelRun (TarveloAudioProcessor& processor);
    ~SeqPanelRun() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void resized() override;

    // Follows the sequence lengths (relayout of changed rows) and refreshes the note texts.
    void update_UI();
    // The 50 ms work: the margins and the playing step of each row. Changes only the cells whose
    // state changed, so a steady display repaints nothing.
    void tick();

    // A sequence's length as the processor plays it (the parameter to the nearest whole number);
    // 0 without the parameter.
    int sequenceLength (int seq) const;

    static constexpr int designWidth = 980;
    static constexpr int designHeight = 500;
    static constexpr int timerIntervalMs = 50;

    struct seq_row
    {
        int seq = 0;
        std::vector<std::unique_ptr<SeqColumnRun>> cells;    // the LED line of each step
        std::vector<std::unique_ptr<SeqColumnRun>> labels;   // the note line of each step
        std::unique_ptr<SeqColMarginRun> margin;
    };

    TarveloAudioProcessor& processor;
    // The looks of the panel, its rows and cells: one shared set (declared first: the rows go
    // before it).
    std::shared_ptr<SeqLookSet> looks;
    const int cellsPerLine = 16;
    std::array<int, SeqColours::numSequences> rowLength {};
    std::array<seq_row, SeqColours::numSequences> rows;
    // The 50 ms ticks, while the view shows.
    TicksWhileShown ticks { *this, timerIntervalMs, [this] { tick(); } };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqPanelRun)
};

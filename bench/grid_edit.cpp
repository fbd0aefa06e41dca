// Cost of one edit on the step grid including the refresh that follows it. Goal: at most 1 ms.

#include "processor/PluginProcessor.h"
#include "ui/grid/SeqPanelB.h"

#include <benchmark/benchmark.h>

namespace
{
struct Grid
{
    Grid()
    {
        // Set before the first refresh below, so row 2 of sequence 0 is already a program change
        // row when the benchmarks start.
        processor.sequencers[0].cmd_[2] = PRC_ProgramChange;
        grid.setSize (1002, 1024);
        grid.update_UI();
    }

    // Declared before the grid, so it is constructed first and still exists when the grid is built
    // from it and later destroyed.
    TarveloAudioProcessor processor;
    SeqPanelB grid { processor };
};

void BM_GridEdit_Knob (benchmark::State& state)
{
    Grid g;
    auto& knob = *g.grid.columns[5]->noteProbKnob;
    double v = 0.0;

    for (auto _ : state)
    {
        // Steps through 0, 1, … 99 and wraps, so every setValue differs from the last and fires
        // its notification.
        v = v >= 99.0 ? 0.0 : v + 1.0;
        knob.setValue (v, juce::sendNotificationSync);
    }
}

void BM_GridEdit_NoteMenuChoice (benchmark::State& state)
{
    Grid g;
    auto& column = *g.grid.columns[5];
    int k = 0;

    for (auto _ : state)
    {
        // Cycles k through 1 … 24 and then 0, picking from 25 note items centred on noteItemBase.
        k = (k + 1) % 25;
        column.chooseNote (column.menuTarget(), SeqColumn::noteItemBase - 12 + k, {});
    }
}

void BM_GridEdit_SkipLed (benchmark::State& state)
{
    Grid g;
    auto& column = *g.grid.columns[5];

    for (auto _ : state)
        column.clickSkipLed();
}

void BM_GridEdit_ProgramCombo (benchmark::State& state)
{
    Grid g;
    auto& combo = *g.grid.columns[5]->parCombo2;
    int id = 2;

    for (auto _ : state)
    {
        // Cycles the id through 3 … 129 and back to 2, so every selection is a change.
        id = id >= 129 ? 2 : id + 1;
        combo.setSelectedId (id, juce::sendNotificationSync);
    }
}
} // namespace

BENCHMARK (BM_GridEdit_Knob)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_GridEdit_NoteMenuChoice)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_GridEdit_SkipLed)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_GridEdit_ProgramCombo)->Unit (benchmark::kMicrosecond);

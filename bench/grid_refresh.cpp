// Cost of a full refresh of the step grid (every column once), as every parameter change asks
// for one. Goal: at most 2 ms, also with four Program Change rows (129-item combos).
//
// Timed where nothing changed since the last refresh, where one step was edited before it, and
// where another sequence (of other steps and rows) is shown.

#include "common/EditorBench.h"
#include "ui/grid/SeqPanelB.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace
{
// A grid as the editor shows it, refreshed once.
struct Grid
{
    explicit Grid (const std::function<void (TarveloAudioProcessor&)>& setUp)
    {
        setUp (processor);
        grid.setSize (1002, 1024);
        grid.update_UI();
    }

    TarveloAudioProcessor processor;
    SeqPanelB grid { processor };
};

void fullRefresh (benchmark::State& state, int programChangeRows)
{
    Grid g ([programChangeRows] (TarveloAudioProcessor& p)
    {
        for (int r = 0; r < programChangeRows; ++r)
            p.sequencers[0].cmd_[r] = PRC_ProgramChange;
    });

    for (auto _ : state)
        g.grid.update_UI();
}

void BM_GridFullRefresh (benchmark::State& state) { fullRefresh (state, 0); }
void BM_GridFullRefresh_FourProgramChangeRows (benchmark::State& state) { fullRefresh (state, 4); }

// One step's note, level and first row value changed (as an edit from the host or another panel
// does), then the refresh it asks for.
void BM_GridRefreshAfterAnEdit (benchmark::State& state)
{
    Grid g (editorbench::varySequences);
    auto& steps = g.processor.sequencers[0].steps[0];
    int i = 0;

    for (auto _ : state)
    {
        auto& step = steps[(size_t) (i % 16)];
        const bool up = (i++ / 16) % 2 == 0;
        step.semit = up ? 7 : -5;
        step.vol_db = up ? -6.0f : -12.0f;
        step.data2_[0] = up ? 40.0f : 80.0f;
        g.grid.update_UI();
    }
}

// The grid shows the next of four differing sequences.
void BM_GridRefreshAfterASequenceSwitch (benchmark::State& state)
{
    Grid g (editorbench::varySequences);
    int s = 0;

    for (auto _ : state)
    {
        s = (s + 1) % tarvelo_params::kNumSequences;
        g.processor.selectSequence (s);
        g.grid.update_UI();
    }
}
} // namespace

BENCHMARK (BM_GridFullRefresh)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GridFullRefresh_FourProgramChangeRows)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GridRefreshAfterAnEdit)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GridRefreshAfterASequenceSwitch)->Unit (benchmark::kMillisecond);

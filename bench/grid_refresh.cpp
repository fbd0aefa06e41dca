// Cost of a full refresh of the step grid (every column once), as every parameter change asks
// for one. Goal: at most 2 ms, also with four Program Change rows (129-item combos).

#include "processor/PluginProcessor.h"
#include "ui/grid/SeqPanelB.h"

#include <benchmark/benchmark.h>

namespace
{
void fullRefresh (benchmark::State& state, int programChangeRows)
{
    TarveloAudioProcessor processor;
    auto& seq = processor.sequencers[0];
    for (int r = 0; r < programChangeRows; ++r)
        seq.cmd_[r] = PRC_ProgramChange;

    SeqPanelB grid (processor);
    grid.setSize (1002, 1024);
    grid.update_UI();

    for (auto _ : state)
        grid.update_UI();
}

void BM_GridFullRefresh (benchmark::State& state) { fullRefresh (state, 0); }
void BM_GridFullRefresh_FourProgramChangeRows (benchmark::State& state) { fullRefresh (state, 4); }
} // namespace

BENCHMARK (BM_GridFullRefresh)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GridFullRefresh_FourProgramChangeRows)->Unit (benchmark::kMillisecond);

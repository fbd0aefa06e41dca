// Cost of the step grid's 25 ms highlight tick when the playing step did not move. Goal: at most
// 0.1 ms.

#include "processor/PluginProcessor.h"
#include "ui/grid/SeqPanelB.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_GridTick_StepUnchanged (benchmark::State& state)
{
    TarveloAudioProcessor processor;
    SeqPanelB grid (processor);
    grid.setSize (1002, 1024);
    processor.sequencers[0].curStep = 3;
    grid.highlightPlayingStep();   // the first tick also refreshes every column once

    for (auto _ : state)
        grid.highlightPlayingStep();
}
} // namespace

BENCHMARK (BM_GridTick_StepUnchanged)->Unit (benchmark::kMicrosecond);

// Cost of building the step grid with its 65 columns, as the editor does when it opens. Goal: at
// most 60 ms. "Cold": no grid alive, so the shared looks are built too; "warm": another editor's
// grid is open.

#include "processor/PluginProcessor.h"
#include "ui/grid/SeqPanelB.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
void build (benchmark::State& state, bool keepLooks)
{
    TarveloAudioProcessor processor;
    auto looks = keepLooks ? GridLooks::acquire() : nullptr;
    // Pictures stay decoded in the image cache, as after the plug-in's first editor.
    auto warmCache = std::make_unique<TarvLNF_Cyan>();

    for (auto _ : state)
    {
        auto grid = std::make_unique<SeqPanelB> (processor);
        benchmark::DoNotOptimize (grid.get());

        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
}

void BM_GridConstruction (benchmark::State& state) { build (state, false); }
void BM_GridConstruction_LooksAlive (benchmark::State& state) { build (state, true); }
} // namespace

BENCHMARK (BM_GridConstruction)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GridConstruction_LooksAlive)->Unit (benchmark::kMillisecond);

// The floating settings panels: construction (goal ≤ 10 ms each) and the refresh the control
// panel runs while they show (goal ≤ 1 ms each).

#include "processor/PluginProcessor.h"
#include "ui/panels/AdvPanel1.h"
#include "ui/panels/SeqSettings.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
template <typename Panel>
void Construction (benchmark::State& state)
{
    TarveloAudioProcessor processor;
    // The looks' pictures are decoded once per editor; measure a panel of an open editor.
    { Panel warm (processor); }

    for (auto _ : state)
    {
        auto panel = std::make_unique<Panel> (processor);
        benchmark::DoNotOptimize (panel.get());

        state.PauseTiming();
        panel.reset();
        state.ResumeTiming();
    }
}

template <typename Panel>
void Refresh (benchmark::State& state)
{
    TarveloAudioProcessor processor;
    Panel panel (processor);

    for (auto _ : state)
        panel.update_UI();
}

BENCHMARK_TEMPLATE (Construction, AdvancedPanel1)->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (Construction, SeqSettings)->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (Refresh, AdvancedPanel1)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (Refresh, SeqSettings)->Unit (benchmark::kMicrosecond);
}

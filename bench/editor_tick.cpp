// The control panel's 20 ms tick when nothing changes (an idle or unmapped window still ticks).
// Goal: 0.2 ms.

#include "common/EditorBench.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_ControlPanelIdleTick (benchmark::State& state)
{
    editorbench::OpenEditor open;
    auto& panel = open.panel();
    // A user preset exists, so the tick does not poll for presets.
    open.processor.mUserPresets.insert ("Lead");
    panel.tick();

    for (auto _ : state)
        panel.tick();
}
BENCHMARK (BM_ControlPanelIdleTick)->Unit (benchmark::kMicrosecond);
} // namespace

// The control panel's full refresh, as every parameter change asks for it (the preset lists are not
// rebuilt: nothing they show changed). Goal: 3 ms.

#include "common/EditorBench.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_ControlPanelUpdateUI (benchmark::State& state)
{
    editorbench::OpenEditor open;
    auto& panel = open.panel();
    float bpm = 100.0f;

    for (auto _ : state)
    {
        // A tempo that follows MIDI clock: the knob and the modified counter change every time.
        open.processor.assignParameter (tarvelo_params::kSeqBPM, bpm);
        bpm = bpm > 200.0f ? 100.0f : bpm + 0.5f;
        panel.update_UI();
    }
}
BENCHMARK (BM_ControlPanelUpdateUI)->Unit (benchmark::kMicrosecond);
} // namespace

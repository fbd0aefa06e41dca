// Cost of building the look objects of one editor. The control panel, the step grid's 65
// columns, the Run view's 512 cells and the sequence selectors each hold the seven sequence
// looks and one more of their own: about 4,700 looks, every one loading its 115 or 117
// pictures through the image cache. Goal: at most 100 ms for all of them.

#include "ui/theme/BlinkingLed.h"
#include "ui/theme/SeqColours.h"
#include "ui/theme/TarvLNF.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr int owners = 1 + 65 + 512 + 9;   // control panel, grid columns, Run-view cells, other panels
constexpr int looksPerOwner = 8;

struct OwnerLooks
{
    SeqLookSet sequenceLooks;
    TarvLNF own;
};

void buildEditorLooks (benchmark::State& state, bool coldCache)
{
    for (auto _ : state)
    {
        if (coldCache)
        {
            state.PauseTiming();
            juce::ImageCache::releaseUnusedImages();   // the first editor decodes every picture
            state.ResumeTiming();
        }

        std::vector<std::unique_ptr<OwnerLooks>> looks;
        looks.reserve (owners);

        for (int i = 0; i < owners; ++i)
            looks.push_back (std::make_unique<OwnerLooks>());

        benchmark::DoNotOptimize (looks.data());

        state.PauseTiming();
        looks.clear();
        state.ResumeTiming();
    }

    state.counters["looks"] = owners * looksPerOwner;
}

void BM_EditorLooks_WarmCache (benchmark::State& state)
{
    // Keep one look alive so every picture stays decoded in the cache, as when a second editor
    // opens while the first is still there.
    TarvLNF_Cyan keepDecoded;
    buildEditorLooks (state, false);
}

void BM_EditorLooks_ColdCache (benchmark::State& state)
{
    buildEditorLooks (state, true);
}

void BM_OneLook (benchmark::State& state)
{
    TarvLNF keepDecoded;

    for (auto _ : state)
    {
        TarvLNF_Green look;
        benchmark::DoNotOptimize (&look);
    }
}

void BM_OneLed (benchmark::State& state)
{
    BlinkingLed keepDecoded;

    for (auto _ : state)
    {
        BlinkingLed led;
        benchmark::DoNotOptimize (&led);
    }
}
} // namespace

BENCHMARK (BM_EditorLooks_WarmCache)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_EditorLooks_ColdCache)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_OneLook)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_OneLed)->Unit (benchmark::kMicrosecond);

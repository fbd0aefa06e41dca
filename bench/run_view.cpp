// The Run view's costs: building its 516 children (goal ≤ 20 ms), its 50 ms tick on a steady
// display (goal ≤ 0.1 ms), and one step change: the tick that moves the playing step plus painting
// the cells it changed, as the window would repaint them (goal ≤ 2 ms).

#include "processor/PluginProcessor.h"
#include "ui/grid/SeqPanelRun.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
void setLengths (TarveloAudioProcessor& p)
{
    // Every layout at once: one to four lines.
    const float lengths[] = { 16.0f, 32.0f, 48.0f, 64.0f };
    for (int s = 0; s < 4; ++s)
        p.setSeqParameterValue (SEQ_nrnotes, lengths[s], s);
}

void RunViewConstruction (benchmark::State& state)
{
    TarveloAudioProcessor processor;
    setLengths (processor);

    for (auto _ : state)
    {
        auto view = std::make_unique<SeqPanelRun> (processor);
        benchmark::DoNotOptimize (view.get());

        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (RunViewConstruction)->Unit (benchmark::kMillisecond);

void RunViewSteadyTick (benchmark::State& state)
{
    TarveloAudioProcessor processor;
    setLengths (processor);
    SeqPanelRun view (processor);
    view.tick();

    for (auto _ : state)
        view.tick();
}
BENCHMARK (RunViewSteadyTick)->Unit (benchmark::kMicrosecond);

void RunViewStepChange (benchmark::State& state)
{
    TarveloAudioProcessor processor;
    setLengths (processor);
    SeqPanelRun view (processor);
    view.setVisible (true);
    view.tick();

    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (image);
    std::vector<int> before;
    int step = 0;
    int repainted = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        before.clear();
        for (auto& row : view.rows)
            for (auto* cells : { &row.cells, &row.labels })
                for (auto& cell : *cells)
                    before.push_back (cell->displayChanges);
        step = (step + 1) % 16;
        processor.sequencers[0].curStep = step;
        state.ResumeTiming();

        view.tick();

        // What the window repaints: the cells whose display changed.
        size_t i = 0;
        repainted = 0;
        for (auto& row : view.rows)
            for (auto* cells : { &row.cells, &row.labels })
                for (auto& cell : *cells)
                    if (cell->displayChanges != before[i++])
                    {
                        juce::Graphics::ScopedSaveState save (g);
                        g.reduceClipRegion (cell->getBounds());
                        view.paintEntireComponent (g, true);
                        ++repainted;
                    }
    }

    state.counters["cells repainted"] = repainted;
}
BENCHMARK (RunViewStepChange)->Unit (benchmark::kMicrosecond);
}

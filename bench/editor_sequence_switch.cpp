// A sequence switch: the right arrow key pressed on the control panel until the panel shows the
// new sequence (its refresh), and with the repaint of the whole panel. The four sequences differ in
// every step and row, so each switch changes what the panel shows. Goal: 16 ms.

#include "common/EditorBench.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_SequenceSwitchKeyToRefresh (benchmark::State& state)
{
    editorbench::OpenEditor open;
    editorbench::varySequences (open.processor);
    auto& panel = open.panel();
    panel.update_UI();

    for (auto _ : state)
    {
        panel.keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
        panel.update_UI();
    }
}
BENCHMARK (BM_SequenceSwitchKeyToRefresh)->Unit (benchmark::kMicrosecond);

void BM_SequenceSwitchKeyToRepaint (benchmark::State& state)
{
    editorbench::OpenEditor open;
    editorbench::varySequences (open.processor);
    auto& panel = open.panel();
    panel.update_UI();
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        panel.keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
        panel.update_UI();
        editorbench::paint (panel, image);
    }
}
BENCHMARK (BM_SequenceSwitchKeyToRepaint)->Unit (benchmark::kMillisecond);
} // namespace

// Opening the editor: construction and the first paint at 1182 x 886. Goals: 400 ms for the first
// editor of a process (every picture decoded on the way), 200 ms once the pictures are decoded.

#include "common/EditorBench.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
void openAndPaint (benchmark::State& state)
{
    editorbench::Folders folders;
    TarveloAudioProcessor processor;
    juce::Image image (juce::Image::ARGB, 1182, 886, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        auto editor = editorbench::open (processor);
        editorbench::paint (*editor, image);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());

        editorbench::close (processor, editor);
    }
}

// Registered first, run once: nothing is decoded yet.
void BM_EditorOpenFirstInProcess (benchmark::State& state) { openAndPaint (state); }
BENCHMARK (BM_EditorOpenFirstInProcess)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);

void BM_EditorOpenPicturesDecoded (benchmark::State& state) { openAndPaint (state); }
BENCHMARK (BM_EditorOpenPicturesDecoded)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

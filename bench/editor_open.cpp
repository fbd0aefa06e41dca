// Opening the editor: construction and the first paint at 1182 x 886. Goals: 400 ms for the first
// editor of a process (every picture decoded on the way), 200 ms once the pictures are decoded.

#include "common/EditorBench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
double openAndPaint (TarveloAudioProcessor& processor, juce::Image& image)
{
    const auto start = std::chrono::steady_clock::now();
    auto editor = editorbench::open (processor);
    editorbench::paint (*editor, image);
    const auto end = std::chrono::steady_clock::now();

    editorbench::close (processor, editor);
    return std::chrono::duration<double> (end - start).count();
}

// Only the first open of a process decodes the pictures, so every figure of the first open comes
// from a process of its own: this program started again with this variable set runs that one
// benchmark, opens the editor once and writes the time after the marker.
constexpr const char* firstOpenChild = "TARVELO_BENCH_FIRST_OPEN_CHILD";
constexpr const char* firstOpenMarker = "first open seconds: ";

void BM_EditorOpenFirstInProcess (benchmark::State& state)
{
    if (std::getenv (firstOpenChild) != nullptr)
    {
        for (auto _ : state) // once: the benchmark runs one iteration
        {
            editorbench::Folders folders;
            TarveloAudioProcessor processor;
            juce::Image image (juce::Image::ARGB, 1182, 886, true, juce::SoftwareImageType());
            const double seconds = openAndPaint (processor, image);
            state.SetIterationTime (seconds);
            std::printf ("%s%.9f\n", firstOpenMarker, seconds);
            std::fflush (stdout);
        }
        return;
    }

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    for (auto _ : state)
    {
        juce::ChildProcess child;
        ::setenv (firstOpenChild, "1", 1);
        const bool started = child.start (juce::StringArray { self, "--benchmark_filter=^BM_EditorOpenFirstInProcess/" },
                                          juce::ChildProcess::wantStdOut);
        ::unsetenv (firstOpenChild);

        const auto output = started ? child.readAllProcessOutput() : juce::String();
        const int at = output.indexOf (firstOpenMarker);
        if (! started || at < 0 || child.getExitCode() != 0)
        {
            state.SkipWithError ("the program started again for a first open gave no time");
            return;
        }
        state.SetIterationTime (output.substring (at + (int) std::strlen (firstOpenMarker)).getDoubleValue());
    }
}
// One iteration, in a new process; --benchmark_repetitions gives more, each in a new process too.
BENCHMARK (BM_EditorOpenFirstInProcess)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);

void BM_EditorOpenPicturesDecoded (benchmark::State& state)
{
    editorbench::Folders folders;
    TarveloAudioProcessor processor;
    juce::Image image (juce::Image::ARGB, 1182, 886, true, juce::SoftwareImageType());
    openAndPaint (processor, image); // decodes the pictures, whichever benchmark runs first

    for (auto _ : state)
        state.SetIterationTime (openAndPaint (processor, image));
}
BENCHMARK (BM_EditorOpenPicturesDecoded)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

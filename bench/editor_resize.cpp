// One resize event of the editor: the panel and every header control laid out again, fonts
// rescaled when the scale changes. Goal: 5 ms.

#include "common/EditorBench.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_EditorResize (benchmark::State& state)
{
    editorbench::OpenEditor open;
    // Both sizes below the reference size, so every event changes the font scale too.
    const juce::Point<int> sizes[] = { { 900, 675 }, { 800, 600 } };
    int i = 0;

    for (auto _ : state)
    {
        const auto size = sizes[i++ & 1];
        open.editor->setSize (size.x, size.y);
    }
}
BENCHMARK (BM_EditorResize)->Unit (benchmark::kMicrosecond);
} // namespace

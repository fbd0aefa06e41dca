// How long "Copy/P" holds the processor's audio callback lock, during which no audio block can
// run: copying a whole sequence's records out and pasting them back, and copying and pasting a
// variation. Goal: at most 0.1 ms each. For comparison, the whole sequence copy and paste with
// their JSON text, built and parsed outside the lock.

#include "processor/PluginProcessor.h"
#include "ui/CopyPasteMenu.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

// One whole sequence's records out of (or into) the processor, under its lock.
void sequenceRecordsUnderLock (benchmark::State& state, bool paste)
{
    TarveloAudioProcessor p;
    auto records = std::make_unique<MidiSequencer>();

    for (auto _ : state)
    {
        if (paste)
            p.pasteSequenceRecords (2, *records);
        else
            p.copySequenceRecords (1, *records);
    }
}
BENCHMARK_CAPTURE (sequenceRecordsUnderLock, copied, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (sequenceRecordsUnderLock, pasted, true)->Unit (benchmark::kMicrosecond);

void variationCopiedUnderLock (benchmark::State& state)
{
    TarveloAudioProcessor p;

    for (auto _ : state)
        p.copyVariation (0, 1);
}
BENCHMARK (variationCopiedUnderLock)->Unit (benchmark::kMicrosecond);

void variationPastedUnderLock (benchmark::State& state)
{
    TarveloAudioProcessor p;
    p.copyVariation (0, 1);

    for (auto _ : state)
        p.pasteVariation (0, 2);
}
BENCHMARK (variationPastedUnderLock)->Unit (benchmark::kMicrosecond);

void wholeSequenceCopyAndPaste (benchmark::State& state)
{
    TarveloAudioProcessor p;

    for (auto _ : state)
    {
        CopyPasteMenu::copySequence (p, 0);
        CopyPasteMenu::pasteSequence (p, 3, true);
    }

    state.counters["clipboard_chars"] = (double) p.seqClipboard.length();
}
BENCHMARK (wholeSequenceCopyAndPaste)->Unit (benchmark::kMillisecond);

} // namespace

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TarveloAudioProcessor;

// "Copy/P": copying the current sequence or variation and pasting it into any sequence or into any
// variation of the same sequence. A sequence travels as JSON text in the processor's
// `seqClipboard` (steps, root note and row settings under the prefix "S", and the sequence's
// parameters by host id); a variation as a copy of its 64 steps in its sequencer's own clipboard.
//
// The text is built and parsed outside any lock; the step records are copied under the processor's
// audio callback lock, so no audio block runs on a half-copied sequence and the lock is held for
// about a microsecond. Message thread.
class CopyPasteMenu
{
public:
    enum ItemId : int
    {
        copySequenceId = 1,
        firstPasteSequenceId = 2, // 2..5: into sequence 1..4
        copyVariationId = 6,
        firstPasteVariationId = 7 // 7..10: into variation 1..4
    };

    // The menu for sequence `seq` and its variation `variation`, as they are when the menu opens:
    // every action acts on those, whatever is current by the time it is chosen. An action does
    // nothing once `guard` is gone; otherwise it runs and then calls `after`.
    static juce::PopupMenu build (TarveloAudioProcessor& processor, int seq, int variation, juce::Component& guard,
                                  std::function<void()> after);

    // What the item `id` does for sequence `seq` and variation `variation`.
    static void perform (TarveloAudioProcessor& processor, int id, int seq, int variation);

    // Sequence `seq` into the sequence clipboard.
    static void copySequence (TarveloAudioProcessor& processor, int seq);

    // The sequence clipboard into sequence `target`: steps, root note and row settings, and, unless
    // `keepParameters`, the copied sequence's parameters (each counted as an edit). False when the
    // clipboard holds no sequence.
    static bool pasteSequence (TarveloAudioProcessor& processor, int target, bool keepParameters);
};

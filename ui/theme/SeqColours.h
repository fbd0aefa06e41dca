#pragma once

#include "processor/PluginParams.h"
#include "ui/theme/BlinkingLed.h"
#include "ui/theme/TarvLNF.h"

#include <memory>

// The looks an owner builds to dress its components by sequence: the four sequence looks and
// the yellow, red and purple looks that no component wears. Members, in construction order.
struct SeqLookSet
{
    ForcePopupsInParentWindow blue;   // sequence 1
    TarvLNF_Cyan cyan;                // sequence 3
    TarvLNF_Red red;
    TarvLNF_Purple purple;
    TarvLNF_Magenta magenta;          // sequence 4
    TarvLNF_Green green;              // sequence 2
    TarvLNF_Yellow yellow;

    // The look of a sequence index (0 to 3; above 3 counts as 3); nullptr for a negative index,
    // which leaves the owner's looks as they are.
    TarvLNF* forSequence (int sequenceIndex) noexcept;

    // One set shared by every holder while any holder is alive (message thread), for owners that
    // come in hundreds (the Run view's cells): the looks are built once, not per component.
    static std::shared_ptr<SeqLookSet> shared();
};

// The colour of each sequence, with the look and LED colour that go with it.
struct SeqColours
{
    struct Entry
    {
        juce::uint32 argb;
        BlinkingLed::LedColors ledColour;

        juce::Colour colour() const noexcept { return juce::Colour (argb); }
    };

    static constexpr int numSequences = tarvelo_params::kNumSequences;

    static constexpr Entry table[numSequences] = {
        { 0xff3c64aa, BlinkingLed::LedBlue },      // sequence 1, ForcePopupsInParentWindow
        { 0xff46a046, BlinkingLed::LedGreen },     // sequence 2, TarvLNF_Green
        { 0xff328cb4, BlinkingLed::LedCyan },      // sequence 3, TarvLNF_Cyan
        { 0xff8c288c, BlinkingLed::LedMagenta },   // sequence 4, TarvLNF_Magenta
    };

    // The entry of a sequence index: nullptr when negative (leave colours unchanged), the last
    // entry for any index above 3.
    static const Entry* find (int sequenceIndex) noexcept
    {
        if (sequenceIndex < 0)
            return nullptr;

        return &table[sequenceIndex < numSequences ? sequenceIndex : numSequences - 1];
    }
};

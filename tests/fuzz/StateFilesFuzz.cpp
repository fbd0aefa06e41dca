// Fuzzes the readers of what the plug-in reads from files and hosts: every input is read as a plug-in
// state (the bounded JSON reader, then each sequence's saved keys as a restore reads them, clamped)
// and as a set-list file. Nothing may crash, and a text the reader refuses must say why.

#include "presets/SetlistFile.h"
#include "sequencer/MidiSequencer.h"
#include "sequencer/StateJson.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// The fuzzer's entry, which it finds by name.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);

    const auto state = state_json::PropertyMap::parse (text);

    if (state.isObject())
    {
        auto sequencer = std::make_unique<MidiSequencer>();

        for (const auto* prefix : { "Seq0_", "Seq1_", "Seq2_", "Seq3_" })
            sequencer->readState (state, prefix);

        // Every name the map keeps is found again; and the same properties as JUCE objects and back
        // (names that are distinct bytes but the same text may merge there).
        for (int i = 0; i < state.size(); ++i)
            if (state.nameAt (i).empty() || state.find (state.nameAt (i)) != &state.valueAt (i))
                __builtin_trap();

        const auto again = state_json::PropertyMap::fromVar (state.toVar());
        if (again.size() > state.size())
            __builtin_trap();
    }
    else if (state.problem().isEmpty())
    {
        __builtin_trap();
    }

    const auto setlist = presets::readSetlistText (text);

    if (setlist.kind != presets::SetlistText::Kind::rows && setlist.problem.isEmpty())
        __builtin_trap();

    for (const auto& entry : setlist.entries)
        if (entry.toRawUTF8() == nullptr)
            __builtin_trap();

    return 0;
}

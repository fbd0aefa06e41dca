#pragma once

#include <juce_core/juce_core.h>

#include <string_view>
#include <vector>

// The set-list file (<user folder>/setlists/setlist0.json): a JSON object whose "setlist" array
// holds one string per row, a user preset's name or "factory/" and a factory preset's path.
namespace presets
{

// The rows a "setlist" value gives: its string elements, in order. Elements that are not strings
// are skipped with one log line (their text would be "[Array]" or an object's address, no name),
// and so are texts that are not UTF-8 (binary data, as readSetlistText gives them), with a line
// of their own; a value that is not an array gives no rows.
std::vector<juce::String> setlistEntries (const juce::var& setlist);

// What the text of a set-list file holds.
struct SetlistText
{
    enum class Kind
    {
        rows,      // an object with "setlist": `entries` are the rows
        noSetlist, // a JSON object without "setlist"
        refused    // not read: `problem` says why (not JSON, not an object, nested too deeply)
    };

    Kind kind = Kind::refused;
    std::vector<juce::String> entries;
    juce::String problem;
};

// Reads the text of a set-list file with the plug-in's own JSON reader, which stops at a bounded
// nesting depth (JUCE's reader recurses until the stack overflows on deeply nested text).
SetlistText readSetlistText (std::string_view utf8);

} // namespace presets

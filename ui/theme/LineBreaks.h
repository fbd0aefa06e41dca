#pragma once

#include <juce_graphics/juce_graphics.h>

// Where a text that names files breaks into lines: a path reads as its folders, so a line breaks
// after a "/" or at a space (which goes), never inside a name, unless one name alone is wider than
// a whole line: only that name breaks inside, each of its lines filled. The notices and the
// tooltips lay out their texts so; each line given back fits the width (a line holds at least one
// character, however narrow the width: below 1, 0 and less included).
namespace linebreaks
{
juce::StringArray wrap (const juce::String& text, const juce::Font& font, float width);

// The width of the widest line.
float widest (const juce::StringArray& lines, const juce::Font& font);
}

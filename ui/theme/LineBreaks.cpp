#include "ui/theme/LineBreaks.h"

namespace
{
// Pieces of a line that each end where a line may break: after a "/" or a space.
juce::StringArray piecesOf (const juce::String& paragraph)
{
    juce::StringArray pieces;
    juce::String piece;

    for (auto p = paragraph.getCharPointer(); ! p.isEmpty(); ++p)
    {
        piece += juce::String::charToString (*p);
        if (*p == '/' || *p == ' ')
        {
            pieces.add (piece);
            piece.clear();
        }
    }

    if (piece.isNotEmpty())
        pieces.add (piece);

    return pieces;
}

bool fits (const juce::String& line, const juce::Font& font, float width)
{
    return font.getStringWidthFloat (line.trimEnd()) <= width;
}

// How many characters of `text` a line of `width` holds: at least one.
int charactersThatFit (const juce::String& text, const juce::Font& font, float width)
{
    int fitting = 1, failing = text.length();

    while (failing - fitting > 1)
    {
        const int mid = (fitting + failing) / 2;
        (fits (text.substring (0, mid), font, width) ? fitting : failing) = mid;
    }

    return fitting;
}
} // namespace

namespace linebreaks
{
juce::StringArray wrap (const juce::String& text, const juce::Font& font, float width)
{
    // A holder narrower than its margins asks for a width below nothing: lines of one character
    // then, as for any width too narrow for one (an empty piece fits no width below 0, and would
    // be cut into nothing for ever).
    if (! (width >= 1.0f))
        width = 1.0f;

    juce::StringArray lines;

    for (const auto& paragraph : juce::StringArray::fromLines (text))
    {
        juce::String line;

        for (auto piece : piecesOf (paragraph))
        {
            if (fits (line + piece, font, width))
            {
                line += piece;
                continue;
            }

            if (line.isNotEmpty())
                lines.add (line.trimEnd());

            // A name wider than a whole line: the one place where a line breaks inside a name.
            while (! fits (piece, font, width))
            {
                const int n = charactersThatFit (piece, font, width);
                lines.add (piece.substring (0, n));
                piece = piece.substring (n);
            }

            line = piece;
        }

        lines.add (line.trimEnd());
    }

    return lines;
}

float widest (const juce::StringArray& lines, const juce::Font& font)
{
    float w = 0.0f;
    for (const auto& line : lines)
        w = juce::jmax (w, font.getStringWidthFloat (line));
    return w;
}
} // namespace linebreaks

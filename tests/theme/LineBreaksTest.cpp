// Where a text that names files breaks into lines, in the notices and the tooltips.

#include "ui/theme/LineBreaks.h"
#include "ui/theme/TooltipLook.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
const juce::String helpPath = "/work/wt/editor/build/debug/Tarvelo_artefacts/Debug/Standalone/Resources/TarveloHelp.pdf";
// A home folder with spaces in one name and a name of 98 characters.
const juce::String longName = "Tarvelo_presets_and_settings_of_the_studio_machine_in_the_back_room_kept_for_the_band_rehearsals_x";
const juce::String longHome = "/home/Jo Doe Music/" + longName;

// How each break of `lines` (the wrapping of `text`) came about: "/" after a slash, " " at a space
// (which went), "inside" within a name.
std::vector<juce::String> breaksOf (const juce::String& text, const juce::StringArray& lines)
{
    std::vector<juce::String> breaks;
    int at = 0;

    for (int i = 0; i < lines.size(); ++i)
    {
        EXPECT_TRUE (text.substring (at).startsWith (lines[i])) << "line " << i << " '" << lines[i] << "' is not the text's next part";
        at += lines[i].length();

        if (i + 1 == lines.size())
            break;

        if (text[at] == '\n' || text[at] == ' ')
        {
            breaks.push_back (text[at] == '\n' ? "paragraph" : " ");
            ++at;
        }
        else
        {
            breaks.push_back (lines[i].endsWith ("/") ? "/" : "inside");
        }
    }

    EXPECT_EQ (at, text.length()) << "the lines leave out the end of the text";
    return breaks;
}
} // namespace

TEST (LineBreaks, BreakOnlyAfterASlashOrAtASpaceUnlessANameIsWiderThanALine)
{
    const auto font = juce::Font (15.0f);
    const struct
    {
        const char* what;
        juce::String text;
        float width;
        int insideBreaks; // -1: some, within names wider than a line
    } cases[] = {
        { "a path", helpPath, 200.0f, 0 },
        { "words and a path", "No program to open the help document was found. It is at\n" + helpPath, 300.0f, 0 },
        { "a name longer than the line", "/a/" + juce::String::repeatedString ("x", 60) + "/b", 100.0f, -1 },
        { "a home folder with a name of about 100 characters", "Your presets: " + longHome + "/.local/share/Tarvelo/userPresets", 452.0f, -1 },
        { "a short text", "Saved", 300.0f, 0 },
        { "a width narrower than a character", "ab/c", 1.0f, -1 },
    };

    for (const auto& c : cases)
    {
        const auto lines = linebreaks::wrap (c.text, font, c.width);
        const auto breaks = breaksOf (c.text, lines);
        const auto where = juce::String (c.what) + ":\n" + lines.joinIntoString ("\n");

        for (int i = 0; i < lines.size(); ++i)
        {
            // Every line fits (a line of one character always counts as fitting).
            if (lines[i].length() > 1)
            {
                EXPECT_LE (font.getStringWidthFloat (lines[i]), c.width) << where;
            }

            if (i < (int) breaks.size() && breaks[(size_t) i] == "inside")
            {
                // Only a name wider than a line breaks inside, and the line before is full.
                const auto name = lines[i].fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf (" ", false, false);
                EXPECT_EQ (name, lines[i]) << "a line broke inside a name after a break point: " << where;
                EXPECT_GT (font.getStringWidthFloat (lines[i] + lines[i + 1].substring (0, 1)), c.width) << where;
            }
        }

        const auto inside = std::count (breaks.begin(), breaks.end(), juce::String ("inside"));
        if (c.insideBreaks >= 0)
            EXPECT_EQ (inside, c.insideBreaks) << where;
        else
            EXPECT_GT (inside, 0) << where;
    }
}

// A tooltip naming a long folder shows in lines broken where a path breaks, inside the window
// whatever its size; a short tip keeps its one line beside the pointer.
TEST (LineBreaks, ATooltipBreaksLikeAPathAndStaysInsideTheWindow)
{
    TooltipLook look;
    const auto folder = longHome + "/.local/share/Tarvelo/userPresets";
    const struct
    {
        const char* what;
        juce::String tip;
        juce::Rectangle<int> window;
        juce::Point<int> pointer;
    } cases[] = {
        { "the save dialog's folder, design size", folder, { 0, 0, 1182, 886 }, { 595, 369 } },
        { "the same at the smallest size", folder, { 0, 0, 800, 600 }, { 400, 250 } },
        { "in a narrow window", folder, { 0, 0, 300, 600 }, { 280, 500 } },
        { "a short tip", "Ports of the ALSA sequencer", { 0, 0, 1182, 886 }, { 100, 100 } },
    };

    for (const auto& c : cases)
    {
        const auto bounds = look.getTooltipBounds (c.tip, c.pointer, c.window);
        EXPECT_TRUE (c.window.reduced (TooltipLook::edgeGap).contains (bounds)) << c.what << ": " << bounds.toString();

        // Drawn at the width the bounds give, the tip has the lines it was measured with.
        const auto measured = TooltipLook::layout (c.tip, juce::jmin (TooltipLook::maxTipWidth, c.window.getWidth() - 2 * TooltipLook::edgeGap));
        const auto drawn = TooltipLook::layout (c.tip, bounds.getWidth());
        EXPECT_EQ (drawn.lines, measured.lines) << c.what;
        for (const auto& line : drawn.lines)
            EXPECT_LE (TooltipLook::font().getStringWidthFloat (line), (float) (bounds.getWidth() - TooltipLook::padX)) << c.what << ": " << line;
        EXPECT_EQ (bounds.getHeight(), measured.height) << c.what;
        EXPECT_EQ (breaksOf (c.tip, drawn.lines).size() + 1, (size_t) drawn.lines.size()) << c.what;

        if (c.tip.length() < 40)
        {
            EXPECT_EQ (drawn.lines.size(), 1) << c.what;
            EXPECT_EQ (bounds.getPosition(), c.pointer + juce::Point<int> (24, 6)) << c.what;
        }
        else
        {
            EXPECT_GT (drawn.lines.size(), 1) << c.what;
            for (int i = 1; i < drawn.lines.size(); ++i)
                EXPECT_FALSE (drawn.lines[i].startsWith ("/")) << c.what << ": a line starts with the slash of the line before";
        }
    }
}

// A width below 1 (a notice in a holder narrower than its margins asks for one below 0) breaks as
// the narrowest width does, into lines of a character, and comes to an end.
TEST (LineBreaks, AWidthBelowOneBreaksAsTheNarrowest)
{
    const auto font = juce::Font (15.0f);
    const juce::String text = "Saved in\n/a b/cd";
    const auto narrowest = linebreaks::wrap (text, font, 1.0f);

    for (const float width : { 0.5f, 0.0f, -42.0f, -1.0e9f, std::numeric_limits<float>::quiet_NaN() })
    {
        const auto lines = linebreaks::wrap (text, font, width);
        EXPECT_EQ (lines, narrowest) << "width " << width << ":\n" << lines.joinIntoString ("\n");
        for (const auto& line : lines)
            EXPECT_LE (line.length(), 1) << "width " << width;
    }
}

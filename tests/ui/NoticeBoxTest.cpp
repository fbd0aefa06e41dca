// The notices the editor shows: a line too long for the box breaks only after a "/" or at a space.

#include "EditorFixture.h"

using namespace uitest;

namespace
{
// What a wrapped text reads when its breaks are taken out: a break after a "/" joins, a break at a
// space gives the space back. A break inside a name would leave a space in it.
juce::String unwrapped (const juce::String& wrapped)
{
    return wrapped.replace ("/\n", "/").replace ("\n", " ");
}

const juce::String helpPath = "/work/wt/editor/build/debug/Tarvelo_artefacts/Debug/Standalone/Resources/TarveloHelp.pdf";
const juce::String defaultPath = "/home/someone/.local/share/Tarvelo/userPresets/TarveloDefault.json";
} // namespace

TEST (NoticeBox, LinesBreakOnlyAfterASlashOrAtASpace)
{
    const auto font = juce::Font (15.0f);
    const struct { const char* what; juce::String text; float width; } cases[] = {
        { "a path", helpPath, 200.0f },
        { "words and a path", "No program to open the help document was found. It is at\n" + helpPath, 300.0f },
        { "a name longer than the line", "/a/" + juce::String::repeatedString ("x", 60) + "/b", 100.0f },
        { "a short text", "Saved", 300.0f },
    };

    for (const auto& c : cases)
    {
        const auto wrapped = NoticeBox::wrapAtSeparators (c.text, font, c.width);
        EXPECT_EQ (unwrapped (wrapped), c.text.replace ("\n", " ")) << c.what << ":\n" << wrapped;

        // Every line fits, unless it is one piece that cannot break.
        for (const auto& line : juce::StringArray::fromLines (wrapped))
            if (line.trimCharactersAtEnd ("/").containsAnyOf ("/ "))
                EXPECT_LE (font.getStringWidthFloat (line), c.width) << c.what << ": " << line;
    }
}

// The notices of "?" without a program to open the help document and of Save as Default, at the
// sizes of the window: the path shows whole, broken only at its separators.
TEST_F (EditorFixture, ANoticeShowsAPathWhole)
{
    const struct { int w, h; } sizes[] = { { 800, 600 }, { 1182, 886 } };
    const juce::String messages[] = { "No program to open the help document was found. It is at\n" + helpPath,
                                      "The current settings are saved in\n" + defaultPath };

    for (const auto& size : sizes)
    {
        editor->setSize (size.w, size.h);

        for (const auto& text : messages)
        {
            panel().showNotice ("Help", text);
            auto& box = *panel().noticeBox;
            auto& message = box.message;
            const auto where = juce::String (size.w) + " x " + juce::String (size.h) + ": " + text;

            EXPECT_EQ (box.getMessage(), text);
            EXPECT_EQ (unwrapped (box.getShownMessage()), text.replace ("\n", " ")) << where;
            EXPECT_TRUE (editor->getLocalBounds().contains (box.getBounds())) << where;

            auto& look = message.getLookAndFeel();
            const auto bounds = message.getLocalBounds();
            EXPECT_TRUE (TarvLNF::textFits (look.getLabelFont (message), message.getText(), look.getLabelBorderSize (message).subtractedFrom (bounds),
                                            bounds, message.getJustificationType(), 0, message.getMinimumHorizontalScale()))
                << where << "\nshown as\n" << message.getText();
        }
    }
}

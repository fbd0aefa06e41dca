// The notices and tips the editor shows: every line of their message shows, broken where a path
// breaks, and a message taller than the window scrolls.

#include "EditorFixture.h"
#include "presets/PresetFolders.h"
#include "ui/PresetMenu.h"

using namespace uitest;

namespace
{
// A user folder below a home folder with spaces in one name and a name of 98 characters.
const juce::String longName = "Tarvelo_presets_and_settings_of_the_studio_machine_in_the_back_room_kept_for_the_band_rehearsals_x";

// The shown lines read as the message: a break after a "/" or inside a name joins, a break at a
// space gives the space back.
void expectLinesReadAsTheMessage (const NoticeBox& box, const juce::String& where)
{
    juce::String read;
    for (const auto& line : box.getShownLines())
    {
        const auto rest = box.getMessage().substring (read.length());
        if (read.isNotEmpty() && (rest.startsWithChar (' ') || rest.startsWithChar ('\n')))
            read += rest.substring (0, 1);
        read += line;
    }
    EXPECT_EQ (read, box.getMessage()) << where << "\nshown as\n" << box.getShownLines().joinIntoString ("\n");
}

// Whether any pixel of a row of the picture differs from the box's background.
bool rowHasInk (const juce::Image& picture, int y, int fromX, int toX)
{
    for (int x = fromX; x < toX; ++x)
        if (picture.getPixelAt (x, y).getBrightness() > 0.5f)
            return true;
    return false;
}
} // namespace

// The About notice and the notice of Save as Default with such a user folder, at the design size
// and the smallest: the box holds every line of the message (none lost, none cut behind OK), each
// line as wide as the box allows, and the lines break only after a "/", at a space, or inside the
// name wider than the box.
TEST_F (EditorFixture, ANoticeShowsEveryLine)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarvelo-notice", "");
    const auto resources = folder.getChildFile ("Resources");
    resources.getChildFile ("factory").createDirectory();
    const auto user = folder.getChildFile ("Jo Doe Music").getChildFile (longName).getChildFile ("userPresets");
    ASSERT_TRUE (user.createDirectory());
    const presets::ScopedPresetFolderRoots roots ({ resources, user });

    const struct { int w, h; } sizes[] = { { 1182, 886 }, { 800, 600 } };
    const struct
    {
        const char* what;
        std::function<void (ControlPanel&)> open;
        juce::String lastLine;
    } notices[] = {
        { "About", [] (ControlPanel& p) { p.showAbout(); }, "TarveloHelp.pdf" },
        { "Save as Default", [] (ControlPanel& p) { p.presetMenuChosen (PresetMenu::saveAsDefaultId); }, "TarveloDefault.json" },
    };

    for (const auto& size : sizes)
    {
        editor->setSize (size.w, size.h);

        for (const auto& n : notices)
        {
            n.open (panel());
            ASSERT_NE (panel().noticeBox, nullptr);
            auto& box = *panel().noticeBox;
            const auto where = juce::String (size.w) + " x " + juce::String (size.h) + ", " + n.what;

            expectLinesReadAsTheMessage (box, where);
            EXPECT_TRUE (box.getShownLines()[box.getShownLines().size() - 1].endsWith (n.lastLine)) << where;
            EXPECT_TRUE (box.getMessage().contains (longName)) << where;
            EXPECT_TRUE (editor->getLocalBounds().contains (box.getBounds())) << where;

            // The window holds every line: nothing scrolls, and the lines end above OK.
            EXPECT_FALSE (box.scrolls()) << where;
            const auto linesArea = box.getLocalArea (&box.lines, box.lines.getLocalBounds());
            EXPECT_TRUE (box.scroller.getBounds().contains (linesArea)) << where;
            EXPECT_LT (linesArea.getBottom(), box.okButton.getY()) << where;

            for (const auto& line : box.getShownLines())
                EXPECT_LE (box.lines.font.getStringWidthFloat (line), (float) (box.lines.getWidth() - 2 * NoticeBox::Lines::inset))
                    << where << ": " << line;

            // The last line is drawn: ink in the rows of the last line.
            const auto picture = box.createComponentSnapshot (box.getLocalBounds());
            const int lastTop = linesArea.getBottom() - box.lines.lineHeight();
            bool drawn = false;
            for (int y = lastTop; y < linesArea.getBottom() && ! drawn; ++y)
                drawn = rowHasInk (picture, y, linesArea.getX(), linesArea.getRight());
            EXPECT_TRUE (drawn) << where;
        }
    }

    folder.deleteRecursively();
}

// The save dialog's tip on where presets go, with such a user folder: the editor's tooltip shows it
// in lines, inside the window, at the design size and the smallest.
TEST_F (EditorFixture, TheSaveDialogsFolderTipShowsInLinesInsideTheWindow)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarvelo-tip", "");
    const auto user = folder.getChildFile ("Jo Doe Music").getChildFile (longName).getChildFile ("userPresets");
    ASSERT_TRUE (user.createDirectory());
    const presets::ScopedPresetFolderRoots roots ({ folder.getChildFile ("Resources"), user });

    const struct { int w, h; } sizes[] = { { 1182, 886 }, { 800, 600 } };
    for (const auto& size : sizes)
    {
        editor->setSize (size.w, size.h);
        panel().add_preset();
        auto& line = *panel().saveDialog->iCloudLabel;
        const auto tip = line.getTooltip();
        ASSERT_EQ (tip, user.getFullPathName());

        auto& tips = editor->tooltips.window();
        tips.displayTip (line.getScreenBounds().getCentre(), tip);
        const auto where = juce::String (size.w) + " x " + juce::String (size.h) + ": " + tips.getBounds().toString();

        EXPECT_TRUE (editor->getLocalBounds().contains (tips.getBounds())) << where;
        EXPECT_GE (tips.getHeight(), 3 * (int) TooltipLook::font().getHeight()) << where << ": not in lines";

        // No line runs off the tip's edges: its text keeps clear of the three columns inside each.
        const auto picture = tips.createComponentSnapshot (tips.getLocalBounds());
        const auto text = tips.findColour (juce::TooltipWindow::textColourId);
        int inkAtEdges = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (const int x : { 1, 2, 3, picture.getWidth() - 4, picture.getWidth() - 3, picture.getWidth() - 2 })
                inkAtEdges += std::abs (picture.getPixelAt (x, y).getBrightness() - text.getBrightness()) < 0.2f ? 1 : 0;
        EXPECT_EQ (inkAtEdges, 0) << where;
        tips.hideTip();
    }

    folder.deleteRecursively();
}

// Help without an opener, at the sizes of the window: the path shows whole.
TEST_F (EditorFixture, ANoticeShowsAPathWhole)
{
    const juce::String helpPath = "/work/wt/editor/build/debug/Tarvelo_artefacts/Debug/Standalone/Resources/TarveloHelp.pdf";
    const struct { int w, h; } sizes[] = { { 800, 600 }, { 1182, 886 } };

    for (const auto& size : sizes)
    {
        editor->setSize (size.w, size.h);
        panel().showNotice ("Help", "No program to open the help document was found. It is at\n" + helpPath);
        auto& box = *panel().noticeBox;
        const auto where = juce::String (size.w) + " x " + juce::String (size.h);

        expectLinesReadAsTheMessage (box, where);
        for (const auto& line : box.getShownLines())
            EXPECT_TRUE (line.endsWith ("/") || line == box.getShownLines()[box.getShownLines().size() - 1] || line.endsWith ("It is at"))
                << where << ": a line broke inside a name: " << line;
        EXPECT_TRUE (editor->getLocalBounds().contains (box.getBounds())) << where;
    }
}

// A message taller than the window it shows in: the box fills the window's height, the lines
// make room for the scroll bar, and the keys scroll down to the last line.
TEST (NoticeBox, AMessageTallerThanTheWindowScrolls)
{
    juce::Component holder;
    holder.setSize (420, 220);
    NoticeBox box;
    juce::String message;
    for (int i = 1; i <= 20; ++i)
        message << "Line " << i << " of a long message\n";
    message << "/the/last/line";

    box.show (holder, "Long", message);

    EXPECT_TRUE (box.scrolls());
    EXPECT_EQ (box.getHeight(), holder.getHeight() - 20);
    EXPECT_EQ (box.getWidth(), 400);
    EXPECT_EQ (box.getShownLines().size(), 21);
    EXPECT_EQ (box.lines.getWidth(), box.scroller.getWidth() - box.scroller.getScrollBarThickness());
    EXPECT_EQ (box.scroller.getViewPositionY(), 0);

    EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::endKey)));
    EXPECT_TRUE (settle()); // the scroll bar tells the view later
    EXPECT_EQ (box.scroller.getViewPositionY() + box.scroller.getViewHeight(), box.lines.getHeight());

    // Shown again, it starts from the top.
    box.show (holder, "Long", message);
    EXPECT_EQ (box.scroller.getViewPositionY(), 0);
}

// A notice or a question shown in a large window that then changes its size lays itself out again
// as one shown at the new size would be: centred, inside the window, its buttons inside it, the
// message scrolling where the window is too low; down to a window lower than a box of one line.
TEST (NoticeBox, LaysOutAgainWheneverTheWindowChangesSize)
{
    juce::String message;
    for (int i = 1; i <= 20; ++i)
        message << "Line " << i << " of a long message /with/a/path/in/it\n";
    message << "/the/last/line";

    const struct { int w, h; } sizes[] = { { 800, 600 }, { 1600, 1136 }, { 1182, 886 }, { 600, 160 }, { 300, 90 }, { 1600, 1136 } };

    for (const bool asks : { false, true })
    {
        juce::Component holder;
        holder.setSize (1600, 1136);
        NoticeBox box;
        int answer = -1;
        if (asks)
            box.ask (holder, "Remove : Lead", message, [&answer] (int a) { answer = a; });
        else
            box.show (holder, "About", message);
        ASSERT_EQ (box.asks(), asks);

        for (const auto& size : sizes)
        {
            const auto where = juce::String (asks ? "question" : "notice") + " at " + juce::String (size.w) + " x " + juce::String (size.h);
            holder.setSize (size.w, size.h);

            juce::Component freshHolder;
            freshHolder.setSize (size.w, size.h);
            NoticeBox fresh;
            fresh.show (freshHolder, "About", message);

            EXPECT_EQ (box.getBounds(), fresh.getBounds()) << where;
            EXPECT_EQ (box.getShownLines(), fresh.getShownLines()) << where;
            EXPECT_EQ (box.scrolls(), fresh.scrolls()) << where;
            EXPECT_TRUE (holder.getLocalBounds().contains (box.getBounds())) << where << ": " << box.getBounds().toString();
            EXPECT_LE ((box.getBounds().getCentre() - holder.getLocalBounds().getCentre()).getDistanceFromOrigin(), 1) << where;
            EXPECT_TRUE (box.getLocalBounds().contains (box.okButton.getBounds())) << where;
            if (asks)
            {
                EXPECT_TRUE (box.getLocalBounds().contains (box.cancelButton.getBounds())) << where;
            }
        }

        EXPECT_TRUE (box.isVisible());
        EXPECT_EQ (answer, -1) << "a change of size answered the question";
    }
}

// A question answers OK on its OK and on Return, Cancel on its Cancel and on Escape; a notice
// closes on all of them and has no Cancel.
TEST (NoticeBox, AQuestionAnswersOKOrCancel)
{
    const struct
    {
        const char* what;
        std::function<void (NoticeBox&)> answer;
        int expected;
    } cases[] = {
        { "OK", [] (NoticeBox& b) { b.okButton.triggerClick(); }, 1 },
        { "Return", [] (NoticeBox& b) { b.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }, 1 },
        { "Cancel", [] (NoticeBox& b) { b.cancelButton.triggerClick(); }, 0 },
        { "Escape", [] (NoticeBox& b) { b.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }, 0 },
    };

    for (const auto& c : cases)
    {
        juce::Component holder;
        holder.setSize (800, 600);
        NoticeBox box;
        int answer = -1;
        box.ask (holder, "Remove : Lead", "Are you sure ? ", [&answer] (int a) { answer = a; });
        EXPECT_TRUE (box.cancelButton.isVisible()) << c.what;
        EXPECT_TRUE (box.isCurrentlyModal()) << c.what;

        c.answer (box);
        EXPECT_TRUE (pumpUntil ([&answer] { return answer != -1; })) << c.what;
        EXPECT_EQ (answer, c.expected) << c.what;
        EXPECT_FALSE (box.isVisible()) << c.what;
        EXPECT_FALSE (box.isCurrentlyModal()) << c.what;

        // Shown as a notice afterwards, it tells: OK alone.
        box.show (holder, "Saved", "Done");
        EXPECT_FALSE (box.cancelButton.isVisible()) << c.what;
        c.answer (box);
        EXPECT_TRUE (settle());
        EXPECT_FALSE (box.isVisible()) << c.what;
    }
}

// The About notice follows the editor: opened at the largest size, the window made the smallest,
// it stands centred inside the window with OK in it.
TEST_F (EditorFixture, TheAboutNoticeFollowsTheWindow)
{
    editor->setSize (1600, 1136);
    panel().showAbout();
    ASSERT_NE (panel().noticeBox, nullptr);
    auto& box = *panel().noticeBox;

    for (const auto& size : { juce::Point<int> (800, 600), juce::Point<int> (1182, 886) })
    {
        editor->setSize (size.x, size.y);
        const auto where = size.toString();
        EXPECT_TRUE (editor->getLocalBounds().contains (box.getBounds())) << where << ": " << box.getBounds().toString();
        EXPECT_LE ((box.getBounds().getCentre() - editor->getLocalBounds().getCentre()).getDistanceFromOrigin(), 1) << where;
        EXPECT_TRUE (editor->getLocalBounds().contains (box.okButton.getBounds() + box.getPosition()))
            << where;
    }
}

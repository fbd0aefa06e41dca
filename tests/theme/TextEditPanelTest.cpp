/*
 * Tests the preset save dialog on its own: its built layout, the onResult reports from OK, Cancel,
 * Return and Escape, the hiding when no handler is set, the Tab order, and label fonts that follow
 * the dialog's size. The SaveDialog fixture owns one dialog and routes every report into a Result
 * that counts calls. Each test therefore reads what was reported after a click or a key. Keys
 * whose answer is queued are drained with uitest::settle before the results are read.
 */
#include "common/UiTestSupport.h"
#include "ThemeTestSupport.h"

#include "ui/theme/TarvLNF.h"
#include "ui/theme/TextEditPanel.h"

using uitest::click;

namespace
{
// The defaults mean that nothing has been reported yet: a null dialog, ok of -1 and zero calls.
struct Result
{
    TextEditPanel* dialog = nullptr;
    int ok = -1;
    juce::String name, author, comment;
    int calls = 0;
};

struct SaveDialog : ::testing::Test
{
    TextEditPanel dialog;
    Result result;

    SaveDialog()
    {
        // Replaces the whole Result on each report but carries the count forward, so calls counts
        // the reports across clicks.
        dialog.onResult = [this] (TextEditPanel* d, int ok, juce::String name, juce::String author, juce::String comment)
        {
            result = { d, ok, name, author, comment, result.calls + 1 };
        };
    }

    // The three label font heights in one vector, so a test can compare them in a single
    // expression.
    std::vector<float> labelHeights() const
    {
        return { dialog.iCloudLabel->getFont().getHeight(), dialog.madeByLabel->getFont().getHeight(),
                 dialog.commentLabel->getFont().getHeight() };
    }
};
} // namespace

TEST_F (SaveDialog, BuiltAtItsDesignSize)
{
    EXPECT_EQ (dialog.getWidth(), 350);
    EXPECT_EQ (dialog.getHeight(), 300);
    // Eight children: three editors, two buttons and three labels.
    EXPECT_EQ (dialog.getNumChildComponents(), 8);
    EXPECT_EQ (dialog.okButton->getButtonText(), "OK");
    EXPECT_EQ (dialog.cancelButton->getButtonText(), "Cancel");
    EXPECT_EQ (dialog.iCloudLabel->getText(), "iCloud enabled");
    EXPECT_EQ (dialog.madeByLabel->getText(), "Made By :");
    EXPECT_EQ (dialog.commentLabel->getText(), "Comment :");
    EXPECT_EQ (dialog.nameEditor->getName(), "text editor");
    EXPECT_EQ (dialog.okButton->getName(), "new button");
    EXPECT_EQ (dialog.iCloudLabel->getName(), "new label");
    // The OK button's colour is white with zero alpha, that is, fully transparent.
    EXPECT_EQ (dialog.okButton->findColour (juce::TextButton::buttonColourId).getARGB(), 0x00ffffffu);
    EXPECT_FALSE (dialog.nameEditor->isMultiLine());
    EXPECT_TRUE (dialog.commentEditor->isMultiLine());
    EXPECT_EQ (dialog.labelFonts.heights.size(), 3u);
    EXPECT_EQ (labelHeights(), (std::vector<float> { 14.0f, 14.0f, 14.0f }));

    const std::pair<juce::Component*, juce::Rectangle<int>> layout[] = {
        { dialog.nameEditor.get(), { 16, 8, 312, 34 } },     { dialog.okButton.get(), { 256, 56, 72, 32 } },
        { dialog.cancelButton.get(), { 168, 56, 72, 32 } },  { dialog.iCloudLabel.get(), { 24, 56, 128, 32 } },
        { dialog.madeByEditor.get(), { 16, 128, 312, 36 } }, { dialog.madeByLabel.get(), { 24, 104, 88, 24 } },
        { dialog.commentEditor.get(), { 16, 200, 312, 72 } }, { dialog.commentLabel.get(), { 24, 176, 96, 24 } },
    };

    for (const auto& [child, bounds] : layout)
        EXPECT_EQ (child->getBounds(), bounds) << child->getName();
}

TEST_F (SaveDialog, OkAndCancelReportTheFields)
{
    dialog.nameEditor->setText ("  my preset ");
    dialog.madeByEditor->setText ("someone");
    dialog.commentEditor->setText ("first line\nsecond line");
    dialog.setVisible (true);

    click (*dialog.okButton);
    EXPECT_EQ (result.calls, 1);
    EXPECT_EQ (result.dialog, &dialog);
    EXPECT_EQ (result.ok, 1);
    // The name is reported untrimmed, with its spaces kept.
    EXPECT_EQ (result.name, "  my preset ");
    EXPECT_EQ (result.author, "someone");
    EXPECT_EQ (result.comment, "first line\nsecond line");

    click (*dialog.cancelButton);
    EXPECT_EQ (result.calls, 2);
    EXPECT_EQ (result.ok, 0);
    // Cancel reports an empty name but still passes the author and comment fields.
    EXPECT_EQ (result.name, "");
    EXPECT_EQ (result.author, "someone");
    EXPECT_EQ (result.comment, "first line\nsecond line");

    // The dialog neither hides nor clears itself.
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.nameEditor->getText(), "  my preset ");
}

TEST_F (SaveDialog, WithoutAHandlerTheButtonsJustHide)
{
    // With no handler, the buttons hide the dialog instead of reporting.
    dialog.onResult = nullptr;
    dialog.setVisible (true);
    click (*dialog.okButton);
    EXPECT_FALSE (dialog.isVisible());

    dialog.setVisible (true);
    click (*dialog.cancelButton);
    EXPECT_FALSE (dialog.isVisible());
}

// Return in the name or author field does what OK does and Escape in any field what Cancel does
// (the field's key is answered once the message queue comes round to it); Return in the comment
// takes a line break, and Escape where no field takes it (a button has the keyboard) cancels.
TEST_F (SaveDialog, ReturnConfirmsAndEscapeCancels)
{
    // Resets the three fields and puts each caret at the end, so Return in the comment appends
    // after "a".
    const auto fields = [this]
    {
        dialog.nameEditor->setText ("name");
        dialog.madeByEditor->setText ("me");
        dialog.commentEditor->setText ("a");
        for (auto* f : { dialog.nameEditor.get(), dialog.madeByEditor.get(), dialog.commentEditor.get() })
            f->moveCaretToEnd();
    };

    const struct
    {
        const char* what;
        std::function<bool (TextEditPanel&)> press;
        int ok; // -1: no result
        const char* comment;
    } cases[] = {
        { "Return in the name", [] (TextEditPanel& d) { return d.nameEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }, 1, "a" },
        { "Return in the author", [] (TextEditPanel& d) { return d.madeByEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }, 1, "a" },
        { "Return in the comment", [] (TextEditPanel& d) { return d.commentEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }, -1, "a\n" },
        { "Escape in the name", [] (TextEditPanel& d) { return d.nameEditor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }, 0, "a" },
        { "Escape in the comment", [] (TextEditPanel& d) { return d.commentEditor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }, 0, "a" },
        { "Escape on a button", [] (TextEditPanel& d) { return d.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }, 0, "a" },
    };

    for (const auto& c : cases)
    {
        fields();
        // Cleared for each case, so calls, ok and name show only the effect of this press.
        result = {};
        EXPECT_TRUE (c.press (dialog)) << c.what;
        // The field's answer is delivered from the message queue, so the results are read only
        // after the queue has been run.
        EXPECT_TRUE (uitest::settle()) << c.what;
        EXPECT_EQ (result.calls, c.ok < 0 ? 0 : 1) << c.what;
        EXPECT_EQ (result.ok, c.ok) << c.what;
        // Only a confirm carries the name; a cancel or a press with no result leaves it empty.
        EXPECT_EQ (result.name, c.ok == 1 ? "name" : "") << c.what;
        EXPECT_EQ (dialog.commentEditor->getText(), c.comment) << c.what;
    }

    // Other keys travel on.
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // Command-S is not taken, which leaves it to the components above the dialog.
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
}

// Tab goes round the dialog's own fields and buttons, in reading order, and a button shows that it
// has the keyboard.
TEST_F (SaveDialog, TabGoesRoundTheFieldsAndButtons)
{
    EXPECT_TRUE (dialog.isKeyboardFocusContainer());
    // The Tab order must be the three fields from top to bottom, then OK, then Cancel.
    const auto order = dialog.createKeyboardFocusTraverser()->getAllComponents (&dialog);
    const std::vector<juce::Component*> expected { dialog.nameEditor.get(), dialog.madeByEditor.get(), dialog.commentEditor.get(),
                                                   dialog.okButton.get(), dialog.cancelButton.get() };
    EXPECT_EQ (order, expected);
    EXPECT_TRUE (dialog.okButton->hasFocusOutline());
    EXPECT_TRUE (dialog.cancelButton->hasFocusOutline());
}

TEST_F (SaveDialog, LabelFontsScaleDownButNeverGrow)
{
    // The label height is 14 scaled by the smaller of width / 350 and height / 300, plus 0.5,
    // capped at 14. At 700 x 200 the height ratio 2/3 gives 9.33 + 0.5 = 9.83; at 175 x 150 the
    // ratio 0.5 gives 7 + 0.5 = 7.5.
    const struct { int w, h; float label; } cases[] = {
        { 175, 150, 7.5f },
        { 700, 200, 14.0f * 2.0f / 3.0f + 0.5f },
        { 700, 600, 14.0f },
        { 349, 300, 14.0f },   // the rounding term would give 14.46
        { 330, 300, 14.0f * 330.0f / 350.0f + 0.5f },
        { 350, 300, 14.0f },
    };

    for (const auto& c : cases)
    {
        dialog.setSize (c.w, c.h);
        for (auto h : labelHeights())
            EXPECT_NEAR (h, c.label, 1e-3) << c.w << " x " << c.h;
    }

    // Scaling keeps the label font's Regular style.
    EXPECT_EQ (dialog.iCloudLabel->getFont().getTypefaceStyle(), "Regular");
}

TEST_F (SaveDialog, LabelsAreDrawnInTheLookTypeface)
{
    TarvLNF look;
    dialog.setLookAndFeel (&look);
    // Drawn through the look, the label font is the look's Roboto Medium typeface at the label's
    // 14-point height.
    EXPECT_EQ (look.getLabelFont (*dialog.madeByLabel).getTypefacePtr(), TarvLNF::getRobotoMediumTypeface());
    EXPECT_FLOAT_EQ (look.getLabelFont (*dialog.madeByLabel).getHeight(), 14.0f);
    dialog.setLookAndFeel (nullptr);
}

/*
 * Checks the sequence selector against a real processor. Building a panel reads the processor's
 * current sequence and lights the matching button and look without writing the sequence back. A
 * click writes the sequence and the selection parameter and asks the editor to refresh. update_UI
 * follows changes made outside the panel, and the buttons' layout follows the panel's size. Each
 * test builds its own processor before the panel, because the panel is built from the processor
 * and is read through it afterwards. The two helpers reduce the panel to one button index and to
 * one list of bounds, so each case compares in a single expression.
 */
#include "common/UiTestSupport.h"
#include "ThemeTestSupport.h"

#include "common/ParameterChangeCounter.h"

#include "processor/PluginProcessor.h"
#include "ui/theme/radioSelectionPanel.h"

using uitest::click;

namespace
{
// Reduces the radio buttons to one index: the button that is on, -1 when none is, and -2 when more
// than one is. A broken radio group then fails the comparison instead of passing on its last lit
// button. For example, buttons 1 and 3 both on give count 2 and a result of -2.
int buttonOn (const radioSelectionPanel& s)
{
    int on = -1, count = 0;
    for (int i = 0; i < radioSelectionPanel::numButtons; ++i)
        if (s.seqButtons[(size_t) i]->getToggleState())
        {
            on = i;
            ++count;
        }
    return count > 1 ? -2 : on;
}

// Gives the bounds in the panel's own coordinates, in seqButtons order, so a whole layout compares
// against one vector.
std::vector<juce::Rectangle<int>> buttonBounds (const radioSelectionPanel& s)
{
    std::vector<juce::Rectangle<int>> r;
    for (const auto& b : s.seqButtons)
        r.push_back (b->getBounds());
    return r;
}
} // namespace

TEST (SequenceSelector, ShowsTheCurrentSequenceWithoutSettingIt)
{
    TarveloAudioProcessor processor;
    // Each pair is the processor's current sequence and the button expected on. A sequence of 4
    // lights the last button (3), while -1 lights none.
    const struct { int current, button; } cases[] = { { 0, 0 }, { 2, 2 }, { 3, 3 }, { 4, 3 }, { -1, -1 } };

    for (const auto& c : cases)
    {
        processor.curSequence = c.current;
        // A fresh panel per case, so each case checks only what construction reads from
        // curSequence.
        radioSelectionPanel selector (processor);
        EXPECT_EQ (buttonOn (selector), c.button) << c.current;
        // Showing the sequence must not write it: curSequence keeps even 4 and -1.
        EXPECT_EQ (processor.curSequence.load(), c.current);

        // The panel's own look is compared only when a button is lit; with none there is no
        // sequence look to expect.
        if (c.button >= 0)
        {
            EXPECT_EQ (&selector.getLookAndFeel(), selector.looks.forSequence (c.button));
        }
    }
}

TEST (SequenceSelector, EachButtonWearsItsSequenceLook)
{
    TarveloAudioProcessor processor;
    radioSelectionPanel selector (processor);
    // The looks in button order: entry i is the look that button i must wear.
    const TarvLNF* looks[] = { &selector.looks.blue, &selector.looks.green, &selector.looks.cyan, &selector.looks.magenta };

    for (int i = 0; i < 4; ++i)
    {
        const auto& b = *selector.seqButtons[(size_t) i];
        EXPECT_EQ (&b.getLookAndFeel(), looks[i]);
        // The name, the empty text and radio group 1 are checked as they stand; sharing group 1 is
        // what lets one button turn the others off.
        EXPECT_EQ (b.getName(), "new toggle button");
        EXPECT_EQ (b.getButtonText(), "");
        EXPECT_EQ (b.getRadioGroupId(), 1);
        EXPECT_TRUE (b.isVisible());
    }

    // The design size of 140 x 32, which the first layout in LayoutAndKeys is measured at.
    EXPECT_EQ (selector.getWidth(), 140);
    EXPECT_EQ (selector.getHeight(), 32);
}

TEST (SequenceSelector, ClickingMakesThatSequenceCurrent)
{
    TarveloAudioProcessor processor;
    radioSelectionPanel selector (processor);
    // Construction with the processor's default sequence lights button 0; the clicks below start
    // from that state.
    ASSERT_EQ (buttonOn (selector), 0);

    click (*selector.seqButtons[1]);
    EXPECT_EQ (processor.curSequence.load(), 1);
    EXPECT_EQ (buttonOn (selector), 1);

    click (*selector.seqButtons[3]);
    EXPECT_EQ (processor.curSequence.load(), 3);
    EXPECT_EQ (buttonOn (selector), 3);

    // Clicking the button that is on keeps it on and sets the same sequence again.
    click (*selector.seqButtons[3]);
    EXPECT_EQ (processor.curSequence.load(), 3);
    EXPECT_EQ (buttonOn (selector), 3);
}

TEST (SequenceSelector, RefreshFollowsChangesMadeElsewhere)
{
    TarveloAudioProcessor processor;
    radioSelectionPanel selector (processor);

    processor.curSequence = 2;
    // The panel learns of the outside change only through update_UI, which the test calls after
    // each write.
    selector.update_UI();
    EXPECT_EQ (buttonOn (selector), 2);
    EXPECT_EQ (&selector.getLookAndFeel(), &selector.looks.cyan);
    EXPECT_EQ (processor.curSequence.load(), 2);   // no click was reported

    processor.curSequence = -1;
    selector.update_UI();
    // Unlike construction with -1, update_UI with -1 leaves the last lit button on.
    EXPECT_EQ (buttonOn (selector), 2);
}

TEST (SequenceSelector, LayoutAndKeys)
{
    TarveloAudioProcessor processor;
    radioSelectionPanel selector (processor);

    // At 140 wide the four 31-pixel buttons start at 0, 36, 73 and 109, leaving gaps of 5, 6 and 5
    // from rounding.
    const std::vector<juce::Rectangle<int>> at140 = { { 0, 0, 31, 32 }, { 36, 0, 31, 32 }, { 73, 0, 31, 32 }, { 109, 0, 31, 32 } };
    EXPECT_EQ (buttonBounds (selector), at140);

    selector.setSize (280, 64);
    // Doubling the size gives 62 x 64 buttons, but the starts 0, 73, 146 and 218 are not exactly
    // twice the smaller ones (36 becomes 73, not 72) because of rounding.
    const std::vector<juce::Rectangle<int>> at280 = { { 0, 0, 62, 64 }, { 73, 0, 62, 64 }, { 146, 0, 62, 64 }, { 218, 0, 62, 64 } };
    EXPECT_EQ (buttonBounds (selector), at280);

    // The panel takes neither arrow nor digit keys, so they pass on to its parents.
    EXPECT_FALSE (selector.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_FALSE (selector.keyPressed (juce::KeyPress ('1')));
}

// A click on a button that is off reports two buttons (the one turned off, then the one turned on):
// the sequence is set once, the editor is asked twice, one edit is counted. A click on the button
// that is on chooses the sequence shown: no change, no edit, one refresh.
TEST (SequenceSelector, ClicksSetTheParameterAndAskForRefreshes)
{
    TarveloAudioProcessor processor;
    radioSelectionPanel selector (processor);
    // The selection parameter, looked up by key; the ASSERT stops the test before a null pointer
    // is used.
    auto* selCurLayer = processor.parameterForKey (tarvelo_params::kSelCurLayer);
    ASSERT_NE (selCurLayer, nullptr);

    // Counts every change of the parameter; changes is a reference, so it reads the live count.
    ParameterChangeCounter counter (*selCurLayer);
    const int& changes = counter.changes;

    // The edit count is reset and the refresh count is kept as a baseline, so each click is
    // measured as a difference.
    processor.mModifiedCount = 0;
    int refreshes = processor.uiRefreshRequests;
    click (*selector.seqButtons[1]);
    // Button 1 sets the parameter to 1.0, the button index as a float.
    EXPECT_EQ (selCurLayer->get(), 1.0f);
    EXPECT_EQ (changes, 1);
    // The parameter's own change asks once more through the processor's listener.
    EXPECT_EQ (processor.uiRefreshRequests - refreshes, 3);
    EXPECT_EQ (processor.mModifiedCount.load(), 1);

    refreshes = processor.uiRefreshRequests;
    click (*selector.seqButtons[1]);
    EXPECT_EQ (selCurLayer->get(), 1.0f);
    EXPECT_EQ (changes, 1);
    // A click on the lit button asks for one refresh and touches neither the parameter nor the
    // edit count.
    EXPECT_EQ (processor.uiRefreshRequests - refreshes, 1);
    EXPECT_EQ (processor.mModifiedCount.load(), 1);
}

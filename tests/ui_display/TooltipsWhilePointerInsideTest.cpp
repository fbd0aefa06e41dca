// The editor's tooltip window is there while the pointer is over the editor and goes once the
// pointer has left it: an editor the pointer is not over asks the window system nothing about where
// the pointer is.

#include "ui/EditorFixture.h"

using namespace uitest;

TEST (TooltipsWhilePointerInside, TheTooltipWindowIsThereOnlyWhileThePointerIsOverTheEditor)
{
    TarveloAudioProcessor processor;
    auto editor = openEditor (processor);
    {
        juce::DocumentWindow window ("Tarvelo", juce::Colours::black, juce::DocumentWindow::closeButton, true);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);
        ASSERT_TRUE (settle());

        const auto outside = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.getBottomRight() - juce::Point<int> (2, 2);
        auto& panel = *editor->controlPanel;
        // Over a control with a tip of its own, over the grid, over the panel's background.
        const juce::Point<int> inside[] = { panel.saveButton->getScreenBounds().getCentre(),
                                            panel.stepGridViewport->getScreenBounds().getCentre(),
                                            panel.getScreenPosition() + juce::Point<int> (4, 4) };

        juce::Desktop::setMousePosition (outside);
        EXPECT_TRUE (pumpUntil ([&] { return ! editor->tooltips.present(); })) << "the pointer is outside";

        for (int round = 0; round < 3; ++round)
        {
            for (const auto& at : inside)
            {
                juce::Desktop::setMousePosition (at);
                EXPECT_TRUE (pumpUntil ([&] { return editor->tooltips.present(); })) << "over " << at.toString();
            }

            juce::Desktop::setMousePosition (outside);
            EXPECT_TRUE (pumpUntil ([&] { return ! editor->tooltips.present(); })) << "left, round " << round;
        }

        window.clearContentComponent();
    }
    closeEditor (processor, editor);
}

// The editor's window of its own tells the window manager the smallest size it may take.

#include "ui/EditorFixture.h"

// To write a window's size hints as the framework does.
#include "ui_display/XWindowSystem.h"

using namespace uitest;

namespace
{
// Writes a window's size hints without a minimum, as the framework does each time it places the
// window (and on the first paint after it dropped the window's picture).
void writeHintsWithoutMinimum (juce::Component& window)
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* hints = x11->xAllocSizeHints();
    hints->flags = USSize | USPosition;
    hints->x = window.getX();
    hints->y = window.getY();
    hints->width = window.getWidth();
    hints->height = window.getHeight();
    x11->xSetWMNormalHints (display, (::Window) window.getPeer()->getNativeHandle(), hints);
    x11->xFlush (display);
    x11->xFree (hints);
}
} // namespace

TEST (WindowHints, AWindowOfItsOwnTellsItsMinimumWhateverWritesTheHints)
{
    TarveloAudioProcessor processor;
    auto editor = openEditor (processor);
    auto& hints = editor->sizeHints;

    {
        // The standalone's window: a title bar of the framework's own, the editor inside.
        juce::DocumentWindow window ("Tarvelo", juce::Colours::black, juce::DocumentWindow::closeButton, true);
        window.setContentNonOwned (editor.get(), true);
        window.setResizable (true, false);
        window.setVisible (true);
        ASSERT_NE (window.getPeer(), nullptr);

        const auto expected = TarveloAudioProcessorEditor::minWidth + window.getWidth() - editor->getWidth();
        const auto expectedH = TarveloAudioProcessorEditor::minHeight + window.getHeight() - editor->getHeight();
        const auto holdsMinimum = [&] { return hints.minimumInHints() == juce::Point<int> (expected, expectedH); };
        EXPECT_TRUE (pumpUntil (holdsMinimum));

        // Placed again by the program, or written by anyone without the minimum: written again.
        window.setBounds (window.getBounds().translated (20, 10).withSize (1000, 900));
        EXPECT_TRUE (pumpUntil (holdsMinimum));
        for (int i = 0; i < 3; ++i)
        {
            writeHintsWithoutMinimum (window);
            EXPECT_TRUE (pumpUntil (holdsMinimum)) << i;
        }

        window.clearContentComponent();
    }

    // Inside a host's window (any other top level) the host sizes the editor: no hints.
    const int writes = hints.writes;
    juce::Component hostWindow;
    hostWindow.addAndMakeVisible (*editor);
    hostWindow.setBounds (editor->getLocalBounds());
    hostWindow.addToDesktop (0);
    EXPECT_TRUE (settle());
    EXPECT_EQ (hints.writes, writes);
    EXPECT_FALSE (hints.minimumInHints().has_value());
    hostWindow.removeChildComponent (editor.get());

    closeEditor (processor, editor);
}

// The editor's window of its own tells the window manager the smallest size it may take.

#include "ui/EditorFixture.h"

// The framework's X11 layer, to write a window's size hints as the framework does (after the
// project's headers: Xlib's macros clash with their names).
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/Xmd.h>
#include <X11/XKBlib.h>
#if JUCE_USE_XRANDR
 #include <X11/extensions/Xrandr.h>
#endif
#if JUCE_USE_XINERAMA
 #include <X11/extensions/Xinerama.h>
#endif
#if JUCE_USE_XSHM
 #include <X11/extensions/XShm.h>
#endif
#if JUCE_USE_XRENDER
 #include <X11/extensions/Xrender.h>
 #include <X11/extensions/Xcomposite.h>
#endif
#if JUCE_USE_XCURSOR
 #include <X11/Xcursor/Xcursor.h>
#endif
#undef SIZEOF
#undef KeyPress
#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>
#include <juce_gui_basics/native/x11/juce_linux_X11_Symbols.h>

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

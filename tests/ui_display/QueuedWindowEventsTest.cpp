// A click that a request on the framework's display connection moved into the connection's queue
// is still read while the window is at rest.

#include "ui/EditorFixture.h"

#include "ui_display/XWindowSystem.h"

using namespace uitest;

namespace
{
struct ClickCounter : juce::MouseListener
{
    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    int downs = 0;
    int ups = 0;
};

// Sends a press and a release of the first button at `at` (the window's pixels) from a connection
// of its own, as another program's click would come, and waits until the server has handed them on.
void clickFromOutside (::Window window, juce::Point<int> at)
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* other = x11->xOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);

    for (const auto& [type, mask] : { std::pair { ButtonPress, ButtonPressMask }, std::pair { ButtonRelease, ButtonReleaseMask } })
    {
        XEvent event {};
        event.xbutton.type = type;
        event.xbutton.window = window;
        event.xbutton.root = x11->xDefaultRootWindow (other);
        event.xbutton.x = at.x;
        event.xbutton.y = at.y;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        event.xbutton.time = CurrentTime;
        x11->xSendEvent (other, window, True, mask, &event);
    }

    // The reply comes after the server has dealt with the clicks, which it writes to the
    // framework's connection with the reply to this one.
    x11->xSync (other, False);
    x11->xCloseDisplay (other);
}

// A request on the framework's connection that waits for its reply, as the framework makes
// (where the pointer is, which window has the keyboard) outside its reading of events: events that
// arrived before the reply go into the connection's queue. What the queue holds then.
int requestWaitingForItsReply()
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    x11->xSync (display, False);
    return x11->xEventsQueued (display, QueuedAlready);
}
} // namespace

TEST (QueuedWindowEvents, AClickLeftInTheQueueIsReadWhileTheWindowRests)
{
    TarveloAudioProcessor processor;
    auto editor = openEditor (processor);

    {
        juce::DocumentWindow window ("Tarvelo", juce::Colours::black, juce::DocumentWindow::closeButton, true);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        ASSERT_NE (window.getPeer(), nullptr);
        ASSERT_TRUE (settle());

        ClickCounter clicks;
        editor->addMouseListener (&clicks, true);

        // Near the editor's corner, on the panel's background.
        const auto* peer = window.getPeer();
        const auto at = (window.getLocalPoint (editor.get(), juce::Point<int> (4, 4)).toDouble() * peer->getPlatformScaleFactor()).roundToInt();

        // Again and again, as a musician clicks on a window at rest.
        for (int round = 0; round < 3; ++round)
        {
            clickFromOutside ((::Window) peer->getNativeHandle(), at);
            ASSERT_GT (requestWaitingForItsReply(), 0) << "the click should be waiting in the queue";

            EXPECT_TRUE (pumpUntil ([&] { return clicks.downs == round + 1 && clicks.ups == round + 1; }, 3000)) << round;
            ASSERT_TRUE (settle());
        }

        editor->removeMouseListener (&clicks);
        window.clearContentComponent();
    }

    closeEditor (processor, editor);
}

// A click that the program's own work on the framework's display connection moved into the
// connection's queue is read within a frame while the window is at rest, every time, with one
// editor open or several, and after one of them closed.

#include "ui/EditorFixture.h"

#include "ui_display/XWindowSystem.h"

#include <functional>
#include <utility>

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
    // framework's connection before the reply to this one.
    x11->xSync (other, False);
    x11->xCloseDisplay (other);
}

// What the program does on the framework's connection outside its reading of events, each of
// which reads the events that have arrived into the connection's queue: a request that waits for
// its reply (as the tooltip's look at the pointer, or a window's state), and a flush (as after a
// repaint). Returns what the queue holds then.
struct Stranding
{
    const char* name;
    std::function<void (::Display*)> work;
};

const Stranding strandings[] = {
    { "a request waiting for its reply", [] (::Display* d) { juce::X11Symbols::getInstance()->xSync (d, False); } },
    { "a flush", [] (::Display* d) { juce::X11Symbols::getInstance()->xFlush (d); } },
};

int strand (const Stranding& how)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    how.work (display);
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
}

// An editor of its own processor in a window of its own, on screen, with its clicks counted.
struct EditorWindow
{
    explicit EditorWindow (int x)
    {
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (x, 0);
        window.setVisible (true);
        editor->addMouseListener (&clicks, true);
    }

    ~EditorWindow()
    {
        editor->removeMouseListener (&clicks);
        window.clearContentComponent();
        closeEditor (processor, editor);
    }

    ::Window nativeWindow() const { return (::Window) window.getPeer()->getNativeHandle(); }

    // Near the editor's corner, on the panel's background.
    juce::Point<int> panelCorner() const
    {
        return (window.getLocalPoint (editor.get(), juce::Point<int> (4, 4)).toDouble() * window.getPeer()->getPlatformScaleFactor()).roundToInt();
    }

    // Frames of the window that have passed, each counted once everything it posted was delivered:
    // a message posted in a frame goes after what the frames before it posted.
    int framesDone() const { return *frames; }

    TarveloAudioProcessor processor;
    std::unique_ptr<TarveloAudioProcessorEditor> editor = openEditor (processor);
    juce::DocumentWindow window { "Tarvelo", juce::Colours::black, juce::DocumentWindow::closeButton, true };
    ClickCounter clicks;
    std::shared_ptr<int> frames = std::make_shared<int> (0);
    juce::VBlankAttachment frameCounter { &window, [count = frames] { juce::MessageManager::callAsync ([count] { ++*count; }); } };
};

// Clicks the window from outside, strands the click in the queue and lets the window rest for two
// frames: by the end of the second, the click has been read (the first frame looks at the queue).
void clickIsReadWithinAFrame (EditorWindow& w, const Stranding& how, int round)
{
    const int downs = w.clicks.downs, ups = w.clicks.ups;
    clickFromOutside (w.nativeWindow(), w.panelCorner());
    ASSERT_GT (strand (how), 0) << how.name << ": the click should be waiting in the queue";

    const int frames = w.framesDone();
    ASSERT_TRUE (pumpUntil ([&] { return w.framesDone() >= frames + 2; })) << "the window shows no frames";
    EXPECT_EQ (w.clicks.downs, downs + 1) << how.name << ", round " << round;
    EXPECT_EQ (w.clicks.ups, ups + 1) << how.name << ", round " << round;
    ASSERT_TRUE (settle());
}
} // namespace

TEST (QueuedWindowEvents, AClickLeftInTheQueueIsReadWithinAFrameWhileTheWindowRests)
{
    EditorWindow w (0);
    ASSERT_TRUE (settle());

    // Again and again, as a musician clicks on a window at rest.
    for (const auto& how : strandings)
        for (int round = 0; round < 20; ++round)
            clickIsReadWithinAFrame (w, how, round);
}

TEST (QueuedWindowEvents, EachOfSeveralEditorsReadsItsClicksAndTheOthersGoOnWhenOneCloses)
{
    auto first = std::make_unique<EditorWindow> (0);
    EditorWindow second (400);
    ASSERT_TRUE (settle());

    for (int round = 0; round < 5; ++round)
    {
        clickIsReadWithinAFrame (*first, strandings[0], round);
        clickIsReadWithinAFrame (second, strandings[0], round);
    }

    first.reset();
    ASSERT_TRUE (settle());

    for (int round = 0; round < 10; ++round)
        clickIsReadWithinAFrame (second, strandings[round % 2], round);
}

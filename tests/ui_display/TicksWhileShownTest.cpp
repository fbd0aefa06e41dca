// The editor's ticks (the control panel's indicators, the grid's and the Run view's playing step)
// run while what they keep current shows, and stop while it is hidden, minimised, or in a host's
// window that is: an editor nobody can see costs nothing.

#include "ui/EditorFixture.h"

#include "ui_display/XWindowSystem.h"

#include <functional>
#include <memory>

using namespace uitest;

namespace
{
// Maps or unmaps a window from a connection of its own, as a window manager minimises and
// restores one (the framework hears of it only as an unmapping it does nothing with).
void mapFromOutside (::Window window, bool mapped)
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* other = x11->xOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);

    if (mapped)
        x11->xMapWindow (other, window);
    else
        x11->xUnmapWindow (other, window);

    x11->xSync (other, False);
    x11->xCloseDisplay (other);
}

// A window of another program's, as a host's window an editor is put into.
struct ForeignWindow
{
    ForeignWindow()
    {
        // The framework loads the Xlib functions as it opens its own connection.
        juce::XWindowSystem::getInstance();
        auto* x11 = juce::X11Symbols::getInstance();
        display = x11->xOpenDisplay (nullptr);
        XSetWindowAttributes attributes {};
        window = x11->xCreateWindow (display, x11->xDefaultRootWindow (display), 0, 0, 1300, 1000, 0, CopyFromParent,
                                     InputOutput, nullptr, 0, &attributes);
        x11->xMapWindow (display, window);
        x11->xSync (display, False);
    }

    ~ForeignWindow()
    {
        auto* x11 = juce::X11Symbols::getInstance();
        x11->xDestroyWindow (display, window);
        x11->xCloseDisplay (display);
    }

    ::Display* display = nullptr;
    ::Window window = 0;
};

// Counts the frames of the window a component is in.
struct Frames
{
    explicit Frames (juce::Component& c) : attachment (&c, [this] { ++count; }) {}

    // Runs the message loop for n more frames.
    bool pass (int n)
    {
        const int until = count + n;
        return pumpUntil ([&] { return count >= until; });
    }

    int count = 0;
    juce::VBlankAttachment attachment;
};

// The frames that pass until `done` holds (-1: it did not come).
int framesUntil (Frames& frames, const std::function<bool()>& done)
{
    const int start = frames.count;
    return pumpUntil (done) ? frames.count - start : -1;
}

// A component that counts its ticks.
struct Ticking : juce::Component
{
    Ticking() { setSize (200, 100); }

    int count = 0;
    TicksWhileShown ticks { *this, 20, [this] { ++count; } };
};

// Whether it ticks: it shows, and ticks come over the next frames; or it does not, and none come.
void expectTicking (Ticking& t, Frames& frames, bool ticking, const char* where)
{
    if (ticking)
    {
        EXPECT_TRUE (pumpUntil ([&] { return t.ticks.shows(); })) << where << ": it should show";
        const int before = t.count;
        EXPECT_TRUE (pumpUntil ([&] { return t.count > before + 2; })) << where << ": no ticks";
    }
    else
    {
        EXPECT_TRUE (pumpUntil ([&] { return ! t.ticks.shows(); })) << where << ": it should not show";
        const int before = t.count;
        ASSERT_TRUE (frames.pass (10));
        EXPECT_EQ (t.count, before) << where << ": ticks while it does not show";
    }
}

// Maps `window` again, and expects the component that stopped ticking while it was hidden to show
// and tick by the end of the second frame after (the word that it shows again is read by the end
// of the first).
void expectShownAgainAtOnce (Ticking& t, Frames& frames, ::Window window, int round)
{
    const int stopped = t.count;
    mapFromOutside (window, true);
    const int shownAfter = framesUntil (frames, [&] { return t.ticks.shows(); });
    EXPECT_TRUE (shownAfter >= 0 && shownAfter <= 2) << "shown " << shownAfter << " frames after, round " << round;
    EXPECT_GT (t.count, stopped) << "the frame that found it shown did not tick, round " << round;
}
} // namespace

TEST (TicksWhileShown, TickOnlyWhileShownInAWindowOnScreen)
{
    Ticking t;
    EXPECT_FALSE (t.ticks.shows()) << "in no window";

    juce::DocumentWindow window ("Ticks", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    juce::Component holder;
    holder.setSize (300, 200);
    holder.addAndMakeVisible (t);
    window.setContentNonOwned (&holder, true);
    window.setVisible (true);
    Frames frames (window);
    const auto native = (::Window) window.getPeer()->getNativeHandle();

    expectTicking (t, frames, true, "shown");

    mapFromOutside (native, false);
    expectTicking (t, frames, false, "window minimised");
    mapFromOutside (native, true);
    expectTicking (t, frames, true, "window restored");

    t.setVisible (false);
    EXPECT_FALSE (t.ticks.shows()) << "hidden itself: at once";
    expectTicking (t, frames, false, "hidden itself");
    t.setVisible (true);
    expectTicking (t, frames, true, "shown again");

    holder.setVisible (false);
    expectTicking (t, frames, false, "what it is in hidden");
    holder.setVisible (true);
    expectTicking (t, frames, true, "what it is in shown again");

    window.clearContentComponent();
}

// A window hidden (unmapped, as a window manager minimises it) stops the ticks at the next frame,
// and one shown again ticks in its first frame: each time, and however soon after the last look at
// the window's state. The event that says so is read by the end of the first frame after it came.
TEST (TicksWhileShown, AWindowHiddenOrShownAgainIsSeenAtItsNextFrame)
{
    Ticking t;
    juce::DocumentWindow window ("Ticks", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    window.setContentNonOwned (&t, true);
    window.setVisible (true);
    Frames frames (window);
    const auto native = (::Window) window.getPeer()->getNativeHandle();
    expectTicking (t, frames, true, "shown");

    for (int round = 0; round < 5; ++round)
    {
        mapFromOutside (native, false);
        const int hiddenAfter = framesUntil (frames, [&] { return ! t.ticks.shows(); });
        EXPECT_TRUE (hiddenAfter >= 0 && hiddenAfter <= 2) << "hidden " << hiddenAfter << " frames after, round " << round;
        const int stopped = t.count;
        ASSERT_TRUE (frames.pass (3));
        EXPECT_EQ (t.count, stopped) << "ticks while hidden, round " << round;
        expectShownAgainAtOnce (t, frames, native, round);
    }

    window.clearContentComponent();
}

// A host hides its window with the editor in it and shows it again: the editor's window, which hears
// only of its part coming back into sight (the host's window unmapped tells it nothing), ticks in
// its first frame shown.
TEST (TicksWhileShown, AHostsWindowShownAgainTicksInItsFirstFrame)
{
    Ticking t;
    ForeignWindow host;
    t.setVisible (true);
    t.addToDesktop (0, (void*) host.window);
    Frames frames (t);
    expectTicking (t, frames, true, "in the host's window");

    for (int round = 0; round < 3; ++round)
    {
        mapFromOutside (host.window, false);
        ASSERT_TRUE (pumpUntil ([&] { return ! t.ticks.shows(); })) << "round " << round;
        expectShownAgainAtOnce (t, frames, host.window, round);
    }

    t.removeFromDesktop();
}

TEST (TicksWhileShown, AnEditorInAHostsWindowTicksOnlyWhileThatWindowShows)
{
    TarveloAudioProcessor processor;
    auto editor = openEditor (processor);
    ForeignWindow host;
    editor->setVisible (true);
    editor->addToDesktop (0, (void*) host.window);
    Frames frames (*editor);

    auto& panel = *editor->controlPanel;
    EXPECT_TRUE (pumpUntil ([&] { return panel.ticks.shows(); })) << "in the host's window";
    ASSERT_TRUE (frames.pass (5));
    const int ticks = panel.timerTicks;
    ASSERT_TRUE (frames.pass (5));
    EXPECT_GT (panel.timerTicks, ticks);

    // The host minimises or hides its window with the editor in it.
    mapFromOutside (host.window, false);
    EXPECT_TRUE (pumpUntil ([&] { return ! panel.ticks.shows() && ! editor->controlPanel->stepGrid->ticks.shows(); }));
    const int stopped = panel.timerTicks;
    ASSERT_TRUE (frames.pass (10));
    EXPECT_EQ (panel.timerTicks, stopped);

    mapFromOutside (host.window, true);
    EXPECT_TRUE (pumpUntil ([&] { return panel.ticks.shows() && panel.timerTicks > stopped; }));

    editor->removeFromDesktop();
    EXPECT_FALSE (panel.ticks.shows()) << "in no window";
    closeEditor (processor, editor);
}

// The panel's ticks run while the editor shows, nothing playing; the grid's while the grid shows and
// the Run view's while it does; none while the window is minimised.
TEST (TicksWhileShown, ThePanelsTickWhileTheyShow)
{
    TarveloAudioProcessor processor;
    auto editor = openEditor (processor);
    {
        juce::DocumentWindow window ("Tarvelo", juce::Colours::black, juce::DocumentWindow::closeButton, true);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        auto& panel = *editor->controlPanel;
        auto& grid = *panel.stepGrid;
        auto& run = *panel.runView;

        auto showing = [&] (bool p, bool g, bool r)
        {
            return pumpUntil ([&] { return panel.ticks.shows() == p && grid.ticks.shows() == g && run.ticks.shows() == r; });
        };

        EXPECT_TRUE (showing (true, true, false)) << "the grid shows";
        panel.runButton->triggerClick();
        EXPECT_TRUE (showing (true, false, true)) << "the Run view shows";

        mapFromOutside ((::Window) window.getPeer()->getNativeHandle(), false);
        EXPECT_TRUE (showing (false, false, false)) << "minimised";
        mapFromOutside ((::Window) window.getPeer()->getNativeHandle(), true);
        EXPECT_TRUE (showing (true, false, true)) << "restored";

        panel.runButton->triggerClick();
        EXPECT_TRUE (showing (true, true, false)) << "the grid again";
        window.clearContentComponent();
    }
    closeEditor (processor, editor);
}

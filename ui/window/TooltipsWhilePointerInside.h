#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The editor's one tooltip window, there only while the pointer is over the editor. The framework's
// tooltip window looks where the pointer is eight times a second, and has the desktop look ten
// times a second for the moves it passes on, each a request to the window system that waits for
// its reply, wherever the pointer is: an editor the pointer is not over makes none. The window
// comes when the pointer enters the editor or anything in it, and goes once it has left them all.
// Message thread.
class TooltipsWhilePointerInside : private juce::MouseListener, private juce::AsyncUpdater
{
public:
    TooltipsWhilePointerInside (juce::Component& editor, juce::LookAndFeel& look, int delayMs);
    ~TooltipsWhilePointerInside() override;

    // The tooltip window, made now if the pointer has not brought it.
    juce::TooltipWindow& window();
    // Whether the tooltip window is there.
    bool present() const noexcept { return tips != nullptr; }

private:
    void mouseEnter (const juce::MouseEvent&) override;
    // The pointer left a component: whether it left the editor is known once it has entered the
    // next one, after this event.
    void mouseExit (const juce::MouseEvent&) override;
    void handleAsyncUpdate() override;

    juce::Component& editor;
    juce::LookAndFeel& look;
    const int delayMs;
    std::unique_ptr<juce::TooltipWindow> tips;

    JUCE_DECLARE_NON_COPYABLE (TooltipsWhilePointerInside)
};

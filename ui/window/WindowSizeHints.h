#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

// Tells the window manager the smallest size the window holding an editor may take: the window's
// size hints (WM_NORMAL_HINTS). Without them a window manager's resize takes the window below the
// editor's own limit. Only for a window of the program's own (the standalone program's); inside a
// host's window the host sizes the editor. The framework writes the hints again, without a
// minimum, each time it places the window (and on the first paint after the window's picture was
// dropped, which no component hears of): the hints are watched, and written again after it.
// Message thread.
class WindowSizeHints : private juce::ComponentListener
{
public:
    // `editor` never gets smaller than minimum; the window adds its frame (title bar, borders).
    WindowSizeHints (juce::Component& editor, juce::Point<int> minimum);
    ~WindowSizeHints() override;

    // The smallest size of `window` that holds `editor` at `minimum`.
    static juce::Point<int> windowMinimum (const juce::Component& window, const juce::Component& editor, juce::Point<int> minimum);

    // The minimum the window's hints hold now, when they hold one (the window system is asked).
    std::optional<juce::Point<int>> minimumInHints() const;

    // Times the hints were written.
    int writes = 0;

private:
    void componentParentHierarchyChanged (juce::Component&) override;

    // The editor's window, when it is one of the program's own on the desktop.
    juce::ResizableWindow* ownWindow() const;
    // The minimum in the window system's pixels.
    juce::Point<int> physicalMinimum (juce::ResizableWindow& window) const;
    // Watches the hints of the editor's native window, and writes them.
    void follow();
    // Writes the hints again when they lack the minimum.
    void hintsChanged();
    void write();

    juce::Component& editor;
    juce::Point<int> minimum;

    struct Watch;
    std::unique_ptr<Watch> watch;

    JUCE_DECLARE_NON_COPYABLE (WindowSizeHints)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What a floating panel or view asks of the panel that holds it: to close it, and to refresh the
// controls that depend on its settings. The control panel provides it; a panel finds it as its
// parent component, so panels and their tests need not know the control panel itself.
class PanelHost
{
public:
    virtual ~PanelHost() = default;

    // Closes a panel the host shows (and turns its toggle off); any other component is ignored.
    virtual void hidePanel (juce::Component* panel) = 0;

    // Refreshes the host's controls whose state depends on other settings.
    virtual void update_dependant_UI() = 0;

    // The host of a component: its parent when that is a PanelHost, else nullptr.
    static PanelHost* of (const juce::Component& c)
    {
        return dynamic_cast<PanelHost*> (c.getParentComponent());
    }

    // A floating panel's keys: Escape closes it while it has the keyboard; other keys travel on to
    // the host (the arrow keys are the host's). Returns whether the key was used.
    static bool closeOnEscape (juce::Component& panel, const juce::KeyPress& key)
    {
        auto* host = of (panel);

        if (host == nullptr || key != juce::KeyPress::escapeKey)
            return false;

        host->hidePanel (&panel);
        return true;
    }
};

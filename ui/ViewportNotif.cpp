/*
 * Mirrors one viewport's vertical scroll onto its twin through the control panel that holds both,
 * and lets the arrow keys pass up instead of scrolling.
 */
#include "ui/ViewportNotif.h"

#include "ui/ControlPanel.h"

ViewportNotif::~ViewportNotif() = default;

void ViewportNotif::visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea)
{
    auto* panel = dynamic_cast<ControlPanel*> (getParentComponent());

    if (panel == nullptr || panel->scrollSyncGuard != 0)
        return;

    auto* twin = panel->twinOf (this);

    if (twin == nullptr || twin->getViewedComponent() == nullptr)
        return;

    // The guard stops the twin's own visibleAreaChanged, raised by this move, from moving this
    // viewport back.
    panel->scrollSyncGuard = 1;
    twin->setViewPosition (0, newVisibleArea.getY());
    panel->scrollSyncGuard = 0;
}

bool ViewportNotif::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey
        || code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
        return false;

    return juce::Viewport::keyPressed (key);
}

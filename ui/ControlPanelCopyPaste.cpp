// The control panel's sequence and variation copy and paste.

#include "ui/ControlPanel.h"

#include "processor/PluginProcessor.h"

juce::PopupMenu ControlPanel::copyPasteMenu()
{
    return {};
}

void ControlPanel::showCopyPasteMenu() {}

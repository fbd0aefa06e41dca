#include "ui/ControlPanel.h"

#include "processor/PluginProcessor.h"

ControlPanel::ControlPanel (TarveloAudioProcessor& p) : processor (p)
{
    setSize (designWidth, designHeight);
}

void ControlPanel::update_UI()
{
    ++updateCount;
}

#pragma once

#include "common/Pictures.h"
#include "common/UiTestSupport.h"
#include "processor/PluginProcessor.h"
#include "ui/PanelHost.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <vector>

namespace runsettest
{

using namespace tarvelo_params;

// The panel that holds a floating panel or view, as the control panel does: it records what the
// panel asks of it.
class FakeHost : public juce::Component, public PanelHost
{
public:
    void hidePanel (juce::Component* panel) override
    {
        hidden.push_back (panel);
        panel->setVisible (false);
    }

    void update_dependant_UI() override { ++dependantRefreshes; }

    std::vector<juce::Component*> hidden;
    int dependantRefreshes = 0;
};

inline float seqValue (TarveloAudioProcessor& p, int seq, int row)
{
    return p.parameterValue (seqKey (seq, row));
}

} // namespace runsettest

#pragma once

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

// Writes a picture of a component to the tests' output folder (TARVELO_TEST_OUTPUT, else the
// working folder) as name.png.
inline void snapshot (juce::Component& c, const juce::String& name)
{
    const auto* dir = std::getenv ("TARVELO_TEST_OUTPUT");
    const juce::File folder = dir != nullptr ? juce::File (dir) : juce::File::getCurrentWorkingDirectory();
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();

    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}

} // namespace runsettest

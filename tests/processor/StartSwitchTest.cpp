// START and a sequence's on switch act when they turn on or off, not on every value: LV2 hosts
// interpolate the automation of a parameter they take as continuous, and a host may write "on"
// again.

#include "ProcessorTestSupport.h"

using namespace proctest;

namespace
{
    // Who writes a value: the host (its automation), or the editor's START button.
    enum class By { host, editor };

    struct Write
    {
        By by;
        float value;
    };

    void write (TarveloAudioProcessor& p, const juce::String& id, Write w)
    {
        if (w.by == By::editor)
            p.setParameterValue (kSeqMasterOn, w.value);
        else
            setParam (p, id, w.value);
    }
}

// Each value is written before a block of its own. Sequence 1 plays sixteenths (6000 samples at
// 120 BPM and 48 kHz), so within these few blocks every note-on is a start from step 1.
TEST (StartSwitch, StartsOnceForEachTurnOnWhateverValuesLeadThere)
{
    const struct
    {
        const char* name;
        std::vector<Write> writes;
        std::size_t starts, stops;
    } cases[] = {
        { "a host slides from 0 to 1",
          { { By::host, 0.0f }, { By::host, 0.6f }, { By::host, 0.7f }, { By::host, 0.8f }, { By::host, 0.9f }, { By::host, 1.0f } }, 1, 0 },
        { "the same on again", { { By::host, 1.0f }, { By::host, 1.0f } }, 1, 0 },
        { "on moves but stays on", { { By::host, 1.0f }, { By::host, 0.8f }, { By::host, 0.5f }, { By::host, 1.0f } }, 1, 0 },
        { "on, off, on", { { By::host, 1.0f }, { By::host, 0.0f }, { By::host, 1.0f } }, 2, 1 },
        { "a slide down from on stops once", { { By::host, 1.0f }, { By::host, 0.4f }, { By::host, 0.2f }, { By::host, 0.0f } }, 1, 1 },
        { "a slide while off does nothing", { { By::host, 0.3f }, { By::host, 0.1f }, { By::host, 0.0f } }, 0, 0 },
        { "the editor toggles", { { By::editor, 1.0f }, { By::editor, 0.0f }, { By::editor, 1.0f } }, 2, 1 },
        { "the editor stops and starts what a host slid on",
          { { By::host, 0.7f }, { By::host, 0.9f }, { By::editor, 0.0f }, { By::editor, 1.0f } }, 2, 1 },
    };

    for (const auto& c : cases)
    {
        TarveloAudioProcessor p;
        p.sendMidiToExternal = 0;
        Host host (p);
        host.block(); // the fresh instance's own STOP
        setParam (p, "EnableSendMidiRTPlay", 1.0f);
        host.out.clear();

        for (const auto& w : c.writes)
        {
            write (p, "Seq_MasterOn", w);
            host.block();
        }

        EXPECT_EQ (host.withStatus (0x90).size(), c.starts) << c.name;
        EXPECT_EQ (host.withStatus (0xFA, false).size(), c.starts) << c.name << ": MIDI Start";
        EXPECT_EQ (host.withStatus (0xFC, false).size(), c.stops) << c.name << ": MIDI Stop";
    }
}

// A sequence switched on with "stop goes to step 1" starts again from step 1 when it turns on, not
// at every value its switch is given.
TEST (StartSwitch, ASequenceRestartsOnceWhenItsSwitchTurnsOn)
{
    const struct
    {
        const char* name;
        std::vector<float> values;
        std::size_t restarts;
    } cases[] = {
        { "slid from 0 to 1", { 0.6f, 0.7f, 0.8f, 0.9f, 1.0f }, 1 },
        { "on again and moving while on", { 1.0f, 0.8f, 1.0f, 0.6f }, 1 },
        { "on, off, on", { 1.0f, 0.0f, 1.0f }, 2 },
    };

    for (const auto& c : cases)
    {
        TarveloAudioProcessor p;
        p.sendMidiToExternal = 0;
        Host host (p);
        setParam (p, "StopGotoStep1_S0", 1.0f);
        setParam (p, "SEQ_on_S0", 0.0f);
        start (p);
        host.block();
        host.out.clear();

        for (float v : c.values)
        {
            setParam (p, "SEQ_on_S0", v);
            host.block();
        }

        EXPECT_EQ (host.withStatus (0x90).size(), c.restarts) << c.name;
    }
}

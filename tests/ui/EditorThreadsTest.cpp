// The editor at work on the message thread while another thread runs the audio loop, as in a host
// that plays: the panel's ticks and refreshes, sequence and variation switches, START and the Run
// view read what the audio thread writes. Fields are shared without locks, so this is the
// ThreadSanitizer's case.

#include "EditorFixture.h"

#include "processor/ProcessorTestSupport.h"

using namespace uitest;

using EditorThreads = EditorFixture;

TEST_F (EditorThreads, WorksWhileTheAudioLoopRuns)
{
    auto& p = panel();
    processor->sendMidiToExternal = 0;
    proctest::Host host (*processor, 48000.0, 64);
    for (int s = 0; s < 4; ++s)
    {
        processor->setSeqParameterValue (SEQ_on, 1.0f, s);
        processor->setSeqParameterValue (SEQ_nrnotes, (float) (8 + 8 * s), s);
    }
    setParameter (kSeqBPM, 300.0f);
    proctest::start (*processor);

    proctest::AudioThread audio (host);

    for (int i = 0; i < 120; ++i)
    {
        p.tick();
        processor->timerCallback();

        switch (i % 6)
        {
            case 0: p.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)); break;
            case 1: click (*p.varButtons[(size_t) (i / 6) % 4]); break;
            case 2: click (*p.runButton); break;
            case 3: p.update_UI(); break;
            case 4: click (*p.allStepsButton); break;
            default: EXPECT_TRUE (settle()); break;
        }
    }

    // The audio loop runs on against the last of it.
    EXPECT_TRUE (audio.runOnAndStop (100)) << "the audio loop stopped after " << audio.blocks.load() << " blocks";
    EXPECT_GT (audio.notes.load(), 0u);
}

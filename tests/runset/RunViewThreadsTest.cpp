// The Run view following four playing sequences on the message thread while another thread runs
// the audio loop, with cells clicked (mute, unmute) as it plays: the ThreadSanitizer's case.

#include "RunsetTestSupport.h"

#include "processor/ProcessorTestSupport.h"
#include "ui/grid/SeqPanelRun.h"

using namespace runsettest;

TEST (RunViewThreads, FollowsAndEditsWhileTheAudioLoopRuns)
{
    TarveloAudioProcessor processor;
    processor.sendMidiToExternal = 0;
    proctest::Host host (processor, 48000.0, 64);
    FakeHost frame;
    SeqPanelRun view { processor };
    frame.addAndMakeVisible (view);
    for (int s = 0; s < 4; ++s)
    {
        processor.setSeqParameterValue (SEQ_on, 1.0f, s);
        processor.setSeqParameterValue (SEQ_nrnotes, (float) (16 * (s + 1)), s);
    }
    processor.setParameterValue (kSeqBPM, 300.0f);
    proctest::start (processor);
    view.update_UI();

    proctest::AudioThread audio (host);

    juce::Random rng (3);
    for (int i = 0; i < 300; ++i)
    {
        view.tick();
        if (i % 10 == 0)
        {
            const int seq = rng.nextInt (4);
            uitest::click (*view.rows[(size_t) seq].cells[(size_t) rng.nextInt (16)]->clickArea);
        }
        if (i % 50 == 0)
            view.update_UI();
    }

    // The audio loop runs on against the last of it.
    EXPECT_TRUE (audio.runOnAndStop (100)) << "the audio loop stopped after " << audio.blocks.load() << " blocks";
    EXPECT_GT (audio.notes.load(), 0u);
}

// The Run view following four playing sequences on the message thread while another thread runs
// the audio loop, with cells clicked (mute, unmute) as it plays: the ThreadSanitizer's case.

#include "RunsetTestSupport.h"

#include "processor/ProcessorTestSupport.h"
#include "ui/grid/SeqPanelRun.h"

#include <atomic>
#include <chrono>
#include <thread>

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

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<std::size_t> notes { 0 };
    std::thread audio ([&]
    {
        while (! stop.load())
        {
            host.block();
            notes += host.withStatus (0x90).size();
            host.out.clear();
            blocks.fetch_add (1);
        }
    });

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

    const int wanted = blocks.load() + 100;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (blocks.load() < wanted && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    const bool ran = blocks.load() >= wanted;
    stop = true;
    audio.join();
    EXPECT_TRUE (ran) << "the audio loop stopped after " << blocks.load() << " blocks";
    EXPECT_GT (notes.load(), 0u);
}

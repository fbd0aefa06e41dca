// The editor at work on the message thread while another thread runs the audio loop, as in a host
// that plays: the panel's ticks and refreshes, sequence and variation switches, START and the Run
// view read what the audio thread writes. Fields are shared without locks, so this is the
// ThreadSanitizer's case.

#include "EditorFixture.h"

#include "processor/ProcessorTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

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
            default: settle(); break;
        }
    }

    // The audio loop runs on against the last of it (bounded: a stuck loop fails here).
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

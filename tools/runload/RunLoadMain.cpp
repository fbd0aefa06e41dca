// Measures how much more of a core the editor's process uses while the Run view shows four
// sequences playing at 300 BPM in sixteenths than while the editor is idle. Needs a display
// (Xvfb will do):
//
//     xvfb-run -a build/release/tools/runload/tarvelo_runload [seconds per phase] [goal %]
//
// An audio thread calls processBlock in real time in both phases, so the difference is what the
// playing sequences and the Run view's ticks and repaints add. Five rounds of an idle and a playing
// phase; exits with 1 when the median difference is above the goal (3 % of a core by default).

#include "processor/PluginProcessor.h"
#include "tools/common/AudioThread.h"
#include "ui/ControlPanel.h"
#include "ui/PluginEditor.h"
#include "ui/grid/SeqPanelRun.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace
{
double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

// Share of one core the process used while the message loop ran for `seconds`.
double measure (double seconds)
{
    const auto cpu0 = processCpuSeconds();
    const auto wall0 = juce::Time::getMillisecondCounterHiRes();
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (seconds * 1000.0));
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - wall0) * 0.001;
    return 100.0 * (processCpuSeconds() - cpu0) / wall;
}

using toolsupport::AudioThread;
}

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 10.0;
    const double goal = argc > 2 ? std::atof (argv[2]) : 3.0;

    juce::ScopedJuceInitialiser_GUI juceInit;

    auto processor = std::make_unique<TarveloAudioProcessor>();
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    processor->setParameterValue (tarvelo_params::kSeqBPM, 300.0f);

    for (int s = 0; s < tarvelo_params::kNumSequences; ++s)
    {
        processor->setSeqParameterValue (SEQ_on, 1.0f, s);
        processor->setSeqParameterValue (SEQ_barfrac, 14.0f, s); // 1/16
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);

    auto* panel = dynamic_cast<TarveloAudioProcessorEditor*> (editor.get())->controlPanel.get();

    // Idle and playing phases in turn; the machine's other load varies, so the median of the
    // differences of neighbouring phases is reported.
    int status = 0;
    {
        AudioThread audio (*processor);
        measure (2.0); // settle: first paints, pictures decoded

        constexpr int rounds = 5;
        std::vector<double> idle, playing, differences;
        bool runViewShown = true, advanced = true;

        for (int r = 0; r < rounds; ++r)
        {
            idle.push_back (measure (seconds));

            panel->runButton->triggerClick();
            processor->setParameterValue (tarvelo_params::kSeqMasterOn, 1.0f);
            measure (0.5);
            const int stepBefore = processor->sequencers[0].curStep.load();
            playing.push_back (measure (seconds));
            runViewShown = runViewShown && panel->runView->isShowing();
            advanced = advanced && processor->sequencers[0].curStep.load() != stepBefore;

            panel->runButton->triggerClick();
            processor->setParameterValue (tarvelo_params::kSeqMasterOn, 0.0f);
            measure (0.5);

            differences.push_back (playing.back() - idle.back());
            std::printf ("round %d: idle editor %.2f %%, playing Run view %.2f %% of a core\n", r + 1, idle.back(),
                         playing.back());
        }

        std::sort (differences.begin(), differences.end());
        const double median = differences[differences.size() / 2];
        std::printf ("Run view with 4 sequences at 300 BPM in sixteenths, over the idle editor: median %.2f %% of a "
                     "core (goal at most %.1f %%)%s%s\n",
                     median, goal, runViewShown ? "" : " - the Run view did not show",
                     advanced ? "" : " - nothing played");

        if (median > goal || ! runViewShown || ! advanced)
            status = 1;
    }

    editor.reset();
    processor.reset();
    return status;
}

// Grid and margin edits on the message thread while another thread runs the audio loop: every
// shared field is touched without a lock, so this is the ThreadSanitizer's case.

#include "GridTestSupport.h"

#include "processor/ProcessorTestSupport.h"

using namespace gridtest;

// 400 random edits to the first 8 columns, which are the played steps once the length is 8, run on
// this thread while the audio thread renders blocks. One iteration in ten edits with ALL STEPS on.
TEST (GridThreads, EditsWhileTheAudioLoopRuns)
{
    TarveloAudioProcessor p;
    p.sendMidiToExternal = 0;
    proctest::Host host (p, 48000.0, 64);
    SeqPanelB grid (p);
    SeqColMargin margin (p);
    grid.setSize (1002, 1024);
    // Combo ids are command code + 1, as in MarginTest's commandId. Row 0 is set to Program Change
    // here and never changed again, which the last check relies on.
    margin.commandCombos[0]->setSelectedId (PRC_ProgramChange + 1, juce::sendNotificationSync);
    margin.commandCombos[1]->setSelectedId (PRC_ControlChange + 1, juce::sendNotificationSync);
    margin.numberCombos[1]->setSelectedId (9, juce::sendNotificationSync);
    setParameter (p, seqKey (0, SEQ_nrnotes), 8.0f);
    proctest::start (p);

    proctest::AudioThread audio (host);

    // The fixed seed makes the same sequence of edits on every run.
    juce::Random rng (7);
    for (int i = 0; i < 400; ++i)
    {
        auto& column = *grid.columns[(size_t) rng.nextInt (8)];
        p.editAllSteps = i % 10 == 0 ? 1 : 0;

        switch (i % 8)
        {
            case 0: column.volumeSlider->setValue (rng.nextInt (100), juce::sendNotificationSync); break;
            case 1: column.stepProbKnob->setValue (rng.nextInt (100), juce::sendNotificationSync); break;
            // Note ids range from noteItemBase - 12 to noteItemBase + 12.
            case 2: column.chooseNote (column.menuTarget(), SeqColumn::noteItemBase + rng.nextInt (25) - 12, {}); break;
            case 3: column.clickSkipLed(); break;
            case 4: column.chooseRatchet (column.menuTarget(), 1 + rng.nextInt (4)); break;
            case 5: column.parCombo0->setSelectedId (2 + rng.nextInt (100), juce::sendNotificationSync); break;
            case 6: column.timeDeltaKnob->setValue (rng.nextInt (200) - 100, juce::sendNotificationSync); break;
            default: column.parKnob1->setValue (rng.nextInt (100), juce::sendNotificationSync); break;
        }

        // At iterations 25, 75, 125 and so on, row 1 alternates between Pitch and Control Change,
        // so columns rebuild that row while audio reads it.
        if (i % 50 == 25)
            margin.commandCombos[1]->setSelectedId ((i / 50) % 2 == 0 ? PRC_Pitch + 1 : PRC_ControlChange + 1,
                                                    juce::sendNotificationSync);
        // Every 16th iteration forces a full refresh of the grid and the margin as well.
        if (i % 16 == 0)
        {
            grid.update_UI();
            margin.update_UI();
        }
        grid.highlightPlayingStep();
        column.clickBackground();
    }

    // Let the audio loop run a while against the last edits.
    EXPECT_TRUE (audio.runOnAndStop (100)) << "the audio loop stopped after " << audio.blocks.load() << " blocks";
    p.editAllSteps = 0;

    // Some notes must have been played, which shows that the audio loop ran over the edited steps.
    EXPECT_GT (audio.notes.load(), 0u);
    EXPECT_EQ (current (p).cmd_[0].load(), PRC_ProgramChange);
}

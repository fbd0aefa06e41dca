// Renders the row margin beside the first page of the step grid, without a display, and writes
// the picture into the test output folder for a person to look at.

#include "GridTestSupport.h"

#include "theme/ThemeTestSupport.h"

using namespace gridtest;

TEST (GridSnapshot, MarginAndFirstPage)
{
    TarveloAudioProcessor p;
    auto& seq = current (p);
    setParameter (p, seqKey (0, SEQ_nrnotes), 12.0f);
    seq.cmd_[0] = PRC_ControlChange;
    seq.data1_[0] = 74;
    seq.cmd_[1] = PRC_Pitch;
    seq.cmd_[2] = PRC_ProgramChange;
    seq.cmd_[3] = PRC_GotoVar;

    for (int i = 0; i < 16; ++i)
    {
        auto& s = stepOf (p, i);
        s.vol_db = -3.0f * (float) i;
        s.step_on_prob = 100.0f - 5.0f * (float) i;
        s.note_rand_prob = (float) (i * 6);
        s.skipval = i % 5 == 3 ? 1 : (i % 7 == 6 ? 2 : 0);
        s.ratchet_mode = i % 9 == 0 ? 0 : (i % 4 == 1 ? i % 10 : 0);
        s.steptimedelta = (float) ((i % 5) * 20 - 40);
        s.data2_[0] = (float) (i * 6);
        s.data2_[1] = (float) (i * 12 - 90);
        s.data2_[2] = (float) (i % 3 == 0 ? i + 1 : 0);
        s.data2_[3] = (float) (i % 5);
    }
    stepOf (p, 5).semit = sequencer_step::kRest;
    seq.curStep = 2;

    juce::Component frame;
    SeqColMargin margin (p);
    SeqPanelB grid (p);
    frame.addAndMakeVisible (margin);
    frame.addAndMakeVisible (grid);
    margin.setTopLeftPosition (0, 0);
    grid.setBounds (150, 0, 1002, 1024);
    frame.setSize (1152, 1024);
    grid.update_UI();
    grid.highlightPlayingStep();

    const auto image = themetest::render (frame);
    EXPECT_TRUE (themetest::writePng (image, "grid.png"));
    EXPECT_EQ (image.getWidth(), 1152);
}

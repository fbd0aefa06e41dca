// Renders the row margin beside the first page of the step grid, without a display, checks what it
// shows at a few places and writes the picture into the test output folder for a person to look at.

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
    EXPECT_EQ (image.getWidth(), 1152);
    const auto at = [&] (juce::Component& c, float fx = 0.5f, float fy = 0.5f) { return pictures::colourAt (image, frame, c, fx, fy); };
    const auto column = [&] (int i) -> SeqColumn& { return *grid.columns[(size_t) i]; };

    // The playing step's LED is lit green; a muted step's is orange, a skipped one's red; the
    // others are dark green.
    const auto led = [&] (int i) { return at (*column (i).skipLed); };
    EXPECT_TRUE (pictures::leads (led (2), pictures::Hue::green));
    EXPECT_TRUE (pictures::brighter (led (2), led (1)));
    EXPECT_TRUE (pictures::leads (led (3), pictures::Hue::red));
    EXPECT_GT (led (3).getGreen(), led (6).getGreen() + 20); // orange beside red
    EXPECT_TRUE (pictures::leads (led (6), pictures::Hue::red));
    EXPECT_FALSE (pictures::leads (led (1), pictures::Hue::red));

    // Volume bars fill from the bottom up to their level: 0 dB is full, -24 dB is not near the top.
    EXPECT_TRUE (pictures::brighter (at (*column (0).volumeSlider, 0.5f, 0.1f), at (*column (8).volumeSlider, 0.5f, 0.1f), 0.1f));
    EXPECT_TRUE (pictures::leads (at (*column (8).volumeSlider, 0.5f, 0.95f), pictures::Hue::blue));

    // Steps past the sequence's length (12) are drawn faded.
    EXPECT_TRUE (pictures::brighter (at (*column (0).volumeSlider, 0.5f, 0.95f), at (*column (12).volumeSlider, 0.5f, 0.95f), 0.05f));

    EXPECT_TRUE (themetest::writePng (image, "grid.png"));
}

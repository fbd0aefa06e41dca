/*
 * Tests the sequence settings panel, whose combos, knobs and toggles write per-sequence parameters
 * of the processor and re-read them in update_UI. Each case builds a new SettingsUnderTest, so the
 * selected sequence, the ALL state and the edit counter start fresh every time. One table of edits
 * drives two tests. In the first, only the current sequence changes and one edit is counted; in
 * the second, ALL is on, all four sequences change and four edits are counted. The other tests pin
 * down how combo ids map to stored numbers, how fractional values are shown, knob ranges,
 * double-click values, hiding, layout at the design size and a rendered picture.
 */
#include "RunsetTestSupport.h"

#include "ui/panels/SeqSettings.h"
#include "ui/theme/TarvLNF.h"

#include <functional>
#include <memory>

using namespace runsettest;

namespace
{
    // The processor is declared before the panel because the panel takes it by reference at
    // construction.
    struct SettingsUnderTest
    {
        TarveloAudioProcessor processor;
        FakeHost host;
        SeqSettings panel { processor };

        // Unlike the Run view fixture, the panel is made visible, as uitest::click on its controls
        // needs.
        SettingsUnderTest() { host.addAndMakeVisible (panel); }
    };

    // Synchronous notification runs the panel's listeners before the call returns, so the
    // parameter can be checked straight after.
    void choose (juce::ComboBox& combo, int id) { combo.setSelectedId (id, juce::sendNotificationSync); }
    void turn (juce::Slider& knob, double v) { knob.setValue (v, juce::sendNotificationSync); }

    // Pairs a parameter row with the value the panel is expected to store, which often differs
    // from the id chosen or the value turned.
    struct EditCase
    {
        const char* name;
        int row;
        std::function<void (SeqSettings&)> action;
        float expected;
    };

    // Combo ids are one-based while the stored values are not: id 21 stores 20 notes. TIME keeps
    // id − 1, MIDI V2 GROUP stores id − 2, and RESYNC stores bar counts from a table (id 16 gives
    // 128). The knob cases here store the value cut toward zero (-49.9 gives -49), and the
    // hysteresis value is held at 60. The toggles start off, so one click stores 1.
    const std::vector<EditCase> editCases {
        { "NR NOTES 20", SEQ_nrnotes, [] (SeqSettings& p) { choose (*p.nrNotesCombo, 21); }, 20.0f },
        { "TIME 1/16", SEQ_barfrac, [] (SeqSettings& p) { choose (*p.timeCombo, 15); }, 14.0f },
        { "TIME 1/32 tr", SEQ_barfrac, [] (SeqSettings& p) { choose (*p.timeCombo, 21); }, 20.0f },
        { "LIMIT SCALE User", LimitScale, [] (SeqSettings& p) { choose (*p.limitScaleCombo, 12); }, 11.0f },
        { "START Note On Restart", StartMode, [] (SeqSettings& p) { choose (*p.startCombo, 5); }, 4.0f },
        { "RESYNC 12", Resync, [] (SeqSettings& p) { choose (*p.resyncCombo, 10); }, 12.0f },
        { "RESYNC 128", Resync, [] (SeqSettings& p) { choose (*p.resyncCombo, 16); }, 128.0f },
        { "RECEIVE NOTE ON Relative to 1", NoteOnMode, [] (SeqSettings& p) { choose (*p.noteOnCombo, 3); }, 2.0f },
        { "MIDI CHANNEL OUT GLOBAL", MidiChan, [] (SeqSettings& p) { choose (*p.midiChannelCombo, 1); }, -1.0f },
        { "MIDI V2 GROUP 16", MidiV2Grp, [] (SeqSettings& p) { choose (*p.midiV2GroupCombo, 17); }, 15.0f },
        { "FEEL -49.9", Feel, [] (SeqSettings& p) { turn (*p.feelKnob, -49.9); }, -49.0f },
        { "RANDOM STEP 33.3", RandomStep, [] (SeqSettings& p) { turn (*p.randomStepKnob, 33.3); }, 33.0f },
        { "AUDIO THRESH -19.9", AudioThreshStart, [] (SeqSettings& p) { turn (*p.audioThreshKnob, -19.9); }, -19.0f },
        { "AUDIO HYSTERESIS 80 holds at 60", AudioHystStop, [] (SeqSettings& p) { turn (*p.audioHystKnob, 80.0); }, 60.0f },
        { "NOTES ARE ABSOLUTE", SeqModeAbs, [] (SeqSettings& p) { uitest::click (*p.notesAbsoluteToggle); }, 1.0f },
        { "DELTA STEP KEEP TIME", KeepDeltaTotalTime, [] (SeqSettings& p) { uitest::click (*p.keepTimeToggle); }, 1.0f },
        { "STOP GOTO STEP 1", StopGotoStep1, [] (SeqSettings& p) { uitest::click (*p.stopGotoStep1Toggle); }, 1.0f },
    };
}

TEST (SeqSettings, EachControlWritesTheCurrentSequenceOnly)
{
    for (const auto& c : editCases)
    {
        SettingsUnderTest s;
        // Sequence 2 becomes current. update_UI makes the panel follow the selection before the
        // edit.
        s.processor.setParameterValue (kSelCurLayer, 2.0f);
        s.panel.update_UI();
        // Sequence 0's value serves as the untouched reference; the test expects sequences 1 and 3
        // of a fresh processor to hold the same value.
        const float before = seqValue (s.processor, 0, c.row);
        const int edits = s.processor.mModifiedCount.load();

        c.action (s.panel);

        EXPECT_FLOAT_EQ (seqValue (s.processor, 2, c.row), c.expected) << c.name;
        for (int other : { 0, 1, 3 })
            EXPECT_FLOAT_EQ (seqValue (s.processor, other, c.row), before) << c.name << ", sequence " << other;
        EXPECT_EQ (s.processor.mModifiedCount.load(), edits + 1) << c.name;
    }
}

TEST (SeqSettings, WithAllEachControlWritesAllFourSequences)
{
    for (const auto& c : editCases)
    {
        SettingsUnderTest s;
        s.processor.setParameterValue (kSelCurLayer, 1.0f);
        // ALL is switched on by a real click, and applyToAll reflects it.
        uitest::click (*s.panel.allButton);
        ASSERT_EQ (s.panel.applyToAll, 1);
        const int edits = s.processor.mModifiedCount.load();

        c.action (s.panel);

        for (int seq = 0; seq < 4; ++seq)
            EXPECT_FLOAT_EQ (seqValue (s.processor, seq, c.row), c.expected) << c.name << ", sequence " << seq;
        // One edit is counted per sequence written.
        EXPECT_EQ (s.processor.mModifiedCount.load(), edits + 4) << c.name;

        // The panel still shows the current sequence, and ALL stays on.
        s.panel.update_UI();
        EXPECT_TRUE (s.panel.allButton->getToggleState());
        EXPECT_EQ (s.processor.currentSequence(), 1);
    }
}

TEST (SeqSettings, ResyncStoresAndShowsTheBarsItsItemNames)
{
    struct Case { int id; const char* text; int bars; };
    // Ids 2 to 9 are 1 to 8 bars, and the ids after them jump to 12, 16, 20, 24, 32, 64 and 128.
    const Case cases[] = { { 1, "Off", 0 }, { 2, "1", 1 }, { 9, "8", 8 }, { 10, "12", 12 }, { 11, "16", 16 },
                           { 12, "20", 20 }, { 13, "24", 24 }, { 14, "32", 32 }, { 15, "64", 64 }, { 16, "128", 128 } };

    SettingsUnderTest s;
    for (const auto& c : cases)
    {
        EXPECT_EQ (s.panel.resyncCombo->getItemText (c.id - 1), c.text);

        // Choosing writes the bars ...
        choose (*s.panel.resyncCombo, c.id == 1 ? 2 : 1);
        choose (*s.panel.resyncCombo, c.id);
        EXPECT_FLOAT_EQ (seqValue (s.processor, 0, Resync), (float) c.bars) << c.text;
        EXPECT_EQ (s.processor.sequencers[0].resyncBars.load(), c.bars) << c.text;

        // ... and a stored number of bars shows its item.
        s.processor.setSeqParameterValue (Resync, (float) c.bars, 0);
        s.panel.update_UI();
        EXPECT_EQ (s.panel.resyncCombo->getText(), c.text) << c.bars;
    }

    // A number no item names shows the empty box; the fraction is dropped as the sequencer does.
    struct Shown { float stored; const char* text; };
    // Bar counts not in the list (9, 100) show an empty box. Fractions are cut: 2.9 shows "2" and
    // 12.7 shows "12".
    for (const auto& c : { Shown { 9.0f, "" }, Shown { 100.0f, "" }, Shown { 2.9f, "2" }, Shown { 12.7f, "12" } })
    {
        s.processor.setSeqParameterValue (Resync, c.stored, 0);
        s.panel.update_UI();
        EXPECT_EQ (s.panel.resyncCombo->getText(), c.text) << c.stored;
    }
}

TEST (SeqSettings, WholeNumberSettingsShowWhatTheSequencerPlays)
{
    SettingsUnderTest s;
    auto& p = s.processor;

    struct Case { int row; float stored; juce::ComboBox* combo; const char* text; };
    // The stored numbers for note count, scale, note-on mode and MIDI channel are rounded to the
    // nearest whole value: 16.5 shows 17 and channel 0.6 shows "2". Scale 11 shows "User" even
    // though User is listed second. TIME leaves 0, 18, 19 and 21 unnamed, and -1 shows "GLOBAL".
    const Case cases[] = {
        { SEQ_nrnotes, 16.4f, s.panel.nrNotesCombo.get(), "16" },
        { SEQ_nrnotes, 16.5f, s.panel.nrNotesCombo.get(), "17" },
        { SEQ_nrnotes, 16.6f, s.panel.nrNotesCombo.get(), "17" },
        { LimitScale, 1.4f, s.panel.limitScaleCombo.get(), "Major Pentatonic" },
        { LimitScale, 1.6f, s.panel.limitScaleCombo.get(), "Minor Pentatonic" },
        { LimitScale, 11.0f, s.panel.limitScaleCombo.get(), "User" },
        { LimitScale, 12.0f, s.panel.limitScaleCombo.get(), "" },
        { NoteOnMode, 1.6f, s.panel.noteOnCombo.get(), "Relative to 1" },
        { NoteOnMode, 0.4f, s.panel.noteOnCombo.get(), "Off" },
        { SEQ_barfrac, 11.0f, s.panel.timeCombo.get(), "1/8" },
        { SEQ_barfrac, 0.0f, s.panel.timeCombo.get(), "" },
        { SEQ_barfrac, 18.0f, s.panel.timeCombo.get(), "" },
        { SEQ_barfrac, 19.0f, s.panel.timeCombo.get(), "" },
        { SEQ_barfrac, 20.0f, s.panel.timeCombo.get(), "1/32 tr" },
        { SEQ_barfrac, 21.0f, s.panel.timeCombo.get(), "" },
        { StartMode, 6.0f, s.panel.startCombo.get(), "" },
        { StartMode, 2.0f, s.panel.startCombo.get(), "DAW Transport" },
        { MidiChan, -1.0f, s.panel.midiChannelCombo.get(), "GLOBAL" },
        { MidiChan, 0.0f, s.panel.midiChannelCombo.get(), "1" },
        { MidiChan, 0.6f, s.panel.midiChannelCombo.get(), "2" },
        { MidiChan, 15.0f, s.panel.midiChannelCombo.get(), "16" },
        { MidiV2Grp, -1.0f, s.panel.midiV2GroupCombo.get(), "GLOBAL" },
    };

    for (const auto& c : cases)
    {
        p.setSeqParameterValue (c.row, c.stored, 0);
        s.panel.update_UI();
        EXPECT_EQ (c.combo->getText(), c.text) << c.row << " " << c.stored;
    }

    // The shown length is the one the sequencer plays.
    p.setSeqParameterValue (SEQ_nrnotes, 16.6f, 0);
    // The sequencer's own step count agrees with what the combo shows for 16.6.
    EXPECT_EQ (p.sequencers[0].nSteps.load(), 17);

    // Knobs and toggles.
    p.setSeqParameterValue (Feel, 25.0f, 0);
    p.setSeqParameterValue (AudioHystStop, 60.0f, 0);
    p.setSeqParameterValue (StopGotoStep1, 1.0f, 0);
    s.panel.update_UI();
    EXPECT_DOUBLE_EQ (s.panel.feelKnob->getValue(), 25.0);
    EXPECT_DOUBLE_EQ (s.panel.audioHystKnob->getValue(), 60.0);
    EXPECT_TRUE (s.panel.stopGotoStep1Toggle->getToggleState());
    EXPECT_FALSE (s.panel.keepTimeToggle->getToggleState());
}

TEST (SeqSettings, ListsInTheirOrder)
{
    SettingsUnderTest s;
    auto texts = [] (juce::ComboBox& c)
    {
        juce::StringArray out;
        for (int i = 0; i < c.getNumItems(); ++i)
            out.add (c.getItemText (i));
        return out.joinIntoString ("|");
    };

    EXPECT_EQ (texts (*s.panel.limitScaleCombo), "Free|User|Major Pentatonic|Minor Pentatonic|Mixolydian Flat 6|Aolian|"
                                                 "Ionian|Minor Harmonic|Acoustic|Lydian|Dorian|Phrygian");
    EXPECT_EQ (texts (*s.panel.startCombo), "Manual|Note On|Note On Restart|DAW Transport|Midi Clock Play|Audio In Trigger");
    // The 64 note counts cover 1 to 64, matching the Run view's 64 cells.
    EXPECT_EQ (s.panel.nrNotesCombo->getNumItems(), 64);
    EXPECT_EQ (s.panel.timeCombo->getNumItems(), 18);
    EXPECT_EQ (s.panel.midiChannelCombo->getTextWhenNothingSelected(), "Type");
}

TEST (SeqSettings, EachKnobCoversItsParametersRange)
{
    // The knob and the parameter agree: an end of the knob is a value the parameter keeps, and a
    // value a host sets shows unclipped.
    SettingsUnderTest s;
    struct Case { const char* what; juce::Slider* knob; SEQ_PARAMS row; double min, max; };
    const Case cases[] = {
        { "FEEL", s.panel.feelKnob.get(), Feel, -100.0, 100.0 },
        { "RANDOM STEP", s.panel.randomStepKnob.get(), RandomStep, 0.0, 100.0 },
        { "AUDIO THRESH", s.panel.audioThreshKnob.get(), AudioThreshStart, -100.0, 0.0 },
        { "AUDIO HYSTERESIS", s.panel.audioHystKnob.get(), AudioHystStop, 0.0, 60.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (c.knob->getMinimum(), c.min) << c.what;
        EXPECT_DOUBLE_EQ (c.knob->getMaximum(), c.max) << c.what;

        // Each end of the knob must be stored exactly and must survive a refresh without snapping
        // back.
        for (const double end : { c.min, c.max })
        {
            c.knob->setValue (end, juce::sendNotificationSync);
            EXPECT_FLOAT_EQ (s.processor.parameterValue (seqKey (0, c.row)), (float) end) << c.what;
            s.panel.update_UI();
            EXPECT_DOUBLE_EQ (c.knob->getValue(), end) << c.what << ": the knob snapped back";
        }
    }
}

TEST (SeqSettings, DoubleClickValuesAndTheSequenceSelector)
{
    SettingsUnderTest s;
    EXPECT_DOUBLE_EQ (s.panel.audioThreshKnob->getDoubleClickReturnValue(), -20.0);
    EXPECT_DOUBLE_EQ (s.panel.audioHystKnob->getDoubleClickReturnValue(), 20.0);
    EXPECT_DOUBLE_EQ (s.panel.feelKnob->getDoubleClickReturnValue(), 0.0);
    // The panel gives the FEEL knob this component name.
    EXPECT_EQ (s.panel.feelKnob->getName(), "mid_is_zero_slider");

    s.processor.setSeqParameterValue (SEQ_nrnotes, 40.0f, 2);
    // The selector's button 2 makes sequence 2 current. The refresh then shows that sequence's 40
    // notes.
    uitest::click (*s.panel.seqSelector->seqButtons[2]);
    EXPECT_EQ (s.processor.currentSequence(), 2);
    s.panel.update_UI();
    EXPECT_EQ (s.panel.nrNotesCombo->getText(), "40");

    // The arrow keys elsewhere move the selector with the sequence.
    s.processor.setParameterValue (kSelCurLayer, 3.0f);
    s.panel.update_UI();
    EXPECT_TRUE (s.panel.seqSelector->seqButtons[3]->getToggleState());
    // Both the panel and the combo return false for the up key, so it reaches the parent instead.
    EXPECT_FALSE (s.panel.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_FALSE (s.panel.startCombo->keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
}

TEST (SeqSettings, CloseRefreshFontsAndLayout)
{
    SettingsUnderTest s;
    const int before = s.host.dependantRefreshes;
    s.panel.update_UI();
    EXPECT_EQ (s.host.dependantRefreshes, before + 1);

    // Closing goes through the host's hidePanel, which records the panel and hides it.
    uitest::click (*s.panel.closeButton);
    ASSERT_EQ (s.host.hidden.size(), 1u);
    EXPECT_EQ (s.host.hidden[0], &s.panel);

    // ALL keeps its state while hidden.
    uitest::click (*s.panel.allButton);
    s.panel.setVisible (true);
    s.panel.update_UI();
    EXPECT_TRUE (s.panel.allButton->getToggleState());

    // Every label at the readable height of SET's design size: 16 × 700 / 980 + 0.5.
    for (auto* label : { s.panel.nrNotesLabel.get(), s.panel.feelLabel.get(), s.panel.closeLabel.get() })
        EXPECT_NEAR (label->getFont().getHeight(), 11.93f, 0.01f) << label->getText();
    // seqNrLabel is expected to stay hidden; the selector stands in its place.
    EXPECT_FALSE (s.panel.seqNrLabel->isVisible());

    // Rectangles are at the panel's design size.
    EXPECT_EQ (s.panel.limitScaleCombo->getBounds(), juce::Rectangle<int> (175, 162, 230, 27));
    EXPECT_EQ (s.panel.seqSelector->getBounds(), juce::Rectangle<int> (2, 6, 200, 40));
    EXPECT_EQ (s.panel.audioHystLabel->getBounds(), juce::Rectangle<int> (564, 238, 115, 14));

    s.panel.setTopLeftPosition (45, 60);
    // After a drag from (0, 0) to (100, 100) the panel is expected at (0, 0), not at its old
    // position moved by the drag.
    s.panel.mouseDrag (uitest::mouseEvent (s.panel, { 0.0f, 0.0f }, { 100.0f, 100.0f }));
    EXPECT_EQ (s.panel.getPosition(), juce::Point<int> (0, 0));
}

TEST (SeqSettings, Snapshot)
{
    // The panel wears the look of the panel that holds it.
    ForcePopupsInParentWindow look;
    SettingsUnderTest s;
    s.host.setLookAndFeel (&look);
    s.processor.setSeqParameterValue (Feel, 20.0f, 0);
    s.processor.setSeqParameterValue (Resync, 16.0f, 0);
    s.processor.setSeqParameterValue (SEQ_on, 1.0f, 0);
    s.panel.update_UI();

    // The edited sequence's button is lit in its colour, the others dark; the toggles are off.
    const auto image = pictures::render (s.panel);
    auto& selector = *s.panel.seqSelector;
    const auto first = pictures::colourAt (image, s.panel, *selector.seqButtons[0]);
    EXPECT_TRUE (pictures::leads (first, pictures::Hue::blue));
    for (int b = 1; b < 4; ++b)
        EXPECT_TRUE (pictures::brighter (first, pictures::colourAt (image, s.panel, *selector.seqButtons[(size_t) b]))) << b;
    // The notes-absolute toggle is off, so the lit sequence button is brighter than it.
    EXPECT_TRUE (pictures::brighter (first, pictures::colourAt (image, s.panel, *s.panel.notesAbsoluteToggle)));
    EXPECT_TRUE (pictures::writePng (image, "sequence_settings.png"));
    s.host.setLookAndFeel (nullptr);
}

/*
 * Builds the floating settings panel for the processor's current sequence and keeps its controls
 * and the per-sequence parameters in step. The constructor makes each control through small
 * factory lambdas that register the panel as listener. It then fills the combo lists, sizes the
 * panel and shows the stored values through update_UI. Edits flow one way: a combo, knob or toggle
 * callback turns the control's state into a float and hands it to write, which sets the current
 * sequence or, with ALL toggled, every sequence. update_UI reads each value back with
 * notifications off, so a refresh never writes.
 */
#include "ui/panels/SeqSettings.h"

#include "processor/PluginProcessor.h"
#include "ui/PanelHost.h"

#include <cmath>

using namespace tarvelo_params;
namespace comboid = panel::comboid;

namespace
{
    // Short aliases for the two label justifications used below.
    const auto left = juce::Justification::centredLeft;
    const auto centred = juce::Justification::centred;

    // Pairs an untranslated display text, passed through TRANS when added, with the combo item id
    // it gets.
    struct Item
    {
        const char* text;
        int id;
    };

    // Step lengths: id − 1 is the step-length key.
    const Item timeItems[] = {
        { "4 bars", 2 }, { "3 bars", 3 }, { "2 bars", 4 }, { "1 bar", 5 }, { "1/2 d", 6 }, { "1/2", 7 },
        { "1/4 d", 8 }, { "1/4", 9 }, { "1/4 tr", 10 }, { "1/8 d", 11 }, { "1/8", 12 }, { "1/8 tr", 13 },
        { "1/16 d", 14 }, { "1/16", 15 }, { "1/16 tr", 16 }, { "1/32 d", 17 }, { "1/32", 18 }, { "1/32 tr", 21 },
    };

    // Scales: id − 1 is the scale index; the user scale stands second.
    const Item scaleItems[] = {
        { "Free", 1 }, { "User", 12 }, { "Major Pentatonic", 2 }, { "Minor Pentatonic", 3 },
        { "Mixolydian Flat 6", 4 }, { "Aolian", 5 }, { "Ionian", 6 }, { "Minor Harmonic", 7 },
        { "Acoustic", 8 }, { "Lydian", 9 }, { "Dorian", 10 }, { "Phrygian", 11 },
    };

    // Contiguous ids 1 to 3 for the three note-on choices.
    const Item noteOnItems[] = { { "Off", 1 }, { "On", 2 }, { "Relative to 1", 3 } };

    // Resynchronisation items by id 1 to 16: the bars each names.
    constexpr int resyncBars[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 64, 128 };
    // Sixteen entries, so this is also the highest resync item id.
    constexpr int numResyncItems = (int) std::size (resyncBars);

    // This overload takes inline brace lists, as fillLists uses for the start modes added in
    // groups.
    void addItems (juce::ComboBox& combo, std::initializer_list<Item> items)
    {
        for (const auto& item : items)
            combo.addItem (TRANS (item.text), item.id);
    }

    // This overload takes a whole fixed array, with N deduced from it.
    template <std::size_t N>
    void addItems (juce::ComboBox& combo, const Item (&items)[N])
    {
        for (const auto& item : items)
            combo.addItem (TRANS (item.text), item.id);
    }

    // "GLOBAL" (id 1, stores -1), then "1" to "16" (ids 2 to 17, store 0 to 15).
    void addGlobalAndNumbers (juce::ComboBox& combo)
    {
        combo.addItem (TRANS ("GLOBAL"), 1);

        // Each number n gets id n + 1, so "16" has id 17.
        for (int n = 1; n <= 16; ++n)
            combo.addItem (juce::String (n), n + 1);
    }

    // Channels and groups are taken to the nearest whole number, halves away from zero, as the
    // processor takes them.
    int nearestSigned (float v) noexcept
    {
        // For example, 2.5 gives 3 and -0.5 gives -1.
        return (int) std::lround (v);
    }
}

// Example: id 10 gives resyncBars[9] = 12 bars, and id 1 ("Off") gives 0. Ids 0 or 17 give -1, but
// resyncCombo only holds ids 1 to 16, so comboBoxChanged never writes -1.
int SeqSettings::resyncBarsForId (int id) noexcept
{
    return id >= 1 && id <= numResyncItems ? resyncBars[id - 1] : -1;
}

// Linear search: 12 bars is at index 9, giving id 10. A count no item names, such as 10, gives 0,
// which setSelectedId takes as no selection.
int SeqSettings::resyncIdForBars (int bars) noexcept
{
    for (int i = 0; i < numResyncItems; ++i)
        if (resyncBars[i] == bars)
            return i + 1;

    return 0;
}

SeqSettings::SeqSettings (TarveloAudioProcessor& p)
    : processor (p)
{
    // Takes the box by value and returns it, so one lambda serves both juce::ComboBox and
    // ComboBox_IgnoreKeys. nothingSelected is the text shown while no item is chosen.
    auto combo = [this] (auto box, const juce::String& nothingSelected = {})
    {
        panel::setUpCombo (*box, nothingSelected);
        box->addListener (this);
        addAndMakeVisible (*box);
        return box;
    };

    // A knob covers its parameter's whole range, no more (a value the parameter refuses would snap
    // back) and no less (a value a host set would show clipped); a double click gives the default.
    auto knob = [this] (const juce::String& name, SEQ_PARAMS row)
    {
        const auto& def = sSeqParameterDefs.at (row);
        auto k = std::make_unique<juce::Slider> (name);
        k->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        k->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 16);
        // The 0.1 interval lets the knob show tenths, though sliderValueChanged stores only whole
        // numbers.
        k->setRange (def.min, def.max, 0.1);
        k->setDoubleClickReturnValue (true, def.defaultValue);
        k->addListener (this);
        addAndMakeVisible (*k);
        return k;
    };

    // Toggles carry no text; each has a separate label beside it.
    auto toggle = [this]
    {
        auto t = std::make_unique<juce::ToggleButton>();
        t->setButtonText ({});
        t->setClickingTogglesState (true);
        t->addListener (this);
        addAndMakeVisible (*t);
        return t;
    };

    seqNrLabel = panel::makeLabel (*this, TRANS ("Seq Nr"), labelHeight, left);
    nrNotesCombo = combo (std::make_unique<juce::ComboBox>());
    nrNotesLabel = panel::makeLabel (*this, TRANS ("NR NOTES"), labelHeight, left);
    startCombo = combo (std::make_unique<ComboBox_IgnoreKeys>());
    resyncCombo = combo (std::make_unique<ComboBox_IgnoreKeys>());
    barsLabel = panel::makeLabel (*this, TRANS ("BARS"), labelHeight, left);
    startLabel = panel::makeLabel (*this, TRANS ("START"), labelHeight, left);
    resyncLabel = panel::makeLabel (*this, TRANS ("RESYNC"), labelHeight, left);
    timeCombo = combo (std::make_unique<ComboBox_IgnoreKeys>());
    timeLabel = panel::makeLabel (*this, TRANS ("TIME"), labelHeight, left);
    limitScaleCombo = combo (std::make_unique<ComboBox_IgnoreKeys>());
    limitScaleLabel = panel::makeLabel (*this, TRANS ("LIMIT SCALE"), labelHeight, left);
    feelLabel = panel::makeLabel (*this, TRANS ("FEEL"), labelHeight, centred);
    feelKnob = knob ("mid_is_zero_slider", Feel);
    randomStepKnob = knob ({}, RandomStep);
    randomStepLabel = panel::makeLabel (*this, TRANS ("RANDOM STEP"), labelHeight, centred);
    notesAbsoluteLabel = panel::makeLabel (*this, TRANS ("NOTES ARE ABSOLUTE"), labelHeight, left);
    notesAbsoluteToggle = toggle();
    midiChannelLabel = panel::makeLabel (*this, TRANS ("MIDI CHANNEL OUT"), labelHeight, left);
    midiChannelCombo = combo (std::make_unique<juce::ComboBox>(), TRANS ("Type"));
    midiV2GroupCombo = combo (std::make_unique<juce::ComboBox>(), TRANS ("Type"));
    midiV2GroupLabel = panel::makeLabel (*this, TRANS ("MIDI V2 GROUP"), labelHeight, left);
    closeLabel = panel::makeLabel (*this, TRANS ("X\n"), labelHeight, left);

    closeButton = std::make_unique<juce::ImageButton>();
    closeButton->addListener (this);
    addAndMakeVisible (*closeButton);

    // The sequence selector reads the processor itself and is refreshed from update_UI.
    seqSelector = std::make_unique<radioSelectionPanel> (processor);
    addAndMakeVisible (*seqSelector);

    noteOnCombo = combo (std::make_unique<ComboBox_IgnoreKeys>());
    noteOnLabel = panel::makeLabel (*this, TRANS ("RECEIVE NOTE ON"), labelHeight, left);

    allButton = std::make_unique<juce::TextButton> (TRANS ("ALL"));
    allButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    allButton->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x19000000));
    allButton->addListener (this);
    addAndMakeVisible (*allButton);

    keepTimeToggle = toggle();
    keepTimeLabel = panel::makeLabel (*this, TRANS ("DELTA STEP KEEP TIME"), labelHeight, left);
    audioThreshKnob = knob ({}, AudioThreshStart);
    audioThreshLabel = panel::makeLabel (*this, TRANS ("AUDIO THRESH"), labelHeight, centred);
    audioHystKnob = knob ({}, AudioHystStop);
    audioHystLabel = panel::makeLabel (*this, TRANS ("AUDIO HYSTERESIS"), labelHeight, centred);
    stopGotoStep1Toggle = toggle();
    stopGotoStep1Label = panel::makeLabel (*this, TRANS ("STOP GOTO STEP 1"), labelHeight, left);

    // With this on, ALL flips its own state before buttonClicked runs, so buttonClicked reads the
    // new state.
    allButton->setClickingTogglesState (true);
    // Must precede update_UI, because setSelectedId can only pick items already in the lists.
    fillLists();
    seqNrLabel->setVisible (false);

    // The first layout scales every label from its design height; those heights are recorded.
    setWantsKeyboardFocus (true);
    setSize (designWidth, designHeight);
    labelFonts.record (*this);
    update_UI();
}

SeqSettings::~SeqSettings()
{
    // Detaches any look-and-feel set on the panel before its members are destroyed.
    setLookAndFeel (nullptr);
}

void SeqSettings::fillLists()
{
    // Counts 1 to 64 get ids 2 to 65; for example, "8" has id 9.
    for (int n = 1; n <= 64; ++n)
        nrNotesCombo->addItem (juce::String (n), n + 1);

    addItems (*timeCombo, timeItems);
    addItems (*limitScaleCombo, scaleItems);

    // Items show in the order added, not by id: Manual 1, Note On 2, Note On Restart 5, then DAW
    // Transport 3 when hosted, then Midi Clock Play 4 and Audio In Trigger 6.
    addItems (*startCombo, { { "Manual", 1 }, { "Note On", 2 }, { "Note On Restart", 5 } });

    // Without a host there is no host transport to wait for.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        addItems (*startCombo, { { "DAW Transport", 3 } });

    addItems (*startCombo, { { "Midi Clock Play", 4 }, { "Audio In Trigger", 6 } });

    // "Off" takes id 1, which names 0 bars, so the loop below starts at id 2 and never shows a "0"
    // item.
    resyncCombo->addItem (TRANS ("Off"), 1);

    // For example, id 10 shows "12".
    for (int id = 2; id <= numResyncItems; ++id)
        resyncCombo->addItem (juce::String (resyncBars[id - 1]), id);

    addItems (*noteOnCombo, noteOnItems);
    addGlobalAndNumbers (*midiChannelCombo);
    addGlobalAndNumbers (*midiV2GroupCombo);
}

void SeqSettings::mouseDrag (const juce::MouseEvent& e)
{
    // Drag handling is left to the drag helper; mouseUp releases it.
    drag.drag (*this, e);
}

void SeqSettings::mouseUp (const juce::MouseEvent&)
{
    drag.release();
}

void SeqSettings::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1c20));
    g.setColour (juce::Colour (0xff4b4b4b));
    // The 4-pixel border is drawn inside the local bounds.
    g.drawRect (getLocalBounds(), 4);
}

bool SeqSettings::keyPressed (const juce::KeyPress& key)
{
    return PanelHost::closeOnEscape (*this, key);
}

void SeqSettings::modifierKeysChanged (const juce::ModifierKeys&) {}

void SeqSettings::timerCallback() {}

void SeqSettings::resized()
{
    // The placer is built from the current size; each call passes x, y, width and height as
    // fractions of it.
    const panel::Placer place { getWidth(), getHeight() };

    place (*seqNrLabel, 0.3114f, 0.0292f, 0.1000f, 0.0500f);
    place (*nrNotesCombo, 0.2500f, 0.1208f, 0.1714f, 0.0583f);
    place (*nrNotesLabel, 0.0600f, 0.1208f, 0.1643f, 0.0500f);
    place (*startCombo, 0.2500f, 0.6875f, 0.2486f, 0.0563f);
    place (*resyncCombo, 0.2500f, 0.8917f, 0.2186f, 0.0563f);
    place (*barsLabel, 0.4714f, 0.8917f, 0.0843f, 0.0542f);
    place (*startLabel, 0.0600f, 0.6875f, 0.1257f, 0.0500f);
    place (*resyncLabel, 0.0600f, 0.8958f, 0.1171f, 0.0500f);
    place (*timeCombo, 0.2500f, 0.2250f, 0.1714f, 0.0583f);
    place (*timeLabel, 0.0600f, 0.2250f, 0.1643f, 0.0500f);
    place (*limitScaleCombo, 0.2500f, 0.3375f, 0.3286f, 0.0563f);
    place (*limitScaleLabel, 0.0600f, 0.3417f, 0.1714f, 0.0500f);
    place (*feelLabel, 0.6143f, 0.2333f, 0.1643f, 0.0292f);
    place (*feelKnob, 0.6400f, 0.0458f, 0.1100f, 0.1708f);
    place (*randomStepKnob, 0.8343f, 0.0458f, 0.1100f, 0.1708f);
    place (*randomStepLabel, 0.7957f, 0.2167f, 0.1900f, 0.0688f);
    place (*notesAbsoluteLabel, 0.0600f, 0.4708f, 0.1657f, 0.0500f);
    place (*notesAbsoluteToggle, 0.2486f, 0.4417f, 0.0771f, 0.1000f);
    place (*midiChannelLabel, 0.6571f, 0.7833f, 0.1857f, 0.0438f);
    place (*midiChannelCombo, 0.8486f, 0.7750f, 0.1257f, 0.0563f);
    place (*midiV2GroupCombo, 0.8486f, 0.6875f, 0.1257f, 0.0583f);
    place (*midiV2GroupLabel, 0.6571f, 0.7000f, 0.1886f, 0.0438f);
    place (*closeLabel, 0.9714f, 0.0167f, 0.0229f, 0.0333f);
    place (*closeButton, 0.9543f, 0.0083f, 0.0400f, 0.0625f);
    place (*seqSelector, 0.0029f, 0.0125f, 0.2857f, 0.0833f);
    place (*noteOnCombo, 0.8486f, 0.5958f, 0.1286f, 0.0563f);
    place (*noteOnLabel, 0.6571f, 0.6042f, 0.1886f, 0.0438f);
    place (*allButton, 0.4400f, 0.0208f, 0.0771f, 0.0708f);
    place (*keepTimeToggle, 0.2486f, 0.5500f, 0.0771f, 0.1000f);
    place (*keepTimeLabel, 0.0600f, 0.5750f, 0.1657f, 0.0500f);
    place (*audioThreshKnob, 0.6400f, 0.3125f, 0.1100f, 0.1708f);
    place (*audioThreshLabel, 0.6114f, 0.5000f, 0.1643f, 0.0292f);
    place (*audioHystKnob, 0.8343f, 0.3125f, 0.1100f, 0.1708f);
    place (*audioHystLabel, 0.8057f, 0.4958f, 0.1643f, 0.0292f);
    place (*stopGotoStep1Toggle, 0.2486f, 0.7542f, 0.0771f, 0.1000f);
    place (*stopGotoStep1Label, 0.0600f, 0.7792f, 0.1829f, 0.0500f);

    // Scales label fonts from their recorded heights against the 980 by 500 reference size, not
    // the design size.
    labelFonts.apply (*this, getWidth(), getHeight(), fontRefWidth, fontRefHeight, true);
}

float SeqSettings::currentValue (SEQ_PARAMS row) const
{
    // Reads whichever sequence is current at call time, so after a switch update_UI shows the new
    // sequence.
    return processor.parameterValue (seqKey (processor.currentSequence(), row));
}

void SeqSettings::write (SEQ_PARAMS row, float value)
{
    if (applyToAll == 0)
    {
        processor.setSeqParameterValue (row, value, -1);
        return;
    }

    // With ALL on, each sequence index is passed explicitly, one write per sequence.
    for (int s = 0; s < kNumSequences; ++s)
        processor.setSeqParameterValue (row, value, s);
}

void SeqSettings::update_UI()
{
    // With no notification, no listener callback runs, so a refresh never writes back and never
    // spreads values to other sequences while ALL is on.
    const auto n = juce::dontSendNotification;

    nrNotesCombo->setSelectedId (comboid::fromValue (wholeValue (currentValue (SEQ_nrnotes))), n);
    timeCombo->setSelectedId (comboid::fromValue (wholeValue (currentValue (SEQ_barfrac))), n);
    allButton->setToggleState (applyToAll != 0, n);
    startCombo->setSelectedId (comboid::fromValue (wholeValue (currentValue (StartMode))), n);
    // The sequencer takes the bars with their fraction dropped.
    resyncCombo->setSelectedId (resyncIdForBars ((int) currentValue (Resync)), n);
    limitScaleCombo->setSelectedId (comboid::fromValue (wholeValue (currentValue (LimitScale))), n);
    // The true flag selects the mapping for lists that begin with GLOBAL.
    midiChannelCombo->setSelectedId (comboid::fromValue (nearestSigned (currentValue (MidiChan)), true), n);
    midiV2GroupCombo->setSelectedId (comboid::fromValue (nearestSigned (currentValue (MidiV2Grp)), true), n);
    noteOnCombo->setSelectedId (comboid::fromValue (wholeValue (currentValue (NoteOnMode))), n);
    feelKnob->setValue (currentValue (Feel), n);
    randomStepKnob->setValue (currentValue (RandomStep), n);
    audioThreshKnob->setValue (currentValue (AudioThreshStart), n);
    audioHystKnob->setValue (currentValue (AudioHystStop), n);
    notesAbsoluteToggle->setToggleState (switchOn (currentValue (SeqModeAbs)), n);
    keepTimeToggle->setToggleState (switchOn (currentValue (KeepDeltaTotalTime)), n);
    stopGotoStep1Toggle->setToggleState (switchOn (currentValue (StopGotoStep1)), n);

    seqSelector->update_UI();

    // Every knob is enabled again on each refresh.
    for (auto* k : { feelKnob.get(), randomStepKnob.get(), audioThreshKnob.get(), audioHystKnob.get() })
        k->setEnabled (true);

    // Without an enclosing host, there is nothing dependent to refresh.
    if (auto* host = PanelHost::of (*this))
        host->update_dependant_UI();
}

void SeqSettings::comboBoxChanged (juce::ComboBox* combo)
{
    const int id = combo->getSelectedId();

    if (id == 0)
        return; // nothing selected: nothing to write

    if (combo == nrNotesCombo.get())
        write (SEQ_nrnotes, (float) comboid::toValue (id));
    else if (combo == timeCombo.get())
        write (SEQ_barfrac, (float) comboid::toValue (id));
    else if (combo == limitScaleCombo.get())
        write (LimitScale, (float) comboid::toValue (id));
    else if (combo == startCombo.get())
        write (StartMode, (float) comboid::toValue (id));
    else if (combo == resyncCombo.get())
        write (Resync, (float) resyncBarsForId (id));
    else if (combo == noteOnCombo.get())
        write (NoteOnMode, (float) comboid::toValue (id));
    else if (combo == midiChannelCombo.get())
        write (MidiChan, (float) comboid::toValue (id, true));
    else if (combo == midiV2GroupCombo.get())
        write (MidiV2Grp, (float) comboid::toValue (id, true));
}

void SeqSettings::sliderValueChanged (juce::Slider* slider)
{
    // The knobs move in tenths; the parameters take whole numbers (fraction dropped).
    const float value = (float) (int) slider->getValue();

    if (slider == feelKnob.get())
        write (Feel, value);
    else if (slider == randomStepKnob.get())
        write (RandomStep, value);
    else if (slider == audioThreshKnob.get())
        write (AudioThreshStart, value);
    else if (slider == audioHystKnob.get())
        write (AudioHystStop, value);
}

void SeqSettings::buttonClicked (juce::Button* b)
{
    // Computed for every button but used only by the three parameter toggles.
    const float onOff = b->getToggleState() ? 1.0f : 0.0f;

    if (b == notesAbsoluteToggle.get())
        write (SeqModeAbs, onOff);
    else if (b == keepTimeToggle.get())
        write (KeepDeltaTotalTime, onOff);
    else if (b == stopGotoStep1Toggle.get())
        write (StopGotoStep1, onOff);
    else if (b == allButton.get())
        applyToAll = b->getToggleState() ? 1 : 0;
    else if (b == closeButton.get())
        if (auto* host = PanelHost::of (*this))
            host->hidePanel (this);
}

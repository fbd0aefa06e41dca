#include "ui/ControlPanel.h"

#include "processor/PluginProcessor.h"
#include "ui/PluginEditor.h"
#include "ui/grid/SeqColMargin.h"
#include "ui/grid/SeqPanelB.h"
#include "ui/grid/SeqPanelRun.h"
#include "ui/panels/AdvPanel1.h"
#include "ui/panels/Playlist.h"
#include "ui/panels/PresetPanel.h"
#include "ui/panels/SeqSettings.h"
#include "ui/theme/Artwork.h"
#include "ui/theme/TextEditPanel.h"
#include "ui/theme/radioSelectionPanel.h"

const juce::Colour ControlPanel::backgroundColour { 0xff242427 };
const juce::Colour ControlPanel::headerColour { 0xff1e324b };
const juce::Colour ControlPanel::recOnColour { 0x60ff0000 };

namespace
{
// Where the sixteen MIDI OUT LEDs and their labels sit across the header (channels 1-8 and 9-16).
constexpr float midiOutColumns[8] = { 0.7461f, 0.7676f, 0.7891f, 0.8106f, 0.832f, 0.8535f, 0.875f, 0.8965f };
constexpr float midiOutPitch = 0.0215f;
constexpr float varColumns[4] = { 0.6523f, 0.7188f, 0.7852f, 0.8516f };
constexpr float varLedColumns[4] = { 0.6758f, 0.7422f, 0.8106f, 0.875f };
} // namespace

//==============================================================================================
// Construction

ControlPanel::ControlPanel (TarveloAudioProcessor& p) : processor (p)
{
    presetPanel = std::make_unique<PresetPanel>();
    addAndMakeVisible (*presetPanel);

    buildHeader();

    playlist = std::make_unique<Playlist>();
    addChildComponent (*playlist);

    setLookAndFeel (&blueishGreenLnf);
    tempoKnob->setLookAndFeel (&forcePopupsLnf);

    buildSubPanels();

    if (const auto logo = Artwork::LogoImage().load(); logo.isValid())
        logoButton->setImages (false, true, true, logo, 1.0f, {}, logo, 1.0f, {}, logo, 1.0f, {});

    saveDialog->setVisible (false);
    saveDialog->onResult = [this] (TextEditPanel* dialog, int ok, juce::String name, juce::String madeBy, juce::String comment)
    {
        saveDialogResult (dialog, ok, name, madeBy, comment);
    };
    saveDialog->nameEditor->setText ("my best preset ever", juce::dontSendNotification);

    plainLnf.mainFont.setHeight (14.0f);
    stopAllNotesButton->setLookAndFeel (&plainLnf);
    altLed->setLedColor (BlinkingLed::LedRed);
    altLed->blinkPeriodMs = 250;
    altLed->setLedState (BlinkingLed::LedOff);
    altLed->setVisible (false);
    dawLed->setLedColor (BlinkingLed::LedGreen);
    saveButton->setEnabled (false);

    presetPanel->setAlwaysOnTop (true);
    presetPanel->setVisible (false);
    presetPanel->onPresetSelected = [this] (juce::String path, int kind, int row) { presetSelected (path, kind, row); };
    presetPanel->onSetListEdit = [this] (juce::String name, int action, int row) { setListEdited (name, action, row); };

    setSize (1024, 768);
    setSize (designWidth, designHeight);

    labelDesignHeights.record (*this);

    tempoLed->setLedColor (BlinkingLed::LedAmber);
    btButton->setVisible (false);

    // The arrow keys are the panel's: it takes the focus that clicks on its background give.
    setWantsKeyboardFocus (true);

    update_UI();
}

juce::TextButton& ControlPanel::makeButton (std::unique_ptr<juce::TextButton>& slot, const juce::String& text,
                                            bool toggles, const juce::String& name)
{
    slot = std::make_unique<juce::TextButton> (name);
    auto& b = *slot;
    b.setButtonText (text);
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x19000000));
    b.setClickingTogglesState (toggles);
    b.addListener (this);
    addAndMakeVisible (b);
    return b;
}

BlinkingLed& ControlPanel::makeLed (std::unique_ptr<BlinkingLed>& slot)
{
    slot = std::make_unique<BlinkingLed>();
    // An LED lies over its button: a click anywhere on the button must reach the button.
    slot->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*slot);
    return *slot;
}

juce::Label& ControlPanel::makeLabel (std::unique_ptr<juce::Label>& slot, const juce::String& text, float height)
{
    slot = std::make_unique<juce::Label> ("new label", text);
    auto& l = *slot;
    l.setFont (panel::labelFont (height));
    l.setJustificationType (juce::Justification::centred);
    l.setEditable (false, false, false);
    l.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    l.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    addAndMakeVisible (l);
    return l;
}

void ControlPanel::buildHeader()
{
    makeButton (advButton, "ADV", true, "adv btn");

    logoButton = std::make_unique<juce::ImageButton> ("TarvStepperBtn");
    logoButton->setButtonText ("new button");
    logoButton->addListener (this);
    addAndMakeVisible (*logoButton);

    makeButton (helpButton, "?", false);

    presetsCombo = std::make_unique<ComboBox_IgnoreKeys> ("presets_combo");
    panel::setUpCombo (*presetsCombo, TRANS ("Presets"));
    presetsCombo->addItem ("Save Preset", 1);
    presetsCombo->addItem ("preset 1", 2);
    presetsCombo->addItem ("preset 2", 3);
    presetsCombo->addListener (this);
    addAndMakeVisible (*presetsCombo);

    makeLed (tempoLed).setLedColor (BlinkingLed::LedAmber);

    tempoKnob = std::make_unique<TempoKnob> ("ratio slider");
    // The tempo parameter's range: the knob's top end is a tempo the sequences play.
    const auto& tempo = sParameterDefs.at (tarvelo_params::kSeqBPM);
    tempoKnob->setRange (tempo.min, tempo.max, 0.1);
    tempoKnob->setSkewFactor (0.35);
    tempoKnob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    tempoKnob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 16);
    tempoKnob->setDoubleClickReturnValue (true, tempo.defaultValue);
    tempoKnob->setExplicitFocusOrder (1);
    tempoKnob->addListener (this);
    addAndMakeVisible (*tempoKnob);

    makeLabel (bpmLabel, "BPM", 17.0f);
    makeButton (dawButton, "DAW", true);
    makeButton (tapButton, "TAP", false);

    saveDialog = std::make_unique<TextEditPanel>();
    addAndMakeVisible (*saveDialog);

    makeLabel (presetAuthorLabel, "made by: ", 12.0f);
    presetAuthorLabel->setJustificationType (juce::Justification::centredLeft);
    presetAuthorLabel->setAlpha (0.9f);

    makeLed (dawLed).setLedColor (BlinkingLed::LedGreen);
    makeButton (altButton, "ALT", true);
    makeLed (altLed);
    makeButton (nextButton, "NEXT", false);
    makeButton (prevButton, "PREV", false);
    makeLed (spareLed);
    makeButton (stopAllNotesButton, "STOP ALL NOTES", false);
    makeButton (browseButton, "BRSR", false);
    makeButton (addButton, "ADD", false);
    makeButton (saveButton, "SAVE", false);
    makeButton (startButton, "START", true);
    makeButton (setButton, "SET", true, "adv btn");

    stepGridViewport = std::make_unique<ViewportNotif> ("stepGridViewport");
    stepGridViewport->setScrollBarThickness (16);
    addAndMakeVisible (*stepGridViewport);

    makeButton (stepButton, "STEP", false);

    rowLabelViewport = std::make_unique<ViewportNotif> ("rowLabelViewport");
    addAndMakeVisible (*rowLabelViewport);

    for (int i = 0; i < 4; ++i)
        makeButton (varButtons[(size_t) i], "VAR " + juce::String (i + 1), true).setRadioGroupId (2);

    for (auto& led : varLeds)
        makeLed (led);

    seqSelector = std::make_unique<radioSelectionPanel> (processor);
    addAndMakeVisible (*seqSelector);

    makeButton (recButton, "REC", true).setColour (juce::TextButton::buttonOnColourId, recOnColour);

    runView = std::make_unique<SeqPanelRun> (processor);
    addAndMakeVisible (*runView);

    makeButton (runButton, "RUN", true, "adv btn");
    makeButton (absButton, "ABS", true);
    makeButton (pageLeftButton, "<", false);
    makeButton (pageRightButton, ">", false);
    makeButton (allStepsButton, "ALL STEPS", true);
    // The edit modes stand in a row of like buttons: one size for their texts.
    for (auto* b : { stepButton.get(), recButton.get(), absButton.get() })
        panel::fitAs (*b, { "ALL STEPS" });
    makeButton (midiButton, "MIDI", true);
    // The two tempo-source switches stand side by side: one size for both.
    panel::fitAs (*dawButton, { "MIDI" });
    panel::fitAs (*midiButton, { "DAW" });
    makeLed (midiClockInLed);
    makeLed (midiPlayLed);
    // The lights' captions are the smallest texts of the header: at the readable height itself.
    makeLabel (midiPlayLabel, "MIDI PLAY", lightCaptionHeight).setJustificationType (juce::Justification::centredRight);

    for (auto& led : midiOutLeds)
        makeLed (led);

    // Two short lines beside the lights, the whole width of its box for the text.
    makeLabel (midiOutLabel, "MIDI OUT", lightCaptionHeight).setBorderSize ({});

    // The channel numbers show in one size, that of the widest.
    for (int i = 0; i < 16; ++i)
        panel::fitAs (makeLabel (midiOutLabels[(size_t) i], juce::String (i + 1), lightCaptionHeight), { "16" });

    makeButton (copyPasteButton, "Copy/P", false);
    makeLed (startLed).setLedState (BlinkingLed::LedOff);
    makeLed (midiClockOutLed);
    makeLabel (midiClockOutLabel, "MIDI CLOCK", lightCaptionHeight).setJustificationType (juce::Justification::centredRight);
    makeButton (btButton, "BT", true);
}

void ControlPanel::buildSubPanels()
{
    advancedPanel = std::make_unique<AdvancedPanel1> (processor);
    addChildComponent (*advancedPanel);
    advancedPanel->setBounds (45, 60, advancedPanel->getWidth(), advancedPanel->getHeight() + 5);

    seqSettings = std::make_unique<SeqSettings> (processor);
    addChildComponent (*seqSettings);
    seqSettings->setTopLeftPosition (45, 60);

    runView->setVisible (false);

    stepGrid = std::make_unique<SeqPanelB> (processor);
    rowMargin = std::make_unique<SeqColMargin> (processor);
    addAndMakeVisible (*rowMargin);
    rowMargin->setTopLeftPosition (0, 0);

    stepGridViewport->setViewedComponent (stepGrid.get(), false);
    stepGridViewport->setScrollBarsShown (true, false, true, false);
    stepGridViewport->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);

    rowLabelViewport->setViewedComponent (rowMargin.get(), false);
    rowLabelViewport->setScrollBarsShown (false, false, true, false);
}

ControlPanel::~ControlPanel()
{
    // A menu the panel opened (Copy/P, a combo's list, a step's note menu) lives in the editor's
    // window, not in the panel: it goes with the panel instead of staying open over nothing.
    panel::dismissMenusInside (getParentComponent() != nullptr ? *getParentComponent() : *this);

    setLookAndFeel (nullptr);

    // The viewports let go of the grid and the row labels they show but do not own.
    stepGridViewport->setViewedComponent (nullptr, false);
    rowLabelViewport->setViewedComponent (nullptr, false);

    // Header widgets and floating components in stacking order, while the looks they use still exist.
    presetPanel.reset();
    advButton.reset();
    logoButton.reset();
    helpButton.reset();
    presetsCombo.reset();
    tempoLed.reset();
    tempoKnob.reset();
    bpmLabel.reset();
    dawButton.reset();
    tapButton.reset();
    saveDialog.reset();
    presetAuthorLabel.reset();
    dawLed.reset();
    altButton.reset();
    altLed.reset();
    nextButton.reset();
    prevButton.reset();
    spareLed.reset();
    stopAllNotesButton.reset();
    browseButton.reset();
    addButton.reset();
    saveButton.reset();
    startButton.reset();
    setButton.reset();
    stepGridViewport.reset();
    stepButton.reset();
    rowLabelViewport.reset();
    for (auto& b : varButtons)
        b.reset();
    for (auto& led : varLeds)
        led.reset();
    seqSelector.reset();
    recButton.reset();
    runView.reset();
    runButton.reset();
    absButton.reset();
    pageLeftButton.reset();
    pageRightButton.reset();
    allStepsButton.reset();
    midiButton.reset();
    midiClockInLed.reset();
    midiPlayLed.reset();
    midiPlayLabel.reset();
    for (auto& led : midiOutLeds)
        led.reset();
    midiOutLabel.reset();
    for (auto& l : midiOutLabels)
        l.reset();
    copyPasteButton.reset();
    startLed.reset();
    midiClockOutLed.reset();
    midiClockOutLabel.reset();
    btButton.reset();

    // The rest goes in reverse declaration order: the chooser and alert, the sub-panels, then the looks.
    presetChooser.reset();
    noticeBox.reset();
    removePresetBox.reset();
    playlist.reset();
    rowMargin.reset();
    stepGrid.reset();
    seqSettings.reset();
    advancedPanel.reset();
}

//==============================================================================================
// Layout

void ControlPanel::resized()
{
    const int w = getWidth(), h = getHeight();

    // A collapsed panel has nothing to lay out; the last layout stays as it was.
    if (w < 1 || h < 1)
        return;

    // The panels inside read the editor's font scale for their readable height as they lay out.
    getProperties().set (panel::editorScaleProperty(), panel::LabelFonts::scaleFor (w, h, referenceWidth, referenceHeight));

    layoutHeader (w, h);
    rescaleFonts (w, h);

    // ADV grows and shrinks with the panel, but not below its own design size while that fits:
    // in a small window its texts keep their size.
    const float sw = (float) w / 1000.0f, sh = (float) h / 750.0f;
    const int advX = (int) (45.0f * sw), advY = (int) (81.0f * sh);
    advancedPanel->setBounds (advX, advY,
                              juce::jmax ((int) (700.0f * sw), juce::jmin (AdvancedPanel1::designWidth, w - advX - floatingMargin)),
                              juce::jmax ((int) (485.0f * sh), juce::jmin (AdvancedPanel1::designHeight, h - advY - floatingMargin)));

    // SET keeps its design size at the design size and below while it fits, shrinks to fit a
    // smaller panel and grows with a larger one, as ADV and the browser do; wherever it was
    // dragged, it stays inside the panel.
    const float setFit = juce::jmin ((float) (w - floatingMargin) / (float) SeqSettings::designWidth,
                                     (float) (h - floatingMargin) / (float) SeqSettings::designHeight);
    const float setGrowth = juce::jmin ((float) w / (float) designWidth, (float) h / (float) designHeight);
    const float setScale = juce::jmax (0.0f, juce::jmin (juce::jmax (1.0f, setGrowth), setFit));
    const int setW = juce::roundToInt ((float) SeqSettings::designWidth * setScale);
    const int setH = juce::roundToInt ((float) SeqSettings::designHeight * setScale);
    seqSettings->setBounds (juce::jlimit (0, juce::jmax (0, w - setW), seqSettings->getX()),
                            juce::jlimit (0, juce::jmax (0, h - setH), seqSettings->getY()), setW, setH);

    update_UI();
}

void ControlPanel::layoutHeader (int w, int h)
{
    const panel::Placer place { w, h };

    place (*presetPanel, 0.0176f, 0.1458f, 0.9297f, 0.6432f);
    place (*advButton, 0.8897f, 0.0052f, 0.0518f, 0.0586f);
    place (*logoButton, 0.0059f, 0.013f, 0.2979f, 0.0938f);
    place (*helpButton, 0.9443f, 0.0052f, 0.0518f, 0.0586f);
    place (*presetsCombo, 0.5654f, 0.0052f, 0.2002f, 0.0495f);
    place (*tempoLed, 0.0195f, 0.1979f, 0.0313f, 0.0378f);
    place (*tempoKnob, 0.0645f, 0.138f, 0.0898f, 0.1094f);
    place (*bpmLabel, 0.0098f, 0.1432f, 0.0498f, 0.0378f);
    place (*dawButton, 0.1621f, 0.2057f, 0.043f, 0.0469f);
    place (*tapButton, 0.1621f, 0.1458f, 0.0918f, 0.0469f);
    place (*saveDialog, 0.4004f, 0.2891f, 0.4141f, 0.5299f);
    place (*presetAuthorLabel, 0.5654f, 0.112f, 0.2197f, 0.0234f);
    place (*dawLed, 0.1777f, 0.2318f, 0.0147f, 0.0221f);
    place (*altButton, 0.4395f, 0.069f, 0.0576f, 0.056f);
    place (*altLed, 0.4785f, 0.0833f, 0.0195f, 0.0247f);
    place (*nextButton, 0.502f, 0.069f, 0.0576f, 0.0586f);
    place (*prevButton, 0.501f, 0.0052f, 0.0576f, 0.0586f);
    place (*spareLed, 0.6563f, 0.2005f, 0.0f, 0.0378f);
    place (*stopAllNotesButton, 0.3301f, 0.0052f, 0.1055f, 0.0586f);
    place (*browseButton, 0.7051f, 0.0638f, 0.0596f, 0.0404f);
    place (*addButton, 0.5674f, 0.0638f, 0.0596f, 0.0404f);
    place (*saveButton, 0.6367f, 0.0638f, 0.0596f, 0.0404f);
    place (*startButton, 0.2695f, 0.1458f, 0.084f, 0.1068f);
    place (*setButton, 0.8359f, 0.0052f, 0.0518f, 0.0586f);

    const int viewportY = panel::scaled (0.2682f, h), viewportH = panel::scaled (0.7188f, h);
    stepGridViewport->setBounds (152, viewportY, w - 154, viewportH);

    place (*stepButton, 0.4395f, 0.1458f, 0.0547f, 0.0469f);
    rowLabelViewport->setBounds (2, viewportY, 148, viewportH);

    for (size_t i = 0; i < 4; ++i)
    {
        place (*varButtons[i], varColumns[i], 0.1458f, 0.0586f, 0.0469f);
        place (*varLeds[i], varLedColumns[i], 0.1745f, 0.0098f, 0.0156f);
    }

    place (*seqSelector, 0.4492f, 0.2083f, 0.168f, 0.0404f);
    place (*recButton, 0.502f, 0.1458f, 0.0547f, 0.0469f);
    runView->setBounds (0, viewportY, w, panel::scaled (0.7266f, h));
    place (*runButton, 0.8359f, 0.069f, 0.1055f, 0.0586f);
    place (*absButton, 0.5664f, 0.1458f, 0.0547f, 0.0469f);
    place (*pageLeftButton, 0.3633f, 0.2057f, 0.0352f, 0.0469f);
    place (*pageRightButton, 0.4043f, 0.2057f, 0.0352f, 0.0469f);
    place (*allStepsButton, 0.375f, 0.1458f, 0.0547f, 0.0469f);
    place (*midiButton, 0.2129f, 0.2057f, 0.043f, 0.0469f);
    place (*midiClockInLed, 0.2285f, 0.2318f, 0.0147f, 0.0221f);
    // The lights in two rows, channel numbers above the upper row and below the lower one, each
    // number as wide as its column: rows just high enough for the readable height.
    constexpr float upperRow = 0.2108f, lowerRow = 0.2303f, lightH = 0.0195f, numberH = 0.0176f;
    place (*midiPlayLed, 0.6836f, upperRow, 0.0147f, lightH);
    place (*midiPlayLabel, 0.6182f, upperRow, 0.0635f, lightH);

    for (size_t i = 0; i < 8; ++i)
    {
        const float x = midiOutColumns[i] + 0.0073f - midiOutPitch / 2.0f;
        place (*midiOutLeds[i], midiOutColumns[i], upperRow, 0.0147f, lightH);
        place (*midiOutLeds[i + 8], midiOutColumns[i], lowerRow, 0.0147f, lightH);
        place (*midiOutLabels[i], x, upperRow - numberH, midiOutPitch, numberH);
        place (*midiOutLabels[i + 8], x, lowerRow + lightH, midiOutPitch, numberH);
    }

    place (*midiOutLabel, 0.6992f, upperRow - numberH, 0.0434f, 2.0f * (lightH + numberH));

    place (*copyPasteButton, 0.4395f, 0.0052f, 0.0576f, 0.0599f);
    place (*startLed, 0.3359f, 0.1875f, 0.0147f, 0.0221f);
    place (*midiClockOutLed, 0.6836f, lowerRow, 0.0147f, lightH);
    place (*midiClockOutLabel, 0.6182f, lowerRow, 0.0635f, lightH);
    place (*btButton, 0.377f, 0.0691f, 0.0576f, 0.056f);

    // The grid keeps its position and height and spans what the viewport shows of its width.
    if (stepGrid != nullptr)
        stepGrid->setSize (stepGridViewport->getMaximumVisibleWidth(), stepGrid->getHeight());

    const int playlistW = panel::scaled (0.2f, w);
    playlist->setBounds (panel::scaled (0.7567f, w), panel::scaled (0.2114f, h), playlistW, playlistW * 400 / 240);
}

void ControlPanel::rescaleFonts (int w, int h)
{
    const float s = panel::LabelFonts::scaleFor (w, h, referenceWidth, referenceHeight);

    if (s == fontScale && ! labelDesignHeights.empty())
        return;

    fontScale = s;

    // Only the looks that hold the base fonts shrink; the sequence 2 to 4 looks keep theirs.
    const float main = s < 1.0f ? 17.0f * s + 0.5f : 17.0f;
    const float small = s < 1.0f ? 14.0f * s + 0.5f : 14.0f;

    for (auto* look : { static_cast<TarvLNF*> (&blueishGreenLnf), static_cast<TarvLNF*> (&forcePopupsLnf) })
    {
        look->mainFont.setHeight (main);
        look->smallFont.setHeight (small);
    }

    plainLnf.mainFont.setHeight (small);
    plainLnf.smallFont.setHeight (small);

    // Text buttons and labels ask their look for the font when they paint; only the knob's value
    // box keeps a copy, made when the look changes.
    tempoKnob->sendLookAndFeelChange();

    if (! labelDesignHeights.empty())
        labelDesignHeights.apply (*this, w, h, referenceWidth, referenceHeight);

    repaint();
}

//==============================================================================================
// Painting, mouse and keys

void ControlPanel::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    g.setColour (headerColour);
    g.fillRect (0.0f, 0.0f, (float) getWidth(), (float) getHeight() / 750.0f * 100.0f);
}

bool ControlPanel::takesFocusWhenShown() const
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

void ControlPanel::mouseDrag (const juce::MouseEvent&) {}

void ControlPanel::mouseUp (const juce::MouseEvent&)
{
    if (auto* editor = dynamic_cast<TarveloAudioProcessorEditor*> (getParentComponent()))
        editor->savedPanOffset = editor->panOffset;
}

void ControlPanel::modifierKeysChanged (const juce::ModifierKeys&) {}

bool ControlPanel::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();

    if (code == juce::KeyPress::upKey)
        processor.loadPrevUserPreset();
    else if (code == juce::KeyPress::downKey)
        processor.loadNextUserPreset();
    else if (code == juce::KeyPress::leftKey)
        stepSequence (-1);
    else if (code == juce::KeyPress::rightKey)
        stepSequence (1);
    else
        return false;

    return true;
}

//==============================================================================================
// Floating panels and twin scrolling

void ControlPanel::hidePanel (juce::Component* panel)
{
    if (panel == nullptr)
        return;

    if (panel == advancedPanel.get())
    {
        advancedPanel->setVisible (false);
        advButton->setToggleState (false, juce::dontSendNotification);
    }
    else if (panel == seqSettings.get())
    {
        seqSettings->setVisible (false);
        setButton->setToggleState (false, juce::dontSendNotification);
    }
    else if (panel == stepGrid.get() || panel == stepGridViewport.get() || panel == presetPanel.get())
    {
        panel->setVisible (false);
    }
}

ViewportNotif* ControlPanel::twinOf (const ViewportNotif* viewport) const noexcept
{
    if (viewport == stepGridViewport.get())
        return rowLabelViewport.get();
    if (viewport == rowLabelViewport.get())
        return stepGridViewport.get();
    return nullptr;
}

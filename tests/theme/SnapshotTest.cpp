// Renders every look and widget without a display and writes the pictures as PNG into the test
// output folder, for a person to look at. Nothing is compared pixel by pixel: text rendering
// differs between machines.

#include "ThemeTestSupport.h"

#include "processor/PluginProcessor.h"
#include "ui/theme/BlinkingLed.h"
#include "ui/theme/SeqColours.h"
#include "ui/theme/TextEditPanel.h"
#include "ui/theme/radioSelectionPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

using themetest::render;
using themetest::writePng;

namespace
{
// The two ends of the panel gradient; panelBottom also fills the test editor and the background of
// the popup-menu picture.
const juce::Colour panelTop (0xff2a2b2e), panelBottom (0xff1b1c1e);

// A dark panel like the editor's, holding whatever is added to it.
struct Panel : juce::Component
{
    // A top-to-bottom gradient with a translucent black outline, so the edges of each stacked row
    // show in the pictures.
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (panelTop, 0.0f, 0.0f, panelBottom, 0.0f, (float) getHeight(), false));
        g.fillAll();
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawRect (getLocalBounds());
    }
};

// One row of controls dressed in one look.
struct LookRow : Panel
{
    juce::Label caption;
    juce::OwnedArray<juce::Slider> knobs;
    juce::ToggleButton toggleOn, toggleOff;
    juce::TextButton button { "SAVE" };
    juce::ComboBox combo;
    juce::Slider fader { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };

    // Sets the look first so every child added below draws in it. The run of knobs then decides x,
    // which places the toggles and the button and gives the row its width.
    LookRow (juce::LookAndFeel& look, const juce::String& name, juce::Colour accent)
    {
        setLookAndFeel (&look);
        caption.setText (name, juce::dontSendNotification);
        caption.setFont (juce::Font (15.0f));
        addAndMakeVisible (caption);

        // Seven knobs: four positions from empty to full, two bipolar knobs and one smaller knob.
        // value is a fraction; on a mid-zero knob 0.25 becomes 0.25 * 200 - 100 = -50.
        const struct { double value; int w, h; bool midZero; } knobSpecs[] = {
            { 0.0, 90, 112, false }, { 0.35, 90, 112, false }, { 0.75, 90, 112, false }, { 1.0, 90, 112, false },
            { 0.25, 90, 112, true }, { 0.8, 90, 112, true },   { 0.6, 64, 84, false },
        };

        int x = 170;
        for (const auto& k : knobSpecs)
        {
            // The OwnedArray owns each knob, and the row only shows it.
            auto* s = knobs.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow));
            s->setName (k.midZero ? "mid_is_zero_slider" : "knob");
            // Bipolar knobs range from -100 to 100 and the others from 0 to 100, both in steps of
            // 1.
            s->setRange (k.midZero ? -100.0 : 0.0, 100.0, 1.0);
            s->setValue (k.midZero ? k.value * 200.0 - 100.0 : k.value * 100.0, juce::dontSendNotification);
            s->setTextBoxStyle (juce::Slider::TextBoxBelow, false, k.w, 20);
            // Smaller knobs are centred in the 112-pixel band, so the 64 x 84 knob starts at 14 +
            // (112 - 84) / 2 = 28. The extra 20 pixels of height hold the text box.
            s->setBounds (x, 14 + (112 - k.h) / 2, k.w, k.h + 20);
            addAndMakeVisible (s);
            // Knobs stand 10 pixels apart; after all seven, x = 170 + 6 * 100 + 74 = 844.
            x += k.w + 10;
        }

        toggleOn.setToggleState (true, juce::dontSendNotification);
        for (auto* t : { &toggleOn, &toggleOff })
            addAndMakeVisible (t);
        toggleOn.setBounds (x + 4, 26, 40, 40);
        toggleOff.setBounds (x + 52, 26, 40, 40);

        addAndMakeVisible (button);
        button.setBounds (x, 80, 92, 30);

        combo.addItemList ({ "Acid Line 3", "Init" }, 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        addAndMakeVisible (combo);
        combo.setBounds (20, 60, 130, 26);

        fader.setRange (0.0, 1.0);
        fader.setValue (0.65, juce::dontSendNotification);
        fader.setColour (juce::Slider::trackColourId, accent);
        addAndMakeVisible (fader);
        fader.setBounds (16, 100, 140, 24);

        caption.setBounds (16, 16, 150, 24);
        // The width is 844 + 110 = 954, and its last 110 pixels hold the toggles and the SAVE
        // button.
        setSize (x + 110, 150);
    }

    ~LookRow() override
    {
        // Detaches the look so the row keeps no pointer to it; in EveryLook the looks are declared
        // before the rows and so outlive them.
        setLookAndFeel (nullptr);
    }
};

struct TestEditor : juce::AudioProcessorEditor
{
    // A bare editor for the real processor, used only as the parent that a combo's menu must open
    // inside.
    explicit TestEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (360, 160); }
    void paint (juce::Graphics& g) override { g.fillAll (panelBottom); }
};
} // namespace

TEST (Snapshot, EveryLook)
{
    TarvLNF base;
    ForcePopupsInParentWindow sequence1;
    TarvLNF_Green sequence2;
    TarvLNF_Cyan sequence3;
    TarvLNF_Magenta sequence4;
    TarvLNF_Yellow yellow;
    TarvLNF_Red red;
    TarvLNF_Purple purple;
    TarvLNF_BlueishGreen teal;
    TarvPresetComboLNF presetCombo;

    // Each row pairs a look with its caption and with the colour of the fader's track.
    const struct { juce::LookAndFeel* look; const char* name; juce::uint32 accent; } rows[] = {
        { &sequence1, "Sequence 1", 0xff3c64aa }, { &sequence2, "Sequence 2", 0xff46a046 },
        { &sequence3, "Sequence 3", 0xff328cb4 }, { &sequence4, "Sequence 4", 0xff8c288c },
        { &yellow, "Yellow", 0xffa07828 },        { &red, "Red", 0xffa03c3c },
        { &purple, "Purple", 0xff6e3ca0 },        { &teal, "Blueish green", 0xff24806c },
        { &base, "Base", 0xff3c64aa },            { &presetCombo, "Preset combo", 0xff3c64aa },
    };

    Panel sheet;
    juce::OwnedArray<LookRow> lookRows;
    int y = 0;

    for (const auto& r : rows)
    {
        auto* row = lookRows.add (new LookRow (*r.look, r.name, juce::Colour (r.accent)));
        row->setTopLeftPosition (0, y);
        sheet.addAndMakeVisible (row);
        y += row->getHeight();
    }

    // The rows share one width, taken from the first row, and stack to a total height of y.
    sheet.setSize (lookRows[0]->getWidth(), y);
    EXPECT_TRUE (writePng (render (sheet), "looks.png"));

    // The same controls disabled: knobs at reduced opacity.
    lookRows[0]->setEnabled (false);
    // Only the first row is disabled; its children count as disabled through their parent.
    EXPECT_TRUE (writePng (render (*lookRows[0]), "looks_disabled.png"));
}

TEST (Snapshot, PopupMenu)
{
    ForcePopupsInParentWindow look;
    const juce::StringArray items { "Init", "Acid Line 3", "-", "Save as default", "Browse presets..." };
    const int w = 220, itemH = 26;
    // Adds 4 pixels of padding at the top and at the bottom, 26 per item and 8 per separator: 8 +
    // 4 * 26 + 8 = 120.
    int h = 8;
    for (const auto& t : items)
        h += t == "-" ? 8 : itemH;

    // A cleared ARGB software image, so the menu is drawn without a display.
    juce::Image img (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (img);
    g.fillAll (panelBottom);
    look.drawPopupMenuBackground (g, w, h);

    int y = 4;
    for (int i = 0; i < items.size(); ++i)
    {
        const bool separator = items[i] == "-";
        const juce::Rectangle<int> area (0, y, w, separator ? 8 : itemH);
        // Item 1 is drawn highlighted and ticked, and item 4 with a sub-menu arrow, so one picture
        // shows each state.
        look.drawPopupMenuItem (g, area, separator, true, i == 1, i == 1, i == 4, items[i], {}, nullptr, nullptr);
        y += area.getHeight();
    }

    EXPECT_TRUE (writePng (img, "popup_menu.png"));
}

TEST (Snapshot, BlinkingLeds)
{
    Panel sheet;
    juce::OwnedArray<BlinkingLed> leds;
    // Each colour is drawn in four states, each state at 48 and at 24 pixels.
    const BlinkingLed::LedStates states[] = { BlinkingLed::LedOn, BlinkingLed::LedAlt, BlinkingLed::LedOff, BlinkingLed::LedUnlit };

    for (int c = 0; c < BlinkingLed::numLedColors; ++c)
        for (int s = 0; s < 4; ++s)
            for (int size : { 24, 48 })
            {
                auto* led = leds.add (new BlinkingLed());
                led->setLedColor ((BlinkingLed::LedColors) c);
                led->setLedState (states[s]);
                // The colour picks the column (84 apart) and the state the row (56 apart). The
                // 24-pixel LED sits 56 to the right of and 12 below its 48-pixel twin; for colour
                // 0 in the first state it lands at (66, 22).
                led->setBounds (10 + c * 84 + (size == 24 ? 56 : 0), 10 + s * 56 + (size == 24 ? 12 : 0), size, size);
                sheet.addAndMakeVisible (led);
            }

    sheet.setSize (10 + 8 * 84, 10 + 4 * 56);
    const auto img = render (sheet);
    EXPECT_TRUE (writePng (img, "leds.png"));

    // The lit blue LED's centre glows blue.
    const auto centre = img.getPixelAt (10 + 3 * 84 + 24, 10 + 24);
    EXPECT_GT (centre.getBlue(), 200);
}

TEST (Snapshot, SequenceSelector)
{
    TarveloAudioProcessor processor;
    Panel sheet;
    juce::OwnedArray<radioSelectionPanel> selectors;

    for (int seq = 0; seq < 4; ++seq)
    {
        // curSequence is set before each panel is built, since construction reads it. The panels
        // for sequences 0 to 3 stack 44 pixels apart.
        processor.curSequence = seq;
        auto* s = selectors.add (new radioSelectionPanel (processor));
        s->setTopLeftPosition (12, 12 + seq * 44);
        sheet.addAndMakeVisible (s);
    }

    processor.curSequence = 2;
    // A double-size panel showing sequence 2 stands beside the others.
    auto* large = selectors.add (new radioSelectionPanel (processor));
    large->setBounds (176, 12, 280, 64);
    sheet.addAndMakeVisible (large);

    sheet.setSize (470, 12 + 4 * 44);
    EXPECT_TRUE (writePng (render (sheet), "sequence_selector.png"));
}

TEST (Snapshot, SaveDialog)
{
    ForcePopupsInParentWindow look;
    Panel sheet;
    sheet.setLookAndFeel (&look);

    // Both dialogs are filled alike; the small one is set to half the design size (175 x 150) to
    // show the labels scaled down.
    TextEditPanel full, small;
    for (auto* d : { &full, &small })
    {
        d->nameEditor->setText ("Acid Line 3+");
        d->madeByEditor->setText ("studio");
        d->commentEditor->setText ("Four bars of sixteenths,\nratchets on the off-beats.");
        d->iCloudLabel->setText ("iCloud disabled", juce::dontSendNotification);
        sheet.addAndMakeVisible (d);
    }

    full.setTopLeftPosition (10, 10);
    small.setBounds (370, 10, 175, 150);
    sheet.setSize (555, 320);

    EXPECT_TRUE (writePng (render (sheet), "save_dialog.png"));
    sheet.setLookAndFeel (nullptr);
}

TEST (Snapshot, MenusOpenInsideTheEditorWhenADisplayExists)
{
    // Opening a real menu window needs a display; headless runs check the placement rule alone.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";

    TarveloAudioProcessor processor;
    // The wrapper is larger than the editor, so a menu that left the editor could still fit in the
    // editor's parent, and the containment check below can fail.
    juce::Component wrapper;
    TestEditor editor (processor);
    wrapper.setSize (400, 200);
    wrapper.addAndMakeVisible (editor);

    ForcePopupsInParentWindow look;
    juce::ComboBox combo;
    combo.setLookAndFeel (&look);
    combo.addItemList ({ "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine" }, 1);
    editor.addAndMakeVisible (combo);
    combo.setBounds (20, 20, 150, 28);

    // The menu is taken as the editor's one new child: the children are counted before opening,
    // and the child at that index is read afterwards.
    const auto before = editor.getNumChildComponents();
    combo.showPopup();
    ASSERT_EQ (editor.getNumChildComponents(), before + 1);
    auto* menu = editor.getChildComponent (before);
    // The whole menu must lie within the editor.
    EXPECT_TRUE (editor.getLocalBounds().contains (menu->getBounds()));
    EXPECT_TRUE (writePng (render (editor), "menu_in_editor.png"));

    // Runs the message loop for 50 ms so the work queued by dismissing is done before the combo
    // and the look are destroyed.
    juce::PopupMenu::dismissAllActiveMenus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    combo.setLookAndFeel (nullptr);
}

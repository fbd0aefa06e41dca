/*
 * Renders controls through TarvLNF and its colour variants and checks the resulting pixels and
 * values. FlatLook replaces each knob, ring and toggle picture with a flat colour, so a sampled
 * pixel shows which picture was drawn where. Knob wraps a rotary slider that attaches a look and
 * detaches it when destroyed. The tests cover knob drawing and opacity, toggle bounds, the colour
 * scheme, fonts, the slider's value box, the colour looks and sequence table, popup parent lookup,
 * preset menu item sizes, the fitted-text cache and menu items that hold only a picture.
 */
#include "ThemeTestSupport.h"

#include "processor/PluginProcessor.h"
#include "ui/theme/SeqColours.h"
#include "ui/theme/TarvLNF.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

using themetest::coloursNear;
using themetest::render;
using themetest::solidImage;

namespace
{
// Distinct primaries, so a sample can be matched with zero tolerance wherever a picture is drawn
// at full opacity.
const juce::Colour red (0xffff0000), green (0xff00ff00), blue (0xff0000ff), magenta (0xffff00ff), yellow (0xffffff00);

// A look whose pictures are flat colours, so a rendering shows which picture went where.
struct FlatLook : TarvLNF
{
    // Every frame of both strips gets the same colour, so the checks do not depend on which frame
    // the position selects.
    FlatLook()
    {
        for (auto& f : knobStrip168)
            f = solidImage (red, 168, 168);
        for (auto& f : knobStrip136)
            f = solidImage (yellow, 136, 136);
        ringLedLit = solidImage (green, 22, 36);
        ringLedUnlit = solidImage (blue, 22, 36);
        ringLedAlt = solidImage (magenta, 22, 36);
        toggleOnImage = solidImage (red, 108, 108);
        toggleOffImage = solidImage (green, 108, 108);
    }
};

struct Knob
{
    // Without a text box the whole slider area goes to the knob layout.
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };

    Knob (juce::LookAndFeel& look, int w, int h, double value, const juce::String& name = {})
    {
        slider.setLookAndFeel (&look);
        slider.setName (name);
        slider.setRange (0.0, 1.0);
        slider.setValue (value, juce::dontSendNotification);
        slider.setSize (w, h);
    }

    // Detaching here means no slider still refers to the look when the look is destroyed.
    ~Knob() { slider.setLookAndFeel (nullptr); }
};

struct TestEditor : juce::AudioProcessorEditor
{
    // A minimal real editor, so the popup test has an AudioProcessorEditor in the component tree.
    explicit TestEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (400, 300); }
};
} // namespace

//==============================================================================
TEST (TarvLNF, KnobDrawsFrameAndRingWhereTheLayoutSays)
{
    FlatLook look;

    {
        Knob k (look, 100, 130, 1.0);
        const auto img = render (k.slider);
        // The 100 × 130 layout puts the frame at y 12 to 112, so (50, 70) lies inside it, and the
        // top ring LED sits in the 12-pixel margin above.
        EXPECT_TRUE (coloursNear (img.getPixelAt (50, 70), red, 0));       // frame of the 168 strip
        EXPECT_TRUE (coloursNear (img.getPixelAt (50, 5), green, 8));      // top LED lit
        EXPECT_EQ (img.getPixelAt (5, 5).getAlpha(), 0);                   // corner untouched
    }
    {
        Knob k (look, 100, 130, 0.0);
        EXPECT_TRUE (coloursNear (render (k.slider).getPixelAt (50, 5), blue, 8));   // top LED dark
    }
    {
        // This name gives a centre-zero ring. At 0.25, LEDs 7 to 13, including the top one, take
        // the alternate picture (magenta here).
        Knob k (look, 100, 130, 0.25, "mid_is_zero_slider");
        EXPECT_TRUE (coloursNear (render (k.slider).getPixelAt (50, 5), magenta, 8));   // top LED alternate
    }
    {
        // At width 85 the layout picks the 136 strip, as widths of 89 and below do in the layout
        // cases.
        Knob k (look, 85, 120, 0.5);
        EXPECT_TRUE (coloursNear (render (k.slider).getPixelAt (42, 60), yellow, 0));   // small strip
    }
}

TEST (TarvLNF, DisabledKnobIsDrawnAtReducedOpacity)
{
    FlatLook look;
    juce::Component parent;
    Knob k (look, 100, 130, 0.5);
    parent.addAndMakeVisible (k.slider);

    EXPECT_EQ (render (k.slider).getPixelAt (50, 70).getAlpha(), 255);

    parent.setEnabled (false);
    // Disabling the parent or the slider itself both draw at about 60% alpha (153 of 255).
    EXPECT_NEAR (render (k.slider).getPixelAt (50, 70).getAlpha(), 153, 2);

    parent.setEnabled (true);
    k.slider.setEnabled (false);
    EXPECT_NEAR (render (k.slider).getPixelAt (50, 70).getAlpha(), 153, 2);
}

TEST (TarvLNF, KnobWithoutRoomOrRingPictureDrawsSafely)
{
    FlatLook look;

    {
        // A height of 8 is below the 12-pixel margin, so the layout has no room and nothing is
        // drawn.
        Knob tooShort (look, 100, 8, 0.5);
        const auto img = render (tooShort.slider);
        for (int x = 0; x < 100; x += 7)
            EXPECT_EQ (img.getPixelAt (x, 4).getAlpha(), 0);
    }

    // At value 1 every LED would be lit, so clearing the lit picture removes the ring entirely
    // while the frame still draws.
    look.ringLedLit = {};
    Knob noRing (look, 100, 130, 1.0);
    const auto img = render (noRing.slider);
    EXPECT_TRUE (coloursNear (img.getPixelAt (50, 70), red, 0));   // the frame still shows
    EXPECT_EQ (img.getPixelAt (50, 5).getAlpha(), 0);               // no ring at all
}

TEST (TarvLNF, TogglePictureFollowsStateAndShape)
{
    FlatLook look;
    juce::ToggleButton button;
    button.setSize (100, 60);

    auto draw = [&] (bool down)
    {
        // Each draw starts from a cleared image, so unpainted pixels read alpha 0.
        juce::Image img (juce::Image::ARGB, 100, 60, true, juce::SoftwareImageType());
        juce::Graphics g (img);
        look.drawToggleButton (g, button, false, down);
        return img;
    };

    // Square picture: 60 x 60, centred.
    auto off = draw (false);
    // The 60-pixel square spans x 20 to 79, so x 15 is empty and x 21 is green.
    EXPECT_TRUE (coloursNear (off.getPixelAt (50, 30), green, 0));
    EXPECT_EQ (off.getPixelAt (15, 30).getAlpha(), 0);
    EXPECT_TRUE (coloursNear (off.getPixelAt (21, 30), green, 0));
    // Held down while off, the button shows the lit lamp.
    EXPECT_TRUE (coloursNear (draw (true).getPixelAt (50, 30), red, 0));   // held down shows the lit lamp

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (coloursNear (draw (false).getPixelAt (50, 30), red, 0));
    EXPECT_TRUE (coloursNear (draw (true).getPixelAt (50, 30), red, 0));

    // A non-square picture fills the button.
    look.toggleOnImage = solidImage (red, 50, 30);
    EXPECT_TRUE (coloursNear (draw (false).getPixelAt (2, 30), red, 0));

    // An empty picture draws nothing.
    look.toggleOnImage = {};
    EXPECT_EQ (draw (false).getPixelAt (50, 30).getAlpha(), 0);

    // A square picture takes the largest square that fits, centred with integer halving: in 31 ×
    // 32 the side is 31 and (32 − 31) / 2 gives y 0. A non-square picture fills the whole button.
    EXPECT_EQ (TarvLNF::toggleImageBounds (108, 108, 100, 60), juce::Rectangle<int> (20, 0, 60, 60));
    EXPECT_EQ (TarvLNF::toggleImageBounds (108, 108, 31, 32), juce::Rectangle<int> (0, 0, 31, 31));
    EXPECT_EQ (TarvLNF::toggleImageBounds (50, 30, 100, 60), juce::Rectangle<int> (0, 0, 100, 60));
}

TEST (TarvLNF, ColoursOnTopOfTheDarkScheme)
{
    TarvLNF look;
    // Colour ids paired with the ARGB each must resolve to in this look.
    const std::pair<int, juce::uint32> expected[] = {
        { juce::Slider::textBoxTextColourId, 0xbfffffff },   { juce::Label::textColourId, 0xbfffffff },
        { juce::TextButton::textColourOffId, 0x99ffffff },   { juce::TextButton::textColourOnId, 0xf2ffffff },
        { juce::ComboBox::textColourId, 0xbfffffff },        { juce::ComboBox::backgroundColourId, 0x00ffffff },
        { juce::ComboBox::outlineColourId, 0xbfffffff },     { juce::PopupMenu::backgroundColourId, 0xe0353433 },
        { juce::PopupMenu::textColourId, 0xffffffff },
    };

    for (const auto& [id, argb] : expected)
        EXPECT_EQ (look.findColour (id).getARGB(), argb) << std::hex << id;

    juce::Image img (juce::Image::ARGB, 20, 20, true, juce::SoftwareImageType());
    {
        juce::Graphics g (img);
        look.drawPopupMenuBackground (g, 20, 20);
    }
    EXPECT_TRUE (coloursNear (img.getPixelAt (10, 10), juce::Colour (0xe0353433), 1));
    // The pixel at x 0 is the border, brighter than the fill at the centre.
    EXPECT_GT (img.getPixelAt (0, 10).getBrightness(), img.getPixelAt (10, 10).getBrightness() + 0.2f);   // light border
}

TEST (TarvLNF, TextUsesTheEmbeddedRobotoMedium)
{
    TarvLNF a, b;
    const auto typeface = TarvLNF::getRobotoMediumTypeface();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Roboto");
    EXPECT_EQ (typeface->getStyle(), "Medium");

    // One typeface for every look.
    EXPECT_EQ (a.mainFont.getTypefacePtr(), typeface);
    EXPECT_EQ (b.smallFont.getTypefacePtr(), typeface);
    EXPECT_FLOAT_EQ (a.mainFont.getHeight(), 17.0f);
    EXPECT_FLOAT_EQ (a.smallFont.getHeight(), 14.0f);

    juce::Label label;
    label.setFont (juce::Font (22.0f));
    const auto labelFont = a.getLabelFont (label);
    // The label keeps its own height, and only the typeface is replaced.
    EXPECT_FLOAT_EQ (labelFont.getHeight(), 22.0f);
    EXPECT_EQ (labelFont.getTypefacePtr(), typeface);

    juce::TextButton button;
    a.mainFont.setHeight (14.0f);
    // The button font follows mainFont's height at call time and ignores the button height passed
    // in, so b still gives 17.
    EXPECT_FLOAT_EQ (a.getTextButtonFont (button, 80).getHeight(), 14.0f);
    EXPECT_EQ (a.getTextButtonFont (button, 80).getTypefacePtr(), typeface);
    EXPECT_FLOAT_EQ (b.getTextButtonFont (button, 10).getHeight(), 17.0f);
}

TEST (TarvLNF, SliderValueBoxIsAPlainCentredLabel)
{
    TarvLNF look;
    juce::Slider slider;
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff123456));
    // The caller owns the returned label.
    std::unique_ptr<juce::Label> box (look.createSliderTextBox (slider));

    EXPECT_EQ (box->getName(), "");
    EXPECT_EQ (box->getText(), "");
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 14.0f);
    EXPECT_EQ (box->getFont().getTypefacePtr(), TarvLNF::getRobotoMediumTypeface());
    EXPECT_EQ (box->getJustificationType(), juce::Justification (juce::Justification::centred));
    // The slider's text colour is copied to both the label and its editor colour, and the
    // background is fully transparent.
    EXPECT_EQ (box->findColour (juce::Label::textColourId).getARGB(), 0xff123456u);
    EXPECT_EQ (box->findColour (juce::TextEditor::textColourId).getARGB(), 0xff123456u);
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId).getARGB(), 0u);
}

//==============================================================================
TEST (ColourLooks, ReplaceOnlyTheLitLampAndRingSegment)
{
    TarvLNF base;
    ForcePopupsInParentWindow popups;
    TarvPresetComboLNF combo;
    TarvLNF_Green greenLook;
    TarvLNF_Cyan cyan;

    // Image equality means shared pixel data, so these looks reuse the base pictures themselves.
    for (const TarvLNF* look : { (const TarvLNF*) &popups, (const TarvLNF*) &combo })
    {
        EXPECT_EQ (look->toggleOnImage, base.toggleOnImage);
        EXPECT_EQ (look->ringLedLit, base.ringLedLit);
    }

    // The colour look replaces only the lit lamp and the lit ring segment.
    EXPECT_NE (greenLook.toggleOnImage, base.toggleOnImage);
    EXPECT_NE (greenLook.ringLedLit, base.ringLedLit);
    EXPECT_EQ (greenLook.toggleOffImage, base.toggleOffImage);
    EXPECT_EQ (greenLook.ringLedAlt, base.ringLedAlt);
    EXPECT_EQ (greenLook.ringLedUnlit, base.ringLedUnlit);
    EXPECT_EQ (greenLook.knobStrip168, base.knobStrip168);

    // The cyan look's lit segment is the alternate segment: both halves of a centre-zero ring match.
    EXPECT_EQ (cyan.ringLedLit, base.ringLedAlt);
}

TEST (ColourLooks, SequenceTableAndLookSet)
{
    SeqLookSet looks;
    // Every sequence number from 3 upward maps to the magenta entry; negative numbers have no
    // entry and no look.
    const struct { int seq; juce::uint32 argb; BlinkingLed::LedColors led; TarvLNF* look; } cases[] = {
        { 0, 0xff3c64aa, BlinkingLed::LedBlue, &looks.blue },
        { 1, 0xff46a046, BlinkingLed::LedGreen, &looks.green },
        { 2, 0xff328cb4, BlinkingLed::LedCyan, &looks.cyan },
        { 3, 0xff8c288c, BlinkingLed::LedMagenta, &looks.magenta },
        { 4, 0xff8c288c, BlinkingLed::LedMagenta, &looks.magenta },
        { 99, 0xff8c288c, BlinkingLed::LedMagenta, &looks.magenta },
    };

    for (const auto& c : cases)
    {
        const auto* entry = SeqColours::find (c.seq);
        ASSERT_NE (entry, nullptr);
        EXPECT_EQ (entry->colour().getARGB(), c.argb) << c.seq;
        EXPECT_EQ (entry->ledColour, c.led) << c.seq;
        EXPECT_EQ (looks.forSequence (c.seq), c.look) << c.seq;
    }

    EXPECT_EQ (SeqColours::find (-1), nullptr);
    EXPECT_EQ (looks.forSequence (-1), nullptr);
    // The cast succeeds only if the look for sequence 0 is a ForcePopupsInParentWindow. Its lit
    // ring must equal a plain TarvLNF's.
    EXPECT_EQ (dynamic_cast<ForcePopupsInParentWindow*> (looks.forSequence (0))->ringLedLit, TarvLNF().ringLedLit);
}

//==============================================================================
TEST (PopupPlacement, MenusOpenInsideTheEditor)
{
    ForcePopupsInParentWindow look;
    TarveloAudioProcessor processor;

    // Plug-in wrappers hold the editor inside a component of their own.
    juce::Component wrapper;
    TestEditor editor (processor);
    juce::Component panel, control, explicitParent;
    wrapper.addAndMakeVisible (editor);
    editor.addAndMakeVisible (panel);
    panel.addAndMakeVisible (control);

    juce::Component loose, looseChild;
    loose.addAndMakeVisible (looseChild);

    using Options = juce::PopupMenu::Options;
    // An explicit parent wins. Otherwise the target's nearest AudioProcessorEditor is used, the
    // target included, or, with no editor, the target's top-level component. With no target the
    // result is null.
    EXPECT_EQ (look.getParentComponentForMenuOptions (Options().withParentComponent (&explicitParent).withTargetComponent (&control)),
               &explicitParent);
    EXPECT_EQ (look.getParentComponentForMenuOptions (Options().withTargetComponent (&control)), &editor);
    EXPECT_EQ (look.getParentComponentForMenuOptions (Options().withTargetComponent (&editor)), &editor);
    EXPECT_EQ (look.getParentComponentForMenuOptions (Options().withTargetComponent (&looseChild)), &loose);
    EXPECT_EQ (look.getParentComponentForMenuOptions (Options()), nullptr);

    // A target that no longer exists counts as none.
    auto gone = std::make_unique<juce::Component>();
    // The options' target reads as null once the component is deleted, and the look treats that as
    // no target.
    const auto options = Options().withTargetComponent (gone.get());
    gone.reset();
    EXPECT_EQ (look.getParentComponentForMenuOptions (options), nullptr);

    // The colour looks place menus the same way.
    TarvLNF_Magenta magentaLook;
    EXPECT_EQ (magentaLook.getParentComponentForMenuOptions (Options().withTargetComponent (&control)), &editor);
}

TEST (PopupPlacement, PresetComboItemSizes)
{
    TarvPresetComboLNF look;
    const auto menuFont = look.getPopupMenuFont();
    // 16.37 is just under 18 / 1.1, so the 24-pixel case below must shrink this font.
    ASSERT_GT (menuFont.getHeight(), 16.37f);   // tall enough for the reduction to show

    auto widthAt = [&] (const juce::String& text, float fontHeight, int itemHeight)
    {
        // The expected width: the text's width at the given font height, rounded up, plus twice
        // the item height.
        return (int) std::ceil (menuFont.withHeight (fontHeight).getStringWidthFloat (text)) + 2 * itemHeight;
    };

    // For text items, a standard height of 24 gives an 18-high item with the font at 18 / 1.1, and
    // 40 gives a 30-high item with the menu font unchanged. A standard height of 0 takes the
    // height from the font, 1.1 times its height.
    const struct { int standard; bool separator; int w, h; } cases[] = {
        { 24, true, 50, 1 },
        { 0, true, 50, 10 },
        { 1, true, 50, 10 },    // three quarters of 1 truncate to 0
        { 13, true, 50, 0 },
        { 24, false, widthAt ("Init", 18.0f / 1.1f, 18), 18 },
        { 0, false, widthAt ("Init", menuFont.getHeight(), juce::roundToInt (menuFont.getHeight() * 1.1f)),
          juce::roundToInt (menuFont.getHeight() * 1.1f) },
        { 40, false, widthAt ("Init", menuFont.getHeight(), 30), 30 },
    };

    for (const auto& c : cases)
    {
        int w = -1, h = -1;
        look.getIdealPopupMenuItemSize ("Init", c.separator, c.standard, w, h);
        EXPECT_EQ (w, c.w) << c.standard << (c.separator ? " separator" : "");
        EXPECT_EQ (h, c.h) << c.standard << (c.separator ? " separator" : "");
    }
}

TEST (TarvLNF, KeepsNoFittedTextOfControlsThatHaveGone)
{
    // Labels at addresses of their own, each painted once and gone, as the controls of editors that
    // open and close while a look they share lives on.
    TarvLNF look;
    juce::Label kept ({}, "CC");
    kept.setSize (60, 20);
    const auto keptFont = look.getLabelFont (kept);

    // 3000 labels are each measured and then destroyed. The look may keep at most a quarter of
    // them, while the surviving label's fit stays the same.
    std::vector<std::optional<juce::Label>> gone (3000);
    for (auto& slot : gone)
    {
        auto& label = slot.emplace (juce::String(), "CC");
        label.setSize (60, 20);
        look.getLabelFont (label);
        slot.reset();
    }

    EXPECT_LT (look.fittedControls(), gone.size() / 4);
    EXPECT_EQ (look.getLabelFont (kept).getHeight(), keptFont.getHeight());
}

// A menu item that is a picture alone (a ratchet glyph, 250 x 200) shows it at nearly the item's
// height, as large as the item allows; an item with a text keeps the framework's small icon.
TEST (Looks, APictureAloneFillsItsMenuItem)
{
    TarvLNF look;
    // A white 250 × 200 picture drawn into an item 40 pixels high.
    juce::DrawableImage glyph (solidImage (juce::Colours::white, 250, 200));

    const auto inked = [&] (const juce::String& text)
    {
        juce::Image image (juce::Image::ARGB, 120, 40, true);
        {
            juce::Graphics g (image);
            look.drawPopupMenuItem (g, image.getBounds(), false, true, false, false, false, text, {}, &glyph, nullptr);
        }

        // The inked height is the span between the first and last rows holding pure white pixels.
        int top = image.getHeight(), bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) == juce::Colour (juce::Colours::white))
                {
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }

        return bottom - top + 1;
    };

    // Alone, the picture covers at least 34 of the item's 40 rows; with text beside it, it stays
    // smaller.
    EXPECT_GE (inked ({}), 34);
    EXPECT_LT (inked ("1/8"), 34);
}

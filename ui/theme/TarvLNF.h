#pragma once

#include "ui/theme/Artwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// Where the parts of an image-strip knob go for a slider of a given size and position. Pure
// arithmetic, shared by the drawing and its tests.
struct KnobLayout
{
    static constexpr int numRingLeds = 27;
    static constexpr int topRingLed = 13;

    enum RingPicture : std::uint8_t { unlit = 0, lit, alt };

    float scale = 1.0f;        // 1 above 81 px width, else width / 108
    bool smallStrip = false;   // the 136 px strip below 90 px width
    int frameIndex = -1;       // -1 when the strip has no frames
    int frameX = 0, frameY = 0, frameSize = 0;   // frameSize <= 0: nothing fits, nothing is drawn
    int ledW = 0, ledH = 0;
    float centreX = 0.0f, centreY = 0.0f;        // the ring turns about this point
    std::array<RingPicture, numRingLeds> ring {};

    // width, height: the slider's drawing area; position: 0 to 1; midIsZero: the ring lights
    // outwards from the top LED (sliders named "mid_is_zero_slider").
    static KnobLayout compute (int width, int height, float position, bool midIsZero,
                               int frameCount = Artwork::knobFrameCount);

    // Angle of ring LED k in radians, 0 straight up, clockwise: -144 to +144 degrees.
    static float ringLedAngle (int k);

    // Knobs narrower than 90 px take their frames from the 136 px strip.
    static bool usesSmallStrip (int width) noexcept { return width < 90; }
};

// The editor's base look: image-strip knobs with an LED ring, lamp toggles, the embedded
// Roboto Medium for labels, text buttons and slider value boxes, and a few dark colours. Every
// panel owns its own looks; they share the decoded pictures through the image cache and one
// typeface.
class TarvLNF : public juce::LookAndFeel_V4
{
public:
    TarvLNF();
    ~TarvLNF() override;

    // The embedded Roboto Medium. One typeface serves every look that is alive; it is released
    // with the last look (never at static destruction, after JUCE has shut down).
    static juce::Typeface::Ptr getRobotoMediumTypeface();

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    // Draws the text where buttonTextArea says, at the height getTextButtonFont fitted.
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    // A menu item that is a picture alone (the ratchet menu's glyphs) shows it at the item's
    // whole height, not in the small space beside a text.
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getLabelFont (juce::Label&) override;
    // A label's own border, narrowed in a label too small for it (a tiny label keeps its text).
    juce::BorderSize<int> getLabelBorderSize (juce::Label&) override;
    // The controls whose fitted text height this look keeps (for tests).
    std::size_t fittedControls() const noexcept { return fitMemos.size(); }
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // The largest height up to `font`'s at which `text` shows whole inside `area` as the framework
    // fits text (drawFittedText: `maxLines` lines, 0 for as many as the area's height holds at
    // that height; squeezed down to `minScale` of its width) and no glyph leaves `bounds`. Every
    // text of the editor is drawn at such a height, so none is cut at any size of the window.
    static juce::Font fittedFont (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                                  juce::Rectangle<int> bounds, juce::Justification, int maxLines, float minScale);
    // Whether `text` shows whole so (the test of fittedFont).
    static bool textFits (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                          juce::Rectangle<int> bounds, juce::Justification, int maxLines, float minScale);
    // Where a text button's text goes with a font (as the framework draws button text).
    static juce::Rectangle<int> buttonTextArea (const juce::TextButton&, const juce::Font&);
    // The width a combo box keeps for its arrow: 30 pixels, less in a box too narrow for them.
    static int comboArrowWidth (int width, int height) noexcept;

    // Where a toggle picture goes in a button: square pictures keep their proportions, centred;
    // others fill the button.
    static juce::Rectangle<int> toggleImageBounds (int imageWidth, int imageHeight, int buttonWidth, int buttonHeight);

    // Owners may change the fonts' heights at any time.
    juce::Font mainFont;    // Roboto Medium 17
    juce::Font smallFont;   // Roboto Medium 14
    juce::Image toggleOnImage;
    juce::Image toggleOffImage;
    std::vector<juce::Image> knobStrip168;
    std::vector<juce::Image> knobStrip136;
    juce::Image ringLedLit;
    juce::Image ringLedAlt;
    juce::Image ringLedUnlit;

protected:
    // Colour looks swap the lit lamp and the lit ring segment for their own.
    void useColourPictures (Artwork::LookColour look);

private:
    std::shared_ptr<const void> typefaceOwner;

    // The height each control's text was last fitted at, and what it was fitted for: a control
    // repaints with the same text and size far more often than either changes, and measuring a
    // text costs more than the rest of its paint (a sequence switch repaints hundreds).
    struct FitMemo
    {
        // The control it was fitted for: a memo whose control has gone is never used.
        juce::WeakReference<juce::Component> control;
        juce::String text;
        float base = 0.0f;
        int width = -1, height = -1, flags = 0;
        juce::BorderSize<int> border;
        float minScale = 0.0f;
        float fitted = 0.0f;
    };
    std::unordered_map<const juce::Component*, FitMemo> fitMemos;
    // The number of memos at which those of controls that have gone are dropped: the grid's looks
    // are shared by every open editor and outlive the controls of each one that closes.
    std::size_t pruneFitMemosAt = 256;
    template <typename Fit>
    juce::Font memoFit (juce::Component&, const juce::String& text, const juce::Font& base, int flags,
                        juce::BorderSize<int> border, float minScale, Fit&& fit);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvLNF)
};

// Opens pop-up menus inside the plug-in's window rather than as free desktop windows. The
// look of sequence 1.
class ForcePopupsInParentWindow : public TarvLNF
{
public:
    ForcePopupsInParentWindow() = default;
    ~ForcePopupsInParentWindow() override;

    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options& options) override;
    // A sub-menu opens away from its parent and never covers the menus it opened from; a quick
    // click on an open menu chooses as a slower one does.
    void preparePopupMenuWindow (juce::Component& newWindow) override;
};

// Smaller pop-up menu items (three quarters of the standard height).
class TarvPresetComboLNF : public ForcePopupsInParentWindow
{
public:
    TarvPresetComboLNF() = default;
    ~TarvPresetComboLNF() override;

    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
};

// The colour looks: the same look with a lamp and a lit ring segment of their own colour.
template <Artwork::LookColour lookColour>
class TarvColourLook : public ForcePopupsInParentWindow
{
public:
    TarvColourLook() { useColourPictures (lookColour); }
    ~TarvColourLook() override = default;
};

using TarvLNF_Yellow = TarvColourLook<Artwork::LookYellow>;
using TarvLNF_Cyan = TarvColourLook<Artwork::LookCyan>;   // its lit segment is the alternate (cyan) one
using TarvLNF_Red = TarvColourLook<Artwork::LookRed>;
using TarvLNF_Magenta = TarvColourLook<Artwork::LookMagenta>;
using TarvLNF_Purple = TarvColourLook<Artwork::LookPurple>;
using TarvLNF_Green = TarvColourLook<Artwork::LookGreen>;
using TarvLNF_BlueishGreen = TarvColourLook<Artwork::LookBlueishGreen>;

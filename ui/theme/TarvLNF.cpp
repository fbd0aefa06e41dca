/*
 * Draws the plug-in's controls from the embedded pictures and one typeface that all looks share.
 * drawRotarySlider paints each knob where KnobLayout::compute places the frame and each ring
 * segment. Button and label fonts come from a halving search over textFits, and the result is kept
 * per control in fitMemos until the control's size, text or settings change.
 * ForcePopupsInParentWindow hosts menus in the editor and adds sub-menu placement and quick-click
 * choosing to each menu window; TarvPresetComboLNF sizes the preset menu's items.
 */
#include "ui/theme/TarvLNF.h"

#include "ui/theme/MenuOnValue.h"
#include "ui/theme/SubMenuPlacement.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <mutex>
#include <vector>

//==============================================================================
namespace
{
// The typeface lives exactly as long as some look holds it: a static holder would be released
// after JUCE's shutdown, which the leak checks of a Debug build report.
struct SharedTypeface
{
    // Null when the embedded font is missing or cannot be loaded.
    juce::Typeface::Ptr typeface;
};

std::mutex typefaceMutex;
std::weak_ptr<SharedTypeface> typefaceHolder;

// Returns the live holder while any look still owns it; otherwise it builds and remembers a new
// one. A failed load still yields a holder, with a null typeface, and no new attempt is made until
// every holder is gone.
std::shared_ptr<SharedTypeface> acquireTypeface()
{
    const std::lock_guard<std::mutex> lock (typefaceMutex);

    if (auto held = typefaceHolder.lock())
        return held;

    auto made = std::make_shared<SharedTypeface>();
    const auto& font = Artwork::FontRobotoMedium();

    if (font.isValid())
        made->typeface = juce::Typeface::createSystemTypefaceFor (font.data, (size_t) font.size);

    if (made->typeface == nullptr)
        juce::Logger::writeToLog ("\nTarvelo: the embedded Roboto Medium could not be loaded; using the default typeface");

    // Only weakly held here: the last look to go releases the typeface.
    typefaceHolder = made;
    return made;
}

// The angles are in radians, as AffineTransform::rotated takes them, and are built once on first
// use.
const std::array<float, KnobLayout::numRingLeds>& ringAngles()
{
    // Accumulated in single precision from -0.8 pi in 26 equal steps, as the ring was designed.
    static const auto angles = []
    {
        std::array<float, KnobLayout::numRingLeds> a {};
        float angle = -2.5132742f;

        for (auto& v : a)
        {
            v = angle;
            angle += 0.19332878f;
        }

        return a;
    }();

    return angles;
}
} // namespace

//==============================================================================
float KnobLayout::ringLedAngle (int k)
{
    return ringAngles()[(size_t) juce::jlimit (0, numRingLeds - 1, k)];
}

KnobLayout KnobLayout::compute (int width, int height, float position, bool midIsZero, int frameCount)
{
    KnobLayout l;
    // A NaN or infinite position counts as 0; any other is clamped to 0 to 1.
    const auto p = std::isfinite (position) ? juce::jlimit (0.0f, 1.0f, position) : 0.0f;

    // Full size above 81 pixels wide; at 81 or less the scale is width / 108, so 81 gives 0.75 and
    // 54 gives 0.5.
    l.scale = width > 81 ? 1.0f : (float) width / 108.0f;
    l.smallStrip = usesSmallStrip (width);
    // Rounds down: with the 55 frames and p = 0.5, 54 x 0.5 gives frame 27, the upright one. No
    // frames gives -1, which drawRotarySlider skips.
    l.frameIndex = frameCount > 0 ? (int) ((float) (frameCount - 1) * p) : -1;

    const auto top = (int) (12.0f * l.scale + 0.5f);
    // A square frame; its side is zero or less for a knob shorter than its top margin.
    l.frameSize = juce::jmin (height - top, width);
    l.frameX = (width - l.frameSize) / 2;
    l.frameY = top;

    l.ledW = (int) (11.0f * l.scale + 0.5f);
    l.ledH = (int) (18.0f * l.scale + 0.5f);
    l.centreX = (float) width * 0.5f;
    l.centreY = (float) top + (float) l.frameSize * 0.5f;

    if (! midIsZero)
    {
        // Lights the first floor(numRingLeds x p) segments from the start of the ring; p = 1
        // lights them all.
        const auto n = (int) ((float) numRingLeds * p);

        for (int k = 0; k < n && k < numRingLeds; ++k)
            l.ring[(size_t) k] = lit;
    }
    else if (p >= 0.5f)
    {
        // From the top segment onwards, c + 1 segments are lit, with c capped so the last index
        // stays on the ring; p = 0.5 lights the top one alone.
        const auto c = juce::jmin ((int) ((p - 0.5f) * (float) numRingLeds), numRingLeds - 1 - topRingLed);

        for (int k = topRingLed; k <= topRingLed + c; ++k)
            l.ring[(size_t) k] = lit;
    }
    else
    {
        // Below the middle, the top segment and the o before it take the alternate picture; o is
        // capped at topRingLed so no index goes below 0.
        const auto o = juce::jmin ((int) ((0.5f - p) * (float) numRingLeds), topRingLed);

        for (int k = topRingLed - o; k <= topRingLed; ++k)
            l.ring[(size_t) k] = alt;
    }

    return l;
}

//==============================================================================
TarvLNF::TarvLNF()
{
    // The base look's colour pictures; coloured looks swap them through useColourPictures.
    toggleOnImage = Artwork::ToggleOn (Artwork::LookBase).load();
    toggleOffImage = Artwork::ToggleOff().load();

    // Both strips are kept, and drawRotarySlider picks one by the knob's width each time it
    // paints.
    knobStrip168.reserve ((size_t) Artwork::knobFrameCount);
    knobStrip136.reserve ((size_t) Artwork::knobFrameCount);

    for (int k = 0; k < Artwork::knobFrameCount; ++k)
        knobStrip168.push_back (Artwork::KnobStrip168 (k).load());

    for (int k = 0; k < Artwork::knobFrameCount; ++k)
        knobStrip136.push_back (Artwork::KnobStrip136 (k).load());

    ringLedLit = Artwork::RingLedLit (Artwork::LookBase).load();
    ringLedAlt = Artwork::RingLedAlt().load();
    ringLedUnlit = Artwork::RingLedUnlit().load();

    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xbfffffff));
    setColour (juce::Label::textColourId, juce::Colour (0xbfffffff));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0x99ffffff));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xf2ffffff));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xbfffffff));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00ffffff));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xbfffffff));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xe0353433));

    // Kept in typefaceOwner, so the typeface lives at least as long as this look.
    auto shared = acquireTypeface();

    // Without the embedded typeface, the default one is used at the same height.
    if (shared->typeface != nullptr)
        mainFont = juce::Font (shared->typeface).withHeight (17.0f);
    else
        mainFont = juce::Font (17.0f);

    smallFont = mainFont.withHeight (14.0f);
    typefaceOwner = std::move (shared);
}

TarvLNF::~TarvLNF() = default;

// The returned pointer holds its own reference, so the typeface outlives any holder this call made
// and released.
juce::Typeface::Ptr TarvLNF::getRobotoMediumTypeface()
{
    return acquireTypeface()->typeface;
}

// Only the lit toggle and lit segment differ per colour; the dark toggle and the alternate and
// unlit segments stay shared.
void TarvLNF::useColourPictures (Artwork::LookColour look)
{
    toggleOnImage = Artwork::ToggleOn (look).load();
    ringLedLit = Artwork::RingLedLit (look).load();
}

namespace
{
// `font` when it fits, else the largest height on a half-pixel grid down to 4 pixels that fits
// (4 pixels when none does), found by halving the range: a label that paints often costs a few
// layouts, not one per half pixel.
template <typename Fits>
juce::Font largestFitting (const juce::Font& font, Fits&& fits)
{
    // A font that already fits keeps its own height, with no search.
    if (fits (font))
        return font;

    // Heights are counted in half pixels: fitting is the largest known to fit (8 is never tried),
    // failing the smallest known not to. For a 17 pixel font the range is 8 to 34, and the first
    // height tried is 21, which is 10.5 pixels.
    constexpr int smallest = 8;   // half pixels
    int fitting = smallest, failing = juce::jmax (smallest + 1, (int) std::floor (font.getHeight() * 2.0f));

    while (failing - fitting > 1)
    {
        const int mid = (fitting + failing) / 2;
        (fits (font.withHeight ((float) mid / 2.0f)) ? fitting : failing) = mid;
    }

    return font.withHeight ((float) fitting / 2.0f);
}
} // namespace

bool TarvLNF::textFits (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                        juce::Rectangle<int> bounds, juce::Justification justification, int maxLines, float minScale)
{
    // Blank text fits anything, so its control keeps its full font size.
    if (text.trim().isEmpty())
        return true;

    // With no room, any visible text fails, so a fitted font falls to 4 pixels.
    if (area.isEmpty())
        return false;

    // Most texts fit on one line at their own height: that costs one width measure.
    if (font.getHeight() <= (float) area.getHeight() && ! text.containsAnyOf ("\r\n")
        && font.getStringWidthFloat (text) <= (float) area.getWidth())
        return true;

    // With no line count given, the area allows as many lines as it holds, at least one: 40 pixels
    // at 17 gives 2.
    const int lines = maxLines > 0 ? maxLines : juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
    juce::GlyphArrangement glyphs;
    // The framework may squeeze, wrap or cut the text with an ellipsis; the checks below reject
    // losses and split words.
    glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), justification, lines, minScale);

    // Cut text loses characters (an ellipsis stands for them); every glyph stays in the bounds;
    // lines break between words, never inside one ("-3" over two lines reads as two texts).
    juce::String shown;
    std::vector<float> baselines;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        if (const auto& glyph = glyphs.getGlyph (i); ! glyph.isWhitespace())
        {
            shown += juce::String::charToString (glyph.getCharacter());
            baselines.push_back (glyph.getBaselineY());
        }
    }

    if (shown != text.removeCharacters (" \t\r\n"))
        return false;

    // k follows the text's non-blank characters through the glyphs, and within a word a baseline
    // unlike the previous glyph's means the word was split. For "-3" laid out on two lines, the
    // "3" sits lower than the "-", so the text fails.
    size_t k = 0;
    bool inWord = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (juce::CharacterFunctions::isWhitespace (*p))
        {
            inWord = false;
            continue;
        }

        if (k >= baselines.size() || (inWord && baselines[k] != baselines[k - 1]))
            return false;

        inWord = true;
        ++k;
    }

    // The ink may reach past area (into a label's border) but no more than half a pixel past
    // bounds.
    const auto inked = glyphs.getBoundingBox (0, -1, false);
    return bounds.toFloat().expanded (0.5f).contains (inked);
}

// The largest font up to `font` for which textFits holds.
juce::Font TarvLNF::fittedFont (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                                juce::Rectangle<int> bounds, juce::Justification justification, int maxLines, float minScale)
{
    return largestFitting (font, [&] (const juce::Font& f) { return textFits (f, text, area, bounds, justification, maxLines, minScale); });
}

// For an 80 by 24 button and a 17 pixel font: yIndent is min(2, 7) = 2, and each side indent is
// min(10, 2 + 6) = 8, giving 64 by 20 at (8, 2). A narrow button's width can be zero or less.
juce::Rectangle<int> TarvLNF::buttonTextArea (const juce::TextButton& button, const juce::Font& font)
{
    // The framework's text button indents from the corners and the font's height, with a
    // narrower margin above and below: two lines of a small button keep a readable size.
    const int yIndent = juce::jmin (2, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    return { leftIndent, yIndent, button.getWidth() - leftIndent - rightIndent, button.getHeight() - yIndent * 2 };
}

void TarvLNF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    // Disabled buttons draw at half their colour's alpha.
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // At most two lines, as getTextButtonFont fitted for; an area with no width draws nothing.
    if (const auto area = buttonTextArea (button, font); area.getWidth() > 0)
        g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 2);
}

// Remembers the fitted height per control address, together with every input that shaped it; fit
// runs only when one of those inputs changes.
template <typename Fit>
juce::Font TarvLNF::memoFit (juce::Component& c, const juce::String& text, const juce::Font& base, int flags,
                             juce::BorderSize<int> border, float minScale, Fit&& fit)
{
    // Erases memos whose control reads as null, then sets the next threshold to twice what is
    // left, at least 256: 100 left gives 256, 300 gives 600.
    if (fitMemos.size() >= pruneFitMemosAt)
    {
        std::erase_if (fitMemos, [] (const auto& memo) { return memo.second.control == nullptr; });
        pruneFitMemosAt = juce::jmax ((std::size_t) 256, 2 * fitMemos.size());
    }

    auto& m = fitMemos[&c];

    // A memo left at this address by a control that has gone is not this control's.
    if (m.control != &c || m.width != c.getWidth() || m.height != c.getHeight() || m.base != base.getHeight()
        || m.flags != flags || m.border != border || m.minScale != minScale || m.text != text)
    {
        m = { &c, text, base.getHeight(), c.getWidth(), c.getHeight(), flags, border, minScale, fit().getHeight() };
    }

    return m.fitted == base.getHeight() ? base : base.withHeight (m.fitted);
}

namespace
{
// The texts a control is fitted for: its own and those it is to be fitted as (a row of controls
// that shows its texts in one size), one per line.
juce::StringArray textsToFit (const juce::Component& c, const juce::String& text)
{
    // texts[0] is always the control's own text; the property adds one more text per line.
    juce::StringArray texts { text };

    if (const auto* as = c.getProperties().getVarPointer (juce::Identifier ("tarveloFitsAs")))
        texts.addLines (as->toString());

    return texts;
}

// The smallest of the largest heights at which each text fits.
template <typename FitOne>
juce::Font fitAll (const juce::StringArray& texts, FitOne&& fitOne)
{
    auto font = fitOne (texts[0]);

    for (int i = 1; i < texts.size(); ++i)
        if (const auto f = fitOne (texts[i]); f.getHeight() < font.getHeight())
            font = f;

    return font;
}
} // namespace

// The height argument is unused: the fit depends on the button's own size.
juce::Font TarvLNF::getTextButtonFont (juce::TextButton& button, int)
{
    const auto texts = textsToFit (button, button.getButtonText());
    // Connected edges change the side indents, so they are part of the memo's key.
    const int connected = button.getConnectedEdgeFlags();

    return memoFit (button, texts.joinIntoString ("\n"), mainFont, connected, {}, 0.0f, [&]
    {
        // The text area narrows as the font grows: each height is tried with its own area.
        const auto bounds = button.getLocalBounds();
        return fitAll (texts, [&] (const juce::String& text)
        {
            return largestFitting (mainFont, [&] (const juce::Font& f)
            {
                return textFits (f, text, buttonTextArea (button, f), bounds, juce::Justification::centred, 2, 0.0f);
            });
        });
    });
}

juce::Font TarvLNF::getLabelFont (juce::Label& label)
{
    const auto border = getLabelBorderSize (label);
    // The label's own font height in the look's typeface is the ceiling: fitting only shrinks it.
    const auto base = mainFont.withHeight (label.getFont().getHeight());
    const auto texts = textsToFit (label, label.getText());

    return memoFit (label, texts.joinIntoString ("\n"), base, label.getJustificationType().getFlags(), border, label.getMinimumHorizontalScale(), [&]
    {
        return fitAll (texts, [&] (const juce::String& text)
        {
            return fittedFont (base, text, border.subtractedFrom (label.getLocalBounds()), label.getLocalBounds(),
                               label.getJustificationType(), 0, label.getMinimumHorizontalScale());
        });
    });
}

juce::BorderSize<int> TarvLNF::getLabelBorderSize (juce::Label& label)
{
    const auto b = label.getBorderSize();
    // Each side's border is capped at an eighth of the label across or down, so a 24 pixel wide
    // label keeps at most 3 on the left and right.
    const int across = label.getWidth() / 8, down = label.getHeight() / 8;
    return { juce::jmin (b.getTop(), down), juce::jmin (b.getLeft(), across), juce::jmin (b.getBottom(), down), juce::jmin (b.getRight(), across) };
}

int TarvLNF::comboArrowWidth (int width, int height) noexcept
{
    // The smaller of a third of the width and the height, at most 30: 120 by 24 gives 24, and 200
    // by 40 gives 30.
    return juce::jlimit (0, 30, juce::jmin (width / 3, height));
}

void TarvLNF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto bounds = juce::Rectangle<int> (0, 0, width, height).toFloat();
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f, 0.5f), 3.0f, 1.0f);

    // The arrow as the framework draws it, in the room the box keeps for it.
    const int room = comboArrowWidth (width, height);
    const juce::Rectangle<int> arrowZone (width - room, 0, room * 2 / 3, height);
    const float inset = juce::jmin (3.0f, (float) arrowZone.getWidth() / 5.0f);
    juce::Path path;
    path.startNewSubPath ((float) arrowZone.getX() + inset, (float) arrowZone.getCentreY() - 2.0f);
    path.lineTo ((float) arrowZone.getCentreX(), (float) arrowZone.getCentreY() + 3.0f);
    path.lineTo ((float) arrowZone.getRight() - inset, (float) arrowZone.getCentreY() - 2.0f);

    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (path, juce::PathStrokeType (2.0f));
}

void TarvLNF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text label fills the box, less the arrow's room and a 1 pixel edge at the top, left and
    // bottom.
    label.setBounds (1, 1, box.getWidth() - comboArrowWidth (box.getWidth(), box.getHeight()), box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

// A square picture keeps its shape as the largest centred square, so a 40 by 20 button draws it 20
// by 20 at (10, 0); any other picture is stretched over the button.
juce::Rectangle<int> TarvLNF::toggleImageBounds (int imageWidth, int imageHeight, int buttonWidth, int buttonHeight)
{
    if (imageWidth == imageHeight)
    {
        const auto side = juce::jmin (buttonWidth, buttonHeight);
        return { (buttonWidth - side) / 2, (buttonHeight - side) / 2, side, side };
    }

    return { 0, 0, buttonWidth, buttonHeight };
}

void TarvLNF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool shouldDrawButtonAsDown)
{
    const auto& picture = (button.getToggleState() || shouldDrawButtonAsDown) ? toggleOnImage : toggleOffImage;

    if (! picture.isValid())
        return;

    const auto r = toggleImageBounds (picture.getWidth(), picture.getHeight(), button.getWidth(), button.getHeight());
    g.drawImage (picture, r.getX(), r.getY(), r.getWidth(), r.getHeight(), 0, 0, picture.getWidth(), picture.getHeight());
}

void TarvLNF::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x99));
    g.drawRect (0, 0, width, height, 1);
}

void TarvLNF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                 bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                 const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                 const juce::Colour* textColour)
{
    // Only an item with just an icon is drawn here; separators, items with text and sub-menu items
    // keep the framework's drawing.
    if (isSeparator || icon == nullptr || text.isNotEmpty() || hasSubMenu)
    {
        LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                           shortcutKeyText, icon, textColour);
        return;
    }

    const auto r = area.reduced (1);

    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
    }

    // The icon sits 3 pixels inside the item, at half opacity when the item is inactive.
    icon->drawWithin (g, r.reduced (2).toFloat(), juce::RectanglePlacement::centred, isActive ? 1.0f : 0.5f);
}

void TarvLNF::drawRotarySlider (juce::Graphics& g, int, int, int width, int height, float sliderPosProportional,
                                float, float, juce::Slider& slider)
{
    const auto& strip = KnobLayout::usesSmallStrip (width) ? knobStrip136 : knobStrip168;
    // A slider named "mid_is_zero_slider" lights its ring outwards from the top segment.
    const auto layout = KnobLayout::compute (width, height, sliderPosProportional,
                                             slider.getName() == "mid_is_zero_slider", (int) strip.size());

    // A knob too short for its top margin has no room for anything.
    if (layout.frameSize <= 0)
        return;

    const juce::Graphics::ScopedSaveState saved (g);

    if (! slider.isEnabled())
        g.setOpacity (0.6f);

    if (juce::isPositiveAndBelow (layout.frameIndex, (int) strip.size()))
    {
        const auto& frame = strip[(size_t) layout.frameIndex];

        if (frame.isValid())
            g.drawImage (frame, layout.frameX, layout.frameY, layout.frameSize, layout.frameSize,
                         0, 0, frame.getWidth(), frame.getHeight());
    }

    // All three segment pictures are scaled by the lit one's size; without it there is no ring.
    if (! ringLedLit.isValid() || layout.ledW <= 0 || layout.ledH <= 0)
        return;

    // Each segment is scaled to ledW by ledH and stood upright at the knob's top middle; rotating
    // it about the frame's centre moves it onto the ring.
    const auto upright = juce::AffineTransform::scale ((float) layout.ledW / (float) ringLedLit.getWidth(),
                                                       (float) layout.ledH / (float) ringLedLit.getHeight())
                             .translated ((float) width * 0.5f - (float) layout.ledW * 0.5f, 0.0f);

    for (int k = 0; k < KnobLayout::numRingLeds; ++k)
    {
        const auto which = layout.ring[(size_t) k];
        const auto& picture = which == KnobLayout::lit ? ringLedLit : which == KnobLayout::alt ? ringLedAlt : ringLedUnlit;

        if (picture.isValid() && ! g.isClipEmpty())
            g.drawImageTransformed (picture, upright.rotated (KnobLayout::ringLedAngle (k), layout.centreX, layout.centreY));
    }
}

juce::Label* TarvLNF::createSliderTextBox (juce::Slider& slider)
{
    auto* label = new juce::Label();
    label->setFont (smallFont);
    label->setJustificationType (juce::Justification::centred);
    label->setKeyboardType (juce::TextInputTarget::decimalKeyboard);

    const auto text = slider.findColour (juce::Slider::textBoxTextColourId);
    label->setColour (juce::Label::textColourId, text);
    label->setColour (juce::TextEditor::textColourId, text);
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    return label;
}

//==============================================================================
ForcePopupsInParentWindow::~ForcePopupsInParentWindow() = default;

// Uses the first of these that applies: the options' own parent, the target when it is the editor,
// the editor around the target, then the target's top level.
juce::Component* ForcePopupsInParentWindow::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    if (auto* parent = options.getParentComponent())
        return parent;

    if (auto* target = options.getTargetComponent())
    {
        // Plug-in wrappers put the editor inside a component of their own: the editor, not the
        // wrapper's top level, is the window the menu belongs to.
        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (target))
            return editor;

        if (auto* editor = target->findParentComponentOfClass<juce::AudioProcessorEditor>())
            return editor;

        return target->getTopLevelComponent();
    }

    return nullptr;
}

void ForcePopupsInParentWindow::preparePopupMenuWindow (juce::Component& newWindow)
{
    TarvLNF::preparePopupMenuWindow (newWindow);
    submenus::place (newWindow);
    menuonvalue::chooseOnQuickClicks (newWindow);
}

//==============================================================================
TarvPresetComboLNF::~TarvPresetComboLNF() = default;

void TarvPresetComboLNF::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                    int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    // 75% of the standard item height, rounded down: 24 gives 18.
    const auto e = (int) ((float) standardMenuItemHeight * 0.75f);

    if (isSeparator)
    {
        idealWidth = 50;
        // A separator is 50 wide and a tenth of e high, 1 for e = 18.
        idealHeight = e >= 1 ? e / 10 : 10;
        return;
    }

    auto font = getPopupMenuFont();

    if (e < 1)
    {
        idealHeight = juce::roundToInt (font.getHeight() * 1.1f);
    }
    else
    {
        idealHeight = e;

        // The font shrinks to leave 10% spare in the height: 18 allows about 16.4 pixels.
        if (font.getHeight() > (float) e / 1.1f)
            font.setHeight ((float) e / 1.1f);
    }

    // Adds one item height of room on each side of the text: an item 18 high gets 36 extra.
    idealWidth = (int) std::ceil (font.getStringWidthFloat (text)) + 2 * idealHeight;
}

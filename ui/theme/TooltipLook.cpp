/*
 * Sizes and draws tooltips whose text breaks into lines where a path breaks. layout wraps a tip to
 * a width less the side padding and measures the widest line. getTooltipBounds lays the tip out at
 * the narrower of maxTipWidth and the window less its edge gap. drawTooltip lays it out again at
 * the width it was handed, which comes out as the same lines because font and padding are shared.
 */
#include "ui/theme/TooltipLook.h"

#include "ui/theme/LineBreaks.h"

#include <cmath>

namespace
{
// Rounded up so lines never overlap: the 13-point tip font gives 13 pixels a line.
int lineHeight() { return (int) std::ceil (TooltipLook::font().getHeight()); }
} // namespace

juce::Font TooltipLook::font()
{
    return juce::Font (13.0f, juce::Font::bold);
}

TooltipLook::Layout TooltipLook::layout (const juce::String& tip, int maxWidth)
{
    Layout l;
    const auto tipFont = font();
    // Text wraps inside the padding: a maxWidth of 414 leaves lines at most 400 wide.
    l.lines = linebreaks::wrap (tip, tipFont, (float) (maxWidth - padX));
    l.width = (int) std::ceil (linebreaks::widest (l.lines, tipFont)) + padX;
    // Three lines come to 3 * 13 + 6 = 45 pixels high.
    l.height = l.lines.size() * lineHeight() + padY;
    return l;
}

juce::Rectangle<int> TooltipLook::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                    juce::Rectangle<int> parentArea)
{
    const auto area = parentArea.reduced (edgeGap);
    // In a window 300 wide the area is 292, so the tip wraps at 292 rather than 414.
    const auto l = layout (tipText, juce::jmin (maxTipWidth, area.getWidth()));

    // Beside the pointer as the framework places a tip, on the side with more room.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (l.width + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (l.height + 6) : screenPos.y + 6,
                                 l.width, l.height)
        .constrainedWithin (area);
}

void TooltipLook::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 5.0f);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    // Half a pixel in, so the one-pixel outline falls wholly inside the bounds.
    g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 1.0f);

    // Laid out again at the width the bounds were made for: the same lines.
    const auto l = layout (text, width);
    g.setColour (findColour (juce::TooltipWindow::textColourId));
    g.setFont (font());
    for (int i = 0; i < l.lines.size(); ++i)
        g.drawText (l.lines[i], padX / 2, padY / 2 + i * lineHeight(), width - padX, lineHeight(),
                    juce::Justification::centredLeft, false);
}

#include "ui/NoticeBox.h"

#include "ui/theme/LineBreaks.h"

#include <cmath>

namespace
{
constexpr int titleHeight = 28;
constexpr int buttonHeight = 32;
constexpr int gapAboveButton = 6;
const juce::BorderSize<int> margins { 10, 14, 10, 14 };
// Above the first line and below the last.
constexpr int linesPadding = 2;

// Everything of the box but its message.
int chromeHeight()
{
    return margins.getTopAndBottom() + titleHeight + gapAboveButton + buttonHeight;
}
} // namespace

int NoticeBox::Lines::lineHeight() const
{
    return (int) std::ceil (font.getHeight());
}

void NoticeBox::Lines::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (font);

    const int h = lineHeight();
    for (int i = 0; i < lines.size(); ++i)
        g.drawText (lines[i], inset, linesPadding + i * h, getWidth() - inset, h, juce::Justification::centredLeft, false);
}

NoticeBox::NoticeBox()
{
    title.setFont (juce::Font (18.0f, juce::Font::bold));
    title.setJustificationType (juce::Justification::centredLeft);
    okButton.onClick = [this] { setVisible (false); };

    scroller.setViewedComponent (&lines, false);
    scroller.setScrollBarsShown (true, false);

    addAndMakeVisible (title);
    addAndMakeVisible (scroller);
    addAndMakeVisible (okButton);
    setWantsKeyboardFocus (true);
    setSize (boxWidth, boxHeight);
}

NoticeBox::~NoticeBox() = default;

void NoticeBox::layOut (int width, int maxHeight)
{
    const int textWidth = width - margins.getLeftAndRight();
    const auto linesFor = [this] (int w) { return linebreaks::wrap (messageText, lines.font, (float) (w - 2 * Lines::inset)); };
    const auto heightOf = [this] (const juce::StringArray& l) { return l.size() * lines.lineHeight() + 2 * linesPadding; };

    lines.lines = linesFor (textWidth);
    const int needed = chromeHeight() + heightOf (lines.lines);

    // As high as the lines need (never lower than a box of a line or two), as high as the window
    // allows; a window too low for even one line still gets one, and the message scrolls.
    const int height = juce::jmin (juce::jmax (needed, boxHeight), juce::jmax (maxHeight, chromeHeight() + lines.lineHeight()));
    int contentWidth = textWidth;

    if (needed > height)
    {
        // The scroll bar takes its width from the lines.
        contentWidth -= scroller.getScrollBarThickness();
        lines.lines = linesFor (contentWidth);
    }

    lines.setSize (contentWidth, heightOf (lines.lines));
    setSize (width, height);
    lines.repaint();
}

void NoticeBox::show (juce::Component& holder, const juce::String& titleText, const juce::String& text)
{
    title.setText (titleText, juce::dontSendNotification);
    messageText = text;

    if (getParentComponent() != &holder)
        holder.addChildComponent (*this);

    // Never wider or taller than the window it is in.
    layOut (juce::jmin (boxWidth, holder.getWidth() - 20), holder.getHeight() - 20);
    scroller.setViewPosition (0, 0);
    setCentrePosition (holder.getLocalBounds().getCentre());
    setVisible (true);
    toFront (true);
}

void NoticeBox::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (juce::Colour (0xf0202020));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (juce::Colour (0xff6a6a6a));
    g.drawRoundedRectangle (area, 6.0f, 2.0f);
}

void NoticeBox::resized()
{
    auto area = margins.subtractedFrom (getLocalBounds());
    title.setBounds (area.removeFromTop (titleHeight));
    okButton.setBounds (area.removeFromBottom (buttonHeight).removeFromRight (90));
    area.removeFromBottom (gapAboveButton);
    scroller.setBounds (area);
}

bool NoticeBox::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey)
    {
        setVisible (false);
        return true;
    }

    // The arrow and page keys scroll a message taller than its place.
    return scroller.keyPressed (key);
}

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
    okButton.onClick = [this] { close (1); };
    cancelButton.onClick = [this] { close (0); };

    scroller.setViewedComponent (&lines, false);
    scroller.setScrollBarsShown (true, false);

    addAndMakeVisible (title);
    addAndMakeVisible (scroller);
    addAndMakeVisible (okButton);
    addChildComponent (cancelButton);
    setWantsKeyboardFocus (true);
    setSize (boxWidth, boxHeight);
}

void NoticeBox::layOut (int width, int maxHeight)
{
    const int textWidth = width - margins.getLeftAndRight();
    const auto linesFor = [this] (int w) { return linebreaks::wrap (messageText, lines.font, (float) (w - 2 * Lines::inset)); };
    const auto heightOf = [this] (const juce::StringArray& l) { return l.size() * lines.lineHeight() + 2 * linesPadding; };

    lines.lines = linesFor (textWidth);
    const int needed = chromeHeight() + heightOf (lines.lines);

    // As high as the lines need (never lower than a box of a line or two), as high as the window
    // allows; the message scrolls in what is left.
    const int height = juce::jmin (juce::jmax (needed, boxHeight), maxHeight);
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

void NoticeBox::show (juce::Component& newHolder, const juce::String& titleText, const juce::String& text)
{
    if (isCurrentlyModal (false))
        exitModalState (0);

    cancelButton.setVisible (false);
    holdIn (newHolder, titleText, text);
}

void NoticeBox::ask (juce::Component& newHolder, const juce::String& titleText, const juce::String& text,
                     std::function<void (int)> answered)
{
    if (isCurrentlyModal (false))
        exitModalState (0);

    cancelButton.setVisible (true);
    holdIn (newHolder, titleText, text);

    // The answer goes to the asker even when the box is gone by then (the editor closed): 0. It
    // comes after the box closed; a box shown again meanwhile stays.
    enterModalState (true, juce::ModalCallbackFunction::create (
        [safe = juce::Component::SafePointer<NoticeBox> (this), shown = showings, answered = std::move (answered)] (int result)
        {
            if (safe != nullptr && safe->showings == shown)
                safe->setVisible (false);
            if (answered)
                answered (result);
        }), false);
}

void NoticeBox::holdIn (juce::Component& newHolder, const juce::String& titleText, const juce::String& text)
{
    ++showings;
    setName (titleText);
    title.setText (titleText, juce::dontSendNotification);
    messageText = text;

    if (getParentComponent() != &newHolder)
        newHolder.addChildComponent (*this);

    place();
    scroller.setViewPosition (0, 0);
    setVisible (true);
    toFront (true);
}

void NoticeBox::place()
{
    auto* holder = getParentComponent();

    if (holder == nullptr)
        return;

    // Never wider or taller than the window it is in: with room around it while the window has
    // room, else as large as the window, the message scrolling in what is left.
    const int w = holder->getWidth(), h = holder->getHeight();
    const int roomy = chromeHeight() + lines.lineHeight() + 2 * edgeGap;
    layOut (juce::jmax (0, juce::jmin (boxWidth, w - 2 * edgeGap)), juce::jmax (0, h >= roomy ? h - 2 * edgeGap : h));
    setCentrePosition (holder->getLocalBounds().getCentre());
}

void NoticeBox::close (int result)
{
    if (isCurrentlyModal (false))
        exitModalState (result);

    setVisible (false);
}

void NoticeBox::parentSizeChanged()
{
    if (isVisible())
        place();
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
    // The buttons first: in a box too low for everything they stay, and the message gives way.
    auto area = margins.subtractedFrom (getLocalBounds());
    auto buttons = area.removeFromBottom (buttonHeight);
    okButton.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (gapAboveButton);
    cancelButton.setBounds (buttons.removeFromRight (90));
    area.removeFromBottom (gapAboveButton);
    title.setBounds (area.removeFromTop (titleHeight));
    scroller.setBounds (area);
}

bool NoticeBox::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey)
    {
        close (key == juce::KeyPress::returnKey ? 1 : 0);
        return true;
    }

    // The arrow and page keys scroll a message taller than its place.
    return scroller.keyPressed (key);
}

#include "ui/NoticeBox.h"

#include <cmath>

namespace
{
constexpr int titleHeight = 28;
constexpr int buttonHeight = 32;
constexpr int gapAboveButton = 6;
const juce::BorderSize<int> margins { 10, 14, 10, 14 };
} // namespace

NoticeBox::NoticeBox()
{
    title.setFont (juce::Font (18.0f, juce::Font::bold));
    title.setJustificationType (juce::Justification::centredLeft);
    message.setFont (juce::Font (15.0f));
    message.setJustificationType (juce::Justification::topLeft);
    message.setMinimumHorizontalScale (1.0f);
    okButton.onClick = [this] { setVisible (false); };

    addAndMakeVisible (title);
    addAndMakeVisible (message);
    addAndMakeVisible (okButton);
    setWantsKeyboardFocus (true);
    setSize (boxWidth, boxHeight);
}

NoticeBox::~NoticeBox() = default;

juce::String NoticeBox::wrapAtSeparators (const juce::String& text, const juce::Font& font, float width)
{
    juce::StringArray lines;

    for (const auto& paragraph : juce::StringArray::fromLines (text))
    {
        // Pieces that each end where a line may break: after a "/" or a space.
        juce::StringArray pieces;
        juce::String piece;
        for (auto p = paragraph.getCharPointer(); ! p.isEmpty(); ++p)
        {
            piece += juce::String::charToString (*p);
            if (*p == '/' || *p == ' ')
            {
                pieces.add (piece);
                piece.clear();
            }
        }
        if (piece.isNotEmpty())
            pieces.add (piece);

        juce::String line;
        for (const auto& next : pieces)
        {
            if (line.isNotEmpty() && font.getStringWidthFloat ((line + next).trimEnd()) > width)
            {
                lines.add (line.trimEnd());
                line.clear();
            }
            line += next;
        }
        lines.add (line.trimEnd());
    }

    return lines.joinIntoString ("\n");
}

juce::Rectangle<int> NoticeBox::messageArea (juce::Rectangle<int> box) const
{
    auto area = margins.subtractedFrom (box);
    area.removeFromTop (titleHeight);
    area.removeFromBottom (buttonHeight + gapAboveButton);
    return area;
}

int NoticeBox::heightFor (int width, int maxHeight)
{
    // The lines as the label draws them, inside its own border.
    auto& look = getLookAndFeel();
    const auto font = look.getLabelFont (message);
    const auto border = look.getLabelBorderSize (message);
    const auto area = messageArea ({ width, boxHeight });
    const auto shown = wrapAtSeparators (messageText, font, (float) border.subtractedFrom (area).getWidth());
    message.setText (shown, juce::dontSendNotification);

    const int lines = juce::StringArray::fromLines (shown).size();
    const int needed = boxHeight - area.getHeight() + border.getTopAndBottom() + (int) std::ceil ((float) lines * font.getHeight());
    return juce::jlimit (juce::jmin (boxHeight, maxHeight), juce::jmax (boxHeight, maxHeight), needed);
}

void NoticeBox::show (juce::Component& holder, const juce::String& titleText, const juce::String& text)
{
    title.setText (titleText, juce::dontSendNotification);
    messageText = text;

    if (getParentComponent() != &holder)
        holder.addChildComponent (*this);

    // Never wider or taller than the window it is in.
    const int w = juce::jmin (boxWidth, holder.getWidth() - 20);
    setSize (w, heightFor (w, holder.getHeight() - 20));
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
    message.setBounds (messageArea (getLocalBounds()));
}

bool NoticeBox::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey)
    {
        setVisible (false);
        return true;
    }

    return false;
}

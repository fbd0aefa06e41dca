#include "ui/NoticeBox.h"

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

void NoticeBox::show (juce::Component& holder, const juce::String& titleText, const juce::String& messageText)
{
    title.setText (titleText, juce::dontSendNotification);
    message.setText (messageText, juce::dontSendNotification);

    if (getParentComponent() != &holder)
        holder.addChildComponent (*this);

    // Never wider than the window it is in.
    setSize (juce::jmin (boxWidth, holder.getWidth() - 20), boxHeight);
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
    auto area = getLocalBounds().reduced (14, 10);
    title.setBounds (area.removeFromTop (28));
    okButton.setBounds (area.removeFromBottom (32).removeFromRight (90));
    area.removeFromBottom (6);
    message.setBounds (area);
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

/*
 * Builds the component shown in each row of a preset browser column and paints the background
 * behind it. A list model calls reuseOrMake to get a component for a row and then showEntry to put
 * that row's entry into it. paintRow draws the background the list paints beneath the component.
 */
#include "ui/panels/PresetItemField.h"

PresetItemField::PresetItemField()
{
    setInterceptsMouseClicks (false, false);

    // Both labels are added hidden. The name label is then shown, and showEntry shows the mark
    // only for folders.
    for (auto* label : { &nameLabel, &folderMark })
    {
        label->setInterceptsMouseClicks (false, false);
        label->setJustificationType (juce::Justification::centredLeft);
        addChildComponent (*label);
    }

    nameLabel.setVisible (true);
    folderMark.setText (">", juce::dontSendNotification);
}

PresetItemField::~PresetItemField() = default;

void PresetItemField::resized()
{
    // Both labels scale with the row: in a 200-pixel row the name gets 184 pixels and the mark
    // starts at 186.
    const auto w = (float) getWidth();
    nameLabel.setBounds (0, 0, juce::roundToInt (0.92f * w), getHeight());
    // The mark reaches past the right edge and is clipped there; only its left part shows.
    folderMark.setBounds (juce::roundToInt (0.93f * w), 0, juce::roundToInt (0.98f * w), getHeight());
}

void PresetItemField::showEntry (const juce::String& name, bool missing)
{
    const bool folder = name.endsWithChar ('/');
    // A folder named "Bass/" shows as "Bass", with the mark beside it.
    const auto shown = folder ? name.dropLastCharacters (1) : name;
    nameLabel.setText (missing ? shown + " (missing)" : shown, juce::dontSendNotification);
    folderMark.setVisible (folder);

    // removeColour returns the label to its look-and-feel colour, so a reused field that once
    // showed a missing entry does not stay grey.
    if (missing)
        nameLabel.setColour (juce::Label::textColourId, juce::Colours::grey);
    else
        nameLabel.removeColour (juce::Label::textColourId);
}

PresetItemField* PresetItemField::reuseOrMake (juce::Component* existing, juce::LookAndFeel* look)
{
    if (auto* field = dynamic_cast<PresetItemField*> (existing))
        return field;

    // The component the list box passed in is not one of these, so it is deleted here, because the
    // returned field takes its place.
    delete existing;
    auto* field = new PresetItemField();
    field->nameLabel.setLookAndFeel (look);
    field->folderMark.setLookAndFeel (look);
    field->nameLabel.setText ("-", juce::dontSendNotification);
    return field;
}

void PresetItemField::paintRow (juce::Graphics& g, int row, bool selected)
{
    // Even rows get the darker unselected shade: row 0 is 0xff303030 and row 1 is 0xff353535.
    g.fillAll (selected ? juce::Colour (0xff101010) : juce::Colour ((row % 2) == 0 ? 0xff303030 : 0xff353535));
}

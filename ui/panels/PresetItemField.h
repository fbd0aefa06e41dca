#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One row of a preset browser column: the entry's name and, for a folder, a ">" mark at the right.
// Neither it nor its labels take mouse clicks, so a click reaches the list's row and selects it.
class PresetItemField : public juce::Component
{
public:
    PresetItemField();
    ~PresetItemField() override;

    void resized() override;

    // A folder (its name ends with "/") shows without the "/" and with the mark; a preset name
    // shows as it is. A set-list entry whose preset is gone shows dimmed, marked "(missing)".
    void showEntry (const juce::String& name, bool missing = false);

    // The row component a list model hands back: `existing` when it is one of these, else a new
    // one drawn with `look` (the list box owns what is returned).
    static PresetItemField* reuseOrMake (juce::Component* existing, juce::LookAndFeel* look);

    // The row background: darkest when selected, else alternating shades.
    static void paintRow (juce::Graphics& g, int row, bool selected);

    juce::Label nameLabel;
    juce::Label folderMark;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetItemField)
};

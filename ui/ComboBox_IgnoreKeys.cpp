/*
 * Returns false for every key, which hands each key on.
 */
#include "ui/ComboBox_IgnoreKeys.h"

ComboBox_IgnoreKeys::~ComboBox_IgnoreKeys() = default;

bool ComboBox_IgnoreKeys::keyPressed (const juce::KeyPress&)
{
    return false;
}

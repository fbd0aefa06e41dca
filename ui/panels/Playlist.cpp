#include "ui/panels/Playlist.h"

Playlist::Playlist()
{
    listBox = std::make_unique<juce::ListBox>();
    addAndMakeVisible (*listBox);
    setSize (240, 400);
}

Playlist::~Playlist() = default;

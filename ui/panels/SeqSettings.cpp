#include "ui/panels/SeqSettings.h"

SeqSettings::SeqSettings (TarveloAudioProcessor&)
{
    setSize (700, 480);
}

SeqSettings::~SeqSettings() = default;

void SeqSettings::update_UI() {}

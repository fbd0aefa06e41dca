#include "ui/grid/SeqPanelRun.h"

SeqPanelRun::SeqPanelRun (TarveloAudioProcessor&)
{
    setSize (980, 500);
}

SeqPanelRun::~SeqPanelRun() = default;

void SeqPanelRun::update_UI() {}

#include "ui/grid/SeqPanelB.h"

SeqPanelB::SeqPanelB (TarveloAudioProcessor&)
{
    setSize (3978, 1024);
}

SeqPanelB::~SeqPanelB() = default;

void SeqPanelB::update_UI() {}
void SeqPanelB::update_dependant_UI (int) {}
void SeqPanelB::decrStartCol (int) {}
void SeqPanelB::incrStartCol (int) {}

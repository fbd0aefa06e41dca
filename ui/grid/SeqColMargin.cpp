#include "ui/grid/SeqColMargin.h"

SeqColMargin::SeqColMargin (TarveloAudioProcessor&)
{
    setSize (150, 1024);
}

SeqColMargin::~SeqColMargin() = default;

void SeqColMargin::update_UI() {}

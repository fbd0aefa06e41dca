#include "ui/panels/AdvPanel1.h"

AdvancedPanel1::AdvancedPanel1 (TarveloAudioProcessor&)
{
    setSize (700, 480);
}

AdvancedPanel1::~AdvancedPanel1() = default;

void AdvancedPanel1::update_UI() {}
void AdvancedPanel1::update_dependant_UI (int) {}

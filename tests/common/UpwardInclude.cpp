// Built only by the test layers_refuse_upward_includes, inside the MIDI layer, where it must fail:
// the layer's own headers and those below it are found, a header of a layer above is not.
#include "midi/MidiCI.h"
#include "platform/Log.h"
#include "processor/PluginProcessor.h"

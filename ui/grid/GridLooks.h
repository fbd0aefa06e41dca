#pragma once

#include "ui/theme/SeqColours.h"
#include "ui/theme/TarvLNF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

// The look objects and pictures the step grid's columns and its row margin show. Every column
// shows one of the same four sequence looks, so all of them share one set, alive as long as any
// column or margin holds it: 65 columns with eight looks each would cost the grid most of its
// construction time for looks that are all alike.
struct GridLooks
{
    GridLooks();

    SeqLookSet sequenceLooks;
    TarvLNF noteButtonLook;                    // the note button's 15 pt text
    std::map<int, juce::Image> ratchetIcons;   // by RatchetMode; none for 10 and 14

    // The set every grid component shares; made when the first one asks for it (message thread).
    static std::shared_ptr<GridLooks> acquire();
};

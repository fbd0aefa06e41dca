#include "ui/theme/SeqColours.h"

TarvLNF* SeqLookSet::forSequence (int sequenceIndex) noexcept
{
    switch (sequenceIndex)
    {
        case 0: return &blue;
        case 1: return &green;
        case 2: return &cyan;
        default: return sequenceIndex < 0 ? nullptr : &magenta;
    }
}

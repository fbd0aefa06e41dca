/*
 * Picks a sequence's look from a set that holders share.
 */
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

std::shared_ptr<SeqLookSet> SeqLookSet::shared()
{
    // Held weakly, so the set dies with its last holder and the next call builds a new one.
    static std::weak_ptr<SeqLookSet> current;

    auto set = current.lock();

    if (set == nullptr)
    {
        set = std::make_shared<SeqLookSet>();
        current = set;
    }

    return set;
}

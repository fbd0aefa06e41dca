/*
 * Gathers changes in a flag that deliver() takes on the message thread, so many changed() calls
 * make one host notice; while an active HostsOwn lives, its depth count makes changed() drop
 * changes.
 */
#include "processor/hostnotice/StateChangeNotice.h"

void StateChangeNotice::changed() noexcept
{
    if (hostsOwnDepth.load (std::memory_order_relaxed) == 0)
        pending.store (true, std::memory_order_relaxed);
}

void StateChangeNotice::discard() noexcept
{
    pending.store (false, std::memory_order_relaxed);
}

bool StateChangeNotice::deliver (juce::AudioProcessor& processor)
{
    // Reading and clearing in one step keeps a change that arrives after this for the next pass.
    if (! pending.exchange (false, std::memory_order_relaxed))
        return false;

    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails {}.withNonParameterStateChanged (true));
    return true;
}

StateChangeNotice::HostsOwn::HostsOwn (StateChangeNotice& n, bool active) noexcept : notice (active ? &n : nullptr)
{
    if (notice != nullptr)
        notice->hostsOwnDepth.fetch_add (1, std::memory_order_relaxed);
}

StateChangeNotice::HostsOwn::~HostsOwn()
{
    if (notice != nullptr)
        notice->hostsOwnDepth.fetch_sub (1, std::memory_order_relaxed);
}

// The MIDI services on the ALSA sequencer: a long SysEx leaves in pieces, a few at a time, so that a
// receiver that reads as they come keeps up. Between the bursts the input-output thread goes on with
// everything else (other ports' and clients' messages, what arrives), and what the same sender sent
// after the SysEx waits behind it.

#include "platform/midi/alsa/AlsaServices.h"

#include <algorithm>

namespace platform::midi::detail::alsa
{

namespace
{
bool isLongSysEx (std::span<const std::uint8_t> message) noexcept
{
    return message.size() > sysExPieceBytes && message[0] == 0xF0;
}
} // namespace

void AlsaServices::outputInOrder (const Target& target, std::span<const std::uint8_t> message, std::uint64_t stamp)
{
    if (paced.count (target.from) == 0 && ! isLongSysEx (message))
    {
        output (target, message, stamp);
        return;
    }

    auto& sender = paced[target.from];
    sender.waiting.push_back ({ target, { message.begin(), message.end() }, stamp, pacedSoFar++ });

    if (sender.waiting.size() == 1)
        pace (sender, std::chrono::steady_clock::now());

    if (sender.waiting.empty())
        paced.erase (target.from);
}

void AlsaServices::pace()
{
    const auto now = std::chrono::steady_clock::now();

    for (auto it = paced.begin(); it != paced.end();)
    {
        pace (it->second, now);
        it = it->second.waiting.empty() ? paced.erase (it) : std::next (it);
    }

    passHeldBarriers();
}

void AlsaServices::pace (PacedSender& sender, std::chrono::steady_clock::time_point now)
{
    while (! sender.waiting.empty())
    {
        const auto& first = sender.waiting.front();

        // What waited over several rounds may have lost its sender or destination meanwhile.
        if (const auto reach = reachOf (first.target); reach != Reach::ok)
        {
            if (reach == Reach::destinationGone)
                dropped (-ENOENT, "to a destination that went", {});

            sender.waiting.pop_front();
            sender.sent = 0;
            continue;
        }

        if (! isLongSysEx (first.bytes))
        {
            output (first.target, first.bytes, first.stamp);
            sender.waiting.pop_front();
            continue;
        }

        if (now < sender.nextBurst)
            return;

        // It leaves at once, in pieces too many for a queue's pool, after what the sender scheduled.
        if (sender.sent == 0)
            waitForScheduled (first.target);

        const bool whole = writeBurst (sender) && sender.sent >= first.bytes.size();
        sender.nextBurst = now + sysExBurstGap;

        if (! whole && sender.sent > 0 && sender.sent < first.bytes.size())
            return; // the next burst in a later round

        sender.waiting.pop_front();
        sender.sent = 0;
    }
}

bool AlsaServices::writeBurst (PacedSender& sender)
{
    const auto& first = sender.waiting.front();
    const std::span<const std::uint8_t> message (first.bytes);

    for (int piece = 0; piece < sysExBurstPieces && sender.sent < message.size(); ++piece)
    {
        const auto length = std::min (sysExPieceBytes, message.size() - sender.sent);

        // The first refusal ends it: the receiver loses what it got of it with the overflow anyway.
        if (const int result = writeEvent (first.target, message.subspan (sender.sent, length), true, 0); result < 0)
        {
            refused (first.target, message, result);
            sender.sent = 0;
            return false;
        }

        sender.sent += length;
    }

    return true;
}

int AlsaServices::nextBurstMillis() const
{
    if (paced.empty())
        return -1;

    auto earliest = paced.begin()->second.nextBurst;

    for (const auto& [from, sender] : paced)
        earliest = std::min (earliest, sender.nextBurst);

    const auto wait = std::chrono::ceil<std::chrono::milliseconds> (earliest - std::chrono::steady_clock::now()).count();
    return (int) std::clamp<std::int64_t> (wait, 0, 1000);
}

std::uint64_t AlsaServices::oldestPaced() const noexcept
{
    auto oldest = pacedSoFar;

    // Each sender's messages wait in the order they came: its first is its oldest.
    for (const auto& [from, sender] : paced)
        if (! sender.waiting.empty())
            oldest = std::min (oldest, sender.waiting.front().order);

    return oldest;
}

void AlsaServices::holdBarrier (Barrier& barrier, bool waitsForDelivery)
{
    // A stream of long SysEx queued after it (another instance's dumps, MIDI-CI replies) does not
    // hold it: only what was paced before it does.
    heldBarriers.push_back ({ &barrier, waitsForDelivery, pacedSoFar });
    passHeldBarriers();
}

void AlsaServices::passHeldBarriers()
{
    if (heldBarriers.empty())
        return;

    const auto oldest = oldestPaced();
    std::size_t ready = 0;

    while (ready < heldBarriers.size() && heldBarriers[ready].after <= oldest)
        ++ready;

    if (ready == 0)
        return;

    // Taken out first: passing one reads what arrived, which may queue more.
    const std::vector<HeldBarrier> passing (heldBarriers.begin(), heldBarriers.begin() + (std::ptrdiff_t) ready);
    heldBarriers.erase (heldBarriers.begin(), heldBarriers.begin() + (std::ptrdiff_t) ready);

    for (const auto& held : passing)
        passBarrier (*held.barrier, held.waitsForDelivery);
}

} // namespace platform::midi::detail::alsa

#pragma once

// The host's position for each block where a host may write it only when the transport changes.
//
// The LV2 time extension lets a host write a time:Position only when the transport changes: where
// it starts or stops rolling, jumps or changes tempo (jalv does so). The framework's LV2 wrapper
// forgets the position at the start of every run(), so its play head gives none for a block that
// came without one, where the host means "as before". This continues the last position given
// instead: a block without one gets the last position, advanced by the blocks since while it said
// rolling, with its tempo and time signature. A position that arrives always wins; one that leaves
// out the tempo or the time signature keeps the last ones given. Only a position saying the
// transport stands still stops it: one with speed 0, or one without a speed, which the framework's
// wrapper reads as speed 0.
//
// A host activates an instance again after it deactivated it (the host's transport may have moved
// or stopped meanwhile, with no block run): from there on the transport reads as standing still
// until a position says otherwise, and where it stood is not known; the last tempo and time
// signature given stay (a host writes them only when they change), so a block without a position
// keeps them, as one before any position gets none.
//
// Audio thread only: no lock, no allocation.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>

class HostPosition
{
public:
    using PositionInfo = juce::AudioPlayHead::PositionInfo;

    // The position for a block of `samples` samples at `rate`: `given` when the host gave one,
    // otherwise the last one continued (none before the host gave any).
    juce::Optional<PositionInfo> next (const juce::Optional<PositionInfo>& given, int samples, double rate) noexcept
    {
        if (given.hasValue())
        {
            auto position = *given;
            if (upcoming.hasValue())
            {
                if (! position.getBpm().hasValue())
                    position.setBpm (upcoming->getBpm());
                if (! position.getTimeSignature().hasValue())
                    position.setTimeSignature (upcoming->getTimeSignature());
            }
            upcoming = position;
        }

        const auto current = upcoming;
        if (upcoming.hasValue())
            advance (*upcoming, samples, rate);
        return current;
    }

    // Where a position rolls on by `samples` samples at `rate`: while it says rolling, the time and
    // the beat go on (at its tempo), and the bar, where it says where the last one started.
    static void advance (PositionInfo& position, int samples, double rate) noexcept
    {
        if (! position.getIsPlaying() || samples <= 0 || ! (rate > 0.0))
            return;

        const double seconds = (double) samples / rate;

        if (const auto time = position.getTimeInSamples())
            position.setTimeInSamples (*time + samples);
        if (const auto time = position.getTimeInSeconds())
            position.setTimeInSeconds (*time + seconds);

        const auto bpm = position.getBpm();
        const auto ppq = position.getPpqPosition();
        if (! bpm.hasValue() || ! ppq.hasValue())
            return;

        const double beat = *ppq + seconds * *bpm / 60.0;
        position.setPpqPosition (beat);

        const auto signature = position.getTimeSignature();
        const auto barStart = position.getPpqPositionOfLastBarStart();
        if (! signature.hasValue() || ! barStart.hasValue() || signature->numerator <= 0 || signature->denominator <= 0)
            return;

        const double barLength = 4.0 * signature->numerator / signature->denominator;
        const double bars = std::floor ((beat - *barStart) / barLength);
        if (bars >= 1.0)
        {
            position.setPpqPositionOfLastBarStart (*barStart + bars * barLength);
            if (const auto count = position.getBarCount())
                position.setBarCount (*count + (std::int64_t) bars);
        }
    }

    // The host activated the instance again: the transport stands still, at no known place, with
    // the last tempo and time signature.
    void activatedAgain() noexcept
    {
        if (! upcoming.hasValue())
            return;

        PositionInfo kept;
        kept.setBpm (upcoming->getBpm());
        kept.setTimeSignature (upcoming->getTimeSignature());
        upcoming = kept;
    }

private:
    juce::Optional<PositionInfo> upcoming; // the position at the next block's first sample
};

#include "processor/HostPosition.h"

#include <gtest/gtest.h>

namespace
{
using PositionInfo = juce::AudioPlayHead::PositionInfo;

PositionInfo rolling (double bpm = 120.0)
{
    PositionInfo p;
    p.setIsPlaying (true);
    p.setBpm (bpm);
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
    p.setTimeInSamples (48000);
    p.setTimeInSeconds (1.0);
    p.setPpqPosition (2.0);
    p.setPpqPositionOfLastBarStart (0.0);
    p.setBarCount (0);
    return p;
}
} // namespace

TEST (HostPosition, NoneBeforeTheHostGivesOne)
{
    HostPosition position;
    EXPECT_FALSE (position.next ({}, 512, 48000.0).hasValue());
    EXPECT_FALSE (position.next ({}, 512, 48000.0).hasValue());
}

TEST (HostPosition, AGivenPositionIsTakenAsItIs)
{
    HostPosition position;
    const auto given = rolling();
    const auto taken = position.next (given, 512, 48000.0);
    ASSERT_TRUE (taken.hasValue());
    EXPECT_EQ (*taken, given);
}

// While the last position said rolling, the blocks without one go on from it by their lengths: the
// time, the beat at its tempo and the bar (three beats long here).
TEST (HostPosition, RollsOnByTheBlocksSince)
{
    HostPosition position;
    position.next (rolling(), 24000, 48000.0);
    auto next = position.next ({}, 48000, 48000.0);
    ASSERT_TRUE (next.hasValue());
    EXPECT_TRUE (next->getIsPlaying());
    EXPECT_EQ (*next->getTimeInSamples(), 72000);
    EXPECT_DOUBLE_EQ (*next->getTimeInSeconds(), 1.5);
    EXPECT_DOUBLE_EQ (*next->getPpqPosition(), 3.0);
    EXPECT_DOUBLE_EQ (*next->getPpqPositionOfLastBarStart(), 3.0);
    EXPECT_EQ (*next->getBarCount(), 1);
    EXPECT_EQ (*next->getBpm(), 120.0);
    EXPECT_EQ (*next->getTimeSignature(), (juce::AudioPlayHead::TimeSignature { 3, 4 }));

    next = position.next ({}, 512, 48000.0);
    EXPECT_EQ (*next->getTimeInSamples(), 120000);
    EXPECT_DOUBLE_EQ (*next->getPpqPosition(), 5.0);
    EXPECT_DOUBLE_EQ (*next->getPpqPositionOfLastBarStart(), 3.0);
    EXPECT_EQ (*next->getBarCount(), 1);
}

// A position saying the transport stands still stays where it is; a new one always wins.
TEST (HostPosition, AStoppedPositionStaysAndANewOneWins)
{
    HostPosition position;
    auto stopped = rolling();
    stopped.setIsPlaying (false);
    position.next (stopped, 512, 48000.0);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ (*position.next ({}, 512, 48000.0), stopped);

    const auto moved = rolling (90.0);
    EXPECT_EQ (*position.next (moved, 512, 48000.0), moved);
}

// A position that leaves out the tempo or the time signature keeps the last ones given (jalv
// gives them only where the transport has a timebase).
TEST (HostPosition, TempoAndTimeSignatureStayAsLastGiven)
{
    HostPosition position;
    position.next (rolling (90.0), 512, 48000.0);

    PositionInfo bare;
    bare.setIsPlaying (true);
    bare.setTimeInSamples (96000);
    const auto taken = position.next (bare, 512, 48000.0);
    ASSERT_TRUE (taken.hasValue());
    EXPECT_EQ (*taken->getBpm(), 90.0);
    EXPECT_EQ (*taken->getTimeSignature(), (juce::AudioPlayHead::TimeSignature { 3, 4 }));
    EXPECT_EQ (*taken->getTimeInSamples(), 96000);
    EXPECT_FALSE (taken->getPpqPosition().hasValue());

    const auto next = position.next ({}, 512, 48000.0);
    EXPECT_EQ (*next->getBpm(), 90.0);
    EXPECT_EQ (*next->getTimeInSamples(), 96512);
}

// Activated again, the host's transport reads as standing still, at no known place, until a position
// comes; the tempo and time signature it gave last stay, and one given next without them keeps them.
// Before any position there is still none.
TEST (HostPosition, ActivatedAgainStandsStillWithTheLastTempo)
{
    HostPosition position;
    position.activatedAgain();
    EXPECT_FALSE (position.next ({}, 512, 48000.0).hasValue());

    position.next (rolling (90.0), 512, 48000.0);
    position.next ({}, 512, 48000.0);
    position.activatedAgain();

    for (int block = 0; block < 2; ++block)
    {
        const auto next = position.next ({}, 48000, 48000.0);
        ASSERT_TRUE (next.hasValue());
        EXPECT_FALSE (next->getIsPlaying());
        EXPECT_EQ (next->getBpm(), juce::makeOptional (90.0));
        EXPECT_EQ (next->getTimeSignature(), juce::makeOptional (juce::AudioPlayHead::TimeSignature { 3, 4 }));
        EXPECT_FALSE (next->getTimeInSamples().hasValue());
        EXPECT_FALSE (next->getPpqPosition().hasValue());
    }

    PositionInfo withoutTempo;
    withoutTempo.setIsPlaying (true);
    const auto next = position.next (withoutTempo, 512, 48000.0);
    ASSERT_TRUE (next.hasValue());
    EXPECT_TRUE (next->getIsPlaying());
    EXPECT_EQ (next->getBpm(), juce::makeOptional (90.0));
}

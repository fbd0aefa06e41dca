/*
 * Builds one processor and checks its name, the names of its single stereo input and output buses,
 * and that it both accepts and produces MIDI.
 */
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"

TEST (ProcessorShell, DeclaresStereoBusesAndMidi)
{
    TarveloAudioProcessor p;
    EXPECT_EQ (p.getName(), "Tarvelo");
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

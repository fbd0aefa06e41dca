// The audio block loop: host position and tempo, what other threads queued for the host, transport
// edges, START and STOP, then the block's samples, then the block's MIDI into the host's buffer,
// each message at the sample it was made.

#include "processor/PluginProcessor.h"
#include "processor/standalone/StandaloneMidiOutput.h"

#include "platform/Clock.h"
#include "platform/Log.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace tarvelo_params;

namespace
{
    // A clock tick this little past a whole sample is on that sample (the steps round the same way).
    constexpr double kTickTolerance = 1.0e-6;
}

void TarveloAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    processBlockCount = processBlockCount + 1; // the audio thread is its only writer

    const int numSamples = buffer.getNumSamples();
    int hostIsPlaying = 0;

    if (auto* head = getPlayHead())
    {
        double tempo = 120.0;

        if (const auto position = blockPosition (*head, numSamples))
        {
            tempo = position->getBpm().orFallback (120.0);
            hostIsPlaying = position->getIsPlaying() ? 1 : 0;
        }

        followHostTempo (tempo);
    }

    // A block without samples (a host flushing parameters) plays nothing and lets nothing through:
    // the host's input is taken out as in any block, and what others queued waits for the next one.
    if (numSamples <= 0)
    {
        midi.clear();
        return;
    }

    if (const int previous = blockSize.load(); previous != numSamples)
    {
        blockSize = numSamples;
        // Logged by the timer: a host that varies its blocks would flood the log from here.
        blockSizeChanges.count ((std::int64_t) numSamples << 32 | (std::uint32_t) std::max (previous, 0));
    }

    renderSample = 0;
    blockTransport = BlockTransport::unknown; // looked at when the block sends its first message
    blockClock.blockStarted (platform::hostTimeNanos(), numSamples, sampleRate.load());
    renderThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    followHostRoadSwitch();

    applyTempo();
    handleHostTransport (hostIsPlaying);
    handleStartStop();
    bringRoadsAlong();

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        if (ch < buffer.getNumChannels())
            buffer.clear (ch, 0, numSamples);

    claimSystemClock();
    runSamples (buffer, midi, numSamples);
    releaseSystemClock (numSamples);

    renderThread.store (nullptr, std::memory_order_relaxed);

    if (wrapperType == wrapperType_Standalone)
        buffer.clear();

    // Host MIDI input is not passed through.
    writeBlockMidi (midi, numSamples);

    if (wrapperType == wrapperType_Standalone)
        sendToStandaloneOutput (midi);
}

void TarveloAudioProcessor::sendToStandaloneOutput (juce::MidiBuffer& midi) noexcept
{
    if (midi.isEmpty())
        return;

    // Without a sending thread (no device chosen, or the thread could not start) nothing goes out:
    // the framework's player would send from this thread, a system call that may block. MIDI start,
    // continue and stop are still handed over: they say where the clock stands for the device taken
    // next.
    if (auto* output = standaloneOutput.load (std::memory_order_acquire))
    {
        const bool inUse = output->sender.active();

        for (const auto event : midi)
        {
            const auto due = blockClock.timeOfSample (event.samplePosition) + platform::midi::systemMidiLatencyNanos;
            if (! output->sender.push (due, event.data, event.numBytes) && inUse)
                output->drops.count (event.numBytes);
        }

        if (inUse)
            output->sender.wake();
    }

    midi.clear();
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TarveloAudioProcessor::blockPosition (juce::AudioPlayHead& head,
                                                                                   int numSamples) noexcept
{
    // The framework's LV2 wrapper gives a position for exactly the blocks whose input held a
    // time:Position, and an LV2 host may write one only when the transport changes (jalv does):
    // the others continue the last one (HostPosition.h). Other formats give one in every block.
    if (wrapperType == wrapperType_LV2)
    {
        if (lv2Activated.load (std::memory_order_relaxed) && lv2Activated.exchange (false, std::memory_order_acquire))
            lv2Position.activatedAgain();

        return lv2Position.next (head.getPosition(), std::max (numSamples, 0), sampleRate.load());
    }
    return head.getPosition();
}

void TarveloAudioProcessor::hostActivated() noexcept
{
    lv2Activated.store (true, std::memory_order_release);
}

void TarveloAudioProcessor::followHostTempo (double tempo)
{
    // Compared as it is kept: a tempo a float cannot hold exactly (133.33) is no change from one
    // block to the next, so it is followed once, not counted as an edit in every block.
    if ((float) tempo == hostBpm.load())
        return;

    hostBpm = (float) tempo;

    if (syncTempoToHost != 0)
        assignParameter (kSeqBPM, (float) tempo);
}

void TarveloAudioProcessor::applyTempo()
{
    const float requested = requestedBpm;

    if ((sampleRateChanged.load() != 0 && sampleRateChanged.exchange (0) != 0) || requested != appliedBpm.load())
    {
        appliedBpm = requested;
        for (auto& seq : sequencers)
            seq.applyTempo (requested);
        updateHostClockPeriod();
        // While blocks run, the clock thread sends nothing: it takes the tempo in effect when it
        // takes the clock over, and the audio thread makes no system call for it.
    }

    for (auto& seq : sequencers)
        seq.seqParamsUpdated();
}

void TarveloAudioProcessor::handleHostTransport (int playing)
{
    const int previous = prevHostPlaying;

    if (previous != 0 && playing == 0)
    {
        for (int s = 0; s < kNumSequences; ++s)
        {
            sequencers[(size_t) s].hostPlaying = 0;
            releaseSequencerNote (s);
        }
    }
    else if (previous == 0 && playing != 0)
    {
        for (auto& seq : sequencers)
            seq.hostPlaying = 1;

        // The sequences that go back to step 1 start on this block's first sample. The clock's grid
        // starts there with them, unless a sequence that keeps its place plays on: the grid is
        // shared, and that one's steps are on it.
        bool restarted = false, keepsItsPlace = false;
        for (auto& seq : sequencers)
        {
            const bool plays = seq.seqOn != 0 && seq.running != 0;
            if (seq.startMode == SM_HostTransport && seq.stopGotoStep1 != 0)
            {
                seq.resetRequest = 0;
                restarted = restarted || plays;
            }
            else if (plays && seq.isPlaying != 0 && seq.startConditionHolds (false))
            {
                keepsItsPlace = true;
            }
        }

        if (restarted && ! keepsItsPlace)
        {
            hostClockNext = 0.0;
            // A START or STOP taken in this block says itself what the follower is to do.
            if (startStopRequest.load() < 0)
            {
                transportRuns.begin();
                hostStartedClock = true;
                if (startStopSent())
                    midi_send_cmd (0xFA, 0, 0, 0, 0.0f, midi_v2_grp);
            }
        }
    }

    // A follower that the host's start set going stops with the host.
    if (previous != 0 && playing == 0 && hostStartedClock)
    {
        hostStartedClock = false;
        transportRuns.end();
        if (startStopSent())
            midi_send_cmd (0xFC, 0, 0, 0, 0.0f, midi_v2_grp);
    }

    prevHostPlaying = playing;
}

void TarveloAudioProcessor::handleStartStop()
{
    // Taken in one step: a request made while this block runs waits for the next one. (Looked at
    // first, so that a block without a request makes no read-modify-write.)
    if (startStopRequest.load() < 0)
        return;

    const int request = startStopRequest.exchange (-1);

    if (request < 0)
        return;

    hostStartedClock = false; // START and STOP tell the follower themselves

    if (request > 0)
    {
        for (auto& seq : sequencers)
        {
            seq.running = request;
            seq.resetRequest = 0;
        }
        hostClockNext = 0.0; // the clock's grid starts with the sequences' first step
        transportRuns.begin();
    }
    else
    {
        for (auto& seq : sequencers)
        {
            seq.running = 0;
            seq.noteOnGate = 0;
            seq.audioTrigger = 0;
        }
        for (int s = 0; s < kNumSequences; ++s)
            releaseSequencerNote (s);
        transportRuns.end();
    }

    if (startStopSent())
        midi_send_cmd (request > 0 ? 0xFA : 0xFC, 0, 0, 0, 0.0f, midi_v2_grp);
}

void TarveloAudioProcessor::runSamples (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numSamples)
{
    const float* input = getMainBusNumInputChannels() > 0 && buffer.getNumChannels() > 0 ? buffer.getReadPointer (0) : nullptr;

    // Sequences started and stopped by the input level, with their thresholds for this block
    // (the level is a mean square, so dB convert with 10^(dB/10)).
    struct AudioStart
    {
        float startLevel, stopLevel;
        bool hysteresis, toStep1;
    };
    std::array<AudioStart, kNumSequences> audioStart {};
    unsigned audioMask = 0;

    for (int s = 0; s < kNumSequences; ++s)
    {
        const auto& seq = sequencers[(size_t) s];
        if (seq.startMode != SM_AudioLevel)
            continue;

        audioMask |= 1u << s;
        const float threshold = seq.audioThreshDb, hysteresis = seq.audioHystDb;
        audioStart[(size_t) s] = { std::pow (10.0f, threshold / 10.0f), std::pow (10.0f, (threshold - hysteresis) / 10.0f),
                                   hysteresis > 0.0f, seq.stopGotoStep1 != 0 };
    }

    // The level is measured only while a sequence waits for it. One that begins waiting gets a
    // window as a new instance has, not one left from long ago.
    const bool measuring = audioMask != 0 && input != nullptr;
    if (measuring)
    {
        if (! levelMeasured)
            levelWindow = LevelWindow();
        levelWindow.rebuildSum();
    }
    levelMeasured = measuring;

    const bool fromHost = midi_receive_from_DAW != 0;
    auto event = midi.cbegin();
    const auto lastEvent = midi.cend();
    float level = measuring ? levelWindow.level() : 0.0f;
    // With clock output off, or no road for it, the grid goes on (it is placed at the block's end)
    // but no sample needs to stop for a tick.
    const bool clockRoad = hostRoadOpen || (blockHasSystemClock && sendMidiToExternal != 0);
    const int clockMode = clockRoad ? clockOutputMode.load() : 0;
    int nextTick = clockMode != 0 ? nextHostClockSample() : INT_MAX;
    if (clockMode == 0 && midiClockTickCount.load() != 0)
        midiClockTickCount = 0; // no tick leaves

    for (int i = 0; i < numSamples;)
    {
        renderSample = i;

        if (fromHost)
        {
            for (; event != lastEvent && (*event).samplePosition <= i; ++event)
            {
                const auto m = *event;
                if (m.numBytes <= 0)
                    continue;
                midiReceiveCallback (m.data[0] & 0xF0, m.data[0] & 0x0F, m.numBytes > 1 ? m.data[1] : 0,
                                     m.numBytes > 2 ? m.data[2] : 0);
            }
        }

        if (audioMask != 0)
        {
            // The level drives starts and stops at their sample: every sample is stepped.
            if (input != nullptr)
                level = levelWindow.push (input[i] * input[i]);

            for (int s = 0; s < kNumSequences; ++s)
            {
                if ((audioMask & (1u << s)) != 0)
                {
                    auto& seq = sequencers[(size_t) s];
                    const auto& a = audioStart[(size_t) s];
                    int trigger = seq.audioTrigger;

                    if (trigger != 0 && a.hysteresis && a.stopLevel > level)
                    {
                        trigger = 0;
                        seq.audioTrigger = 0;
                        releaseSequencerNote (s);
                        if (a.toStep1)
                            seq.resetRequest = 0;
                    }

                    if (level > a.startLevel && trigger < INT_MAX)
                        seq.audioTrigger = trigger + 1;
                }

                sequencers[(size_t) s].seqAdvanceCurSample();
            }

            if (i == nextTick)
                nextTick = hostClockTick (i, clockMode);
            ++i;
            continue;
        }

        // Samples from here on on which no sequencer does more than count, and no host event or
        // clock tick is due, are counted in one go: the same as stepping them one by one.
        int quiet = std::min (numSamples, nextTick) - i;

        if (fromHost && event != lastEvent)
            quiet = std::min (quiet, (*event).samplePosition - i);

        for (const auto& seq : sequencers)
            quiet = std::min (quiet, seq.quietSamples());

        if (quiet > 0)
        {
            for (auto& seq : sequencers)
                seq.skipQuietSamples (quiet);
            i += quiet;
            continue;
        }

        for (auto& seq : sequencers)
            seq.seqAdvanceCurSample();
        if (i == nextTick)
            nextTick = hostClockTick (i, clockMode);
        ++i;
    }

    hostClockNext -= numSamples;
    if (nextTick == INT_MAX && hostClockPeriod > 0.0 && hostClockNext < 0.0)
        hostClockNext += std::ceil (-hostClockNext / hostClockPeriod - kTickTolerance) * hostClockPeriod;

    for (auto& seq : sequencers)
        seq.audioLevel = level;
}

//==============================================================================================
// MIDI clock for the host

void TarveloAudioProcessor::updateHostClockPeriod() noexcept
{
    const double rate = sampleRate.load(), tempo = appliedBpm.load();
    if (! (rate > 0.0) || ! (tempo > 0.0))
        return;

    const double period = rate * 60.0 / (tempo * 24.0);

    // The part of the current period still to go keeps its share of the period: the ticks go on
    // from the beat position they had reached.
    if (hostClockPeriod > 0.0)
        hostClockNext *= period / hostClockPeriod;
    hostClockPeriod = period;
}

int TarveloAudioProcessor::nextHostClockSample() const noexcept
{
    if (! (hostClockPeriod > 0.0))
        return INT_MAX;
    return (int) std::clamp (std::floor (hostClockNext + kTickTolerance), 0.0, (double) INT_MAX);
}

int TarveloAudioProcessor::hostClockTick (int i, int mode) noexcept
{
    // Several ticks fall on one sample only where a tick period is shorter than a sample.
    do
    {
        if (mode == 1 || (mode != 0 && anySequencePlaying()))
            sendBlockClockTick (i);
        else
            midiClockTickCount = 0; // a period without a tick
        hostClockNext += hostClockPeriod;
    } while (nextHostClockSample() <= i);

    return nextHostClockSample();
}

void TarveloAudioProcessor::sendBlockClockTick (int i) noexcept
{
    // The services' ticks leave as the block's notes do: through the send routine, at their sample.
    if (blockHasSystemClock && sendMidiToExternal != 0 && (double) i >= systemClockGate)
    {
        midi_send_cmd (0xF8, 0, 0, 0, -1.0f, -1); // the host's tick too, when it gets MIDI
        systemClockGate = 0.0;
        if (hostRoadOpen || blockReachesTransport())
            midiClockTickCount.fetch_add (1);
    }
    else if (hostRoadOpen)
    {
        const std::uint8_t tick = 0xF8;
        addToHostRoad (&tick, 1, i); // what it leaves out, writeBlockMidi counts
        midiClockTickCount.fetch_add (1);
    }
}

//==============================================================================================
// The MIDI services' clock: the blocks' while they run (see ClockThread.cpp for the hand-over)

void TarveloAudioProcessor::claimSystemClock() noexcept
{
    clockedBlocks.fetch_add (1);

    int owner = systemClock.load (std::memory_order_acquire);
    blockHasSystemClock = (owner == blocksClock || owner == threadClock)
                          && systemClock.compare_exchange_strong (owner, blockRunning, std::memory_order_acq_rel);

    if (blockHasSystemClock && owner == threadClock)
    {
        // Taken from the thread: a tick of ours closer than half a period to its last one would be
        // a double tick for a receiver.
        const double rate = sampleRate.load();
        const double since = (double) platform::hostTimeNanos() - (double) clockThreadLastTick.load();
        systemClockGate = std::max (0.0, std::ceil (hostClockPeriod / 2.0 - since * rate * 1.0e-9));
    }
}

void TarveloAudioProcessor::releaseSystemClock (int numSamples) noexcept
{
    systemClockGate = std::max (0.0, systemClockGate - (double) numSamples);

    if (blockHasSystemClock)
        systemClock.store (blocksClock, std::memory_order_release);
    blockHasSystemClock = false;
}

bool TarveloAudioProcessor::anySequencePlaying() const noexcept
{
    for (const auto& seq : sequencers)
        if (seq.isPlaying != 0 && seq.seqOn != 0 && seq.running != 0 && seq.startConditionHolds (false))
            return true;
    return false;
}

// MIDI out (the send routine, the host ring and its drain) and MIDI in (host or MIDI services).

#include "processor/PluginProcessor.h"
#include "processor/standalone/StandaloneMidiOutput.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/MidiPackets.h"

#include <algorithm>
#include <array>
#include <climits>

using namespace tarvelo_params;

namespace
{
    // kSelectVariation, kSequenceOff and kSequenceOn lie beyond any MIDI byte: midi_send_cmd
    // treats them as commands to the processor and returns before anything goes out.
    constexpr int kSelectVariation = 264;
    constexpr int kSequenceOff = 263;
    constexpr int kSequenceOn = 262;
    constexpr int kClockTick = 0xF8;
    constexpr int kActivityPeriods = 50;

    // Bytes of a message we send to a MIDI 1.0 receiver (0: nothing). SysEx and the undefined
    // system statuses never go out this way.
    int midiV1Length (int statusByte) noexcept
    {
        // Statuses below 0x80 (the MIDI 2.0 controller-row opcodes among them) and 0xF4, 0xF5 and
        // 0xF7 give 0. Any other status takes its length from the platform's MIDI 1.0 table, and a
        // negative answer there becomes 0.
        if (statusByte < 0x80 || statusByte > 0xFF || statusByte == 0xF4 || statusByte == 0xF5 || statusByte == 0xF7)
            return 0;

        return std::max (0, platform::midi::midi1MessageLength ((std::uint8_t) statusByte));
    }
}

//==============================================================================================
// Out

int TarveloAudioProcessor::globalOutputChannel() const noexcept
{
    // Rounds the parameter to the nearest channel: 0.5 is added and the sum truncated, so a stored
    // 2.6 gives 3.06, which becomes channel 3.
    return (int) (0.5f + parameterValue (kGlobMidiOutChan, 0.0f));
}

void TarveloAudioProcessor::sendFromSequence (int seq, int status, int channel, int data1, int data2, float value, int group)
{
    // A note with no channel (-1) takes the global output channel at its note-on, and the sequence
    // remembers it. Its note-off then goes to that same channel even if the global channel changed
    // meanwhile. A note-off with nothing remembered (negative) falls back to the current global
    // channel.
    if (channel < 0 && (status == 0x80 || status == 0x90))
    {
        auto& remembered = noteOnChannel[(size_t) seq];

        if (status == 0x90)
        {
            channel = globalOutputChannel();
            remembered = channel;
        }
        else
        {
            const int onChannel = remembered.load();
            channel = onChannel >= 0 ? onChannel : globalOutputChannel();
        }
    }

    // A program change carries its bank in data 2; bank 0 is announced over MIDI 2.0 only when a
    // program row of the sequence chose bank 0 (no bank at all is -1 there).
    if (status == 0xC0 && (data2 & 0x7F) == 0)
    {
        const auto& s = sequencers[(size_t) seq];
        // Each program row with PRC_ProgramChange and data1_ 0 ORs kProgramChangeBankValid into
        // data2. Rows naming another bank, or -1, leave data2 as it came.
        for (int r = 0; r < MidiSequencer::kNumRows; ++r)
            if (s.cmd_[r] == PRC_ProgramChange && s.data1_[r] == 0)
                data2 |= MIDI_WRAPPER::kProgramChangeBankValid;
    }

    midi_send_cmd (status, channel, data1, data2, value, group);
}

void TarveloAudioProcessor::releaseSequencerNote (int seq)
{
    if (seq < 0 || seq >= kNumSequences)
        return;

    // A note below 0 means nothing sounds, and nothing is sent. Otherwise the note-off goes
    // through sendFromSequence, so a channel of -1 finds the remembered note-on channel.
    const SoundingNote sounding = sequencers[(size_t) seq].activeNote.take();

    if (sounding.note >= 0)
        sendFromSequence (seq, 0x80, sounding.channel, sounding.note, 0, 0.0f, sounding.group);
}

void TarveloAudioProcessor::midi_send_cmd (int status, int channel, int data1, int data2, float value, int group)
{
    // Selecting a variation sets SeqVari to data2 and sends nothing.
    if (status == kSelectVariation)
    {
        setSeqParameterValue (SeqVari, (float) data2, -1);
        return;
    }

    if (status == kSequenceOff || status == kSequenceOn)
    {
        // data2 names the sequence, and a negative data2 means the current one. A data2 at or
        // above kNumSequences changes nothing. SEQ_on becomes 0 for kSequenceOff and 1 for
        // kSequenceOn.
        const int seq = data2 >= 0 ? data2 : currentSequence();
        if (seq < kNumSequences)
            assignParameter (seqKey (seq, SEQ_on), status == kSequenceOff ? 0.0f : 1.0f);
        return;
    }

    if (channel < 0)
        channel = globalOutputChannel();

    // Made by the block that is running: placed at its sample, stamped with its sample's time plus
    // the fixed latency that lets the system's sequencer deliver it with the samples' spacing.
    const bool inBlock = isInAudioBlock();

    // The MIDI services' road. Outside a block the message leaves now (timestamp 0). Inside a
    // block it leaves only when blockReachesTransport() says so, stamped for its own sample.
    if (sendMidiToExternal != 0)
    {
        if (! inBlock)
            sendOnSystemRoad (status, channel, data1, data2, value, group, 0, false);
        else if (blockReachesTransport())
            sendOnSystemRoad (status, channel, data1, data2, value, group,
                              blockClock.timeOfSample (renderSample) + platform::midi::systemMidiLatencyNanos, true);
    }

    // The host's road. Inside a block the bytes go straight into the block's MIDI at renderSample,
    // while hostRoadOpen. Outside a block the packed entry waits in the ring for the next block. A
    // full ring counts a drop instead of waiting.
    if (inBlock)
    {
        // The block follows DAW as it stood at the block's start.
        std::uint8_t bytes[3];
        const int length = hostRoadOpen ? hostMidiBytes (HostMidiRing::pack (status, channel, data1, data2), bytes) : 0;
        if (length > 0)
            addToHostRoad (bytes, length, renderSample);
    }
    else if (sendMidiToHost != 0 && ! hostMidiRing.push (HostMidiRing::pack (status, channel, data1, data2)))
    {
        hostMidiDropped.fetch_add (1);
    }

    // Clock ticks leave the activity counts alone. Any other message sets its channel's count to
    // kActivityPeriods. The mask keeps the index within 0..15 whatever the channel field holds.
    if (status != kClockTick)
        midiOutActivity[channel & 0x0F] = kActivityPeriods;
}

bool TarveloAudioProcessor::blockReachesTransport() noexcept
{
    // Once a block: a block that sends nothing pays nothing for it.
    if (blockTransport == BlockTransport::unknown)
    {
        const auto transport = midiWrapper.acquire();
        // Only a transport that is ready and reaches nobody gives nobody. A missing or unready one
        // counts as reaching, so sendToTransport still runs and asks for the output to be opened.
        blockTransport = transport && transport->output_ready() && ! transport->can_reach_anyone() ? BlockTransport::nobody
                                                                                                   : BlockTransport::reaches;
    }
    return blockTransport == BlockTransport::reaches;
}

bool TarveloAudioProcessor::isInAudioBlock() const noexcept
{
    // A call is in a block only on the thread recorded in renderThread. Any other thread takes the
    // paths for outside a block.
    return renderThread.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
}

bool TarveloAudioProcessor::sendToTransport (int status, int channel, int data1, int data2, float value, int group,
                                             std::uint64_t timestamp) noexcept
{
    auto transport = midiWrapper.acquire();

    // The transport is made and opened on the message thread; until then messages don't go out.
    if (! transport || ! transport->output_ready())
    {
        transportOutputWanted = 1;
        return false;
    }

    if (! transport->can_reach_anyone())
        return false;

    if (midi_v2_on != 0)
    {
        // MIDI 2.0 needs a value and a group. A negative value becomes data2 / 127, so data2 64
        // gives about 0.504. A negative group takes midi_v2_grp, raised to at least 0. A timestamp
        // of 0 means now.
        if (value < 0.0f)
            value = (float) data2 / 127.0f;
        if (group < 0)
            group = std::max (0, midi_v2_grp.load());

        const auto now = timestamp != 0 ? timestamp : platform::hostTimeNanos();
        transport->send_midiv1_to_all_dest_v2 (group, status, channel, data1, data2, value, now);
        transport->send_midiv1_from_our_sourceEP_v2 (group, status, channel, data1, data2, value, now);
        return true;
    }

    // MIDI 1.0 receivers get valid MIDI only: a status byte and data bytes below 0x80. The MIDI 2.0
    // controller-row opcodes (below 0x80) have no MIDI 1.0 form.
    std::uint8_t bytes[3];
    // hostMidiBytes masks the data to 7 bits and gives length 0 for statuses with no MIDI 1.0
    // form. Such a message is not sent, and the call returns false.
    const int length = hostMidiBytes (HostMidiRing::pack (status, channel, data1, data2), bytes);

    if (length == 0)
        return false;

    transport->send_to_all_dest (std::span (bytes, (size_t) length), timestamp);
    transport->send_from_our_sourceEP (std::span (bytes, (size_t) length), timestamp);
    return true;
}

bool TarveloAudioProcessor::sendBytesToTransport (const std::uint8_t* bytes, int length, std::uint64_t timestamp) noexcept
{
    // A raw channel byte is split into status and channel: 0x93 gives 0x90 and channel 3. A system
    // byte (0xF0 and up) stays whole, with channel 0. Data bytes missing from a short message are
    // passed as 0.
    const int statusByte = bytes[0];
    const bool channelMessage = statusByte < 0xF0;
    return sendToTransport (channelMessage ? statusByte & 0xF0 : statusByte, channelMessage ? statusByte & 0x0F : 0,
                            length > 1 ? bytes[1] : 0, length > 2 ? bytes[2] : 0, 0.0f, -1, timestamp);
}

TimedMidiSender::Send TarveloAudioProcessor::knownForItsEcho (TimedMidiSender::Send send, std::int32_t port)
{
    // An empty sender gives an empty function. A negative port gives no Reached, so the services
    // are told nothing about the device.
    if (send == nullptr)
        return {};

    // The services count the device's client as reached while the sender holds this function, and
    // for a while after it lets go (its last note-offs may still come back).
    struct Reached
    {
        std::int32_t port;
        explicit Reached (std::int32_t p) : port (p) { platform::midi::reachedByAnotherRoad (port, true); }
        ~Reached() { platform::midi::reachedByAnotherRoad (port, false); }
        Reached (const Reached&) = delete;
        Reached& operator= (const Reached&) = delete;
    };

    // The returned function is shared through a shared_ptr, so all its copies hold one Reached.
    // Its destructor clears the mark only once, when the last copy is gone.
    std::shared_ptr<const Reached> reached;

    if (port >= 0)
        reached = std::make_shared<const Reached> (port);

    return [this, send = std::move (send), reached] (const std::uint8_t* bytes, int length)
    {
        // Each send first tells the transport which bytes went out by the other road, then sends
        // them.
        if (auto transport = midiWrapper.acquire(); transport && length > 0)
            transport->note_sent_elsewhere (std::span (bytes, (std::size_t) length));

        send (bytes, length);
    };
}

int TarveloAudioProcessor::hostMidiBytes (std::uint32_t entry, std::uint8_t (&bytes)[3]) noexcept
{
    // Unpacks what HostMidiRing::pack made. A channel status gets its channel ORed in: status 0x90
    // with channel 2 gives 0x92. The bytes are filled even when the length is 0, and callers use
    // only as many as the length says.
    const int status = (int) (entry & 0xFF);
    const int channel = (int) ((entry >> 8) & 0x0F);
    const int statusByte = status < 0xF0 ? (status | channel) : status;
    const int length = midiV1Length (statusByte);

    bytes[0] = (std::uint8_t) statusByte;
    bytes[1] = (std::uint8_t) ((entry >> 16) & 0x7F);
    bytes[2] = (std::uint8_t) ((entry >> 24) & 0x7F);
    return length;
}

void TarveloAudioProcessor::collectHostMidiRing() noexcept
{
    // While the road is closed, what reaches the ring (made as DAW was switched off) goes nowhere:
    // the road ended what it carried.
    hostMidiRing.drain ([this] (std::uint32_t entry)
    {
        std::uint8_t bytes[3];
        if (const int length = hostMidiBytes (entry, bytes); length > 0 && hostRoadOpen)
            addToHostRoad (bytes, length, 0);
    });
}

void TarveloAudioProcessor::drainHostMidiRing (juce::MidiBuffer& out)
{
    followHostRoadSwitch();
    // Writes the collected MIDI into `out` with a block length of one sample.
    writeBlockMidi (out, 1);
}

void TarveloAudioProcessor::writeBlockMidi (juce::MidiBuffer& out, int numSamples) noexcept
{
    // Messages beyond the room the host's output leaves are counted as dropped.
    // reportDroppedHostMidi reports them later.
    if (const int left = blockMidi.writeTo (out, numSamples, hostMidiOutputRoom()); left > 0)
        hostMidiDropped.fetch_add (left);
}

void TarveloAudioProcessor::sizeBlockMidi (int blockSamples)
{
    // Storage is made again only when the capacity for the new size differs. A size of 0 or below
    // keeps the current storage.
    if (blockSamples <= 0 || BlockMidi::capacityFor (blockSamples) == blockMidi.messageCapacity())
        return;

    // The new storage is made before the callback lock is taken, so the audio callback waits only
    // for the swap.
    BlockMidi sized (blockSamples);
    {
        const juce::ScopedLock audioLock (getCallbackLock());
        blockMidi.swap (sized);
    }
} // the storage of the old size goes here, outside the lock

void TarveloAudioProcessor::setHostMidiOutputCosts (int reservedBytes, int bytesPerMessage) noexcept
{
    // At least 1 byte per message, so hostMidiOutputRoom never divides by zero.
    hostMidiReservedBytes = std::max (0, reservedBytes);
    hostMidiBytesPerMessage = std::max (1, bytesPerMessage);
}

void TarveloAudioProcessor::setHostMidiOutputSizeField (const std::uint32_t* bytes) noexcept
{
    hostMidiOutputSize.store (bytes, std::memory_order_relaxed);
}

int TarveloAudioProcessor::hostMidiOutputRoom() const noexcept
{
    // With no size field the room has no limit. Otherwise it is the free bytes over the cost of
    // one message, kept within 0..INT_MAX. For example, a size of 1024 with 16 bytes reserved at 8
    // bytes a message gives 126.
    const auto* size = hostMidiOutputSize.load (std::memory_order_relaxed);
    if (size == nullptr)
        return INT_MAX;
    const std::int64_t free = (std::int64_t) *size - hostMidiReservedBytes.load();
    return (int) std::clamp<std::int64_t> (free / hostMidiBytesPerMessage.load(), 0, INT_MAX);
}

void TarveloAudioProcessor::reportDroppedHostMidi (juce::uint32 nowMs)
{
    // exchange(0) takes the drops counted since the last report and starts the count again.
    hostDropReport.add ((std::uint32_t) std::max (0, hostMidiDropped.exchange (0)));
    hostDropReport.report (nowMs, [] (int count, std::int64_t)
    {
        platform::log::warning ("\nTarvSynth send Midi bufer FULL !! %d messages dropped\n", count);
    });
}

void TarveloAudioProcessor::reportCountedFaults (juce::uint32 nowMs)
{
    reportDroppedHostMidi (nowMs);

    noteOffWhenOff.report (nowMs, [] (int count, std::int64_t note)
    {
        platform::log::notice ("received Note OFF when off already : %d (%d times)\n", (int) note, count);
    });

    if (auto* output = standaloneOutput.load (std::memory_order_acquire))
        output->drops.report (nowMs, [] (int count, std::int64_t length)
        {
            platform::log::warning ("Tarvelo: %d messages for the MIDI output device were dropped: its queue was full, "
                                    "or a message was longer than 3 bytes (the last one: %d bytes)\n", count, (int) length);
        });

    blockSizeChanges.report (nowMs, [] (int count, std::int64_t sizes)
    {
        // `sizes` carries the new block size in its upper 32 bits and the previous one in its low
        // bits.
        platform::log::notice ("Tarvelo processBlock blocksize changed to %d  (was %d)  !!!!!!!!!!! (%d changes)",
                               (int) (sizes >> 32), (int) (sizes & 0x7FFFFFFF), count);
    });

    if (auto transport = midiWrapper.acquire())
        transport->report_faults (nowMs);
}

//==============================================================================================
// The transport

void TarveloAudioProcessor::createMidiCtrl()
{
    // Runs on the message thread, or where no message manager exists.
    jassert (juce::MessageManager::existsAndIsCurrentThread() || ! juce::MessageManager::getInstanceWithoutCreating());

    midiWrapper.create_once ([this] (MIDI_WRAPPER::midi_wrapper& t)
    {
        // create_once runs this setup only when it makes the transport: it takes the CI version,
        // group, channel and send mode as they stand then.
        t.mCIVersion = midiCIVersion.load();
        t.mMidiV2Group = std::max (0, midi_v2_grp.load());
        t.mCIChannel = midi_progr_change_channel.load();
        t.setSendModeAndDestName (midiSendMode, getMidiSendDestName().toStdString());
        t.set_setup_changed_callback ([this] (int)
        {
            triggerUI();
            wakeClockThread(); // the services may reach somebody now
        });
    });
}

void TarveloAudioProcessor::openTransportOutput()
{
    // Without SEND : EXT no output is opened. After the output opens, the clock thread is woken,
    // because clockDuty rests while the output is not ready.
    if (sendMidiToExternal == 0)
        return;

    createMidiCtrl();

    if (auto transport = midiWrapper.acquire())
        transport->open_output (midi_v2_on != 0);

    wakeClockThread(); // it waits for the transport to send its ticks
}

void TarveloAudioProcessor::destroyMidiCtrl()
{
    // The callbacks are cleared before the transport is destroyed. The held notes are forgotten,
    // since their note-offs can no longer arrive from it.
    if (auto transport = midiWrapper.acquire())
        transport->clear_callbacks();

    midiWrapper.destroy();
    clearHeldNotes();
}

void TarveloAudioProcessor::clearHeldNotes() noexcept
{
    for (auto& held : heldNotes)
        held = 0;
}

void TarveloAudioProcessor::installReceiveCallbacks (MIDI_WRAPPER::midi_wrapper& transport)
{
    // The callbacks get the processor as their context pointer, so these lambdas capture nothing.
    transport.set_v1_receive_callback ([] (void* context, int status, int channel, int data1, int data2)
    {
        static_cast<TarveloAudioProcessor*> (context)->midiReceiveCallback (status, channel, data1, data2);
    }, this);

    // The MIDI 2.0 callback is installed only while MIDI 2.0 is on.
    if (midi_v2_on != 0)
        transport.set_v2_receive_callback ([] (void* context, std::uint64_t, int group, int status, int channel, int index,
                                               std::uint32_t value, int, int)
        {
            static_cast<TarveloAudioProcessor*> (context)->midiV2ReceiveCallback (group, status, channel, index, value);
        }, this);

    transport.set_realtime_callback ([this] (std::uint64_t ticks, int status, float shortBpm, float longBpm)
    {
        midiRealtimeCallback (ticks, status, shortBpm, longBpm);
    });
}

void TarveloAudioProcessor::enableMidiReceive()
{
    // While input comes from the host, the services' input is not opened. The callbacks are
    // installed only when open_input succeeds.
    if (midi_receive_from_DAW != 0)
        return;

    createMidiCtrl();

    if (auto transport = midiWrapper.acquire())
        if (transport->open_input (midi_v2_on != 0))
            installReceiveCallbacks (*transport);
}

void TarveloAudioProcessor::setMidiReceiveFromDAW (int fromHost)
{
    const int previous = midi_receive_from_DAW.exchange (fromHost);

    // Held notes are forgotten only when the source switches between host and services, since
    // their note-offs would come from the source that was left.
    if ((previous != 0) != (fromHost != 0))
        clearHeldNotes();

    // Moving to the host disconnects the services' sources. Moving to the services opens their
    // input only for MIDI 2.0, program-change mode or CC receive mode.
    if (fromHost != 0)
    {
        if (auto transport = midiWrapper.acquire())
            transport->disconnect_sources();
    }
    else if (midi_v2_on != 0 || midi_progr_change_mode != 0 || midi_CC_receive_mode != 0)
    {
        enableMidiReceive();
    }
}

//==============================================================================================
// In

void TarveloAudioProcessor::midiReceiveCallback (int status, int channel, int note, int velocity, float)
{
    const int channelFilter = midi_progr_change_channel;

    // A negative filter takes every channel.
    if (channelFilter >= 0 && channelFilter != channel)
        return;

    // A note-on with velocity 0 counts as a note-off.
    if (status == 0x90 && velocity == 0)
        status = 0x80;

    if ((status != 0x80 && status != 0x90) || note < 0 || note > 127)
        return;

    // Held state is kept per note number, whatever the channel.
    auto& held = heldNotes[note];

    if (status == 0x80)
    {
        if (held.exchange (0) <= 0)
            noteOffWhenOff.count (note); // another program's flood must not flood the log
        return;
    }

    if (held.exchange (1) > 0)
        return; // the key is held already: no sequencer sees a repeated note-on

    // Each sequencer gets sequence 0's AbsSemitNote0 as its transposition reference before it
    // handles the note. Any sequencer answering 1 while step recording is on marks the recording
    // as completed.
    const int root = sequencers[0].AbsSemitNote0;

    for (auto& seq : sequencers)
    {
        seq.transposeRef = root;
        if (seq.handle_note_on (note) == 1 && stepRecordOn != 0)
            recordingCompletedPending = 1;
    }

    triggerUI();
}

void TarveloAudioProcessor::midiV2ReceiveCallback (int group, int status, int channel, int index, std::uint32_t value)
{
    const int wanted = midi_v2_grp;

    // The group filter applies only with MIDI 2.0 on and a group chosen (0 or above).
    if (midi_v2_on != 0 && wanted >= 0 && group != wanted)
        return;

    // For statuses below 0xA0 the velocity is the top 7 bits of the value's low 16 bits, so 0xFFFF
    // gives 127. For other statuses it is the top 7 bits of all 32.
    const int velocity = status < 0xA0 ? (int) ((value >> 9) & 0x7F) : (int) (value >> 25);
    midiReceiveCallback (status, channel, index, velocity);
}

void TarveloAudioProcessor::midiRealtimeCallback (std::uint64_t clockTickCount, int status, float shortTermBpm, float longTermBpm)
{
    switch (status)
    {
        case 0xF8:
            // The long-term estimate wins. With neither estimate positive, clockTempo keeps its
            // last value.
            if (longTermBpm > 0.0f)
                clockTempo = longTermBpm;
            else if (shortTermBpm > 0.0f)
                clockTempo = shortTermBpm;

            if (syncTempoToMidiClock != 0)
                setSeqBPM2MidiClk();
            break;

        case 0xFA:
        case 0xFB:
            if (status == 0xFA)
                platform::log::warning ("\n%s v2 MC_RT_START  clkcnt %lld", "Tarvelo", (long long) clockTickCount);
            else
                platform::log::warning ("\n%s v2 MC_RT_CONTINUE   clkcnt %lld", "Tarvelo", (long long) clockTickCount);

            // Start and continue set every sequence running on the clock. Those started by MIDI
            // clock that go to step 1 on stop have resetRequest cleared. midiTransportState
            // becomes 1 for start and 2 for continue.
            for (auto& seq : sequencers)
            {
                seq.midiClockRun = 1;
                if (seq.startMode == SM_MidiClock && seq.stopGotoStep1 != 0)
                    seq.resetRequest = 0;
            }
            midiTransportState = status == 0xFA ? 1 : 2;
            break;

        case 0xFC:
            platform::log::warning ("\n%s v2 MC_RT_STOP", "Tarvelo");
            // Stop halts every sequence and releases its sounding note.
            for (int s = 0; s < kNumSequences; ++s)
            {
                sequencers[(size_t) s].midiClockRun = 0;
                releaseSequencerNote (s);
            }
            midiTransportState = 0;
            break;

        case 0xF1:
            platform::log::warning ("\n%s v2 MTC", "Tarvelo");
            break;

        case 0xF2:
            platform::log::warning ("\n%s v2 Song Pos", "Tarvelo");
            break;

        default:
            break;
    }
}

void TarveloAudioProcessor::setSeqBPM2MidiClk()
{
    const float tempo = clockTempo;

    // The received tempo becomes kSeqBPM only while a transport exists, the tempo is positive and
    // clock output is off.
    if (! midiWrapper.exists() || ! (tempo > 0.0f) || clockOutputMode != 0)
        return;

    assignParameter (kSeqBPM, tempo);
    triggerUI();
}

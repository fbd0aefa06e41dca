// A Tarvelo instance without a host or a window, on the system's MIDI services (the ALSA
// sequencer): an audio thread calls processBlock in real time (48 kHz, blocks of 512 unless --block
// says otherwise) with START on, while the message loop runs the processor's timers and the
// transport's set-up. What it sees goes to standard output, one line each, flushed at once:
//
//     services: system | in process
//     ready <client>                    its TarveloSource0 (and TarveloDest0 with --receive) exist
//     destinations: <a> | <b> | ...     the "TO" box's list, whenever it changes
//     stopped                           START off and the note-offs sent, before it exits
//     root <note>                       the first sequence's root note, whenever it changes
//     echoes <n>                        own messages that came back and were ignored, when it changes
//     received <note-ons> <note-offs>   with --count-notes: the notes its transport delivered, when
//                                       that changes and once more before "stopped"
//     muid <hex>                        with --show-ci: its MIDI-CI MUID, once ready
//     ci <sub-ID> <request> <length> <fnv-1a>  with --show-ci: a MIDI-CI message its responder
//                                       reports, with the length and 32-bit FNV-1a hash of its text
//
//     tarvelo_seqcheck [--seconds N] [--mode 1-4 | --fresh-send-mode] [--dest NAME] [--receive]
//                      [--start-on-note | --note-on-restart] [--transpose] [--clock] [--midi1] [--bpm N]
//                      [--start-stop] [--count-notes] [--show-ci] [--block N] [--burst N]
//
// --seconds bounds the run (default 60); SIGTERM or SIGINT end it earlier, the normal way (START off,
// the sounding notes ended). --mode and --dest choose the send mode as the "TO" box does; --receive
// takes MIDI from the system instead of the host; --start-on-note makes the first sequence wait for
// a note-on; --clock sends MIDI clock always; --start-stop sends MIDI start and stop with START;
// --midi1 switches MIDI 2.0 off. --fresh-send-mode
// keeps the send mode a fresh instance has; --note-on-restart makes the first sequence start from
// its first step at each note-on; --transpose sets its RECEIVE NOTE ON to On. --count-notes (with
// --receive) counts the notes the transport receives instead of playing them (a note-on of velocity
// 0 is a note-off); --show-ci reports what the MIDI-CI responder passes to its observers (a peer's
// property data among it), which nothing else shows whole. SIGUSR1 switches START off, or on again.
// --block sets the block size, --burst plays as a host that runs each period of its audio device as
// that many calls in a row (--block 1024 --burst 4: four blocks at once every 4096 samples' time).

#include "platform/MidiServices.h"
#include "processor/PluginProcessor.h"
#include "tools/common/AudioThread.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace
{
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t startToggles = 0;

void requestStop (int)
{
    stopRequested = 1;
}

void toggleStart (int)
{
    startToggles = startToggles + 1;
}

void say (const std::string& line)
{
    std::printf ("%s\n", line.c_str());
    std::fflush (stdout);
}

struct Options
{
    double seconds = 60.0;
    int mode = 1;
    std::string dest;
    bool receive = false;
    bool startOnNote = false;
    bool clock = false;
    bool startStop = false;
    bool midi1 = false;
    bool freshSendMode = false;
    bool noteOnRestart = false;
    bool transpose = false;
    bool countNotes = false;
    bool showCI = false;
    float bpm = 120.0f;
    toolsupport::Pacing pacing;
};

bool parse (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;

        if (a == "--seconds" && hasValue)
            o.seconds = std::atof (argv[++i]);
        else if (a == "--mode" && hasValue)
            o.mode = std::atoi (argv[++i]);
        else if (a == "--dest" && hasValue)
            o.dest = argv[++i];
        else if (a == "--bpm" && hasValue)
            o.bpm = (float) std::atof (argv[++i]);
        else if (a == "--receive")
            o.receive = true;
        else if (a == "--start-on-note")
            o.startOnNote = true;
        else if (a == "--clock")
            o.clock = true;
        else if (a == "--start-stop")
            o.startStop = true;
        else if (a == "--midi1")
            o.midi1 = true;
        else if (a == "--fresh-send-mode")
            o.freshSendMode = true;
        else if (a == "--note-on-restart")
            o.noteOnRestart = true;
        else if (a == "--transpose")
            o.transpose = true;
        else if (a == "--count-notes")
            o.countNotes = true;
        else if (a == "--show-ci")
            o.showCI = true;
        else if (a == "--block" && hasValue)
            o.pacing.blockSize = std::atoi (argv[++i]);
        else if (a == "--burst" && hasValue)
            o.pacing.blocksPerPeriod = std::atoi (argv[++i]);
        else
            return false;
    }

    return o.mode >= 0 && o.mode <= 4 && o.seconds > 0.0 && (o.receive || ! o.countNotes)
           && o.pacing.blockSize >= 1 && o.pacing.blockSize <= 8192 && o.pacing.blocksPerPeriod >= 1
           && o.pacing.blocksPerPeriod <= 64;
}

using toolsupport::AudioThread;

std::string destinationsOf (TarveloAudioProcessor& processor)
{
    auto transport = processor.midiWrapper.acquire();

    if (! transport)
        return {};

    transport->copy_dest_names_for_ui();
    std::string line;

    for (const auto& [id, name] : transport->mDestNamesForUI)
        line += (line.empty() ? "" : " | ") + name;

    return line;
}

// The sequencer client of the transport, once the endpoints it needs exist (their unique ids are
// client << 8 | port on the sequencer); -1 before.
int readyClient (TarveloAudioProcessor& processor, bool receive)
{
    auto transport = processor.midiWrapper.acquire();

    if (! transport || transport->mVirtualSource.load() == 0 || (receive && transport->mVirtualDest.load() == 0))
        return -1;

    return transport->mVirtualSourceUniqueID.load() >> 8;
}

struct NoteCount
{
    std::atomic<std::uint64_t> ons { 0 };
    std::atomic<std::uint64_t> offs { 0 };

    void count (int status, int velocity) noexcept
    {
        if (status == 0x90 && velocity != 0)
            ons.fetch_add (1, std::memory_order_relaxed);
        else if (status == 0x80 || status == 0x90)
            offs.fetch_add (1, std::memory_order_relaxed);
    }

    std::string line() const
    {
        return "received " + std::to_string (ons.load (std::memory_order_relaxed)) + " "
               + std::to_string (offs.load (std::memory_order_relaxed));
    }
};

// Replaces the processor's receive callbacks: every note the transport delivers is counted, on
// either road (MIDI 1.0 bytes, or MIDI 2.0 packets with a 16-bit velocity).
void countNotes (TarveloAudioProcessor& processor, NoteCount& notes)
{
    auto transport = processor.midiWrapper.acquire();

    if (! transport)
        return;

    transport->set_v1_receive_callback ([&notes] (void*, int status, int, int, int velocity)
    {
        notes.count (status, velocity);
    }, nullptr);
    transport->set_v2_receive_callback ([&notes] (void*, std::uint64_t, int, int status, int, int, std::uint32_t value, int, int)
    {
        notes.count (status, (int) value);
    }, nullptr);
}

std::uint32_t fnv1a (const std::string& text)
{
    std::uint32_t hash = 2166136261u;

    for (const char c : text)
        hash = (hash ^ (std::uint8_t) c) * 16777619u;

    return hash;
}

void showCI (TarveloAudioProcessor& processor)
{
    auto transport = processor.midiWrapper.acquire();

    if (! transport)
        return;

    char line[96];
    std::snprintf (line, sizeof line, "muid %x", (unsigned) transport->mMUID.load());
    say (line);
    transport->set_ci_callbacks ([] (int subId, unsigned, int, int requestId, std::string text)
    {
        char report[96];
        std::snprintf (report, sizeof report, "ci %x %d %zu %08x", (unsigned) subId, requestId, text.size(),
                       (unsigned) fnv1a (text));
        say (report);
    }, {}, {});
}
} // namespace

int main (int argc, char** argv)
{
    Options options;

    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: tarvelo_seqcheck [--seconds N] [--mode 1-4 | --fresh-send-mode] [--dest NAME] "
                              "[--receive] [--start-on-note | --note-on-restart] [--transpose] [--clock] [--start-stop] "
                              "[--midi1] [--bpm N] [--count-notes (with --receive)] [--show-ci] [--block N] [--burst N]\n");
        return 2;
    }

    std::signal (SIGTERM, requestStop);
    std::signal (SIGINT, requestStop);
    std::signal (SIGUSR1, toggleStart);

    juce::ScopedJuceInitialiser_GUI juceInit;
    const bool system = platform::midi::useServices (platform::midi::Services::system) == platform::midi::Services::system;
    say (std::string ("services: ") + (system ? "system" : "in process"));

    auto processor = std::make_unique<TarveloAudioProcessor>();
    processor->setRateAndBufferSizeDetails (AudioThread::sampleRate, options.pacing.blockSize);
    processor->prepareToPlay (AudioThread::sampleRate, options.pacing.blockSize);
    processor->setParameterValue (tarvelo_params::kSeqBPM, options.bpm);
    processor->setMidiV2On (options.midi1 ? 0 : 1);
    if (! options.freshSendMode)
        processor->setMidiSendTarget (options.mode, juce::String::fromUTF8 (options.dest.c_str()));

    if (options.startOnNote)
        processor->setSeqParameterValue (StartMode, (float) SM_NoteOn, 0);

    if (options.noteOnRestart)
        processor->setSeqParameterValue (StartMode, (float) SM_NoteOnRestart, 0);

    if (options.transpose)
        processor->setSeqParameterValue (NoteOnMode, 1.0f, 0);

    if (options.clock)
        processor->setParameterValue (tarvelo_params::kEnableSendMidiRTClock, 1.0f);

    if (options.startStop)
        processor->setParameterValue (tarvelo_params::kEnableSendMidiRTPlay, 1.0f);

    if (options.receive)
    {
        processor->setMidiReceiveFromDAW (0);
        processor->enableMidiReceive();
    }

    NoteCount notes;

    if (options.countNotes)
        countNotes (*processor, notes);

    processor->setParameterValue (tarvelo_params::kSeqMasterOn, 1.0f);

    {
        AudioThread audio (*processor, options.pacing);
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (options.seconds);
        std::string shown;
        bool ready = false;
        int shownRoot = processor->sequencers[0].AbsSemitNote0;
        std::uint64_t shownEchoes = 0;
        std::string shownNotes = notes.line();
        int togglesTaken = 0;
        bool started = true;

        while (stopRequested == 0 && std::chrono::steady_clock::now() < end)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

            // One toggle a loop turn (several audio blocks), so that each reaches the audio thread on its own.
            if (togglesTaken != startToggles)
            {
                ++togglesTaken;
                started = ! started;
                processor->setParameterValue (tarvelo_params::kSeqMasterOn, started ? 1.0f : 0.0f);
            }

            if (const int client = readyClient (*processor, options.receive); ! ready && client >= 0)
            {
                ready = true;
                say ("ready " + std::to_string (client));

                if (options.showCI)
                    showCI (*processor);
            }

            if (const auto now = destinationsOf (*processor); now != shown)
            {
                shown = now;
                say ("destinations: " + shown);
            }

            if (const int root = processor->sequencers[0].AbsSemitNote0; root != shownRoot)
            {
                shownRoot = root;
                say ("root " + std::to_string (root));
            }

            if (auto transport = processor->midiWrapper.acquire(); transport && transport->own_echoes_ignored() != shownEchoes)
            {
                shownEchoes = transport->own_echoes_ignored();
                say ("echoes " + std::to_string (shownEchoes));
            }

            if (options.countNotes && notes.line() != shownNotes)
            {
                shownNotes = notes.line();
                say (shownNotes);
            }
        }

        // START off: the audio loop ends the sounding notes; a few blocks take them out.
        processor->setParameterValue (tarvelo_params::kSeqMasterOn, 0.0f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    }

    platform::midi::flush();

    if (options.countNotes)
        say (notes.line());

    say ("stopped");
    processor.reset();
    return 0;
}

// The standalone program's MIDI output device as its processor takes it (prepareToPlay, and the
// timer while the device cannot be had yet) and lets it go (releaseResources), with a device that
// stands in for the one chosen in the audio settings.

#include "ProcessorTestSupport.h"
#include "StandaloneDevice.h"

#include "processor/standalone/StandaloneMidiOutput.h"

#include <atomic>
#include <thread>

using namespace proctest;
using Bytes = Device::Bytes;

// Buffer size or sample rate changed in the audio settings while Tarvelo plays with MIDI start, stop
// and clock on: the framework releases the processor and prepares it again. The device got stop
// when it was let go of; taken again, it gets continue before the next clock tick, so that a drum
// machine following the clock goes on.
TEST (StandaloneOutput, AnAudioRestartWhilePlayingContinuesTheDevicesClock)
{
    Device device;
    const tarvelo::ScopedStandaloneMidiOutput standIn ([&] { return device.send(); }, [] { return 128 << 8; });
    auto p = standaloneProcessor();
    p->sendMidiToHost = 1; // SEND : DAW
    setParam (*p, "EnableSendMidiRTPlay", 1.0f);
    setParam (*p, "EnableSendMidiRTClock", 1.0f);

    Host host (*p);
    ASSERT_TRUE (p->standaloneOutputInUse());
    start (*p);
    host.run (20);

    p->releaseResources();
    EXPECT_FALSE (p->standaloneOutputInUse());
    p->prepareToPlay (44100.0, 256);
    ASSERT_TRUE (p->standaloneOutputInUse());
    host.run (20);

    const auto after = [] (const std::vector<Bytes>& got, const Bytes& message)
    {
        return std::find (got.begin(), got.end(), message);
    };
    const auto got = device.waitUntil ([&] (const std::vector<Bytes>& g)
    {
        const auto stop = after (g, Bytes { 0xFC });
        return stop != g.end() && std::find (stop, g.end(), Bytes { 0xF8 }) != g.end();
    });

    ASSERT_EQ (after (got, Bytes { 0xFA }), got.begin());
    const auto stop = after (got, Bytes { 0xFC });
    ASSERT_NE (stop, got.end());
    ASSERT_NE (stop + 1, got.end());
    EXPECT_EQ (stop[1], Bytes { 0xFB });
    const auto tick = std::find (stop, got.end(), Bytes { 0xF8 });
    EXPECT_LT (std::find (stop, got.end(), Bytes { 0xFB }), tick);
}

// Whatever device is taken, at whatever moment, follows Tarvelo's transport as it is then, with MIDI
// start, stop and clock sent: the device manager releases the processor and prepares it again at
// each choice in the MIDI Output box ("<< none >>" among them), and a START or STOP pressed while no
// device was taken counts. Taken while Tarvelo plays, a device gets start before its first clock
// tick when it did not get this run's start (it is the first one chosen, another one, or the run
// began while it was not taken), continue when it did; taken while Tarvelo stands still, neither.
// Tarvelo plays whether or not its start was sent: a START made while start and stop were not sent
// counts once they are.
TEST (StandaloneOutput, ADeviceTakenFollowsTheTransportAsItIsThen)
{
    enum Step { none, deviceA, deviceB, pressStart, pressStop, startStopOn, startStopOff };
    const std::uint8_t start = 0xFA, resume = 0xFB, tick = 0xF8;

    const struct
    {
        const char* what;
        std::vector<Step> steps; // the program starts with no device chosen
        std::uint8_t first;      // what the device taken last gets first of start, continue and clock
    } cases[] = {
        { "START with no device, then one chosen", { pressStart, deviceA }, start },
        { "playing, none chosen, STOP, the device chosen again", { deviceA, pressStart, none, pressStop, deviceA }, tick },
        { "START and STOP with no device, then one chosen", { pressStart, pressStop, deviceA }, tick },
        { "never started, one chosen", { deviceA }, tick },
        { "playing, the same device again (an audio restart)", { deviceA, pressStart, deviceA }, resume },
        { "playing, none chosen, the device chosen again", { deviceA, pressStart, none, deviceA }, resume },
        { "playing, another device chosen", { deviceA, pressStart, deviceB }, start },
        { "playing, another device, then the first again", { deviceA, pressStart, deviceB, deviceA }, resume },
        { "STOP and START again while none was chosen", { deviceA, pressStart, none, pressStop, pressStart, deviceA }, start },
        { "START with no start sent, its sending switched on, then a device chosen",
          { startStopOff, pressStart, startStopOn, deviceA }, start },
        { "START with no start sent, a device chosen", { startStopOff, pressStart, deviceA }, tick },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Device a, b;
        std::atomic<Step> chosen { none };
        const tarvelo::ScopedStandaloneMidiOutput standIn (
            [&]() -> TimedMidiSender::Send
            {
                const auto device = chosen.load();
                return device == deviceA ? a.send() : device == deviceB ? b.send() : nullptr;
            },
            [&] { return chosen.load() == deviceA ? 128 << 8 : chosen.load() == deviceB ? 129 << 8 : -1; });

        auto p = standaloneProcessor();
        p->sendMidiToHost = 1; // SEND : DAW
        setParam (*p, "EnableSendMidiRTPlay", 1.0f);
        setParam (*p, "EnableSendMidiRTClock", 1.0f); // always: ticks while stopped too
        Host host (*p);
        host.run (4);

        Device* last = nullptr;
        std::size_t takenAt = 0; // what the device taken last had got before

        for (const auto step : c.steps)
        {
            if (step == pressStart || step == pressStop)
                setParam (*p, "Seq_MasterOn", step == pressStart ? 1.0f : 0.0f);
            else if (step == startStopOn || step == startStopOff)
                p->setParameterValue (kEnableSendMidiRTPlay, step == startStopOn ? 1.0f : 0.0f);
            else
            {
                p->releaseResources();
                chosen = step;
                last = step == deviceA ? &a : step == deviceB ? &b : last;
                takenAt = last != nullptr ? last->waitUntil ([] (const auto&) { return true; }).size() : 0;
                p->prepareToPlay (48000.0, 512);
                EXPECT_EQ (p->standaloneOutputInUse(), step != none);
            }
            host.run (20);
        }

        ASSERT_NE (last, nullptr);
        const auto got = last->waitUntil ([&] (const std::vector<Bytes>& g)
        {
            return std::find (g.begin() + (std::ptrdiff_t) std::min (takenAt, g.size()), g.end(), Bytes { tick }) != g.end();
        });
        p->releaseResources();

        ASSERT_GT (got.size(), takenAt);
        const auto first = std::find_if (got.begin() + (std::ptrdiff_t) takenAt, got.end(), [] (const Bytes& m)
        {
            return m.size() == 1 && (m[0] == 0xFA || m[0] == 0xFB || m[0] == 0xFC || m[0] == 0xF8);
        });
        ASSERT_NE (first, got.end());
        EXPECT_EQ ((int) (*first)[0], (int) c.first);
    }
}

// When the JACK server goes away, the framework releases the processor on JACK's notification
// thread, while the message thread's timer may be taking the device (it could not be had when the
// audio device started): one at a time, and once released the device is not taken again until the
// next prepareToPlay. Here the release comes while the timer is in the middle of taking the device
// (the device stand-in lets it in, and waits a moment for it). The two threads meet through relaxed
// flags only, which order nothing else: ThreadSanitizer sees whatever the processor leaves unordered.
TEST (StandaloneOutput, ReleasedOnAnotherThreadWhileTheTimerTakesTheDevice)
{
    const auto waitFor = [] (const std::atomic<bool>& flag, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (! flag.load (std::memory_order_relaxed) && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
    };

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        Device device;
        std::atomic<bool> chosen { false }, timerTakes { false }, released { false };

        const tarvelo::ScopedStandaloneMidiOutput standIn ([&]() -> TimedMidiSender::Send
        {
            if (! chosen.load (std::memory_order_relaxed))
                return nullptr;
            timerTakes.store (true, std::memory_order_relaxed);
            // A release that waits for the timer to finish cannot come meanwhile: the timer goes on.
            waitFor (released, std::chrono::milliseconds (100));
            return device.send();
        });

        auto p = standaloneProcessor();
        p->prepareToPlay (48000.0, 512); // no device to be had yet: the timer takes it later
        ASSERT_FALSE (p->standaloneOutputInUse());
        chosen = true;

        std::thread notificationThread ([&]
        {
            waitFor (timerTakes, std::chrono::seconds (60));
            p->releaseResources();
            released.store (true, std::memory_order_relaxed);
        });
        p->timerCallback();
        notificationThread.join();

        EXPECT_FALSE (p->standaloneOutputInUse());
        p->timerCallback();
        EXPECT_FALSE (p->standaloneOutputInUse());
    }
}

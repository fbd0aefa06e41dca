#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The plug-in's word to its host that its state changed. A host marks its project modified, and
// saves the plug-in's state with it, only when it learns of a change: parameters it sees change on
// its own, but the steps, a preset loaded or a paste are state that only this word tells of. It is
// the framework's `updateHostDisplay` with a change of state that is not a parameter's, which the
// format's wrapper turns into state:StateChanged for an LV2 host and a dirty project for a VST3
// host.
//
// Changes are gathered in a flag, from any thread, that the message thread takes: the host hears
// at most once a pass of the message thread however many edits came (a knob dragged makes one at
// every move), and never from the audio thread (the framework's call takes its listeners' lock, and
// a VST3 host is told on its message thread). What the host did itself is not reported back: while
// the thread that applies a state the host restores says so (HostsOwn), changes are not gathered.
class StateChangeNotice
{
public:
    // The state changed: the host hears of it at the next deliver(). Any thread; real-time safe.
    void changed() noexcept;

    // Forgets what was not delivered yet (a new instance has nothing to tell).
    void discard() noexcept;

    // Message thread: tells `processor`'s host once, when something changed since the last call.
    // True when it told.
    bool deliver (juce::AudioProcessor& processor);

    // While one that is active lives, changes are the host's own doing and are not gathered. Made
    // active only on the message thread, where edits are gathered (see the processor's countEdit);
    // nests.
    class HostsOwn
    {
    public:
        HostsOwn (StateChangeNotice& notice, bool active) noexcept;
        ~HostsOwn();

        HostsOwn (const HostsOwn&) = delete;
        HostsOwn& operator= (const HostsOwn&) = delete;

    private:
        StateChangeNotice* notice;
    };

private:
    std::atomic<bool> pending { false };
    std::atomic<int> hostsOwnDepth { 0 };
};

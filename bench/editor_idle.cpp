// What an open editor costs while nothing happens, on a real display (Xvfb will do:
// tests/common/with-xvfb build/release/bench/bench_editor_idle): the CPU time of the whole process
// and its wake-ups (how often any of its threads went to sleep and was woken again), and how often
// the message thread was woken, as a share of one core and per second, over a stretch of the
// message loop running as a program's main loop runs it (TARVELO_IDLE_SECONDS, 30 by default) in
// four states, one after the other:
//
//   processor      the processor alone (its own timer runs), no editor;
//   empty window   beside it an empty window of the editor's size: what any window of the
//                  framework costs (its frames, 60 to 100 a second, come whether anything changes);
//   at rest        its editor open in a window of its own, nothing playing, the pointer outside;
//   minimised      that window unmapped, as a window manager minimises it.
//
// The editor's share (the *_editor_* figures) is each figure less the processor's. Goal: an editor
// at rest takes at most 1 % of a core.

// The framework's X11 layer, to unmap the window as a window manager does.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "common/EditorBench.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include <unistd.h>

// The framework's main loop: dispatches what comes, sleeping until something does.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// How many times a thread went to sleep of its own accord (each such sleep ends in a wake-up).
long voluntarySwitches (const juce::File& task)
{
    std::ifstream status (task.getChildFile ("status").getFullPathName().toStdString());
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
            return std::atol (line.c_str() + line.find (':') + 1);

    return 0;
}

struct Sample
{
    double cpu = 0.0;
    long processWakes = 0;
    long messageThreadWakes = 0;
    double wall = 0.0;

    static Sample now()
    {
        Sample s;
        s.cpu = processCpuSeconds();
        s.wall = juce::Time::getMillisecondCounterHiRes() * 0.001;
        const auto tasks = juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false);

        for (const auto& task : tasks)
        {
            const auto switches = voluntarySwitches (task);
            s.processWakes += switches;
            if (task.getFileName().getIntValue() == (int) getpid())
                s.messageThreadWakes = switches;
        }

        return s;
    }
};

struct Figures
{
    double cpuPercent, processWakesPerSecond, messageThreadWakesPerSecond;
};

// Runs the message loop for a stretch as a program's main loop runs it (sleeping until something
// comes: the framework's loop with a time limit polls every millisecond) and says what it cost.
Figures measure (int seconds)
{
    const auto a = Sample::now();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) seconds * 1000;

    while (juce::Time::getMillisecondCounter() < end)
        juce::dispatchNextMessageOnSystemQueue (false);

    const auto b = Sample::now();
    const double wall = b.wall - a.wall;
    return { 100.0 * (b.cpu - a.cpu) / wall, (double) (b.processWakes - a.processWakes) / wall,
             (double) (b.messageThreadWakes - a.messageThreadWakes) / wall };
}

void record (benchmark::State& state, const char* name, const Figures& f, const Figures* base)
{
    const std::string n (name);
    state.counters[n + "_cpu_percent"] = f.cpuPercent;
    state.counters[n + "_wakes_per_s"] = f.processWakesPerSecond;
    state.counters[n + "_message_thread_wakes_per_s"] = f.messageThreadWakesPerSecond;

    if (base != nullptr)
    {
        state.counters[n + "_editor_cpu_percent"] = f.cpuPercent - base->cpuPercent;
        state.counters[n + "_editor_wakes_per_s"] = f.processWakesPerSecond - base->processWakesPerSecond;
    }
}

void mapWindow (juce::Component& window, bool mapped)
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto handle = (::Window) window.getPeer()->getNativeHandle();

    if (mapped)
        x11->xMapWindow (display, handle);
    else
        x11->xUnmapWindow (display, handle);

    x11->xSync (display, False);
}

void BM_EditorIdle (benchmark::State& state)
{
    if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr)
    {
        state.SkipWithError ("needs a display (Xvfb will do)");
        return;
    }

    const int seconds = std::getenv ("TARVELO_IDLE_SECONDS") != nullptr ? std::atoi (std::getenv ("TARVELO_IDLE_SECONDS")) : 30;

    for (auto _ : state)
    {
        editorbench::Folders folders;
        TarveloAudioProcessor processor;
        measure (1); // past construction's work
        const auto alone = measure (seconds);

        // What any window of the framework costs: an empty one of the editor's size.
        Figures emptyWindow {};
        {
            juce::DocumentWindow window ("Empty", juce::Colours::black, juce::DocumentWindow::closeButton, true);
            window.setContentOwned (new juce::Component(), false);
            window.getContentComponent()->setSize (1182, 886);
            window.setTopLeftPosition (0, 0);
            window.setVisible (true);
            measure (1);
            emptyWindow = measure (seconds);
        }

        auto editor = editorbench::open (processor);
        {
            juce::DocumentWindow window ("Tarvelo", juce::Colours::black, juce::DocumentWindow::closeButton, true);
            window.setContentNonOwned (editor.get(), true);
            window.setTopLeftPosition (0, 0);
            window.setVisible (true);

            // The pointer rests outside the window.
            const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
            juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (2, 2));
            measure (2); // first paints, pictures decoded

            const auto atRest = measure (seconds);

            mapWindow (window, false);
            measure (1);
            const auto minimised = measure (seconds);
            mapWindow (window, true);

            record (state, "processor", alone, nullptr);
            record (state, "empty_window", emptyWindow, &alone);
            record (state, "at_rest", atRest, &alone);
            record (state, "minimised", minimised, &alone);

            window.clearContentComponent();
        }
        editorbench::close (processor, editor);
    }
}
BENCHMARK (BM_EditorIdle)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace

#pragma once

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

// Opens a document or a web address with the desktop's default application (`xdg-open`).
//
// The opener is started directly with an argument list, never through a shell, so nothing in a
// path or address can run a command; each started opener is kept until it has exited and then
// reaped, so none is left as a zombie. Message thread only.
namespace platform
{

class DesktopOpener : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    DesktopOpener();
    ~DesktopOpener() override;

    // The shared opener of the process; it goes when JUCE shuts down.
    static DesktopOpener& shared();

    // Starts the opener with `target` as its one argument. False, with a log line, when the opener
    // program cannot be found or started.
    bool open (const juce::String& target);

    // Openers started and not yet exited (reaps those that have).
    int running();

    // The program that opens documents: a name looked up in PATH, or an absolute path.
    juce::String program { "xdg-open" };

    // The program's file, or an empty File when it is not found.
    juce::File findProgram() const;

private:
    void timerCallback() override;
    void reap();

    std::vector<std::unique_ptr<juce::ChildProcess>> children;

public:
    JUCE_DECLARE_SINGLETON (DesktopOpener, false)
};

} // namespace platform

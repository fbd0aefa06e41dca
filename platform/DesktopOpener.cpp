#include "platform/DesktopOpener.h"

#include "platform/Log.h"

#include <cstdlib>

namespace platform
{

DesktopOpener::DesktopOpener() = default;

DesktopOpener::~DesktopOpener()
{
    clearSingletonInstance();
    stopTimer();

    // Give openers that are still starting their application a moment, so none is left behind
    // unreaped; xdg-open hands the document over and exits at once.
    for (auto& child : children)
        child->waitForProcessToFinish (200);
}

JUCE_IMPLEMENT_SINGLETON (DesktopOpener)

DesktopOpener& DesktopOpener::shared()
{
    return *getInstance();
}

juce::File DesktopOpener::findProgram() const
{
    if (juce::File::isAbsolutePath (program))
    {
        const juce::File f (program);
        return f.existsAsFile() ? f : juce::File();
    }

    const auto* path = std::getenv ("PATH");
    const auto dirs = juce::StringArray::fromTokens (path != nullptr ? juce::String::fromUTF8 (path)
                                                                     : juce::String ("/usr/local/bin:/usr/bin:/bin"),
                                                     ":", {});

    for (const auto& dir : dirs)
    {
        if (! juce::File::isAbsolutePath (dir))
            continue;

        const auto candidate = juce::File (dir).getChildFile (program);

        if (candidate.existsAsFile() && candidate.hasReadAccess())
            return candidate;
    }

    return {};
}

bool DesktopOpener::open (const juce::String& target)
{
    reap();

    const auto exe = findProgram();

    if (exe == juce::File())
    {
        log::warning ("\nTarvelo cannot open %s : %s was not found\n", log::escaped (target).c_str(),
                      log::escaped (program).c_str());
        return false;
    }

    auto child = std::make_unique<juce::ChildProcess>();

    // Output goes nowhere: nobody reads it, and a full pipe would stall the opener.
    if (! child->start (juce::StringArray { exe.getFullPathName(), target }, 0))
    {
        log::warning ("\nTarvelo cannot open %s : %s did not start\n", log::escaped (target).c_str(),
                      log::escaped (exe.getFullPathName()).c_str());
        return false;
    }

    children.push_back (std::move (child));
    startTimer (250);
    return true;
}

int DesktopOpener::running()
{
    reap();
    return (int) children.size();
}

void DesktopOpener::reap()
{
    // isRunning collects an exited child's status, which frees its process entry.
    std::erase_if (children, [] (const auto& child) { return ! child->isRunning(); });

    if (children.empty())
        stopTimer();
}

void DesktopOpener::timerCallback()
{
    reap();
}

} // namespace platform

/*
 * Checks DesktopOpener, which starts a configurable program on a target. The target must reach the
 * program as exactly one argument with no shell in between. Every child it starts must be reaped,
 * and a missing program must be logged and start nothing. zombieChildren counts this process's
 * exited, unreaped children from /proc, and waitUntilDone polls running() for up to two seconds.
 */
#include "platform/DesktopOpener.h"
#include "platform/Log.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <sys/types.h>
#include <unistd.h>

namespace
{
// Children of this process that have exited and not been reaped.
int zombieChildren()
{
    int zombies = 0;
    const auto self = (int) getpid();

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        // pid (name) state ppid ...: the name may hold blanks, so read after its closing bracket.
        const auto rest = stat.fromLastOccurrenceOf (")", false, false).trim();
        const auto fields = juce::StringArray::fromTokens (rest, " ", {});
        // After the name, field 0 is the state and field 1 the parent pid, so only zombies whose
        // parent is this process count.
        if (fields.size() > 1 && fields[0] == "Z" && fields[1].getIntValue() == self)
            ++zombies;
    }
    return zombies;
}

bool waitUntilDone (platform::DesktopOpener& opener)
{
    // 200 polls of 10 ms, so two seconds at most; false means children were still running.
    for (int i = 0; i < 200 && opener.running() > 0; ++i)
        juce::Thread::sleep (10);
    return opener.running() == 0;
}

struct TempDir
{
    // A fresh folder, not yet existing, under the temporary directory; it is removed with its
    // contents on destruction.
    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tarvelo-opener", "");
    TempDir() { dir.createDirectory(); }
    ~TempDir() { dir.deleteRecursively(); }
};
} // namespace

TEST (DesktopOpener, PassesTheTargetAsOneArgumentAndRunsNoShell)
{
    TempDir tmp;
    const auto record = tmp.dir.getChildFile ("args");
    const auto marker = tmp.dir.getChildFile ("marker");
    const auto script = tmp.dir.getChildFile ("opener.sh");
    // The script writes its argument count and first argument, joined by '|', to the record file.
    script.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record.getFullPathName() + "'\n", false, false, "\n");
    script.setExecutePermission (true);

    // A folder name that a shell would run, and quotes that would end a quoted argument.
    const auto folder = tmp.dir.getChildFile ("$(touch " + marker.getFullPathName() + ")\" `touch " + marker.getFullPathName() + "`");
    folder.createDirectory();
    const auto target = folder.getChildFile ("TarveloHelp.pdf").getFullPathName();

    platform::DesktopOpener opener;
    opener.program = script.getFullPathName();
    ASSERT_TRUE (opener.open (target));
    ASSERT_TRUE (waitUntilDone (opener));

    // "1|" + target shows one argument arrived unchanged, and the absent marker shows neither the
    // $() nor the backticks ran.
    EXPECT_EQ (record.loadFileAsString(), "1|" + target);
    EXPECT_FALSE (marker.exists());
    EXPECT_EQ (zombieChildren(), 0);
}

TEST (DesktopOpener, ReapsEveryOpenerItStarted)
{
    platform::DesktopOpener opener;
    opener.program = "/bin/true";

    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (opener.open ("https://tarvelo.example/"));

    ASSERT_TRUE (waitUntilDone (opener));
    EXPECT_EQ (zombieChildren(), 0);
}

TEST (DesktopOpener, AMissingOpenerIsLoggedAndStartsNothing)
{
    platform::log::CaptureSink sink;
    platform::DesktopOpener opener;

    // A bare name that is not found and an absolute path that does not exist must each fail and
    // log once.
    opener.program = "tarvelo-no-such-opener";
    EXPECT_FALSE (opener.open ("/tmp/x.pdf"));
    opener.program = "/nonexistent/xdg-open";
    EXPECT_FALSE (opener.open ("/tmp/x.pdf"));

    EXPECT_EQ (opener.running(), 0);
    EXPECT_EQ (sink.count ("was not found"), 2);
}

/*
 * Tests the user-defaults stores: a properties-file store that writes each value at once, never
 * overwrites a file it could not read, and reads non-integer values as zero; where its default
 * file lies under the user's config folder; and an in-memory store that records every write and,
 * through a scope, stands in for the process-wide defaults. Each file test works in its own
 * temporary folder, removed when the test ends.
 */
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

// Gives each test an empty folder of its own: the folder is made when the test starts, and it and
// everything written into it are deleted when the test ends.
struct TempFolder
{
    // createTempFile only picks a name in the system's temporary folder that is not yet taken; the
    // constructor makes it a directory.
    juce::File folder = juce::File::createTempFile ("tarvelo-defaults");

    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
};

TEST (UserDefaults, FileDefaultsPersistAcrossInstancesAndCreateTheirFolder)
{
    TempFolder temp;
    // The settings file lies two levels down, and the inner folder does not exist yet, so the
    // first write has to create it.
    const auto file = temp.folder.getChildFile ("Tarvelo").getChildFile ("Tarvelo.settings");

    {
        // The first store is destroyed at the end of this block, so what the second one reads
        // below can only have come from the file.
        platform::PropertiesFileUserDefaults defaults (file);
        EXPECT_FALSE (defaults.hasKey ("kAppPrefRelRowHeight"));
        // An absent key reads as zero, like a stored zero; only hasKey tells the two apart.
        EXPECT_EQ (defaults.integerForKey ("kAppPrefRelRowHeight"), 0);
        defaults.setInteger ("kAppPrefRelRowHeight", 3);
        defaults.setInteger ("kAppPrefMidiChannel", -1);
        EXPECT_TRUE (defaults.loadedOk());
    }

    EXPECT_TRUE (file.existsAsFile()); // written at once, no timer involved

    platform::PropertiesFileUserDefaults again (file);
    EXPECT_EQ (again.integerForKey ("kAppPrefRelRowHeight"), 3);
    EXPECT_EQ (again.integerForKey ("kAppPrefMidiChannel"), -1);
    EXPECT_TRUE (again.hasKey ("kAppPrefMidiChannel"));
}

TEST (UserDefaults, AnUnreadableFileIsReportedAndNeverOverwritten)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("Tarvelo.settings");
    const juce::String garbage ("\x01\x02 this is not a settings file <<<");
    ASSERT_TRUE (file.replaceWithText (garbage));

    // Captures the log for the rest of the test, so the report of the failed read can be counted
    // after the store is gone.
    platform::log::CaptureSink sink;
    {
        platform::PropertiesFileUserDefaults defaults (file);
        EXPECT_FALSE (defaults.loadedOk());
        // After a failed load, writes stay in memory: the value reads back here, but the file
        // keeps its text.
        defaults.setInteger ("kAppPrefMidiV2On", 1);
        EXPECT_EQ (defaults.integerForKey ("kAppPrefMidiV2On"), 1); // kept for this session
    }

    EXPECT_EQ (file.loadFileAsString(), garbage);
    // Reported exactly once, although the store was written to after the failed read.
    EXPECT_EQ (sink.count ("could not be read"), 1);
}

TEST (UserDefaults, ValuesThatAreNotIntegersReadAsZero)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("Tarvelo.settings");
    {
        // Written directly through JUCE's PropertiesFile as XML, without the store, so the file
        // can hold values that the store's own setInteger would never write.
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile raw (file, options);
        raw.setValue ("text", "abc");
        raw.setValue ("huge", "99999999999");
        raw.setValue ("ok", " 42 ");
        ASSERT_TRUE (raw.save());
    }

    platform::PropertiesFileUserDefaults defaults (file);
    // Text and a number too large for an int both read as zero; the spaces around 42 do not stop
    // it from being read.
    EXPECT_EQ (defaults.integerForKey ("text"), 0);
    EXPECT_EQ (defaults.integerForKey ("huge"), 0);
    EXPECT_EQ (defaults.integerForKey ("ok"), 42);
}

TEST (UserDefaults, DefaultFileIsInTheUsersConfigFolder)
{
    const char* saved = std::getenv ("XDG_CONFIG_HOME");
    // Copied because setenv below may overwrite the string that getenv returned.
    const std::string restore = saved != nullptr ? saved : "";
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // XDG_CONFIG_HOME when it is absolute, else ~/.config.
    const struct { const char* value; juce::File folder; } cases[] = {
        { "/tmp/tarvelo-config", juce::File ("/tmp/tarvelo-config") },
        { "relative/config", home.getChildFile (".config") },
        { nullptr, home.getChildFile (".config") },
    };

    for (const auto& c : cases)
    {
        if (c.value != nullptr)
            setenv ("XDG_CONFIG_HOME", c.value, 1);
        else
            unsetenv ("XDG_CONFIG_HOME");

        // Worked out again from the environment on each call, so every case sees the value it has
        // just set.
        const auto file = platform::PropertiesFileUserDefaults::defaultFile();
        EXPECT_EQ (file.getFileName(), "Tarvelo.settings");
        EXPECT_EQ (file.getParentDirectory().getFileName(), "Tarvelo");
        EXPECT_EQ (file.getParentDirectory().getParentDirectory(), c.folder) << (c.value != nullptr ? c.value : "(unset)");
    }

    // Puts the variable back as it was, or removes it, so later tests see the environment they
    // started with.
    if (saved != nullptr)
        setenv ("XDG_CONFIG_HOME", restore.c_str(), 1);
    else
        unsetenv ("XDG_CONFIG_HOME");
}

TEST (UserDefaults, InMemoryDoubleRecordsWritesAndCanStandInForTheProcessDefaults)
{
    platform::InMemoryUserDefaults memory;
    {
        // While the scope lasts, userDefaults() returns memory; afterwards it returns a different
        // object again.
        platform::ScopedUserDefaults scope (memory);
        platform::userDefaults().setInteger ("kAppPrefMidiV2On", 1);
        platform::userDefaults().setInteger ("kAppPrefMidiV2On", 0);
        platform::userDefaults().setInteger ("kAppPrefMidiV2Grp", 5);
        EXPECT_EQ (&platform::userDefaults(), &memory);
    }

    EXPECT_NE (&platform::userDefaults(), &memory);
    EXPECT_EQ (memory.integerForKey ("kAppPrefMidiV2On"), 0);
    EXPECT_EQ (memory.integerForKey ("absent"), 0);
    EXPECT_FALSE (memory.hasKey ("absent"));
    // writes() keeps every setInteger in order, including the value that was overwritten, while
    // integerForKey returns only the last one.
    const std::vector<std::pair<std::string, int>> expected { { "kAppPrefMidiV2On", 1 }, { "kAppPrefMidiV2On", 0 },
                                                              { "kAppPrefMidiV2Grp", 5 } };
    EXPECT_EQ (memory.writes(), expected);
}

} // namespace

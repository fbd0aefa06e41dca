// Writing and loading presets with a real processor: names, files, failures, MIDI settings, stepping,
// and the factory presets the bundles ship.

#include "PresetTestSupport.h"

#include "platform/Log.h"
#include "platform/PluginFolders.h"
#include "platform/UserDefaults.h"
#include "presets/CheckedFileWrite.h"
#include "presets/PresetNames.h"
#include "processor/PluginProcessor.h"

#include <filesystem>

#include <sys/stat.h>

using namespace presets_test;
using namespace tarvelo_params;

namespace
{

// Saves and loads presets through a real TarveloAudioProcessor against the user and factory
// folders that PresetFolders provides, with in-memory user defaults put in place for each
// PresetFiles test. The helpers turn a processor's state into text, remove the session-only
// tempo-source line so the rest can be compared byte for byte with a preset file, write raw bytes
// to disk and pump events until no state restore is pending. loadUserPreset only queues the
// restore, so a test must settle before it reads parameters or the preset name. The last test uses
// the built plug-in bundles and is skipped when there are none.
constexpr int F = PresetHandler::kFactoryPresetIndexBase;

// Serialises the whole session state to text so tests can compare it exactly with file contents.
std::string stateOf (TarveloAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block.toString().toStdString();
}

// The state as a preset file holds it: the session's, without where the tempo comes from, which
// belongs to the session.
std::string presetStateOf (TarveloAudioProcessor& p)
{
    auto text = stateOf (p);
    // The key is matched with its line break and two-space indent, so only a top-level tempoSource
    // line matches.
    const auto at = text.find ("\r\n  \"tempoSource\": ");
    // A missing key fails the test, but the text is still returned unchanged so the comparison
    // that follows reports too.
    EXPECT_NE (at, std::string::npos);
    if (at != std::string::npos)
        text.erase (at, text.find ("\r\n", at + 2) - at);
    return text;
}

std::string contentOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data.toString().toStdString();
}

// Every file below `folder`, by path relative to it.
std::set<juce::String> filesBelow (const juce::File& folder)
{
    // The search is recursive and does not follow links, so files reached only through a linked
    // folder are not listed.
    std::set<juce::String> files;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        files.insert (file.getRelativePathFrom (folder));
    return files;
}

// The defaults member is declared before the scope that installs it, so it exists before that
// scope and is destroyed after it.
struct PresetFiles : ::testing::Test, PresetFolders
{
    platform::InMemoryUserDefaults defaults;
    platform::ScopedUserDefaults scopedDefaults { defaults };

    // The state a fresh processor writes with the tempo `bpm` and the first step of sequence 0 at
    // `semit`.
    static std::string presetText (float bpm, int semit = 0)
    {
        TarveloAudioProcessor source;
        source.assignParameter (kSeqBPM, bpm);
        source.sequencers[0].steps[0][0].semit = semit;
        source.setPresetComment ("bpm " + juce::String (bpm));
        return stateOf (source);
    }

    static void writeBytes (const juce::File& file, const std::string& bytes)
    {
        file.getParentDirectory().createDirectory();
        // Empty content goes through create(), so a zero-byte file is left on disk. A failing
        // assert here leaves only writeBytes, not the calling test.
        ASSERT_TRUE (bytes.empty() ? file.create().wasOk() : file.replaceWithData (bytes.data(), bytes.size()));
    }

    void writePreset (const juce::File& file, float bpm, int semit = 0) { writeBytes (file, presetText (bpm, semit)); }

    static bool settle (TarveloAudioProcessor& p)
    {
        // Tests wrap this in ASSERT_TRUE, so a restore that never finishes stops the test instead
        // of letting it read stale values.
        return pumpUntil ([&p] { return p.pendingStateRestores() == 0; });
    }
};

} // namespace

TEST_F (PresetFiles, ANewNameIsWrittenListedAndMadeCurrent)
{
    // Alpha exists first, so Lead sorts second and must end up at index 1.
    writePreset (user.getChildFile ("Live/Alpha.json"), 100.0f);
    TarveloAudioProcessor p;
    p.assignParameter (kSeqBPM, 133.0f);
    // A non-zero modified count shows that a save clears it.
    p.mModifiedCount = 7;

    juce::String author ("Ann"), comment ("dark");
    ASSERT_TRUE (p.writeUserPreset ("Live/Lead", &author, &comment));

    const auto file = user.getChildFile ("Live/Lead.json");
    // The file holds the session state without the tempo source, as presetStateOf builds it.
    EXPECT_TRUE (contentOf (file) == presetStateOf (p));
    EXPECT_NE (contentOf (file).find ("\"currentUserPreset\": \"Live/Lead\""), std::string::npos);
    EXPECT_EQ (listOf (p.mUserPresets), (std::vector<juce::String> { "Live/Alpha", "Live/Lead" }));
    EXPECT_EQ (p.getCurPresetName(), "Live/Lead");
    EXPECT_EQ (p.mCurPresetIndex.load(), 1);
    EXPECT_EQ (p.getPresetMadeBy(), "Ann");
    EXPECT_EQ (p.getPresetComment(), "dark");
    EXPECT_EQ (p.mModifiedCount.load(), 0);

    // Null author and comment keep the current ones.
    p.setPresetMadeBy ("Bo");
    // With no author or comment pointers, the save keeps what setPresetMadeBy and the earlier
    // comment set.
    ASSERT_TRUE (p.writeUserPreset ("Live/Lead"));
    EXPECT_EQ (p.getPresetMadeBy(), "Bo");
    EXPECT_EQ (p.getPresetComment(), "dark");
    EXPECT_NE (contentOf (file).find ("\"PresetMadeBy\": \"Bo\""), std::string::npos);
}

TEST_F (PresetFiles, SavingUnderAnotherExistingNameMakesThatPresetCurrent)
{
    // addUser makes both files with the content "{}", which the last check relies on.
    addUser ({ "A.json", "B.json" });
    TarveloAudioProcessor p;
    p.setCurPresetName ("A");
    // Index 0 is A in the sorted list, so switching to B must move the index to 1.
    p.mCurPresetIndex = 0;
    p.mModifiedCount = 3;

    ASSERT_TRUE (p.writeUserPreset ("B"));
    EXPECT_EQ (p.getCurPresetName(), "B");
    EXPECT_EQ (p.mCurPresetIndex.load(), 1);
    EXPECT_EQ (p.mModifiedCount.load(), 0);
    EXPECT_NE (contentOf (user.getChildFile ("B.json")).find ("\"currentUserPreset\": \"B\""), std::string::npos);
    // A, whose file was not written, is not shown as saved any more: it is not current.
    EXPECT_EQ (contentOf (user.getChildFile ("A.json")), "{}");
}

TEST_F (PresetFiles, SavingAFactoryPresetMakesAUserCopyUnderTheSamePath)
{
    writePreset (factory.getChildFile ("Bass/Warm.json"), 90.0f);
    TarveloAudioProcessor p;
    // 0 means a preset from the user or factory lists, as opposed to 1 for an external file.
    ASSERT_EQ (p.loadUserPreset (factoryName ("Bass/Warm")), 0);
    ASSERT_TRUE (settle (p));

    // The current name is the factory one here; the save drops the factory prefix and writes
    // Bass/Warm in the user folder, the only user preset, hence index 0.
    ASSERT_TRUE (p.writeUserPreset (p.getCurPresetName()));
    EXPECT_TRUE (user.getChildFile ("Bass/Warm.json").existsAsFile());
    EXPECT_EQ (p.getCurPresetName(), "Bass/Warm");
    EXPECT_EQ (p.mCurPresetIndex.load(), 0);

    // SAVE on the factory preset again, now that its user copy exists: the copy becomes current.
    ASSERT_EQ (p.loadUserPreset (factoryName ("Bass/Warm")), 0);
    ASSERT_TRUE (settle (p));
    // Marks the loaded factory preset as modified, so the save must also clear the count.
    p.mModifiedCount = 2;
    ASSERT_TRUE (p.writeUserPreset (p.getCurPresetName()));
    EXPECT_EQ (p.getCurPresetName(), "Bass/Warm");
    EXPECT_EQ (p.mCurPresetIndex.load(), 0);
    EXPECT_EQ (p.mModifiedCount.load(), 0);

    // Its set-list name does the same; a user name that merely contains "factory/" stays itself.
    ASSERT_TRUE (p.writeUserPreset ("factory/Keys/Soft"));
    EXPECT_TRUE (user.getChildFile ("Keys/Soft.json").existsAsFile());
    ASSERT_TRUE (p.writeUserPreset ("My factory/Lead"));
    EXPECT_TRUE (user.getChildFile ("My factory/Lead.json").existsAsFile());
}

TEST_F (PresetFiles, RefusedNamesWriteNothingAnywhere)
{
    addUser ({ "Keep.json" });
    TarveloAudioProcessor p;
    // Snapshot of every file below the folder root, to prove afterwards that no refused name added
    // or changed a file anywhere.
    const auto before = filesBelow (root.folder);
    platform::log::CaptureSink log;

    // Empty and blank names, walks upwards, absolute paths, backslashes, empty or dot segments, a
    // trailing slash and control characters.
    for (const char* name : { "", "   ", "../escape", "Live/../../escape", "/abs/path/x/..", "a\\b", "a//b", "Live/",
                              ".", "..", "Live/./x", "ctrl\x01name", "tab\tname" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (p.writeUserPreset (juce::String::fromUTF8 (name)));
    }

    EXPECT_EQ (filesBelow (root.folder), before);
    EXPECT_EQ (listOf (p.mUserPresets), (std::vector<juce::String> { "Keep" }));
    EXPECT_TRUE (log.contains ("preset not saved"));
}

// A group folder (or a preset file) inside the user folder may be a link to anywhere: what is read
// through it stays readable, but a save never writes through it out of the user folder. The user
// folder itself may be a link.
TEST_F (PresetFiles, ASaveThatLinksWouldLeadOutOfTheUserFolderIsRefused)
{
    // A folder outside the user folder that the links below point into.
    TempFolder elsewhere ("tarvelo-linked");
    writePreset (elsewhere / "Group/Synced.json", 101.0f);
    writePreset (elsewhere / "Loose.json", 102.0f);
    // Linked becomes a group folder inside the user folder pointing at elsewhere/Group, and
    // Loose.json a file link to elsewhere/Loose.json.
    std::filesystem::create_directory_symlink ((elsewhere / "Group").getFullPathName().toStdString(),
                                               user.getChildFile ("Linked").getFullPathName().toStdString());
    std::filesystem::create_symlink ((elsewhere / "Loose.json").getFullPathName().toStdString(),
                                     user.getChildFile ("Loose.json").getFullPathName().toStdString());

    TarveloAudioProcessor p;
    // The scan lists presets through both kinds of link.
    ASSERT_EQ (listOf (p.mUserPresets), (std::vector<juce::String> { "Linked/Synced", "Loose" }));
    ASSERT_EQ (p.loadUserPreset ("Linked/Synced"), 0);
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (p.parameterValue (kSeqBPM), 101.0f);

    // Captures the files outside and the linked file's bytes so that any write through a link
    // would show as a difference.
    const auto outside = [&] { return std::make_pair (filesBelow (elsewhere.folder), contentOf (elsewhere / "Loose.json")); };
    const auto before = outside();
    platform::log::CaptureSink log;

    for (const char* name : { "Linked/New", "Linked/Synced", "Linked/Deeper/New", "Loose" })
    {
        SCOPED_TRACE (name);
        juce::String problem;
        // The check on its own returns no file and fills problem with the reason; writeUserPreset
        // then refuses too.
        EXPECT_FALSE (p.userPresetFileToWrite (name, problem).has_value());
        EXPECT_TRUE (problem.contains ("link to a place outside the user preset folder")) << problem;
        EXPECT_FALSE (p.writeUserPreset (name));
    }

    EXPECT_EQ (outside(), before);
    // One log line per name, so the direct userPresetFileToWrite probe logs none of its own.
    EXPECT_EQ (log.count ("preset not saved"), 4);

    // Inside the user folder, also when the user folder is itself reached through a link.
    EXPECT_TRUE (p.writeUserPreset ("Plain/New"));
    EXPECT_TRUE (user.getChildFile ("Plain/New.json").existsAsFile());

    // A link to the whole user folder: paths through it are accepted unless they also pass through
    // the inner Linked folder.
    TempFolder links ("tarvelo-links");
    std::filesystem::create_directory_symlink (user.getFullPathName().toStdString(),
                                               (links / "presets").getFullPathName().toStdString());
    juce::String problem;
    // The free function takes the folder explicitly, here reached through the link.
    EXPECT_TRUE (presets::userPresetFileToWrite (links / "presets", "Plain/Other", problem).has_value()) << problem;
    EXPECT_FALSE (presets::userPresetFileToWrite (links / "presets", "Linked/Other", problem).has_value());
}

TEST_F (PresetFiles, AnExternalPresetIsSavedAsANewName)
{
    TempFolder elsewhere ("tarvelo-external");
    const auto external = elsewhere / "Ext Lead.json";
    writePreset (external, 101.0f);
    addUser ({ "Ext Lead.json" });

    TarveloAudioProcessor p;
    // An external file returns 1, and its full path becomes the current name.
    ASSERT_EQ (p.loadUserPreset (external.getFullPathName()), 1);
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (p.getCurPresetName(), external.getFullPathName());

    // Saving an external preset never writes back to it; "Ext Lead" is taken in the user folder,
    // so the save picks "Ext Lead 2".
    ASSERT_TRUE (p.writeUserPreset (p.getCurPresetName()));
    EXPECT_EQ (p.getCurPresetName(), "Ext Lead 2");
    EXPECT_EQ (filesBelow (user), (std::set<juce::String> { "Ext Lead.json", "Ext Lead 2.json" }));
    EXPECT_TRUE (contentOf (external) == presetText (101.0f)); // the external file is left alone
}

TEST_F (PresetFiles, AFailedWriteIsAFailure)
{
    TarveloAudioProcessor p;
    p.setCurPresetName ("Before");
    // -1 with a name set stands for a preset outside every list, and the failed saves must leave
    // it so.
    p.mCurPresetIndex = -1;
    p.setPresetComment ("old comment");
    p.mModifiedCount = 5;

    // A full disk: the temporary file the write goes through takes no bytes.
    juce::String comment ("new comment");
    platform::log::CaptureSink log;

    // Only the next write fails, so the later writePreset calls in this test succeed.
    presets::testing::failNextWrites (1);
    // The comment passed to the failed save must not be applied.
    EXPECT_FALSE (p.writeUserPreset ("Live/New", nullptr, &comment));
    EXPECT_TRUE (log.contains ("could NOT be written"));
    EXPECT_TRUE (p.mUserPresets.empty());
    EXPECT_EQ (p.getCurPresetName(), "Before");
    EXPECT_EQ (p.mCurPresetIndex.load(), -1);
    EXPECT_EQ (p.getPresetComment(), "old comment");
    EXPECT_EQ (p.mModifiedCount.load(), 5);
    // The failed write leaves no file, temporary or final.
    EXPECT_TRUE (filesBelow (user).empty());

    // Over an existing preset, which keeps its content.
    writePreset (user.getChildFile ("Live/Old.json"), 90.0f);
    // Rescans so that Live/Old is a listed preset before it is overwritten.
    p.getUserPresetNames (1);
    const auto old = contentOf (user.getChildFile ("Live/Old.json"));
    // The write fails again, now over an existing file, which must keep its old bytes.
    presets::testing::failNextWrites (1);
    EXPECT_FALSE (p.writeUserPreset ("Live/Old"));
    EXPECT_TRUE (contentOf (user.getChildFile ("Live/Old.json")) == old);
    EXPECT_EQ (p.getCurPresetName(), "Before");
    EXPECT_EQ (p.mCurPresetIndex.load(), -1);
    EXPECT_EQ (filesBelow (user), (std::set<juce::String> { "Live/Old.json" }));
}

TEST_F (PresetFiles, NamesUpToTheLongestFileNameAreWritten)
{
    // 250 bytes + ".json" is the longest file name; the temporary file beside it must fit too.
    TarveloAudioProcessor p;

    // 250 is the longest accepted name segment (250 + 5 for ".json" = 255 bytes); the shorter
    // lengths check that the temporary file name beside each one fits as well.
    for (const int length : { 200, 237, 245, 250 })
    {
        SCOPED_TRACE (length);
        const auto name = "Long/" + juce::String::repeatedString ("n", length);
        ASSERT_TRUE (p.writeUserPreset (name));
        EXPECT_TRUE (contentOf (user.getChildFile (name + ".json")) == presetStateOf (p));
    }

    // The rescan lists exactly the four saved names.
    p.getUserPresetNames (1);
    EXPECT_EQ (p.mUserPresets.size(), 4u);
    // Four files for four saves, so no temporary file stays next to any of them.
    EXPECT_EQ (filesBelow (user).size(), 4u); // no temporary file left
}

TEST_F (PresetFiles, ANameTheScanWouldNotListIsNotSaved)
{
    // Whatever a save accepts, the next scan lists; the rest is refused with the reason.
    TarveloAudioProcessor p;

    struct Case
    {
        const char* name;
        const char* reason; // nullptr: saved
    };

    // Each refused name gives the text its log message must contain; the accepted ones show where
    // the rules stop.
    const Case cases[] = {
        { "Piano samples", "\"samples\"" },
        { "samples/Lead", "\"samples\"" },
        { ".hidden", "must not begin with \".\"" },
        { "Grp/.hidden", "must not begin with \".\"" },
        { "...Lead", "must not begin with \".\"" },
        { "Grp/TarveloDefault", "default preset" },
        { "TarveloDefault", "default preset" },
        { "setlists/x", "set-list folder" },
        { "Live/setlists/x", "set-list folder" },
        { "Old.Trash/x", ".Trash" },
        { "Samples/Lead", nullptr }, // the rules are case-sensitive, as the scan's
        { "setlists", nullptr },
        { "Grp/TarveloDefault 2", nullptr },
        { "Grp/.x/Lead", nullptr },  // a hidden folder is scanned
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        platform::log::CaptureSink log;
        const bool saved = p.writeUserPreset (c.name);
        EXPECT_EQ (saved, c.reason == nullptr);
        // Rescans after each save so the listing reflects what is on disk.
        p.getUserPresetNames (1);
        // A saved name is listed under exactly the name given, and a refused one is not listed.
        EXPECT_EQ (p.mUserPresets.count (c.name) == 1, saved);

        if (c.reason != nullptr)
        {
            // Flushes the log before searching the captured text, so the refusal message has
            // reached the sink.
            platform::log::flush();
            EXPECT_TRUE (log.contains ("preset not saved"));
            EXPECT_TRUE (log.contains (c.reason));
            EXPECT_FALSE (user.getChildFile (juce::String (c.name) + ".json").exists());
        }
    }
}

TEST_F (PresetFiles, NamesAndPathsResolveToTheirFiles)
{
    writePreset (user.getChildFile ("Live/Lead.json"), 111.0f);
    writePreset (factory.getChildFile ("Bass/Deep.json"), 80.0f);
    writePreset (factory.getChildFile ("Bass/Warm.json"), 90.0f);
    TempFolder elsewhere ("tarvelo-external");
    const auto external = elsewhere / "Loose.json";
    writePreset (external, 77.0f);

    struct Case
    {
        juce::String name;
        // result is 0 for a user or factory preset, 1 for an external file and -1 for a failure;
        // on failure the index stays at the -7 set below.
        int result, index;
        juce::String current;
        float bpm;
    };
    // Deep sorts before Warm, so Warm is the factory preset at F + 1; a full path into the user
    // folder resolves to the user name, and a factory name with ".json" added resolves to nothing.
    const Case cases[] = {
        { "Live/Lead", 0, 0, "Live/Lead", 111.0f },
        { user.getFullPathName() + "/Live/Lead.json", 0, 0, "Live/Lead", 111.0f },
        { factoryName ("Bass/Warm"), 0, F + 1, factoryName ("Bass/Warm"), 90.0f },
        { factoryName ("Bass/Warm") + ".json", -1, -7, "", 0.0f },
        { external.getFullPathName(), 1, -1, external.getFullPathName(), 77.0f },
        { "Live/Missing", -1, -7, "", 0.0f },
        { (elsewhere / "Missing.json").getFullPathName(), -1, -7, "", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TarveloAudioProcessor p;
        // Earlier values set before each load, so the checks can tell which of them the load
        // replaced.
        p.mExtPresetPath = "/earlier/file.json";
        p.setCurPresetName ("Earlier");
        p.mCurPresetIndex = -7;

        EXPECT_EQ (p.loadUserPreset (c.name), c.result);
        ASSERT_TRUE (settle (p));
        EXPECT_EQ (p.mCurPresetIndex.load(), c.index);
        EXPECT_EQ (p.getCurPresetName(), c.result < 0 ? juce::String ("Earlier") : c.current);
        // A failed load leaves the fresh processor's tempo, which is 120 here.
        EXPECT_EQ (p.parameterValue (kSeqBPM), c.result < 0 ? 120.0f : c.bpm);

        // mExtPresetPath is set by an external load, cleared when a missing external file was
        // asked for, and kept for any other name.
        if (c.result == 1)
            EXPECT_EQ (p.mExtPresetPath, external.getFullPathName());
        else if (c.name.startsWith (elsewhere.folder.getFullPathName()))
            EXPECT_EQ (p.mExtPresetPath, ""); // a missing external file
        else
            EXPECT_EQ (p.mExtPresetPath, "/earlier/file.json");
    }
}

TEST_F (PresetFiles, ContentThatIsNoObjectIsNotLoaded)
{
    const auto valid = presetText (150.0f);
    // The empty, one-byte, plain-text, array and truncated contents; none of them is a JSON
    // object.
    const std::pair<const char*, std::string> contents[] = {
        { "Empty", "" }, { "OneByte", "{" }, { "Words", "not a preset" }, { "Array", "[1, 2]" },
        { "Cut", valid.substr (0, valid.size() / 3) },
    };

    for (const auto& [name, content] : contents)
        writeBytes (user.getChildFile (juce::String (name) + ".json"), content);

    TarveloAudioProcessor p;
    p.setCurPresetName ("Earlier");
    p.assignParameter (kSeqBPM, 99.0f);
    platform::log::CaptureSink log;

    for (const auto& [name, content] : contents)
    {
        SCOPED_TRACE (name);
        // Each one is refused before any restore is queued: no pending restore, no loading flag
        // and the earlier name kept.
        EXPECT_EQ (p.loadUserPreset (name), -1);
        EXPECT_EQ (p.pendingStateRestores(), 0);
        EXPECT_EQ (p.getCurPresetName(), "Earlier");
        EXPECT_EQ (p.mPresetLoading.load(), 0);
    }

    // Pumps everything left, then shows that the tempo set before is still in place.
    ASSERT_TRUE (testpump::settle());
    EXPECT_EQ (p.parameterValue (kSeqBPM), 99.0f);
    EXPECT_EQ (log.count ("not loaded"), 5);
}

TEST_F (PresetFiles, TooLargeOrSpecialFilesAreRefused)
{
    TempFolder elsewhere ("tarvelo-external");
    const auto big = elsewhere / "Big.json";
    writeFile (big, "{}");
    // A sparse file of 17 MiB, one more than the 16 MiB limit.
    std::filesystem::resize_file (big.getFullPathName().toStdString(), (17u << 20));

    // A FIFO would block a reader for ever.
    const auto fifo = elsewhere / "Pipe.json";
    // The FIFO has no writer, so reading it would block; it must be refused without being read.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    TarveloAudioProcessor p;
    platform::log::CaptureSink log;
    EXPECT_EQ (p.loadUserPreset (big.getFullPathName()), -1);
    EXPECT_TRUE (log.contains ("larger than 16 MiB"));
    EXPECT_EQ (p.loadUserPreset (fifo.getFullPathName()), -1);
    EXPECT_TRUE (log.contains ("could not be read"));
    // Neither refused file becomes the external preset path.
    EXPECT_EQ (p.mExtPresetPath, "");
    EXPECT_EQ (p.pendingStateRestores(), 0);
}

TEST_F (PresetFiles, APresetNeverChangesTheMidiSettings)
{
    // A preset saved with other MIDI settings than the instance has.
    TarveloAudioProcessor source;
    // The source's MIDI settings differ from what the loading processor holds, so any value copied
    // from the preset would show.
    source.midi_progr_change_channel = 9;
    source.midi_receive_from_DAW = 0;
    source.midi_progr_change_mode = 2;
    source.midi_CC_receive_mode = 0;
    source.midi_v2_on = 0;
    source.midi_v2_grp = 5;
    source.assignParameter (kSeqBPM, 140.0f);
    source.sequencers[3].steps[2][9].vol_db = -12.0f;
    source.setPresetComment ("from the preset");
    writeBytes (user.getChildFile ("Mixed.json"), stateOf (source));

    TarveloAudioProcessor p;
    // The instance keeps its own settings here; the values it does not set are at their defaults
    // (1, 1, 1 and 0 below).
    p.midi_progr_change_channel = 3;
    p.midi_progr_change_mode = 1;
    p.sendMidiToHost = 0;
    p.sendMidiToExternal = 0;
    p.mModifiedCount = 4;

    ASSERT_EQ (p.loadUserPreset ("Mixed"), 0);
    // Right after the call the load is marked as running and the modified count is already 0,
    // before the restore has run.
    EXPECT_EQ (p.mPresetLoading.load(), 1);
    EXPECT_EQ (p.mModifiedCount.load(), 0);
    ASSERT_TRUE (settle (p));

    // The preset's tempo, step volume and comment arrive, while every MIDI setting below stays as
    // the instance had it.
    EXPECT_EQ (p.parameterValue (kSeqBPM), 140.0f);
    EXPECT_EQ (p.sequencers[3].steps[2][9].vol_db, -12.0f);
    EXPECT_EQ (p.getPresetComment(), "from the preset");
    EXPECT_EQ (p.getCurPresetName(), "Mixed");
    EXPECT_EQ (p.mCurPresetIndex.load(), 0);
    EXPECT_EQ (p.mModifiedCount.load(), 0);
    EXPECT_EQ (p.midi_progr_change_channel.load(), 3);
    EXPECT_EQ (p.midi_receive_from_DAW.load(), 1);
    EXPECT_EQ (p.midi_progr_change_mode.load(), 1);
    EXPECT_EQ (p.midi_CC_receive_mode.load(), 1);
    EXPECT_EQ (p.midi_v2_on.load(), 1);
    EXPECT_EQ (p.midi_v2_grp.load(), 0);
    EXPECT_EQ (p.sendMidiToHost.load(), 0);
    EXPECT_EQ (p.sendMidiToExternal.load(), 0);
    // Loading a preset writes nothing to the user defaults.
    EXPECT_TRUE (defaults.writes().empty());

    // After a preset load, a host restore leaves the name alone (and the MIDI settings).
    addUser ({ "Other.json" });
    // Rescans with Other.json added, so a host restore that looked the name up again could find
    // another preset.
    p.getUserPresetNames (1);
    const auto host = stateOf (source);
    // A host restore with the source's state must keep both the preset name and the instance's
    // MIDI channel.
    p.setStateInformation (host.data(), (int) host.size());
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (p.getCurPresetName(), "Mixed");
    EXPECT_EQ (p.midi_progr_change_channel.load(), 3);
}

TEST_F (PresetFiles, SteppingLoadsTheNeighbourAcrossUserFactoryAndSetList)
{
    writePreset (user.getChildFile ("A.json"), 100.0f);
    writePreset (user.getChildFile ("B.json"), 110.0f);
    writePreset (user.getChildFile ("C.json"), 120.0f, 5);
    writePreset (factory.getChildFile ("Bass/Deep.json"), 60.0f);
    writePreset (factory.getChildFile ("Bass/Warm.json"), 70.0f);

    TarveloAudioProcessor p;
    // No settle before stepping: the next preset is found from B's position at once.
    ASSERT_EQ (p.loadUserPreset ("B"), 0);
    p.loadNextUserPreset();
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (p.getCurPresetName(), "C");
    EXPECT_EQ (p.parameterValue (kSeqBPM), 120.0f);
    EXPECT_EQ (p.sequencers[0].steps[0][0].semit, 5);

    // At C, the last user preset, next does nothing, so the two steps back go C, B, A.
    p.loadNextUserPreset(); // the last user preset: nothing, and never on to the factory list
    p.loadPrevUserPreset();
    p.loadPrevUserPreset();
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (p.getCurPresetName(), "A");
    EXPECT_EQ (p.parameterValue (kSeqBPM), 100.0f);

    // A bare name that exists only in the factory folder resolves to that factory preset, so next
    // goes on to Warm at F + 1.
    p.setCurPresetName ("Bass/Deep"); // a factory preset by its name below the factory folder
    p.loadNextUserPreset();
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (p.getCurPresetName(), factoryName ("Bass/Warm"));
    EXPECT_EQ (p.mCurPresetIndex.load(), F + 1);
    EXPECT_EQ (p.parameterValue (kSeqBPM), 70.0f);

    // Set-list mode steps through the rows' indexes.
    p.mSetList = { { 2, "C" }, { F, "factory/Bass/Deep" }, { 0, "A" } };
    // Puts the filter on the set list so stepping follows mSetListPos instead of the preset lists.
    p.setProgFilterCategUnprotected ("SetList", 0);
    p.mSetListPos = 0;
    p.loadNextUserPreset();
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (p.mSetListPos, 1);
    EXPECT_EQ (p.getCurPresetName(), factoryName ("Bass/Deep"));
    EXPECT_EQ (p.parameterValue (kSeqBPM), 60.0f);
}

//==================================================================================================
// The factory presets the bundles ship

namespace
{
// Returns the first configuration folder under the artefacts that has a VST3 subfolder, or an
// empty File when there is none; which one comes first is up to findChildFiles.
juce::File builtConfiguration()
{
    // build/<dir>/tests/test_presets -> build/<dir>/Tarvelo_artefacts/<config>/...
    const auto artefacts = platform::folders::currentModuleFile().getParentDirectory().getSiblingFile ("Tarvelo_artefacts");

    for (const auto& c : artefacts.findChildFiles (juce::File::findDirectories, false))
        if (c.getChildFile ("VST3").isDirectory())
            return c;

    return {};
}
} // namespace

TEST (FactoryPresets, EveryFormatShipsThemAndEachLoadsExactly)
{
    const auto config = builtConfiguration();
    if (config == juce::File())
        GTEST_SKIP() << "no built bundles beside the tests";

    // The resources folder is found from the path of the VST3 binary; the LV2 and standalone
    // builds must ship exactly the same relative paths below their factory folders.
    const auto resources = platform::folders::vst3ResourcesFolder (config.getChildFile ("VST3/Tarvelo.vst3/Contents/x86_64-linux/Tarvelo.so"));
    const auto shipped = filesBelow (resources.getChildFile ("factory"));
    EXPECT_EQ (filesBelow (platform::folders::lv2ResourcesFolder (config.getChildFile ("LV2/Tarvelo.lv2/libTarvelo.so")).getChildFile ("factory")), shipped);
    EXPECT_EQ (filesBelow (platform::folders::standaloneResourcesFolder (config.getChildFile ("Standalone/Tarvelo")).getChildFile ("factory")), shipped);

    TempFolder userFolder ("tarvelo-user");
    // Points the processor at the shipped resources and an empty user folder for this scope only.
    presets::ScopedPresetFolderRoots roots ({ resources, userFolder.folder });
    platform::InMemoryUserDefaults defaults;
    platform::ScopedUserDefaults scopedDefaults (defaults);

    TarveloAudioProcessor p;
    // A copy, so the loop does not iterate a list the loads could change.
    const auto names = p.mFactoryPresets;
    EXPECT_GE (names.size(), 12u);
    // One factory preset per shipped file.
    EXPECT_EQ (names.size(), shipped.size());
    EXPECT_GE (p.mFactoryCategories.size(), 3u);
    EXPECT_LE (p.mFactoryCategories.size(), 4u);
    // An empty category would mean a preset directly in the factory folder.
    EXPECT_EQ (p.mFactoryCategories.count (""), 0u); // every preset lies in a category folder

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (name.contains ("samples"));
        EXPECT_FALSE (name.endsWith ("/TarveloDefault"));

        ASSERT_EQ (p.loadUserPreset (name), 0);
        ASSERT_TRUE (pumpUntil ([&p] { return p.pendingStateRestores() == 0; }));
        EXPECT_EQ (p.getCurPresetName(), name);
        // Factory presets take indexes from F upwards.
        EXPECT_GE (p.mCurPresetIndex.load(), F);
        EXPECT_FALSE (p.getPresetComment().isEmpty());

        // Read back, the state is the file again: only the current preset's name differs.
        auto file = contentOf (juce::File (name + ".json"));
        // Shipped files hold an empty current-preset name; swapping in the loaded name should
        // leave the state minus the tempo source equal to the file.
        const std::string emptyName ("\"currentUserPreset\": \"\"");
        const auto at = file.find (emptyName);
        ASSERT_NE (at, std::string::npos);
        file.replace (at, emptyName.size(), "\"currentUserPreset\": \"" + name.toStdString() + "\"");
        EXPECT_TRUE (presetStateOf (p) == file);
    }
}

#include "PresetTestSupport.h"

#include "platform/Log.h"
#include "presets/CheckedFileWrite.h"
#include "presets/SetlistFile.h"
#include "processor/PluginProcessor.h"

#include <cstring>
#include <filesystem>
#include <thread>

using namespace presets_test;

namespace
{

constexpr int F = PresetHandler::kFactoryPresetIndexBase;

struct SetlistStore : PresetFolders
{
    PresetHandler store { nullptr };
    juce::File file = user.getChildFile ("setlists/setlist0.json");

    SetlistStore()
    {
        addFactory ({ "Bass/Deep.json", "Bass/Warm.json" });
        addUser ({ "Live/Lead.json", "Pads/Air.json" });
        store.startPresetStore();
    }

    void writeSetlist (const juce::String& json) { writeFile (file, json); }

    std::vector<std::pair<int, juce::String>> rowsAfterRead()
    {
        store.restoreSetlists();
        return store.mSetList;
    }
};

using Rows = std::vector<std::pair<int, juce::String>>;

TEST (Setlist, RowsResolveUserAndFactoryEntries)
{
    SetlistStore s;
    s.writeSetlist (R"({ "setlist": [ "Live/Lead", "factory/Bass/Warm", "Factory/Bass/Warm", "Live/Lead", "Missing" ] })");

    EXPECT_EQ (s.rowsAfterRead(), (Rows { { 0, "Live/Lead" },
                                          { F + 1, "factory/Bass/Warm" },
                                          { -1, "Factory/Bass/Warm" }, // not the factory prefix
                                          { 0, "Live/Lead" },          // twice is two rows
                                          { -1, "Missing" } }));
}

TEST (Setlist, EntriesThatAreNotStringsAreSkippedWithALogLine)
{
    SetlistStore s;
    s.writeSetlist (R"({ "setlist": [ 7, "Live/Lead", [ "Pads/Air" ], { "a": 1 }, true, null, 2.5, "Pads/Air" ] })");
    platform::log::CaptureSink log;

    // Not "7", "[Array]" or "Object 0x...": no row names a preset it was never given.
    EXPECT_EQ (s.rowsAfterRead(), (Rows { { 0, "Live/Lead" }, { 1, "Pads/Air" } }));
    platform::log::flush();
    EXPECT_EQ (log.count ("6 row(s) skipped, from row 1"), 1);

    // The same for a value handed over already parsed.
    s.store.restoreSetlistsUnprotected (juce::JSON::parse (R"({ "setlist": [ {}, "Pads/Air" ] })"));
    EXPECT_EQ (s.store.mSetList, (Rows { { 1, "Pads/Air" } }));
}

// A row whose text is not UTF-8 names no preset (no file of such a name is ever listed) and has no
// text form: it is dropped with a log line, never read as another name and written back as that.
TEST (Setlist, ARowThatIsNotUtf8IsDroppedNeverRenamed)
{
    SetlistStore s;
    s.file.getParentDirectory().createDirectory();
    const std::string text = "{ \"setlist\": [ \"Live/Lead\", \"B\xff\", \"Pads/Air\", \"\xc3\x28\" ] }";
    ASSERT_TRUE (s.file.replaceWithData (text.data(), text.size()));
    platform::log::CaptureSink log;

    EXPECT_EQ (s.rowsAfterRead(), (Rows { { 0, "Live/Lead" }, { 1, "Pads/Air" } }));
    EXPECT_EQ (log.count ("2 row(s) dropped, from row 2 : not UTF-8"), 1);

    ASSERT_TRUE (s.store.saveSetlist());
    EXPECT_EQ (presets::readSetlistText (s.file.loadFileAsString().toStdString()).entries,
               (std::vector<juce::String> { "Live/Lead", "Pads/Air" }));
}

// 60,000 opening brackets: JUCE's reader recursed until the stack overflowed, so every host that
// loaded or scanned the plug-in crashed while such a file lay in the user folder.
std::string deeplyNestedSetlist()
{
    return R"({ "setlist": )" + std::string (60000, '[');
}

TEST (Setlist, ADeeplyNestedFileIsRefusedAndLeftAsItIs)
{
    PresetFolders folders;
    const auto file = folders.user.getChildFile ("setlists/setlist0.json");
    const auto nested = deeplyNestedSetlist();
    writeFile (file, nested);
    platform::log::CaptureSink log;

    TarveloAudioProcessor p;
    ASSERT_TRUE (settle());

    EXPECT_TRUE (p.mSetList.empty());
    platform::log::flush();
    EXPECT_TRUE (log.contains ("nested too deeply"));

    // The file stays as it is: a save refuses rather than replace what it could not read.
    p.mSetList = { { 0, "Live/Lead" } };
    EXPECT_FALSE (p.saveSetlist (0));
    platform::log::flush();
    EXPECT_TRUE (log.contains ("so it is not replaced"));
    EXPECT_EQ (file.loadFileAsString().toStdString(), nested);
}

TEST (Setlist, AFileThatCouldNotBeReadIsNeverReplaced)
{
    SetlistStore s;
    const char* const unreadable[] = {
        R"({ "setlist": [ "Live/Lead", "Pads/Air" ] )",  // cut short
        R"({ "setlist": [ "Live/Lead" "Pads/Air" ] })",   // not JSON
        R"([ "Live/Lead", "Pads/Air" ])",                 // not an object
        R"({ "rows": [ "Live/Lead", "Pads/Air" ] })",     // no set list in it
    };

    for (const auto* content : unreadable)
    {
        SCOPED_TRACE (content);
        s.writeSetlist (content);
        s.store.mSetList.clear();
        s.store.restoreSetlists();
        platform::log::CaptureSink log;

        // The editor adds a row to what it shows (nothing): saving that would lose the file's two.
        s.store.mSetList.emplace_back (1, "Pads/Air");
        EXPECT_FALSE (s.store.saveSetlist (0));
        platform::log::flush();
        EXPECT_TRUE (log.contains ("not saved"));
        EXPECT_EQ (s.file.loadFileAsString(), content);
    }

    // Once the file reads again, or is gone, saving works again.
    s.writeSetlist (R"({ "setlist": [ "Live/Lead" ] })");
    s.store.restoreSetlists();
    s.store.mSetList.emplace_back (1, "Pads/Air");
    EXPECT_TRUE (s.store.saveSetlist (0));
    EXPECT_EQ (s.rowsAfterRead(), (Rows { { 0, "Live/Lead" }, { 1, "Pads/Air" } }));

    s.writeSetlist ("garbage");
    s.store.restoreSetlists();
    s.file.deleteFile();
    s.store.restoreSetlists();
    EXPECT_TRUE (s.store.saveSetlist (0));
}

TEST (Setlist, ASaveOnAFullDiskFailsAndKeepsTheFile)
{
    SetlistStore s;
    s.writeSetlist (R"({ "setlist": [ "Live/Lead", "Pads/Air" ] })");
    s.store.restoreSetlists();
    const auto before = s.file.loadFileAsString();
    platform::log::CaptureSink log;

    s.store.mSetList.emplace_back (0, "Live/Lead");
    presets::testing::failNextWrites (1);
    EXPECT_FALSE (s.store.saveSetlist (0));
    platform::log::flush();
    EXPECT_TRUE (log.contains ("could not be written"));
    EXPECT_EQ (s.file.loadFileAsString(), before);
    EXPECT_EQ (s.file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (s.file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1); // no temporary file left

    EXPECT_TRUE (s.store.saveSetlist (0));
    EXPECT_EQ (s.rowsAfterRead().size(), 3u);
}

TEST (Setlist, WhatIsNotASetListLeavesTheRowsOrEmptiesThem)
{
    SetlistStore s;
    const Rows kept { { 1, "Pads/Air" } };

    struct Case
    {
        const char* content; // nullptr: no file
        bool keepsRows;
    };

    const Case cases[] = {
        { nullptr, true },
        { "not json at all {", true },
        { R"({ "other": [ "Pads/Air" ] })", true },
        { R"([ "Pads/Air" ])", true },
        { "", true },
        { R"({ "setlist": "Pads/Air" })", false }, // has the key, but no array: empty
        { R"({ "setlist": {} })", false },
    };

    for (const auto& c : cases)
    {
        s.file.deleteFile();
        if (c.content != nullptr)
            s.writeSetlist (c.content);

        s.store.mSetList = kept;
        EXPECT_EQ (s.rowsAfterRead(), c.keepsRows ? kept : Rows {}) << (c.content != nullptr ? c.content : "no file");
    }
}

TEST (Setlist, TooLargeAFileIsNotRead)
{
    SetlistStore s;
    s.writeSetlist (R"({ "setlist": [ "Pads/Air" ] })");
    std::filesystem::resize_file (s.file.getFullPathName().toStdString(), 17 * 1024 * 1024);
    platform::log::CaptureSink log;

    s.store.mSetList = { { 0, "kept" } };
    EXPECT_EQ (s.rowsAfterRead(), (Rows { { 0, "kept" } }));
    EXPECT_TRUE (log.contains ("too large"));
}

TEST (Setlist, WritesAndReadsBackTheSameEntries)
{
    SetlistStore s;
    const auto umlaut = juce::String::fromUTF8 ("Grüße/Ñandú – 雨");
    s.store.mSetList = { { 5, "Pads/Air" }, { 9, umlaut }, { F, "factory/Bass/Deep" } };

    ASSERT_TRUE (s.store.saveSetlist (0));
    ASSERT_TRUE (s.file.existsAsFile());

    const auto text = s.file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n")); // the multi-line form
    EXPECT_FALSE (text.contains ("5"));    // indexes are not written

    s.store.mSetList.clear();
    EXPECT_EQ (s.rowsAfterRead(), (Rows { { 1, "Pads/Air" }, { -1, umlaut }, { F, "factory/Bass/Deep" } }));

    s.store.mSetList.clear();
    ASSERT_TRUE (s.store.saveSetlist (0));
    const auto parsed = juce::JSON::parse (s.file.loadFileAsString());
    ASSERT_NE (parsed["setlist"].getArray(), nullptr);
    EXPECT_TRUE (parsed["setlist"].getArray()->isEmpty());
}

TEST (Setlist, AWriteThatCannotHappenIsReportedAsAFailure)
{
    SetlistStore s;
    writeFile (s.user.getChildFile ("setlists"), "a file where the folder should be");
    platform::log::CaptureSink log;

    s.store.mSetList = { { 0, "Live/Lead" } };
    EXPECT_FALSE (s.store.saveSetlist (0));
    EXPECT_TRUE (log.contains ("could not be created"));
    EXPECT_EQ (s.user.getChildFile ("setlists").loadFileAsString(), "a file where the folder should be");
}

TEST (Setlist, EveryUserScanReadsTheSetListAgain)
{
    SetlistStore s;
    s.writeSetlist (R"({ "setlist": [ "Pads/Air", "Live/New" ] })");
    s.store.getUserPresetNames (1);
    EXPECT_EQ (s.store.mSetList, (Rows { { 1, "Pads/Air" }, { -1, "Live/New" } }));

    s.addUser ({ "Live/New.json" });
    s.store.getUserPresetNames (1);
    EXPECT_EQ (s.store.mSetList, (Rows { { 2, "Pads/Air" }, { 1, "Live/New" } }));
}

TEST (Setlist, AReadOffTheMessageThreadRebuildsTheRowsThere)
{
    SetlistStore s;
    s.writeSetlist (R"({ "setlist": [ "Pads/Air" ] })");

    std::thread reader ([&] { s.store.restoreSetlists(); });
    reader.join();
    EXPECT_TRUE (s.store.mSetList.empty());

    ASSERT_TRUE (pumpUntil ([&] { return ! s.store.mSetList.empty(); }));
    EXPECT_EQ (s.store.mSetList, (Rows { { 1, "Pads/Air" } }));
}

TEST (Setlist, WorkPostedForAStoreThatIsGoneIsDropped)
{
    PresetFolders folders;
    writeFile (folders.user.getChildFile ("setlists/setlist0.json"), R"({ "setlist": [ "A" ] })");

    // The store lives in memory the test owns, so what happens to that memory after the store is
    // gone can be seen.
    alignas (PresetHandler) unsigned char memory[sizeof (PresetHandler)];
    auto* store = new (memory) PresetHandler (nullptr);
    store->startPresetStore();

    std::thread reader ([store] { store->restoreSetlists(); store->setProgFilterCateg ("Bass", -1); });
    reader.join();
    store->~PresetHandler();
    std::memset (memory, 0xA5, sizeof (memory));

    ASSERT_TRUE (settle()); // the posted rebuild and filter find no store

    for (auto byte : memory)
        ASSERT_EQ (byte, 0xA5);
}

} // namespace

/*
 * Drives the shared cloud document scanner with a fake cloud service and a fake document query. A
 * preset store registers the container's Documents folder; the test then delivers query
 * notifications with chosen result items and checks the store's user preset list, the download
 * requests, client callbacks and log lines. One scanner serves all stores: a second store gets the
 * last known documents at once without a new query, the query stops when the last store leaves,
 * and a later store starts another. The last two tests let the store look up the container itself
 * and check the answer on the message thread, also when it arrives after the store is gone.
 */
#include "PresetTestSupport.h"

#include "platform/Log.h"
#include "platform/Threads.h"

#include <cstring>

using namespace presets_test;
using Notification = platform::cloud::DocumentQuery::Notification;

namespace
{

// A cloud container with its Documents folder, the fake service and a fresh shared scanner.
struct CloudSetup : PresetFolders
{
    TempFolder cloud { "tarvelo-cloud" };
    juce::File documents = cloud / "Container/Documents";
    FakeCloudService service;
    platform::cloud::ScopedCloudService serviceScope { service };
    iCloudDocScanner::ScopedSharedScanner scannerScope;

    CloudSetup()
    {
        documents.createDirectory();
        // With identity off, starting a store does not look up a container, so most tests hand it
        // the folder themselves; the lookup tests turn it on.
        service.identity = false;
    }

    FakeDocumentQuery& query()
    {
        // A query runs only while a store is registered, so call this only after
        // iCloudContainerFound.
        EXPECT_NE (service.running, nullptr);
        return *service.running;
    }

    // Sets the query's results and delivers a notification.
    void deliver (Notification n, std::vector<platform::cloud::DocumentItem> items)
    {
        // The items are set before the notification so that the scanner reads the new results
        // while it handles it.
        query().items = std::move (items);
        query().fire (n);
    }

    juce::File doc (const char* relative) const { return documents.getChildFile (juce::String::fromUTF8 (relative)); }
};

TEST (CloudScanner, GathersThenFollowsDownloadsAndUpdates)
{
    CloudSetup c;
    PresetHandler store (nullptr);
    store.startPresetStore();
    store.iCloudContainerFound (c.documents.getFullPathName().toStdString());

    ASSERT_NE (iCloudDocScanner::shared(), nullptr);
    EXPECT_EQ (store.getPresetDir (0), c.documents);
    platform::log::CaptureSink log;

    // The first results: one document here, one still in the cloud, one without a location.
    c.deliver (Notification::finishedGathering,
               { presets_test::doc (c.doc ("Live/Lead.json")), presets_test::doc (c.doc ("Pads/Air.json"), false), { "", true } });
    // Only the document that is on this machine is listed, as its path under Documents without the
    // extension. The one still in the cloud gets a download request, and the one without a
    // location counts toward the logged total but is not listed.
    EXPECT_EQ (listOf (store.mUserPresets), (std::vector<juce::String> { "Live/Lead" }));
    EXPECT_EQ (c.query().downloadsRequested, (std::vector<std::string> { c.doc ("Pads/Air.json").getFullPathName().toStdString() }));
    EXPECT_TRUE (log.contains ("Tarvelo Found 3 iCloud files"));

    // Download progress alone changes nothing: no client is called, no second download is asked.
    int calls = 0;
    int fakeClient = 0;
    // The address of fakeClient only identifies this client to the scanner.
    iCloudDocScanner::shared()->set_callback ([&] (void*, std::set<std::string>) { ++calls; }, &fakeClient);
    // Same results as before, only the download state can differ.
    c.query().fire (Notification::updated);
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (c.query().downloadsRequested.size(), 1u);

    // The download completes: listed, and logged once.
    c.deliver (Notification::updated,
               { presets_test::doc (c.doc ("Live/Lead.json")), presets_test::doc (c.doc ("Pads/Air.json")) });
    EXPECT_EQ (listOf (store.mUserPresets), (std::vector<juce::String> { "Live/Lead", "Pads/Air" }));
    EXPECT_EQ (calls, 1);
    // Firing again with the same results neither calls the client a second time nor logs the
    // download again.
    c.query().fire (Notification::updated);
    EXPECT_EQ (log.count ("preset downloaded Air.json"), 1);
    EXPECT_EQ (calls, 1);

    // A document removed in the cloud goes; one that is evicted from this machine goes until it is
    // downloaded again, and its download is asked for again.
    c.deliver (Notification::updated, { presets_test::doc (c.doc ("Pads/Air.json"), false) });
    EXPECT_TRUE (store.mUserPresets.empty());
    // The eviction leads to a second request for the same file.
    EXPECT_EQ (c.query().downloadsRequested.size(), 2u);

    // The scanner in c outlives calls and fakeClient, so the callback that captures them is
    // removed before they go.
    iCloudDocScanner::shared()->remove_callback_client (&fakeClient);
}

TEST (CloudScanner, ClientsAreCalledWithUpdatesDisabled)
{
    CloudSetup c;
    PresetHandler store (nullptr);
    store.iCloudContainerFound (c.documents.getFullPathName().toStdString());

    bool enabledDuringCall = true;
    int client = 0;
    iCloudDocScanner::shared()->set_callback ([&] (void*, std::set<std::string>) { enabledDuringCall = c.query().updatesEnabled; },
                                              &client);
    c.deliver (Notification::finishedGathering, { presets_test::doc (c.doc ("A.json")) });
    // Updates are off while a client runs and are back on once it returns.
    EXPECT_FALSE (enabledDuringCall);
    EXPECT_TRUE (c.query().updatesEnabled);
    iCloudDocScanner::shared()->remove_callback_client (&client);
}

TEST (CloudScanner, TheDocumentsCallbackRebuildsTheUserListAndKeepsLocalNames)
{
    CloudSetup c;
    // The set list names B, so rebuilding the list must map it to B's new index.
    writeFile (c.doc ("setlists/setlist0.json"), R"({ "setlist": [ "B" ] })");
    PresetHandler store (nullptr);
    store.iCloudContainerFound (c.documents.getFullPathName().toStdString());
    // Old is not among the paths and goes; Mine.local is not among them either and stays.
    store.mUserPresets = { "Old", "Mine.local" };
    store.setCurPresetName ("B");
    store.mFilterCategory = "Live";

    const std::set<std::string> paths {
        c.doc ("A.json").getFullPathName().toStdString(),
        c.doc ("B.json").getFullPathName().toStdString(),
        c.doc ("Live/Lead.json").getFullPathName().toStdString(),
        c.doc ("setlists/setlist0.json").getFullPathName().toStdString(),
        (c.cloud / "Container/Elsewhere.json").getFullPathName().toStdString(), // outside Documents
        "relative/path.json",
    };
    // The store's own callback is called directly, with the store as its client and the scanned
    // paths.
    store.get_iCloudContainerCallback ({}) (&store, paths);

    // The set list file, the file outside Documents and the relative path are all left out; the
    // list is sorted, with the kept local name in it.
    EXPECT_EQ (listOf (store.mUserPresets), (std::vector<juce::String> { "A", "B", "Live/Lead", "Mine.local" }));
    // B is found again at its new index 1, for both the current preset and the set list entry.
    EXPECT_EQ (store.mCurPresetIndex.load(), 1);
    EXPECT_EQ (store.mSetList, (std::vector<std::pair<int, juce::String>> { { 1, "B" } }));
    EXPECT_EQ (store.mFilterMode, 1); // the filter was applied again
    // The Live filter is applied again: only Lead, shown without its category.
    EXPECT_EQ (listOf (store.mFilteredPresets), (std::vector<juce::String> { "Lead" }));
}

TEST (CloudScanner, ALaterStoreGetsTheCurrentDocumentsAtOnce)
{
    CloudSetup c;
    PresetHandler first (nullptr);
    first.iCloudContainerFound (c.documents.getFullPathName().toStdString());
    c.deliver (Notification::finishedGathering, { presets_test::doc (c.doc ("Live/Lead.json")) });

    PresetHandler second (nullptr);
    // The second store joins after gathering and gets the known documents at once; queriesMade
    // stays at 1.
    second.iCloudContainerFound (c.documents.getFullPathName().toStdString());
    EXPECT_EQ (listOf (second.mUserPresets), (std::vector<juce::String> { "Live/Lead" }));
    EXPECT_EQ (iCloudDocScanner::shared()->numClients(), 2);
    EXPECT_EQ (c.service.queriesMade, 1);

    // Registering again keeps the first callback: one call per change.
    int calls = 0;
    // second is already a client, so this lambda is never stored; second's own callback still
    // updates its list.
    iCloudDocScanner::shared()->set_callback ([&] (void*, std::set<std::string>) { ++calls; }, &second);
    c.deliver (Notification::updated, { presets_test::doc (c.doc ("Live/Lead.json")), presets_test::doc (c.doc ("Pad.json")) });
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (listOf (second.mUserPresets), (std::vector<juce::String> { "Live/Lead", "Pad" }));
}

TEST (CloudScanner, StoresLeaveWhenDestroyedAndALaterOneRestartsTheQuery)
{
    CloudSetup c;
    platform::log::CaptureSink log;
    {
        PresetHandler first (nullptr);
        first.iCloudContainerFound (c.documents.getFullPathName().toStdString());
        c.deliver (Notification::finishedGathering, { presets_test::doc (c.doc ("A.json")) });
        EXPECT_EQ (iCloudDocScanner::shared()->numClients(), 1);
    }

    // Destroying the only store unregisters it, and with no clients left the query stops.
    EXPECT_EQ (iCloudDocScanner::shared()->numClients(), 0);
    EXPECT_FALSE (iCloudDocScanner::shared()->isQueryRunning());
    EXPECT_TRUE (log.contains ("removed CloudClient"));
    EXPECT_TRUE (log.contains ("No longer watching iCloud dir..."));

    PresetHandler later (nullptr);
    later.iCloudContainerFound (c.documents.getFullPathName().toStdString());
    EXPECT_TRUE (iCloudDocScanner::shared()->isQueryRunning());
    EXPECT_EQ (c.service.queriesMade, 2);
    // The last known documents, before the new query has delivered anything.
    EXPECT_EQ (listOf (later.mUserPresets), (std::vector<juce::String> { "A" })); // the last known documents

    c.deliver (Notification::finishedGathering, { presets_test::doc (c.doc ("A.json")), presets_test::doc (c.doc ("B.json")) });
    EXPECT_EQ (listOf (later.mUserPresets), (std::vector<juce::String> { "A", "B" }));
}

TEST (CloudScanner, AStoreMayLeaveFromInsideANotification)
{
    CloudSetup c;
    auto store = std::make_unique<PresetHandler> (nullptr);
    store->iCloudContainerFound (c.documents.getFullPathName().toStdString());

    int client = 0;
    // The client destroys the store and removes itself during the delivery; the scanner has to
    // finish delivering with its client list changed under it.
    iCloudDocScanner::shared()->set_callback ([&] (void*, std::set<std::string>)
                                              {
                                                  store.reset();
                                                  iCloudDocScanner::shared()->remove_callback_client (&client);
                                              },
                                              &client);
    c.deliver (Notification::finishedGathering, { presets_test::doc (c.doc ("A.json")) });
    EXPECT_TRUE (store == nullptr);
    // Both clients are gone, so the query has stopped.
    EXPECT_FALSE (iCloudDocScanner::shared()->isQueryRunning());
}

TEST (CloudScanner, TheContainerLookupAnswersOnTheMessageThread)
{
    CloudSetup c;
    // With identity on, startPresetStore looks up the container itself, and the service answers
    // with these folders.
    c.service.identity = true;
    c.service.container = (c.cloud / "Container2").getFullPathName().toStdString();
    c.service.mirror = (c.cloud / "Mirror").getFullPathName().toStdString();
    platform::log::CaptureSink log;

    PresetHandler store (nullptr);
    store.startPresetStore();
    EXPECT_TRUE (log.contains ("Tarvelo user presets : synchronised folder"));
    EXPECT_EQ (store.mIs_iCloudEnabled, 1);
    // Until the lookup answers, presets live in the mirror folder.
    EXPECT_EQ (store.getPresetDir (0), c.cloud / "Mirror"); // until the lookup answers

    ASSERT_TRUE (pumpUntil ([&] { return c.service.running != nullptr; }));
    const auto documents = c.cloud / "Container2/Documents";
    EXPECT_EQ (c.service.lastIdentifier, platform::cloud::containerIdentifier);
    // The Documents folder under the returned container is created when the answer arrives.
    EXPECT_TRUE (documents.isDirectory());
    EXPECT_EQ (store.getPresetDir (0), documents);
    EXPECT_TRUE (log.contains ("Tarvelo ubiURL = " + documents.getFullPathName().toStdString()));
    EXPECT_EQ (iCloudDocScanner::shared()->numClients(), 1);
}

TEST (CloudScanner, ALookupThatAnswersAfterTheStoreIsGoneTouchesNothing)
{
    CloudSetup c;
    c.service.identity = true;
    c.service.container = (c.cloud / "Container3").getFullPathName().toStdString();
    c.service.mirror = (c.cloud / "Mirror").getFullPathName().toStdString();
    platform::Semaphore release;
    // Holds the lookup's answer until release is posted, so the store can be destroyed before the
    // answer comes.
    c.service.beforeAnswer = [&release] { release.wait(); };
    platform::log::CaptureSink log;

    // The store is built in a local buffer, destroyed, and the buffer filled with a known byte; a
    // write through the old store pointer would change those bytes, which are checked at the end.
    alignas (PresetHandler) unsigned char memory[sizeof (PresetHandler)];
    auto* store = new (memory) PresetHandler (nullptr);
    store->startPresetStore();
    store->~PresetHandler();
    std::memset (memory, 0xA5, sizeof (memory));

    // Only now may the lookup answer.
    release.post();
    // The answer reaches the message thread (it logs the folder first), and finds no store.
    ASSERT_TRUE (pumpUntil ([&log] { return log.contains ("Tarvelo ubiURL"); }));
    EXPECT_EQ (c.service.lookups.load(), 1);

    // With no store left to register, the shared scanner is never created.
    EXPECT_EQ (iCloudDocScanner::shared(), nullptr); // the answer found no store to register
    for (auto byte : memory)
        ASSERT_EQ (byte, 0xA5);
}

} // namespace

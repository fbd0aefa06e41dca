/*
 * Finds the cloud container's Documents folder on a background thread and reports it on the
 * message thread. It also watches the container's documents with a platform document query and
 * asks for each document that is not yet local to be downloaded. processiCloudFiles keeps a
 * pending list and a downloaded list of paths, and hands the set of downloaded paths to every
 * registered client whenever that set changes. Clients are keyed by an opaque pointer and guarded
 * by clientMutex, and the query is stopped once the last client is removed. One shared scanner is
 * published through an atomic pointer, which ScopedSharedScanner can swap out and restore.
 */
#include "presets/iCloudDocScanner.h"

#include "platform/Log.h"
#include "platform/Threads.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace
{

using platform::cloud::DocumentQuery;

// Null until createShared stores a scanner; ScopedSharedScanner swaps it out and back.
std::atomic<iCloudDocScanner*> sCloudScanner { nullptr };

unsigned int shortAddress (const void* p)
{
    // The address is truncated to unsigned int only for %x log lines, so two clients on a 64-bit
    // system may print alike.
    return (unsigned int) reinterpret_cast<std::uintptr_t> (p);
}

bool contains (const std::vector<std::string>& urls, const std::string& url)
{
    return std::find (urls.begin(), urls.end(), url) != urls.end();
}

void removeUrl (std::vector<std::string>& urls, const std::string& url)
{
    urls.erase (std::remove (urls.begin(), urls.end(), url), urls.end());
}

void keepOnly (std::vector<std::string>& urls, const std::set<std::string>& seen)
{
    // Drops every path the latest results no longer hold and keeps the rest in order.
    urls.erase (std::remove_if (urls.begin(), urls.end(), [&seen] (const std::string& u) { return seen.count (u) == 0; }),
                urls.end());
}

std::string lastPathComponent (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    // A path without '/' is returned whole.
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

} // namespace

void get_iCloudContainerURL (iCloudContainerURLCallback callback, void* context)
{
    platform::runInBackground ([callback = std::move (callback), context]
    {
        const auto container = platform::cloud::cloudService().containerFolder (platform::cloud::containerIdentifier);

        // When the container path is empty or not absolute, the callback is never called.
        if (container.empty() || ! juce::File::isAbsolutePath (juce::String::fromUTF8 (container.c_str())))
            return;

        const auto docs = juce::File (juce::String::fromUTF8 (container.c_str())).getChildFile ("Documents");

        if (! docs.exists())
            docs.createDirectory(); // a failure shows later as a folder without presets

        // The path goes into the lambda as a std::string, so the message-thread callback gets its
        // own copy.
        platform::runOnMessageThread ([callback, context, path = docs.getFullPathName().toStdString()]
        {
            platform::log::notice ("Tarvelo ubiURL = %s \n", platform::log::escaped (path).c_str());
            callback (context, path);
        });
    });
}

iCloudDocScanner::iCloudDocScanner() = default;

iCloudDocScanner::~iCloudDocScanner()
{
    // stopQuery may move the running query into retiredQuery, so that query is released here after
    // it.
    stopQuery();
    retiredQuery.reset();
}

void iCloudDocScanner::set_callback (const iCloudDocsCallback& callback, void* client)
{
    std::lock_guard<std::mutex> lock (clientMutex);

    // emplace keeps an existing entry, so registering the same client twice leaves the first
    // callback in place and logs nothing.
    if (mCloudClients.emplace (client, callback).second)
        platform::log::notice ("%s added CloudClient : %x", "Tarvelo", shortAddress (client));
}

void iCloudDocScanner::remove_callback_client (void* client)
{
    bool noneLeft = false;

    {
        std::lock_guard<std::mutex> lock (clientMutex);

        if (mCloudClients.erase (client) > 0)
            platform::log::notice ("%s removed CloudClient : %x", "Tarvelo", shortAddress (client));

        // The count is read under the lock and acted on only after the lock is released.
        noneLeft = mCloudClients.empty();
    }

    if (noneLeft)
    {
        // The query belongs to the message thread; a store destroyed elsewhere leaves the stop to it.
        if (juce::MessageManager::existsAndIsCurrentThread())
            stopQuery();
        else
            platform::runOnMessageThread ([]
            {
                // The check is made again on the message thread, because by then the scanner may
                // be gone or a client may have registered.
                if (auto* scanner = shared(); scanner != nullptr && scanner->numClients() == 0)
                    scanner->stopQuery();
            });
    }
}

int iCloudDocScanner::numClients() const
{
    std::lock_guard<std::mutex> lock (clientMutex);
    return (int) mCloudClients.size();
}

void iCloudDocScanner::startQuery()
{
    if (query != nullptr)
        return; // already running

    // A new query reports everything again, so both lists start empty. mCloudDocs is kept, so
    // clients hear nothing if the new query finds the same downloaded set.
    iCloudURLs.clear();
    iCloudURLsDownloaded.clear();

    query = platform::cloud::cloudService().makeDocumentQuery();

    // makeDocumentQuery may return null; the scanner then stays idle and isQueryRunning reports
    // false.
    if (query != nullptr)
        query->start ([this] (DocumentQuery::Notification n) { processiCloudFiles (n); });
}

void iCloudDocScanner::stopQuery()
{
    if (query == nullptr)
        return;

    platform::log::notice ("No longer watching iCloud dir...");
    query->stop();
    // A client may stop the query from inside the query's own notification: keep the object until
    // the next stop rather than destroying it under its caller.
    retiredQuery = std::move (query);
}

bool iCloudDocScanner::isQueryRunning() const
{
    return query != nullptr;
}

void iCloudDocScanner::processiCloudFiles (DocumentQuery::Notification notification)
{
    // A notification that arrives after stopQuery is ignored.
    if (query == nullptr)
        return;

    // Updates are paused while the results are read and the clients are called.
    query->disableUpdates();
    const auto results = query->results();
    std::set<std::string> current;

    // An update is merged into the existing lists; any other notification rebuilds both lists from
    // scratch.
    if (notification == DocumentQuery::Notification::updated)
    {
        std::set<std::string> seen;

        for (const auto& item : results)
        {
            if (item.path.empty())
                continue;

            seen.insert (item.path);

            if (item.current)
            {
                current.insert (item.path);

                // Example: a path that sits pending in iCloudURLs moves to iCloudURLsDownloaded
                // once it is reported current, and is logged only that once.
                if (! contains (iCloudURLsDownloaded, item.path))
                {
                    iCloudURLsDownloaded.push_back (item.path);
                    removeUrl (iCloudURLs, item.path);
                    platform::log::notice ("\tpreset downloaded %s\n", platform::log::escaped (lastPathComponent (item.path)).c_str());
                }
            }
            else
            {
                // A download is requested once while a path stays pending; a downloaded file that
                // stops being current is requested again.
                if (! contains (iCloudURLs, item.path))
                {
                    iCloudURLs.push_back (item.path);
                    query->startDownloading (item.path);
                }

                removeUrl (iCloudURLsDownloaded, item.path);
            }
        }

        // Paths missing from this result set have left the container, and they leave both lists.
        keepOnly (iCloudURLs, seen);
        keepOnly (iCloudURLsDownloaded, seen);
    }
    else
    {
        platform::log::notice ("%s Found %d iCloud files\n", "Tarvelo", (int) results.size());
        iCloudURLs.clear();
        iCloudURLsDownloaded.clear();

        for (const auto& item : results)
        {
            if (item.path.empty())
                continue;

            if (item.current)
            {
                iCloudURLsDownloaded.push_back (item.path);
                current.insert (item.path);
            }
            else
            {
                iCloudURLs.push_back (item.path);
                query->startDownloading (item.path);
            }
        }
    }

    // Only downloaded paths reach clients, so a change among pending files alone notifies nobody.
    if (current != mCloudDocs)
    {
        mCloudDocs = current;

        // Called in the order of the client addresses, without the lock: a callback may register
        // or remove clients.
        std::vector<std::pair<void*, iCloudDocsCallback>> clients;
        {
            std::lock_guard<std::mutex> lock (clientMutex);
            clients.assign (mCloudClients.begin(), mCloudClients.end());
        }

        for (auto& [client, callback] : clients)
            if (callback)
                callback (client, mCloudDocs);
    }

    // A callback that stopped the query leaves query null, and the re-enable is then skipped.
    if (query != nullptr)
        query->enableUpdates();
}

iCloudDocScanner* iCloudDocScanner::shared()
{
    // The acquire load pairs with the release in createShared, so a reader sees a fully
    // constructed scanner.
    return sCloudScanner.load (std::memory_order_acquire);
}

iCloudDocScanner* iCloudDocScanner::createShared()
{
    if (auto* existing = shared())
        return existing;

    // Lives until the process ends, like the query it runs.
    auto* scanner = new iCloudDocScanner();
    sCloudScanner.store (scanner, std::memory_order_release);
    return scanner;
}

// Hides the current shared scanner while this object lives; shared() gives null until createShared
// makes a new one.
iCloudDocScanner::ScopedSharedScanner::ScopedSharedScanner()
    : previous (sCloudScanner.exchange (nullptr, std::memory_order_acq_rel))
{
}

iCloudDocScanner::ScopedSharedScanner::~ScopedSharedScanner()
{
    // Any scanner created in the meantime is deleted, and the hidden one becomes shared again;
    // deleting null does nothing.
    delete sCloudScanner.exchange (previous, std::memory_order_acq_rel);
}

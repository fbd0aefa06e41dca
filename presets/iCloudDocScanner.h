#pragma once

#include "platform/CloudDocuments.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The answer of the container lookup: the path of the container's "Documents" folder.
using iCloudContainerURLCallback = std::function<void (void* context, std::string path)>;

// What the document scanner tells each registered client: the paths of the current documents.
using iCloudDocsCallback = std::function<void (void* client, std::set<std::string> paths)>;

// Looks up the plug-in's document container off the message thread, makes sure its "Documents"
// folder exists and hands that folder's path to `callback` on the message thread. When there is no
// account or no container the callback is never called. Whatever `context` points to must still be
// checked by the callback: the answer may come after its owner is gone.
void get_iCloudContainerURL (iCloudContainerURLCallback callback, void* context);

// The watcher of the cloud documents that every preset store of the process shares: one query over
// the container's documents that starts the download of documents not yet on this machine and tells
// every registered client when the set of current (downloaded) documents changes.
//
// The query and its notifications live on the message thread. Clients may register and leave from
// any thread. Callbacks are called without the scanner's lock held, so a call that had already
// begun can still reach a client that is leaving: a callback must check that its client still
// exists (the preset store's does).
class iCloudDocScanner
{
public:
    iCloudDocScanner();
    ~iCloudDocScanner();
    iCloudDocScanner (const iCloudDocScanner&) = delete;
    iCloudDocScanner& operator= (const iCloudDocScanner&) = delete;

    // Registers a copy of `callback` under `client`; a client already registered keeps its first
    // callback.
    void set_callback (const iCloudDocsCallback& callback, void* client);

    // Removes `client`; when no client is left, stops the query.
    void remove_callback_client (void* client);

    void startQuery();
    void stopQuery();
    bool isQueryRunning() const;

    // The current documents as last reported to the clients. Message thread.
    const std::set<std::string>* getCloudDocs() const { return &mCloudDocs; }

    // The handler of the query's notifications. Message thread.
    void processiCloudFiles (platform::cloud::DocumentQuery::Notification notification);

    int numClients() const;

    // The process-wide scanner: null until the first store's container lookup answers (on the
    // message thread) creates it.
    static iCloudDocScanner* shared();
    static iCloudDocScanner* createShared();

    // Gives the process a fresh, absent shared scanner while it exists and destroys whatever
    // scanner was made meanwhile (for tests).
    class ScopedSharedScanner
    {
    public:
        ScopedSharedScanner();
        ~ScopedSharedScanner();
        ScopedSharedScanner (const ScopedSharedScanner&) = delete;
        ScopedSharedScanner& operator= (const ScopedSharedScanner&) = delete;

    private:
        iCloudDocScanner* previous;
    };

private:
    std::unique_ptr<platform::cloud::DocumentQuery> query;
    std::unique_ptr<platform::cloud::DocumentQuery> retiredQuery; // stopped, destroyed at the next stop
    std::vector<std::string> iCloudURLs;           // not current here; download requested
    std::vector<std::string> iCloudURLsDownloaded; // current here

    mutable std::mutex clientMutex; // guards mCloudClients

    std::map<void*, iCloudDocsCallback> mCloudClients;
    std::set<std::string> mCloudDocs;
};

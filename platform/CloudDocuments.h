#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The cloud-documents service: the user's cloud identity, the plug-in's document container and a
// live query over the documents in it.
//
// Linux has no such service: `cloudService()` reports no identity and no container, and its query
// never fires, so the preset store keeps to its local folder. The preset store's document scanner is
// written against these interfaces only; tests replace the service with `ScopedCloudService`.
//
// Paths are UTF-8 file-system paths.
namespace platform::cloud
{

// The identifier of the plug-in's document container.
inline constexpr const char* containerIdentifier = "iCloud.com.brisvane.tarvelo.presets";

// One document that a query found.
struct DocumentItem
{
    std::string path;     // empty when the item has no location
    bool current = false; // its newest version is on this machine
};

// A live query over the documents of the container whose names contain a ".". Every call, and
// every notification, happens on the message thread.
class DocumentQuery
{
public:
    enum class Notification
    {
        finishedGathering, // the first full result set is there
        updated            // the result set or an item's download state changed
    };

    using Handler = std::function<void (Notification)>;

    virtual ~DocumentQuery() = default;

    // Starts gathering; `handler` receives every notification until `stop`.
    virtual void start (Handler handler) = 0;
    virtual void stop() = 0;

    // While updates are disabled the results stay as they are and no notification arrives.
    virtual void disableUpdates() = 0;
    virtual void enableUpdates() = 0;

    virtual std::vector<DocumentItem> results() const = 0;

    // Asks the service to bring the newest version of the document at `path` to this machine; a
    // later update reports it current.
    virtual void startDownloading (const std::string& path) = 0;
};

class CloudService
{
public:
    virtual ~CloudService() = default;

    // Whether a user is signed in to the service (its identity token exists). Any thread.
    virtual bool hasIdentity() = 0;

    // The container's folder, or an empty string when there is no container or no account. May take
    // long: call it off the message thread.
    virtual std::string containerFolder (const std::string& identifier) = 0;

    // The folder in which the service mirrors the container's documents when the container lookup
    // has not answered yet, or an empty string when this system has none. Any thread.
    virtual std::string documentsMirrorFolder (const std::string& identifier) = 0;

    // A new query over the container's documents, or null when none can be made. Message thread.
    virtual std::unique_ptr<DocumentQuery> makeDocumentQuery() = 0;
};

// The process-wide service: this system's own unless a ScopedCloudService is in effect.
CloudService& cloudService();

// Makes `replacement` the process-wide service while it exists (for tests).
class ScopedCloudService
{
public:
    explicit ScopedCloudService (CloudService& replacement);
    ~ScopedCloudService();
    ScopedCloudService (const ScopedCloudService&) = delete;
    ScopedCloudService& operator= (const ScopedCloudService&) = delete;

private:
    CloudService* previous;
};

} // namespace platform::cloud

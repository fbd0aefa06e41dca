/*
 * Provides a cloud service with no identity, empty folder paths and a query that never notifies. A
 * ScopedCloudService can put a replacement in an atomic pointer, and cloudService checks that
 * pointer first.
 */
#include "platform/CloudDocuments.h"

#include <atomic>

namespace platform::cloud
{

namespace
{

// A query that is never answered: there are no cloud documents on this system.
class SilentDocumentQuery final : public DocumentQuery
{
public:
    void start (Handler) override {}
    void stop() override {}
    void disableUpdates() override {}
    void enableUpdates() override {}
    std::vector<DocumentItem> results() const override { return {}; }
    void startDownloading (const std::string&) override {}
};

// Linux: no account, no container, no mirror folder.
class NoCloudService final : public CloudService
{
public:
    bool hasIdentity() override { return false; }
    std::string containerFolder (const std::string&) override { return {}; }
    std::string documentsMirrorFolder (const std::string&) override { return {}; }
    std::unique_ptr<DocumentQuery> makeDocumentQuery() override { return std::make_unique<SilentDocumentQuery>(); }
};

std::atomic<CloudService*> overrideService { nullptr };

} // namespace

CloudService& cloudService()
{
    if (auto* replacement = overrideService.load (std::memory_order_acquire))
        return *replacement;

    // Built on first use only when no replacement is set; function-local static initialisation is
    // thread-safe.
    static NoCloudService service;
    return service;
}

// The exchange returns the service that was in effect, so nested scopes restore each other when
// destroyed in reverse order.
ScopedCloudService::ScopedCloudService (CloudService& replacement)
    : previous (overrideService.exchange (&replacement, std::memory_order_acq_rel))
{
}

ScopedCloudService::~ScopedCloudService()
{
    overrideService.store (previous, std::memory_order_release);
}

} // namespace platform::cloud

/*
 * Shared fixtures for the preset tests. TempFolder owns a throwaway directory. PresetFolders lays
 * out a Resources/factory folder and a user folder inside one and points the preset code at them
 * through ScopedPresetFolderRoots for as long as it lives. writeFile and listOf fill folders and
 * turn result sets into vectors gtest can compare. FakeCloudService and FakeDocumentQuery replace
 * the platform cloud service: tests set its identity, container and mirror answers, and it records
 * lookups, queries made and which query is running. Start, stop and the query's destructor keep
 * service.running pointing only at a query that was started and not yet stopped.
 */
#pragma once

#include "common/MessagePump.h"

#include "platform/CloudDocuments.h"
#include "presets/PresetFolders.h"
#include "presets/PresetHandler.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace presets_test
{

// A fresh folder under the system's temporary folder, removed with everything in it.
struct TempFolder
{
    juce::File folder;

    // getNonexistentChildFile picks a name not yet present, so leftover or concurrent folders do
    // not clash.
    explicit TempFolder (const char* prefix = "tarvelo-presets")
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile (prefix, "", false))
    {
        folder.createDirectory();
    }

    // false means symbolic links are not followed, so the links the scan tests make into other
    // folders do not lead the delete outside.
    ~TempFolder() { folder.deleteRecursively (false); }

    // Copying is disabled, so only one object deletes the folder.
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    juce::File operator/ (const juce::String& relative) const { return folder.getChildFile (relative); }
};

// Writes `text` into `file`, creating its folders.
inline juce::File writeFile (const juce::File& file, const juce::String& text = "{}")
{
    file.getParentDirectory().createDirectory();
    // Writes plain text with no byte-order mark and "\n" line ends. A failure is an EXPECT, so the
    // test continues but is marked failed.
    EXPECT_TRUE (file.replaceWithText (text, false, false, "\n")) << file.getFullPathName();
    return file;
}

using testpump::pumpUntil;
using testpump::settle;

// std::set iterates in sorted order, so the vector keeps that order and gtest can print both sides
// on a mismatch.
inline std::vector<juce::String> listOf (const std::set<juce::String>& set)
{
    return { set.begin(), set.end() };
}

// Temporary Resources (with factory/) and local user folders in place of the system's, for as long
// as the fixture lives.
struct PresetFolders
{
    // Members are built in declaration order: root, then the paths inside it, then scope, which
    // needs resources and user. Destruction runs the other way, so the override ends before the
    // folder is deleted.
    TempFolder root;
    juce::File resources = root / "Tarvelo.vst3/Contents/Resources";
    juce::File factory = resources.getChildFile ("factory");
    juce::File user = root / "share/Tarvelo/userPresets";
    presets::ScopedPresetFolderRoots scope { { resources, user } };

    PresetFolders()
    {
        factory.createDirectory();
        user.createDirectory();
    }

    juce::String factoryName (const juce::String& relative) const
    {
        return factory.getFullPathName() + "/" + relative;
    }

    void addFactory (std::initializer_list<const char*> relativePaths) const
    {
        for (auto* relative : relativePaths)
            writeFile (factory.getChildFile (relative));
    }

    void addUser (std::initializer_list<const char*> relativePaths) const
    {
        // User names go through fromUTF8, so non-ASCII paths such as the one in the user-preset
        // sorting test are written with the intended characters.
        for (auto* relative : relativePaths)
            writeFile (user.getChildFile (juce::String::fromUTF8 (relative)));
    }
};

//==================================================================================================
// A cloud service the tests drive.

class FakeCloudService;

class FakeDocumentQuery final : public platform::cloud::DocumentQuery
{
public:
    explicit FakeDocumentQuery (FakeCloudService& s) : service (s) {}
    ~FakeDocumentQuery() override;

    void start (Handler h) override;
    void stop() override;
    void disableUpdates() override { updatesEnabled = false; }
    void enableUpdates() override { updatesEnabled = true; }
    std::vector<platform::cloud::DocumentItem> results() const override { return items; }
    void startDownloading (const std::string& path) override { downloadsRequested.push_back (path); }

    // Delivers a notification as the service would.
    void fire (Notification n)
    {
        // Delivering while updates are disabled fails the test, so notifications the code asked to
        // hold back are caught.
        ASSERT_TRUE (updatesEnabled);
        auto h = handler; // the handler may stop this query
        if (h)
            h (n);
    }

    FakeCloudService& service;
    Handler handler;
    bool updatesEnabled = true;
    std::vector<platform::cloud::DocumentItem> items;
    std::vector<std::string> downloadsRequested;
};

class FakeCloudService final : public platform::cloud::CloudService
{
public:
    bool hasIdentity() override { return identity; }

    // Runs on the lookup's thread. It records the identifier, runs the test's hook, then counts
    // the lookup, so a test waiting on lookups sees every other effect done.
    std::string containerFolder (const std::string& identifier) override
    {
        lastIdentifier = identifier;
        if (beforeAnswer)
            beforeAnswer();
        auto answer = container;
        ++lookups; // the last touch of the service by the lookup's thread
        return answer;
    }

    std::string documentsMirrorFolder (const std::string&) override { return mirror; }

    std::unique_ptr<platform::cloud::DocumentQuery> makeDocumentQuery() override
    {
        ++queriesMade;
        return std::make_unique<FakeDocumentQuery> (*this);
    }

    bool identity = true;
    std::string container;
    std::string mirror;
    std::string lastIdentifier;
    std::function<void()> beforeAnswer; // runs on the lookup's thread
    // Atomic because the lookup's thread increments it while the test thread polls it.
    std::atomic<int> lookups { 0 };
    int queriesMade = 0;
    FakeDocumentQuery* running = nullptr; // the query started and not stopped
};

// Clears running only if it still points at this query, so destroying an older query leaves a
// newer one registered.
inline FakeDocumentQuery::~FakeDocumentQuery()
{
    if (service.running == this)
        service.running = nullptr;
}

inline void FakeDocumentQuery::start (Handler h)
{
    handler = std::move (h);
    service.running = this;
}

inline void FakeDocumentQuery::stop()
{
    handler = nullptr;
    if (service.running == this)
        service.running = nullptr;
}

// Builds a DocumentItem from the file's full path, with the second field set from current and true
// unless stated.
inline platform::cloud::DocumentItem doc (const juce::File& file, bool current = true)
{
    return { file.getFullPathName().toStdString(), current };
}

} // namespace presets_test

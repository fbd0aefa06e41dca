#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// User defaults: small integer preferences kept per user, across sessions and plug-in instances.
//
//     platform::userDefaults().setInteger ("kAppPrefRelRowHeight", 3);
//     int h = platform::userDefaults().integerForKey ("kAppPrefRelRowHeight");   // 0 when absent
//
// Writes may reach the disk at once: call from the message thread or another non-real-time thread,
// never from the audio thread. Reads and writes are thread-safe.
namespace platform
{

class UserDefaults
{
public:
    virtual ~UserDefaults() = default;

    virtual void setInteger (const std::string& key, int value) = 0;
    // The stored value, or 0 when the key is absent or its value is not an integer.
    virtual int integerForKey (const std::string& key) const = 0;
    virtual bool hasKey (const std::string& key) const = 0;
};

// Keeps the values in a juce::PropertiesFile and saves it on every change.
class PropertiesFileUserDefaults final : public UserDefaults
{
public:
    // The file of the process-wide defaults: <user config folder>/Tarvelo/Tarvelo.settings, the user
    // config folder being $XDG_CONFIG_HOME or ~/.config.
    static juce::File defaultFile();

    explicit PropertiesFileUserDefaults (const juce::File& file);
    ~PropertiesFileUserDefaults() override;

    void setInteger (const std::string& key, int value) override;
    int integerForKey (const std::string& key) const override;
    bool hasKey (const std::string& key) const override;

    // False when an existing file could not be read; its values are then kept in memory only and the
    // file is never overwritten.
    bool loadedOk() const;

private:
    mutable std::mutex mutex;
    std::unique_ptr<juce::PropertiesFile> properties;
    bool readable = true;
};

// Keeps the values in memory and records every write (for tests).
class InMemoryUserDefaults final : public UserDefaults
{
public:
    void setInteger (const std::string& key, int value) override;
    int integerForKey (const std::string& key) const override;
    bool hasKey (const std::string& key) const override;

    std::vector<std::pair<std::string, int>> writes() const;

private:
    mutable std::mutex mutex;
    std::map<std::string, int> values;
    std::vector<std::pair<std::string, int>> recordedWrites;
};

// The process-wide user defaults: the file-backed ones unless a ScopedUserDefaults is in effect.
UserDefaults& userDefaults();

// Makes `replacement` the process-wide user defaults while it exists (for tests).
class ScopedUserDefaults
{
public:
    explicit ScopedUserDefaults (UserDefaults& replacement);
    ~ScopedUserDefaults();
    ScopedUserDefaults (const ScopedUserDefaults&) = delete;
    ScopedUserDefaults& operator= (const ScopedUserDefaults&) = delete;

private:
    UserDefaults* previous;
};

} // namespace platform

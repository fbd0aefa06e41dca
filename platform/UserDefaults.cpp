/*
 * Implements the user defaults twice: over a juce::PropertiesFile and in memory with a log of
 * every write, each guarding all access with its own mutex. userDefaults() returns the replacement
 * installed by a ScopedUserDefaults when one is in effect, else a file-backed store made on first
 * use at the default path. An existing file that cannot be parsed is never written: the store
 * falls back to a PropertiesFile on no file with saving turned off. Integer reads pass through a
 * strict parser, so text that is not a whole int reads as 0.
 */
#include "platform/UserDefaults.h"

#include "platform/Log.h"
#include "platform/PluginFolders.h"

#include <atomic>
#include <limits>

namespace platform
{

namespace
{

juce::PropertiesFile::Options fileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tarvelo";
    options.filenameSuffix = ".settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 0; // save on every change: nothing waits for a timer
    // Keys are compared case-sensitively: "Row" and "row" are different keys.
    options.ignoreCaseOfKeyNames = false;
    return options;
}

// Accepts only digits with at most a leading minus, after trimming, within int range: " 42 " gives
// 42, while "4-2" (minus at index 1), "1.5", "" and "3000000000" (above the int maximum) are
// refused rather than cut or wrapped.
bool parseInteger (const juce::String& text, int& out)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("-0123456789") || trimmed.lastIndexOfChar ('-') > 0)
        return false;

    const auto value = trimmed.getLargeIntValue();

    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return false;

    out = (int) value;
    return true;
}

// Atomic so userDefaults() can read the override on any thread without a lock.
std::atomic<UserDefaults*> overrideDefaults { nullptr };

} // namespace

juce::File PropertiesFileUserDefaults::defaultFile()
{
    return folders::userConfigFolder()
        .getChildFile ("Tarvelo")
        .getChildFile ("Tarvelo.settings");
}

PropertiesFileUserDefaults::PropertiesFileUserDefaults (const juce::File& file)
{
    auto options = fileOptions();

    if (file.existsAsFile())
    {
        // Read it first: a file that cannot be read must not be replaced by our few values.
        properties = std::make_unique<juce::PropertiesFile> (file, options);
        // False when the existing file's contents could not be parsed.
        readable = properties->isValidFile();

        if (! readable)
        {
            log::warning ("\nTarvelo : user defaults file %s could not be read; settings are kept in memory only\n",
                          log::escaped (file.getFullPathName()).c_str());
            options.doNotSave = true;
            // A PropertiesFile on no file with doNotSave keeps later values in memory only, and
            // the unreadable file is left as it was.
            properties = std::make_unique<juce::PropertiesFile> (juce::File(), options);
        }
    }
    else
    {
        // A file that does not exist yet starts empty; the first change that needs saving writes
        // it.
        properties = std::make_unique<juce::PropertiesFile> (file, options);
    }
}

PropertiesFileUserDefaults::~PropertiesFileUserDefaults() = default;

bool PropertiesFileUserDefaults::loadedOk() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return readable;
}

void PropertiesFileUserDefaults::setInteger (const std::string& key, int value)
{
    std::lock_guard<std::mutex> lock (mutex);
    properties->setValue (juce::String (key), value);

    // An unchanged value leaves needsToBeSaved false, so no disk write happens; a failed save is
    // only logged, and the value stays in memory.
    if (readable && properties->needsToBeSaved() && ! properties->save())
        log::warning ("\nTarvelo : could not save the user defaults to %s\n",
                      log::escaped (properties->getFile().getFullPathName()).c_str());
}

int PropertiesFileUserDefaults::integerForKey (const std::string& key) const
{
    std::lock_guard<std::mutex> lock (mutex);
    int value = 0;

    // An absent key yields empty text, which parseInteger refuses, so absent and non-integer
    // values both read as 0.
    if (! parseInteger (properties->getValue (juce::String (key)), value))
        return 0;

    return value;
}

bool PropertiesFileUserDefaults::hasKey (const std::string& key) const
{
    std::lock_guard<std::mutex> lock (mutex);
    return properties->containsKey (juce::String (key));
}

void InMemoryUserDefaults::setInteger (const std::string& key, int value)
{
    std::lock_guard<std::mutex> lock (mutex);
    values[key] = value;
    // Every call is recorded in call order, repeats included, while `values` keeps only the last
    // value per key.
    recordedWrites.emplace_back (key, value);
}

int InMemoryUserDefaults::integerForKey (const std::string& key) const
{
    std::lock_guard<std::mutex> lock (mutex);
    const auto it = values.find (key);
    return it != values.end() ? it->second : 0;
}

bool InMemoryUserDefaults::hasKey (const std::string& key) const
{
    std::lock_guard<std::mutex> lock (mutex);
    return values.count (key) != 0;
}

std::vector<std::pair<std::string, int>> InMemoryUserDefaults::writes() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return recordedWrites;
}

UserDefaults& userDefaults()
{
    // Checked on every call, so installing or removing a replacement takes effect at once.
    if (auto* replacement = overrideDefaults.load (std::memory_order_acquire))
        return *replacement;

    // Made once, on the first call with no replacement in effect; the file is read then.
    static PropertiesFileUserDefaults fileDefaults (PropertiesFileUserDefaults::defaultFile());
    return fileDefaults;
}

// The exchange keeps whatever was in effect before, another replacement or null, and the
// destructor puts it back, so nested scopes unwind in turn.
ScopedUserDefaults::ScopedUserDefaults (UserDefaults& replacement)
    : previous (overrideDefaults.exchange (&replacement, std::memory_order_acq_rel))
{
}

ScopedUserDefaults::~ScopedUserDefaults()
{
    overrideDefaults.store (previous, std::memory_order_release);
}

} // namespace platform

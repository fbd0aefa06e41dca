/*
 * Keeps a processor's preset store: the factory and user preset names in sorted sets, where a set
 * position is a preset's index (factory ones offset by kFactoryPresetIndexBase), the categories
 * taken from their folders, the menu filter and the set list. Scans pass listPresetFolderFiles
 * output through insertUserFile. Loads read a bounded file, parse it and give the state to the
 * processor. Writes go through replaceFileContent and roll the store back on failure. Posted work
 * and callbacks reach the store only through the shared Lifeline.
 */
#include "presets/PresetHandler.h"

#include "platform/CloudDocuments.h"
#include "platform/Log.h"
#include "platform/PluginFolders.h"
#include "platform/Threads.h"
#include "presets/CheckedFileWrite.h"
#include "presets/PresetFolders.h"
#include "presets/PresetNames.h"
#include "presets/SetlistFile.h"
#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <filesystem>
#include <iterator>

namespace
{

// Set-list and preset files larger than this are not read (a full state is under 1 MiB).
constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;

// Outcome of readBoundedFile. Callers turn tooLarge and unreadable into different log lines or
// set-list problems.
enum class FileRead
{
    ok,
    tooLarge,
    unreadable
};

// Reads a preset or set-list file whole, up to maxFileBytes. Only a regular file is read: a FIFO or
// a device named like a preset would block or never end.
FileRead readBoundedFile (const juce::File& file, juce::MemoryBlock& data)
{
    std::error_code error;

    if (! std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error))
        return FileRead::unreadable;

    // The size is checked before opening, so a huge file is refused without being read.
    if (file.getSize() > maxFileBytes)
        return FileRead::tooLarge;

    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return FileRead::unreadable;

    data.reset();
    // Asks for one byte more than the limit, so a file that grew past the bound after the size
    // check shows up as maxFileBytes + 1 bytes. A file of exactly 16 MiB is read whole and passes.
    in.readIntoMemoryBlock (data, (ssize_t) maxFileBytes + 1);

    if ((juce::int64) data.getSize() > maxFileBytes)
        return FileRead::tooLarge;

    // A read error part way through leaves a short block, so the stream's status, not the size,
    // decides whether the read is ok.
    return in.getStatus().wasOk() ? FileRead::ok : FileRead::unreadable;
}

juce::File fileFromUtf8 (const std::string& path)
{
    // Relative or empty text gives an empty File, and every caller tests for that instead of
    // getting a File built from a path that names no fixed place.
    const auto text = juce::String::fromUTF8 (path.c_str());
    return juce::File::isAbsolutePath (text) ? juce::File (text) : juce::File();
}

// The folder that holds an item named by a "/"-separated path: the part before the last "/",
// reduced to its last segment.
juce::String holdingFolderName (const juce::String& path)
{
    // "Drums/Kicks/Big" gives "Drums/Kicks" here and then "Kicks". A name without "/" comes back
    // whole, so "Big" gives "Big". A factory rel such as "/Deep" gives "" here, so its category is
    // empty.
    auto folder = path.upToLastOccurrenceOf ("/", false, true);

    if (folder.containsChar ('/'))
        folder = folder.fromLastOccurrenceOf ("/", false, true);

    return folder;
}

template <typename Set>
int positionIn (const Set& set, const juce::String& name)
{
    const auto it = set.find (name);
    // std::distance walks the set one step at a time, so the cost grows with the position. An
    // absent name gives -1.
    return it == set.end() ? -1 : (int) std::distance (set.begin(), it);
}

// The neighbour of `it` in `set` in `direction`, or end() at either end.
template <typename Set, typename It>
It neighbourOf (const Set& set, It it, int direction)
{
    if (it == set.end())
        return set.end();

    if (direction > 0)
        return std::next (it);

    // Forward from the last element, std::next already gives end(). Backward from begin() there is
    // no neighbour, so end() stands for "none" in both directions.
    return it == set.begin() ? set.end() : std::prev (it);
}

} // namespace

// What posted work and callbacks hold instead of the store: cleared (under the lock) when the store
// shuts down, so work that runs later finds no store, and a shutdown waits for work already running.
struct PresetHandler::Lifeline
{
    // A recursive mutex lets the same thread lock it again, so work run under it that calls
    // shutdownPresetStore does not deadlock.
    std::recursive_mutex mutex;
    PresetHandler* store = nullptr;

    template <typename Work>
    void run (Work&& work)
    {
        // The lock is held for the whole of the work, so a shutdown clearing `store` waits until
        // the work returns.
        std::lock_guard<std::recursive_mutex> lock (mutex);

        if (store != nullptr)
            work (*store);
    }
};

// The folder a scan classifies files against, looked at once per scan rather than once per file.
struct PresetHandler::FolderScan
{
    juce::String path;
    bool exists = false;

    explicit FolderScan (const juce::File& dir) : path (dir.getFullPathName()), exists (dir.isDirectory()) {}
};

PresetHandler::PresetHandler (TarveloAudioProcessor* processor)
    : mProcessor (processor), lifeline (std::make_shared<Lifeline>())
{
    lifeline->store = this;
}

PresetHandler::~PresetHandler()
{
    // shutdownPresetStore may already have run. Running it again only clears a pointer that is
    // already null.
    shutdownPresetStore();
}

void PresetHandler::shutdownPresetStore()
{
    {
        std::lock_guard<std::recursive_mutex> lock (lifeline->mutex);
        // Once this lock is taken, any work already inside Lifeline::run has finished, and no
        // later run reaches this object.
        lifeline->store = nullptr;
    }

    if (mCloudScanner != nullptr)
    {
        // Unregisters this store from the shared scanner, so the scanner no longer calls back with
        // this as client.
        mCloudScanner->remove_callback_client (this);
        mCloudScanner = nullptr;
    }
}

void PresetHandler::runOnMessageThreadWhileAlive (std::function<void (PresetHandler&)> work)
{
    // On the message thread the work runs at once, without the lifeline check, because the caller
    // holds a live store.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        work (*this);
        return;
    }

    // From any other thread the work is posted with a copy of the lifeline, so it runs later only
    // if the store has not shut down by then.
    platform::runOnMessageThread ([life = lifeline, work = std::move (work)] { life->run (work); });
}

//==================================================================================================
// Start

void PresetHandler::startPresetStore()
{
    // Factory presets come first: the user rescan below rebuilds categories from
    // mFactoryCategories and computes the current index against mFactoryPresets.
    scanFactoryPresets();

    mIs_iCloudEnabled = platform::cloud::cloudService().hasIdentity() ? 1 : 0;
    platform::log::notice ("\nTarvelo user presets : %s\n", mIs_iCloudEnabled != 0 ? "synchronised folder" : "local folder");

    // Rescan 1 fills the user sets. In a plug-in it tries the synchronised folder and falls back
    // to the local one.
    getUserPresetNames (1);

    if (mIs_iCloudEnabled != 0)
    {
        // The container path arrives later. `path` is captured by reference, which holds because
        // run calls the work before the outer lambda returns.
        get_iCloudContainerURL ([life = lifeline] (void*, std::string path)
                                { life->run ([&path] (PresetHandler& store) { store.iCloudContainerFound (path); }); },
                                mProcessor);
    }
}

//==================================================================================================
// Folders

bool PresetHandler::isStandalone() const
{
    const auto* processor = static_cast<const juce::AudioProcessor*> (mProcessor);
    return processor != nullptr && processor->wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

juce::File PresetHandler::formatResourcesFolder() const
{
    // A test or benchmark override replaces the format's Resources folder whenever it is
    // non-empty.
    if (const auto roots = presets::presetFolderRootsOverride(); roots.resources != juce::File())
        return roots.resources;

    const auto* processor = static_cast<const juce::AudioProcessor*> (mProcessor);
    const auto module = platform::folders::currentModuleFile();

    // Without a processor the format is Undefined and takes the last road below.
    const auto format = processor != nullptr ? processor->wrapperType : juce::AudioProcessor::wrapperType_Undefined;

    if (format == juce::AudioProcessor::wrapperType_LV2)
        return platform::folders::lv2ResourcesFolder (module);

    if (format == juce::AudioProcessor::wrapperType_Standalone)
        return platform::folders::standaloneResourcesFolder (module);

    // VST3, and any other format that keeps its binary two folders below Contents.
    return platform::folders::vst3ResourcesFolder (module);
}

juce::File PresetHandler::get_factory_fldr() const
{
    const auto resources = formatResourcesFolder();

    if (resources == juce::File())
        return {};

    const auto factory = resources.getChildFile (sFactorySubFolder);
    // A Resources folder without the factory subfolder is searched itself for factory presets.
    return factory.exists() ? factory : resources;
}

juce::File PresetHandler::localUserFolder() const
{
    if (const auto roots = presets::presetFolderRootsOverride(); roots.localUserPresets != juce::File())
        return roots.localUserPresets;

    return platform::folders::userDataFolder().getChildFile ("Tarvelo").getChildFile ("userPresets");
}

juce::File PresetHandler::getPresetDir (int localOnly)
{
    // A known container path of more than one character wins, unless only the local folder is
    // asked for.
    if (localOnly == 0 && miCloudContainerPath.size() > 1)
        return fileFromUtf8 (miCloudContainerPath);

    // getUserPresetNames sets mIs_iCloudEnabled to 1 before asking for the non-local folder, which
    // makes this fall through to the mirror folder when no container path is known yet.
    if (localOnly != 0 || mIs_iCloudEnabled == 0)
        return localUserFolder();

    const auto mirror = fileFromUtf8 (platform::cloud::cloudService().documentsMirrorFolder (
        platform::cloud::containerIdentifier));

    if (mirror != juce::File() && ! mirror.isDirectory())
        mirror.createDirectory(); // a failure makes the user scan fall back to the local folder

    return mirror;
}

//==================================================================================================
// Scans

void PresetHandler::scanFactoryPresets()
{
    const auto folder = get_factory_fldr();
    mFactoryPresets.clear();
    mFactoryCategories.clear();

    // An empty factory folder gives an empty listing instead of a walk from an unusable path. The
    // sets are already cleared, so the factory list ends up empty.
    const auto files = folder == juce::File() ? std::vector<juce::File>() : presets::listPresetFolderFiles (folder);
    platform::log::notice ("\nTarvelo factory presets : %d in %s", (int) files.size(), folder.getFullPathName().toRawUTF8());

    const auto folderPath = folder.getFullPathName();
    const bool standalone = isStandalone();

    for (const auto& file : files)
    {
        const auto full = file.getFullPathName();
        const auto ext = file.getFileExtension();
        const auto base = file.getFileNameWithoutExtension();
        // The stem is the full path without its extension: "/R/factory/Bass/Deep.json" gives
        // "/R/factory/Bass/Deep". Factory presets are keyed by their stem, and loading adds
        // ".json" back.
        const auto stem = full.upToLastOccurrenceOf (".", false, false);

        // Only what lies below the factory folder counts: the folders the plug-in is installed in
        // may be called anything.
        const auto below = full.substring (folderPath.length());
        const auto stemBelow = stem.substring (folderPath.length());

        // Skipped here: the default state file, icons, names starting with ".", anything in a
        // trash folder, and files inside a bundle below the factory folder.
        if (file.getFileName() == "TarveloDefault.json" || ext == ".icns" || base.isEmpty() || base.startsWith (".")
            || below.contains (".Trash") || stemBelow.contains (".bundle"))
            continue;

        if (standalone && (stemBelow.contains ("Plugins") || stemBelow.contains (".appex")))
            continue;

        // Only JSON files outside the samples subfolder become factory presets.
        if (ext != ".json" || below.contains (sSamplesSubFolder))
            continue;

        mFactoryPresets.insert (stem);

        // With folderPath "/R/factory", the stem "/R/factory/Bass/Deep" gives rel "/Bass/Deep" and
        // the category "Bass".
        if (const auto rel = stem.fromFirstOccurrenceOf (folderPath, false, true); rel.isNotEmpty())
            mFactoryCategories.insert (holdingFolderName (rel));
    }
}

void PresetHandler::insertPresetOrSampleFile (const juce::File& file, const juce::File& dir)
{
    // Classifies one file against `dir`. Scans build the FolderScan once and call insertUserFile
    // directly.
    insertUserFile (file, FolderScan (dir));
}

void PresetHandler::insertUserFile (const juce::File& file, const FolderScan& dir)
{
    const auto full = file.getFullPathName();
    const auto ext = file.getFileExtension();
    const auto base = file.getFileNameWithoutExtension();

    const auto prefix = dir.path + "/";
    // The first occurrence of the folder path plus "/" anywhere in the full path is found without
    // regard to case. When the folder does not exist, no prefix is searched for and the whole path
    // is judged.
    const int prefixAt = dir.exists ? full.indexOfIgnoreCase (prefix) : -1;

    // The rules below look only at what lies below the user folder, so the folders above it (a
    // home folder called "samples", say) never hide every preset.
    const auto below = prefixAt >= 0 ? full.substring (prefixAt + dir.path.length()) : full;

    if (ext == ".icns" || full.startsWith ("factory:") || presets::skippedFileReason (below).isNotEmpty())
        return;

    if (ext != ".json")
    {
        // Files without an extension, and the listed non-sample kinds, are neither presets nor
        // samples.
        if (ext.isEmpty() || ext == "." || ext == ".DS_Store" || ext == ".txt" || ext == ".pdf" || ext == ".rtf")
            return;

        // "/U/samples/kick.wav" is kept as "kick.wav". A file outside any "/samples/" folder is
        // kept by its whole path, since the search returns the whole string when nothing is found.
        mUserSamples.insert (full.fromFirstOccurrenceOf ("/samples/", false, true));
        return;
    }

    if (presets::skippedPresetReason (below).isNotEmpty())
        return;

    juce::String name;

    if (! dir.exists)
    {
        // Without a user folder there is no path to measure from, so the bare file name is the
        // name.
        name = base;
    }
    else if (prefixAt < 0)
    {
        // A document elsewhere in the cloud container: it has no name below the user folder.
        platform::log::notice ("\n%s preset file outside the user folder skipped : %s\n", "Tarvelo",
                               platform::log::escaped (full).c_str());
        return;
    }
    else
    {
        // Below "/U", "/U/Live/Pad.json" gives "Live/Pad", which is the name getUserPresetIndx,
        // loads and filters use.
        name = full.substring (prefixAt + prefix.length()).upToLastOccurrenceOf (".", false, true);
    }

    // Every listed name must be usable as a name again (to load, save over or remove the preset).
    if (const auto problem = presets::userPresetNameProblem (name); problem.isNotEmpty())
    {
        platform::log::notice ("\n%s preset file skipped : %s : %s\n", "Tarvelo",
                               platform::log::escaped (full).c_str(), problem.toRawUTF8());
        return;
    }

    mUserPresets.insert (name);
}

int PresetHandler::scanUserFolder (const juce::File& dir)
{
    const auto files = presets::listPresetFolderFiles (dir);
    const FolderScan scan (dir);

    for (const auto& file : files)
        insertUserFile (file, scan);

    // The count is every file listed, including samples and files skipped above, not the number of
    // presets inserted.
    return (int) files.size();
}

std::set<juce::String>* PresetHandler::getUserPresetNames (int rescan)
{
    if (rescan == 1)
    {
        // Indexes are positions in the sets, so the current preset's index is recomputed by name
        // once the sets are rebuilt.
        const auto kept = getCurPresetName();

        if (! isStandalone())
        {
            mUserPresets.clear();
            mUserSamples.clear();
            // Set before getPresetDir(0), so that with no container path it returns the cloud
            // mirror folder. It is cleared again when that folder is missing.
            mIs_iCloudEnabled = 1;

            if (const auto dir = getPresetDir (0); dir != juce::File() && dir.isDirectory())
            {
                const int count = scanUserFolder (dir);
                platform::log::notice ("\nTarvelo user presets in the synchronised folder : %d", count);
            }
            else
            {
                mIs_iCloudEnabled = 0;
            }
        }

        // Reached by a plug-in whose synchronised folder is missing, and by standalone whenever
        // the flag is 0. The sets are replaced only if the local folder exists.
        if (mIs_iCloudEnabled == 0)
        {
            if (const auto dir = getPresetDir (1); dir != juce::File() && dir.isDirectory())
            {
                mUserPresets.clear();
                mUserSamples.clear();
                const int count = scanUserFolder (dir);
                platform::log::notice ("\nTarvelo user presets in %s : %d", dir.getFullPathName().toRawUTF8(), count);
            }
        }

        mCurPresetIndex.store (getUserPresetIndx (kept), std::memory_order_relaxed);
        // Set-list rows are re-read after the rescan because their indexes depend on the new sets.
        restoreSetlists();
    }
    else if (! mCategories.empty())
    {
        // Without a rescan, the cached set is returned as long as categories exist. Empty
        // categories trigger a rebuild first.
        return &mUserPresets;
    }

    rebuildCategories();
    return &mUserPresets;
}

void PresetHandler::rebuildCategories()
{
    mCategories = mFactoryCategories;

    // Only user names with a folder add a category. "Live/Pad" adds "Live".
    for (const auto& name : mUserPresets)
        if (name.containsChar ('/'))
            mCategories.insert (holdingFolderName (name));
}

//==================================================================================================
// Names and indexes

int PresetHandler::getUserPresetIndx (juce::String name, bool)
{
    // A factory preset is found by its full stem path. Its index is kFactoryPresetIndexBase plus
    // its position in mFactoryPresets.
    if (const int factory = positionIn (mFactoryPresets, name); factory >= 0)
        return kFactoryPresetIndexBase + factory;

    if (name.contains ("/factory/"))
    {
        // A name such as "X/factory/Bass/Deep" keeps "/Bass/Deep" after "factory", and the key
        // becomes the factory folder path plus "/Bass/Deep".
        const auto key = get_factory_fldr().getFullPathName() + name.fromFirstOccurrenceOf ("factory", false, false);

        if (const int factory = positionIn (mFactoryPresets, key); factory >= 0)
            return kFactoryPresetIndexBase + factory;
    }

    // Positions from kFactoryPresetIndexBase on would read as factory indexes.
    const int user = positionIn (mUserPresets, name);
    // User positions start at 0. A position at or beyond kFactoryPresetIndexBase gives -1.
    return user < kFactoryPresetIndexBase ? user : -1;
}

juce::String PresetHandler::getUserPresetName (int index, bool, bool)
{
    const auto nth = [] (const std::set<juce::String>& set, int i) -> juce::String
    {
        // An index out of range, including -1, gives an empty name. A load of that name then fails
        // as a preset that does not exist.
        if (i < 0 || i >= (int) set.size())
            return {};

        return *std::next (set.begin(), i);
    };

    if (index >= kFactoryPresetIndexBase)
        return nth (mFactoryPresets, index - kFactoryPresetIndexBase);

    return nth (mUserPresets, index);
}

std::optional<juce::File> PresetHandler::userPresetFile (const juce::String& name, juce::String& problem)
{
    // Both lookups resolve against getPresetDir(0), the synchronised folder when one is in use.
    return presets::userPresetFile (getPresetDir (0), name, problem);
}

std::optional<juce::File> PresetHandler::userPresetFileToWrite (const juce::String& name, juce::String& problem)
{
    return presets::userPresetFileToWrite (getPresetDir (0), name, problem);
}

juce::String PresetHandler::getFullPathOfPreset (juce::String name)
{
    juce::String problem;

    if (const auto file = userPresetFile (name, problem))
        return file->getFullPathName();

    // A refused name gives an empty path, and the reason is logged.
    platform::log::warning ("\n%s preset name refused : \"%s\" : %s\n", "Tarvelo",
                            platform::log::escaped (name).c_str(), problem.toRawUTF8());
    return {};
}

//==================================================================================================
// Filter and stepping

void PresetHandler::setProgFilterCategUnprotected (juce::String category, int setListIndex)
{
    mFilterCategory = category;
    mFilteredPresets.clear();

    if (setListIndex >= 0)
    {
        // Filter modes: 0 shows all, 1 shows one category, 2 shows the set list. A set-list index
        // of 0 or more always selects mode 2, whatever `category` says.
        mFilterMode = 2;
        mFilterCategory = "SetList";

        for (const auto& [index, entry] : mSetList)
        {
            // Rows with the same entry become one filtered item.
            mFilteredPresets.insert (entry);
            mFilteredPresetIndexes[entry] = setlistEntryIndex (entry);
        }

        return;
    }

    if (category.isEmpty() || category == "All")
    {
        mFilterMode = 0;
        return;
    }

    mFilterMode = 1;
    const auto factoryPath = get_factory_fldr().getFullPathName();

    for (int i = 0; i < (int) mFactoryPresets.size(); ++i)
    {
        const auto rel = getUserPresetName (kFactoryPresetIndexBase + i).fromFirstOccurrenceOf (factoryPath, false, true);

        if (rel.isNotEmpty() && holdingFolderName (rel) == mFilterCategory)
        {
            // Filtered items are keyed by their last segment. The user loop runs after this one,
            // so a user preset with the same base name in the same category keeps its own index.
            const auto base = rel.fromLastOccurrenceOf ("/", false, true);
            mFilteredPresets.insert (base);
            mFilteredPresetIndexes[base] = kFactoryPresetIndexBase + i;
        }
    }

    int i = 0;

    for (const auto& name : mUserPresets)
    {
        if (name.isNotEmpty() && holdingFolderName (name) == mFilterCategory)
        {
            const auto base = name.fromLastOccurrenceOf ("/", false, true);
            mFilteredPresets.insert (base);
            // `i` counts positions in mUserPresets, which matches how getUserPresetName reads user
            // indexes.
            mFilteredPresetIndexes[base] = i;
        }

        ++i;
    }
}

void PresetHandler::setProgFilterCateg (juce::String category, int setListIndex)
{
    // The filter members are changed only on the message thread. From other threads the change is
    // posted and applied later.
    runOnMessageThreadWhileAlive ([category, setListIndex] (PresetHandler& store)
                                  { store.setProgFilterCategUnprotected (category, setListIndex); });
}

std::optional<PresetHandler::PresetStep> PresetHandler::findPresetStep (int direction)
{
    // Any negative direction counts as PREV, and zero or any positive one as NEXT.
    direction = direction >= 0 ? 1 : -1;
    const int rows = (int) mSetList.size();

    if (mFilterMode == 2)
    {
        // No row chosen yet: NEXT starts at the first row, PREV at the last.
        const int row = mSetListPos < 0 ? (direction > 0 ? 0 : rows - 1) : mSetListPos + direction;
        // Requiring mSetListPos < rows stops a position left over from a longer list from stepping
        // on. With 3 rows and position 3, PREV would give row 2 but falls through to the
        // name-based step.
        const bool inRange = row >= 0 && row < rows && mSetListPos < rows;

        // Looked up by the row's entry: an index kept since the row was read may name another
        // preset by now. A row whose preset is gone loads nothing.
        if (inRange)
            return PresetStep { getUserPresetName (setlistEntryIndex (mSetList[(size_t) row].second)), row };
    }

    const auto current = getCurPresetName();
    // Without a current preset (a fresh instance, after a reset, a save as default or a removal)
    // NEXT starts at the first preset of the list and PREV at its last.
    const bool none = current.isEmpty();
    // std::prev(end()) is undefined on an empty set, so each caller checks for emptiness first.
    const auto endOf = [direction] (const auto& set) { return direction > 0 ? set.begin() : std::prev (set.end()); };

    if (mFilterCategory.isNotEmpty() && mFilterCategory != "All")
    {
        // Filtered items are keyed by base name, so the current name is reduced to its last
        // segment to find its place.
        const auto base = current.fromLastOccurrenceOf ("/", false, true);
        const auto next = none ? (mFilteredPresets.empty() ? mFilteredPresets.end() : endOf (mFilteredPresets))
                               : neighbourOf (mFilteredPresets, mFilteredPresets.find (base), direction);

        if (next == mFilteredPresets.end())
            return std::nullopt;

        if (mFilterMode == 2)
            return PresetStep { getUserPresetName (setlistEntryIndex (*next)) };

        const auto index = mFilteredPresetIndexes.find (*next);
        // A base with no stored index gives -1, then an empty name, so the load fails and logs.
        return PresetStep { getUserPresetName (index == mFilteredPresetIndexes.end() ? -1 : index->second) };
    }

    if (none)
    {
        // The list in the presets menu's order: the factory presets, then the user presets.
        const auto& first = direction > 0 ? mFactoryPresets : mUserPresets;
        const auto& other = direction > 0 ? mUserPresets : mFactoryPresets;
        const auto& from = first.empty() ? other : first;

        if (from.empty())
            return std::nullopt;

        return PresetStep { *endOf (from) };
    }

    if (const auto user = mUserPresets.find (current); user != mUserPresets.end())
    {
        const auto next = neighbourOf (mUserPresets, user, direction);
        return next == mUserPresets.end() ? std::nullopt : std::optional<PresetStep> (PresetStep { *next });
    }

    // Factory presets are keyed by full path. A relative name is joined to the factory folder:
    // "Bass/Deep" becomes "<factory>/Bass/Deep".
    const auto key = current.startsWith ("/") ? current : get_factory_fldr().getFullPathName() + "/" + current;
    const auto next = neighbourOf (mFactoryPresets, mFactoryPresets.find (key), direction);
    return next == mFactoryPresets.end() ? std::nullopt : std::optional<PresetStep> (PresetStep { *next });
}

void PresetHandler::loadNextUserPreset()
{
    stepAndLoad (1);
}

void PresetHandler::loadPrevUserPreset()
{
    stepAndLoad (-1);
}

void PresetHandler::stepAndLoad (int direction)
{
    if (const auto step = findPresetStep (direction))
    {
        // The load's result is ignored, so a failed load still moves the set-list row.
        loadUserPreset (step->name, 0);

        // The set-list row moves whatever the load gave.
        if (step->setListRow >= 0)
            mSetListPos = step->setListRow;
    }
}

int PresetHandler::loadUserPreset (juce::String name, int)
{
    juce::File file;
    int index = -1;
    bool external = false;
    juce::String presetName = name; // what becomes current, and what the log lines show

    const auto findUserPreset = [&] (const juce::String& userName)
    {
        // Assigned even when the name is not found, so the log line shows the name that was looked
        // for.
        presetName = userName;

        // Only names already in the store are loaded. A file that exists but was not scanned
        // counts as missing.
        if (mUserPresets.count (userName) == 0)
            return;

        juce::String problem;

        if (const auto userFile = userPresetFile (userName, problem))
        {
            file = *userFile;
            index = positionIn (mUserPresets, userName);
        }
        else
        {
            platform::log::warning ("\n%s preset name refused : \"%s\" : %s\n", "Tarvelo",
                                    platform::log::escaped (userName).c_str(),
                                    problem.toRawUTF8());
        }
    };

    const auto userPath = getPresetDir (0).getFullPathName();
    const auto factory = get_factory_fldr();
    const auto factoryPath = factory.getFullPathName();

    // A name without a leading "/" is a user preset name.
    if (! name.startsWith ("/"))
    {
        findUserPreset (name);
    }
    else if (userPath.isNotEmpty() && name.startsWith (userPath + "/"))
    {
        // With userPath "/U", "/U/Live/Pad.json" becomes "Live/Pad". A path without ".json" is
        // kept whole after the prefix.
        findUserPreset (name.fromFirstOccurrenceOf (userPath + "/", false, true).upToLastOccurrenceOf (".json", false, true));
    }
    else if (factoryPath.isNotEmpty() && factory.exists() && name.startsWith (factoryPath + "/"))
    {
        presetName = name;
        if (const int position = positionIn (mFactoryPresets, name); position >= 0)
        {
            // Factory presets are stored without their extension, so the file is the name plus
            // ".json".
            file = juce::File (name + ".json");
            index = kFactoryPresetIndexBase + position;
        }
    }
    else if (juce::File (name).existsAsFile())
    {
        // Any other existing file is loaded as external. The path is remembered only once the load
        // succeeds.
        file = juce::File (name);
        external = true;
    }
    else
    {
        // A path that names no file clears the external path and is tried as a user name.
        mExtPresetPath.clear();
        findUserPreset (name);
    }

    // The name a log line shows: below the user or factory folder, without ".json".
    auto shownName = presetName;
    if (factoryPath.isNotEmpty() && shownName.startsWith (factoryPath + "/"))
        shownName = shownName.substring (factoryPath.length() + 1);

    // This covers unknown names and files removed since the last scan.
    if (file == juce::File() || ! file.existsAsFile())
    {
        platform::log::notice ("\n%s : selected preset %s does NOT exists !\n", "Tarvelo",
                               platform::log::escaped (shownName).c_str());
        return -1;
    }

    juce::MemoryBlock data;

    if (const auto read = readBoundedFile (file, data); read != FileRead::ok)
    {
        platform::log::warning (read == FileRead::tooLarge ? "\n%s : preset %s not loaded : the file is larger than 16 MiB\n"
                                                           : "\n%s : preset %s not loaded : the file could not be read\n",
                                "Tarvelo", platform::log::escaped (shownName).c_str());
        return -1;
    }

    // The parsed map is shared because restoreState takes ownership of it.
    auto state = std::make_shared<state_json::PropertyMap> (
        state_json::PropertyMap::parse (std::string_view (static_cast<const char*> (data.getData()), data.getSize())));

    if (! state->isObject())
    {
        platform::log::warning ("\n%s : preset %s not loaded : %s\n", "Tarvelo",
                                platform::log::escaped (shownName).c_str(),
                                state->problem().toRawUTF8());
        return -1;
    }

    auto* processor = mProcessor;

    if (processor == nullptr)
    {
        platform::log::warning ("\n%s : preset %s not loaded : no processor\n", "Tarvelo",
                                platform::log::escaped (shownName).c_str());
        return -1;
    }

    if (external)
        mExtPresetPath = name;

    // A preset never changes the MIDI input and output settings.
    const int keptChannel = processor->midi_progr_change_channel;
    const int keptFromDAW = processor->midi_receive_from_DAW;
    const int keptProgMode = processor->midi_progr_change_mode;
    const int keptCCMode = processor->midi_CC_receive_mode;
    const int keptToHost = processor->sendMidiToHost;
    const int keptToExternal = processor->sendMidiToExternal;

    // The name is set on both sides of restoreState, so presetName is current afterwards whatever
    // happens during the restore.
    setCurPresetName (presetName);
    mPresetLoading.store (1);
    processor->restoreState (std::move (state), true);
    setCurPresetName (presetName);
    mCurPresetIndex.store (index);

    processor->midi_progr_change_channel = keptChannel;
    processor->midi_progr_change_mode = keptProgMode;
    processor->midi_CC_receive_mode = keptCCMode;
    processor->sendMidiToHost = keptToHost;
    processor->sendMidiToExternal = keptToExternal;

    // Receive-from-DAW goes through its setter, and only on a change. The other MIDI settings are
    // plain assignments.
    if (processor->midi_receive_from_DAW != keptFromDAW)
        processor->setMidiReceiveFromDAW (keptFromDAW);

    // A freshly loaded preset counts as unmodified.
    mModifiedCount.store (0);
    static_cast<juce::AudioProcessor*> (processor)->updateHostDisplay();
    // The framework's default word above says nothing of the state: the host learns that its
    // project changed with the next pass of the message thread.
    processor->stateEdited();
    // Returns 1 for an external file, 0 for a store preset and -1 for every failure above.
    return external ? 1 : 0;
}

//==================================================================================================
// Writing presets

juce::String PresetHandler::unusedUserPresetName (const juce::String& wanted)
{
    // A blank wish becomes "Preset". When "Pad" is taken, the candidates are "Pad 2", "Pad 3" and
    // so on.
    const auto base = wanted.trim().isEmpty() ? juce::String ("Preset") : wanted.trim();
    auto candidate = base;

    for (int n = 2;; ++n)
    {
        juce::String problem;
        const auto file = userPresetFile (candidate, problem);

        // A candidate is free when the store lists no such name and it gives no existing file.
        if (mUserPresets.count (candidate) == 0 && (! file || ! file->exists()))
            return candidate;

        candidate = base + " " + juce::String (n);
    }
}

bool PresetHandler::writeStateFile (const juce::File& file)
{
    if (mProcessor == nullptr)
        return false;

    const auto text = mProcessor->getStateText (true);

    // An empty state text is not written, so an existing preset file is never emptied by it.
    if (text.empty())
        return false;

    return presets::replaceFileContent (file, text.data(), text.size());
}

bool PresetHandler::writeUserPreset (juce::String name, juce::String* madeBy, juce::String* comment)
{
    // A factory preset, by its full path or its set-list name, is saved as a user copy under the
    // same path below the user folder.
    if ((name.startsWith ("/") && name.contains ("factory/")) || name.startsWith ("factory/"))
        name = name.fromFirstOccurrenceOf ("factory/", false, true);

    // A preset loaded from a file outside both folders is saved as a new user preset named after
    // its file ("Save As"): its path is no name below the user folder.
    if (name.startsWith ("/"))
    {
        // "/elsewhere/Pad.json" becomes "Pad", or "Pad 2" and so on if that name is taken.
        const auto newName = unusedUserPresetName (juce::File (name).getFileNameWithoutExtension());
        platform::log::notice ("\n%s preset %s saved as the new user preset %s\n", "Tarvelo",
                               platform::log::escaped (name).c_str(),
                               platform::log::escaped (newName).c_str());
        name = newName;
    }

    juce::String problem;
    const auto file = userPresetFileToWrite (name, problem);

    if (! file)
    {
        platform::log::warning ("\n%s preset not saved : \"%s\" : %s\n", "Tarvelo",
                                platform::log::escaped (name).c_str(), problem.toRawUTF8());
        return false;
    }

    const auto path = file->getFullPathName();

    if (mProcessor == nullptr)
    {
        platform::log::error ("\n%s preset file : %s not written : no processor\n", "Tarvelo",
                              platform::log::escaped (path).c_str());
        return false;
    }

    // The current name, index, author and comment are saved so that a failed write can restore
    // them.
    const bool isNew = mUserPresets.count (name) == 0;
    const bool existedBefore = file->exists();
    const auto keptName = getCurPresetName();
    const int keptIndex = mCurPresetIndex.load();
    const auto keptAuthor = getPresetMadeBy();
    const auto keptComment = getPresetComment();

    if (isNew)
    {
        // The file is created first. A failure leaves the store untouched.
        if (! file->create())
        {
            platform::log::error ("\n%s preset file : %s could NOT be created !!!!\n", "Tarvelo",
                                  platform::log::escaped (path).c_str());
            return false;
        }

        mUserPresets.insert (name);
    }

    // The preset written becomes current, a new one and one written over alike (also a factory
    // preset's user copy): what shows as current and saved is the file just written.
    mCurPresetIndex.store (getUserPresetIndx (name));
    setCurPresetName (name);

    if (madeBy != nullptr)
        setPresetMadeBy (*madeBy);
    if (comment != nullptr)
        setPresetComment (*comment);

    if (! writeStateFile (*file))
    {
        platform::log::error ("\n%s preset file : %s could NOT be written !!!!\n", "Tarvelo",
                              platform::log::escaped (path).c_str());

        // The store stays as it was, and a file made for the new name goes again.
        if (isNew)
        {
            mUserPresets.erase (name);

            // Only a file this call created is deleted. An existing file that replaceFileContent
            // failed to replace keeps its old content.
            if (! existedBefore)
                file->deleteFile();
        }

        setCurPresetName (keptName);
        mCurPresetIndex.store (keptIndex);

        setPresetMadeBy (keptAuthor);
        setPresetComment (keptComment);
        return false;
    }

    // The store now matches the file, so nothing counts as modified.
    mModifiedCount.store (0);
    // The session keeps the current preset's name, author, comment and mark, which changed.
    mProcessor->stateEdited();
    platform::log::notice ("\n%s preset file written : %s\n", "Tarvelo", platform::log::escaped (path).c_str());
    return true;
}

//==================================================================================================
// Set list

juce::File PresetHandler::getSetlistFile()
{
    const auto dir = getPresetDir (0);

    if (dir == juce::File())
        return {};

    // The set list is a single fixed file in a "setlists" folder of the user preset folder in use.
    return dir.getChildFile ("setlists").getChildFile ("setlist0.json");
}

void PresetHandler::restoreSetlists()
{
    const auto file = getSetlistFile();

    if (file == juce::File() || ! file.existsAsFile())
    {
        // Nothing there to lose: a save may create the file.
        runOnMessageThreadWhileAlive ([] (PresetHandler& store) { store.mSetlistNotToReplace = juce::File(); });
        return;
    }

    const auto path = file.getFullPathName();
    presets::SetlistText text;
    juce::MemoryBlock data;

    if (const auto read = readBoundedFile (file, data); read != FileRead::ok)
        text.problem = read == FileRead::tooLarge ? "it is too large to read" : "it could not be read";
    else
        text = presets::readSetlistText (std::string_view (static_cast<const char*> (data.getData()), data.getSize()));

    // Any outcome other than rows is logged: a read failure, or a file that holds no set list.
    if (text.kind != presets::SetlistText::Kind::rows)
        platform::log::warning ("\n%s set list %s not read : %s; it will not be replaced\n", "Tarvelo",
                                platform::log::escaped (path).c_str(),
                                text.problem.toRawUTF8());

    // The rows stay as they were unless the file holds a set list; and a file that holds none is
    // never replaced by a save, which would lose what it holds.
    runOnMessageThreadWhileAlive ([file, text = std::move (text)] (PresetHandler& store)
                                  {
                                      const bool hasRows = text.kind == presets::SetlistText::Kind::rows;
                                      store.mSetlistNotToReplace = hasRows ? juce::File() : file;

                                      if (hasRows)
                                          store.setSetlistRows (text.entries);
                                  });
}

void PresetHandler::restoreSetlistsUnprotected (juce::var json)
{
    // Rows are taken from the "setlist" property of an already parsed value, with no file
    // involved.
    setSetlistRows (presets::setlistEntries (json.getProperty ("setlist", {})));
}

void PresetHandler::setSetlistRows (const std::vector<juce::String>& entries)
{
    mSetList.clear();

    // Every row starts at -1, and renumberSetlist then gives each its current index.
    for (const auto& entry : entries)
        mSetList.emplace_back (-1, entry);

    renumberSetlist();
}

int PresetHandler::setlistEntryIndex (const juce::String& entry, const juce::String& factoryPath)
{
    // "factory/Bass/Deep" is looked up as "<factory>/Bass/Deep", the key mFactoryPresets uses.
    if (entry.startsWith ("factory/"))
        return getUserPresetIndx (factoryPath + "/" + entry.fromFirstOccurrenceOf ("factory/", false, true));

    return getUserPresetIndx (entry);
}

int PresetHandler::setlistEntryIndex (const juce::String& entry)
{
    return setlistEntryIndex (entry, get_factory_fldr().getFullPathName());
}

bool PresetHandler::renumberSetlist()
{
    // An empty list has nothing to renumber and reports no change.
    if (mSetList.empty())
        return false;

    // The factory folder is looked up once: the control panel renumbers at every poll.
    const auto factoryPath = get_factory_fldr().getFullPathName();
    bool changed = false;

    for (auto& [index, entry] : mSetList)
    {
        const int now = setlistEntryIndex (entry, factoryPath);
        // Every row is renumbered even after a change is found. The result tells the caller
        // whether any index moved.
        changed = changed || now != index;
        index = now;
    }

    return changed;
}

bool PresetHandler::saveSetlist (int)
{
    const auto file = getSetlistFile();

    if (file == juce::File())
    {
        platform::log::error ("\n%s set list not saved : there is no user preset folder\n", "Tarvelo");
        return false;
    }

    const auto path = file.getFullPathName();

    // A set-list file that could not be read as a set list is never overwritten, so its content is
    // not lost.
    if (file == mSetlistNotToReplace && file.exists())
    {
        platform::log::error ("\n%s set list not saved : %s could not be read, so it is not replaced\n", "Tarvelo",
                              platform::log::escaped (path).c_str());
        return false;
    }

    // An existing folder counts as success.
    if (! file.getParentDirectory().createDirectory())
    {
        platform::log::error ("\n%s set list file %s could not be created\n", "Tarvelo",
                              platform::log::escaped (path).c_str());
        return false;
    }

    juce::Array<juce::var> entries;

    for (const auto& row : mSetList)
        entries.add (row.second);

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("setlist", entries);
    // The file holds one object whose "setlist" is the rows' entries in order. The text is not
    // written on a single line.
    const auto text = juce::JSON::toString (juce::var (object.release()), false);

    if (! presets::replaceFileContent (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
    {
        platform::log::error ("\n%s set list file %s could not be written\n", "Tarvelo",
                              platform::log::escaped (path).c_str());
        return false;
    }

    return true;
}

//==================================================================================================
// Cloud folder

iCloudDocsCallback PresetHandler::get_iCloudContainerCallback (std::string)
{
    // The returned callback holds only the lifeline. Once the store has shut down, later document
    // lists are dropped.
    return [life = lifeline] (void*, std::set<std::string> paths)
    { life->run ([&paths] (PresetHandler& store) { store.applyCloudDocs (paths); }); };
}

void PresetHandler::iCloudContainerFound (std::string documentsPath)
{
    miCloudContainerPath = std::move (documentsPath);
    const auto callback = get_iCloudContainerCallback (miCloudContainerPath);

    if (auto* scanner = iCloudDocScanner::shared())
    {
        scanner->set_callback (callback, this);
        mCloudScanner = scanner;

        // Every earlier store may have left and stopped the query.
        if (! scanner->isQueryRunning())
            scanner->startQuery();

        // A scanner that is already running holds its documents, so they are applied now rather
        // than at its next callback.
        applyCloudDocs (*scanner->getCloudDocs());
    }
    else if (auto* created = iCloudDocScanner::createShared())
    {
        created->set_callback (callback, this);
        mCloudScanner = created;
        created->startQuery();
    }
    else
    {
        // The log line shows the store's address so the failing instance can be identified.
        platform::log::notice ("%s can't CREATE Cloudscanner !!!!  for : %x", "Tarvelo",
                               (unsigned int) reinterpret_cast<std::uintptr_t> (this));
    }
}

void PresetHandler::applyCloudDocs (const std::set<std::string>& paths)
{
    const auto kept = getCurPresetName();

    std::set<juce::String> localOnes;

    // Names ending in ".local" survive a document update. Every other user preset comes from
    // `paths`.
    for (const auto& name : mUserPresets)
        if (name.endsWith (".local"))
            localOnes.insert (name);

    mUserPresets = std::move (localOnes);
    mUserSamples.clear();

    // The user folder is looked at once for the whole list.
    const FolderScan dir (getPresetDir (0));

    for (const auto& path : paths)
        if (const auto file = fileFromUtf8 (path); file != juce::File())
            insertUserFile (file, dir);

    // The current preset's position may shift with the new set, so it is looked up again by name.
    mCurPresetIndex.store (getUserPresetIndx (kept), std::memory_order_relaxed);
    restoreSetlists();

    if (mFilterCategory.isNotEmpty())
        setProgFilterCateg (mFilterCategory, mFilterCategory == "SetList" ? 0 : -1);

    // The host and the UI are told only while an editor is open.
    if (auto* processor = mProcessor; processor != nullptr
                                      && static_cast<juce::AudioProcessor*> (processor)->getActiveEditor() != nullptr)
    {
        processor->updateHostDisplay();
        processor->triggerUI();
    }
}

//==================================================================================================
// Texts

juce::String PresetHandler::getCurPresetName() const
{
    // stringMutex guards the current name, comment and author, which are read and written from
    // more than one thread. Each accessor returns or stores a copy.
    std::lock_guard<std::mutex> lock (stringMutex);
    return mCurPresetName;
}

void PresetHandler::setCurPresetName (const juce::String& name)
{
    std::lock_guard<std::mutex> lock (stringMutex);
    mCurPresetName = name;
}

juce::String PresetHandler::getPresetComment() const
{
    std::lock_guard<std::mutex> lock (stringMutex);
    return mPresetComment;
}

void PresetHandler::setPresetComment (const juce::String& comment)
{
    std::lock_guard<std::mutex> lock (stringMutex);
    mPresetComment = comment;
}

juce::String PresetHandler::getPresetMadeBy() const
{
    std::lock_guard<std::mutex> lock (stringMutex);
    return mPresetMadeBy;
}

void PresetHandler::setPresetMadeBy (const juce::String& madeBy)
{
    std::lock_guard<std::mutex> lock (stringMutex);
    mPresetMadeBy = madeBy;
}

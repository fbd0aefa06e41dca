#pragma once

#include "presets/iCloudDocScanner.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TarveloAudioProcessor;

// The preset store: the read-only factory folder shipped inside the plug-in and the writable user
// folder, the sorted lists of the presets found in both, the current preset with its index, comment
// and author, the edit counter, the set list, the category filter and the cloud-folder follow-up.
// The processor derives from it, so the editor reaches every member through the processor.
//
// Names and indexes. A user preset is named by its path below the user folder without ".json"
// ("Live/Lead"), a factory preset by the full path of its file without ".json", an external file by
// its absolute path. A user preset's index is its position in `mUserPresets`, a factory preset's is
// `kFactoryPresetIndexBase` + its position in `mFactoryPresets`, -1 is none. Indexes follow the
// sorted lists and change whenever a list changes.
//
// Threads. The lists, the filter, the set list and the folder state belong to the message thread
// (and to the processor's constructing thread during `startPresetStore`); work that starts
// elsewhere is posted to the message thread and dropped if the store is gone by then.
// `mModifiedCount` and `mCurPresetIndex` are atomics any thread may touch, the audio thread
// included. The current preset's name, comment and author are read by other threads (the host's
// state saving, MIDI-CI) through the getters below, under a small lock the audio thread never takes.
class PresetHandler
{
public:
    static constexpr int kFactoryPresetIndexBase = 10000;

    // The factory folder's name below Resources, and the set-list prefix of factory presets.
    static constexpr const char* sFactorySubFolder = "factory";
    static constexpr const char* sSamplesSubFolder = "samples";

    // Touches no file; `startPresetStore` does the scans.
    explicit PresetHandler (TarveloAudioProcessor* processor);
    ~PresetHandler();

    PresetHandler (const PresetHandler&) = delete;
    PresetHandler& operator= (const PresetHandler&) = delete;

    // Called once by the processor constructor: scans the factory folder, asks the cloud service for
    // an identity (and logs the answer), scans the user folder and, while the cloud folder is in
    // use, starts the container lookup, whose answer registers the store with the shared document
    // scanner. The processor zeroes `mModifiedCount` afterwards.
    void startPresetStore();

    // Drops posted work and leaves the document scanner; afterwards no callback reaches the store.
    // The destructor calls it. A processor destroyed off the message thread should call it first
    // thing in its destructor, before the framework's processor base goes.
    void shutdownPresetStore();

    //==============================================================================================
    // Folders and scans

    // The factory folder, worked out afresh at every call: the plug-in format's Resources folder
    // and its "factory" child when that exists, else Resources itself.
    juce::File get_factory_fldr() const;

    // The Resources folder of the plug-in format in use (or the folder tests put in its place).
    juce::File formatResourcesFolder() const;

    // The user folder: the cloud container's Documents folder once the lookup has answered; else,
    // with localOnly 1 or the cloud folder not in use, the local folder
    // ($XDG_DATA_HOME/Tarvelo/userPresets, not created here); else the cloud service's mirror folder
    // (created when missing; Linux has none, so the scan falls back to the local folder).
    juce::File getPresetDir (int localOnly);

    // Rebuilds `mFactoryPresets` and `mFactoryCategories`.
    void scanFactoryPresets();

    // With rescan 1, re-reads the user folder (then re-resolves the current index and re-reads the
    // set list); always makes sure `mCategories` is built. Returns `mUserPresets`.
    std::set<juce::String>* getUserPresetNames (int rescan);

    // Classifies one file found in the user folder `dir`: a preset name into `mUserPresets`, another
    // kind of file into `mUserSamples`, or nothing.
    void insertPresetOrSampleFile (const juce::File& file, const juce::File& dir);

    //==============================================================================================
    // Names, indexes, filter and stepping

    // The index of a preset name, or -1. A factory path saved by a copy of the plug-in installed
    // elsewhere resolves to the same preset here.
    int getUserPresetIndx (juce::String name, bool unused = false);

    // The name of an index, or an empty string.
    juce::String getUserPresetName (int index, bool unused1 = false, bool unused2 = false);

    // The path of user preset `name`'s file (which need not exist), or an empty string when the name
    // is refused (see presets/PresetNames.h); a refusal is logged.
    juce::String getFullPathOfPreset (juce::String name);

    // The file of user preset `name`, only when the name is valid and the file lies inside the user
    // folder; `problem` says why not. Whatever writes, creates or removes a user preset file takes
    // the file from here.
    std::optional<juce::File> userPresetFile (const juce::String& name, juce::String& problem);
    // The same for writing: also refused when links lead the file out of the user folder.
    std::optional<juce::File> userPresetFileToWrite (const juce::String& name, juce::String& problem);

    // Sets the category filter ("" or "All": none; any other text: a category) or, with
    // setListIndex >= 0, set-list mode. `setProgFilterCateg` does it on the message thread.
    void setProgFilterCategUnprotected (juce::String category, int setListIndex);
    void setProgFilterCateg (juce::String category, int setListIndex);

    // What the next (direction 1) or previous (-1) preset is: the name to load and, in set-list
    // mode, the row that becomes selected. Nothing when stepping stops here: stepping never wraps
    // and never crosses between the user and the factory list.
    struct PresetStep
    {
        juce::String name;
        int setListRow = -1;
    };
    std::optional<PresetStep> findPresetStep (int direction);

    // Loads the next or previous preset through `loadUserPreset`; its result is ignored.
    void loadNextUserPreset();
    void loadPrevUserPreset();

    //==============================================================================================
    // Writing and loading (message thread)

    // Loads a user preset by name (or by the full path of its file), a factory preset by its full
    // path without ".json", or any other preset file by its path: 0 for a user or factory preset, 1
    // for an external file, -1 when nothing was loaded (no such preset, a file larger than 16 MiB,
    // or content that is not a JSON object), with a log line. The state is applied later on the
    // message thread; the name and index are current at once. The MIDI input and output settings
    // never change.
    int loadUserPreset (juce::String name, int unused = 0);

    // Saves the processor's state as user preset `name` ("factory/" paths become the user copy of
    // that factory preset; an external file's path becomes a new name made from its file name).
    // A new name is listed and made current; an existing one is overwritten and the current preset
    // stays. Null `madeBy` or `comment` keep the current author or comment. False, with a log line
    // and nothing changed, when the name is refused or the file could not be created or written.
    bool writeUserPreset (juce::String name, juce::String* madeBy = nullptr, juce::String* comment = nullptr);

    // Writes the processor's state into `file` (replacing it through a temporary file); false when
    // nothing could be written. For files that are not user presets ("TarveloDefault.json").
    bool writeStateFile (const juce::File& file);

    // `wanted`, or `wanted` followed by " 2", " 3"... : the first that names no user preset or file.
    juce::String unusedUserPresetName (const juce::String& wanted);

    //==============================================================================================
    // Set list: <user folder>/setlists/setlist0.json

    juce::File getSetlistFile();

    // Reads the file into `mSetList` with the bounded JSON reader; a missing or unreadable file,
    // text that is not JSON (or nested too deeply) or an object without "setlist" leave the rows as
    // they are, all but a missing file with a log line. Off the message thread the file is read at
    // once and the rows are rebuilt later on the message thread.
    void restoreSetlists();
    // Rebuilds `mSetList` from an object's "setlist" array (string elements only).
    void restoreSetlistsUnprotected (juce::var json);

    // A row plays the preset its entry names, whatever the lists did since the row was read:
    // saving or removing a preset renumbers the presets after it. The index of the preset `entry`
    // names now ("factory/" + a path below the factory folder, or a user preset name), -1 when the
    // preset is gone.
    int setlistEntryIndex (const juce::String& entry);
    // Gives every row the index its entry resolves to now; true when one changed.
    bool renumberSetlist();

    // Writes the entries of `mSetList` through a temporary file (creating the folder when missing).
    // False, with a log line, when the file could not be created or written, or when the file there
    // could not be read as a set list at the last read (replacing it would lose its content).
    bool saveSetlist (int unused = 0);

    //==============================================================================================
    // Cloud folder

    // The documents callback bound to this store; it does nothing once the store is shut down.
    iCloudDocsCallback get_iCloudContainerCallback (std::string containerPath);

    // The container lookup's answer (message thread): the container's Documents folder becomes the
    // user folder and the store registers with the shared document scanner.
    void iCloudContainerFound (std::string documentsPath);

    //==============================================================================================
    // The current preset's texts (any thread but the audio thread)

    juce::String getCurPresetName() const;
    void setCurPresetName (const juce::String& name);
    juce::String getPresetComment() const;
    void setPresetComment (const juce::String& comment);
    juce::String getPresetMadeBy() const;
    void setPresetMadeBy (const juce::String& madeBy);

    //==============================================================================================
    // Store data. Message thread unless said otherwise.

    juce::String mExtPresetPath;           // the external preset file last loaded
    std::set<juce::String> mUserPresets;   // user preset names
    std::atomic<int> mCurPresetIndex { -1 }; // any thread
    std::atomic<int> mModifiedCount { 0 };   // edits since the last load or save (a session restore brings its mark back as 1); any thread
    std::set<juce::String> mCategories;
    std::set<juce::String> mFactoryCategories;
    std::set<juce::String> mFilteredPresets;
    std::map<juce::String, int> mFilteredPresetIndexes;
    std::vector<std::pair<int, juce::String>> mSetList; // (preset index when last resolved, entry text)
    std::atomic<int> mPresetLoading { 0 }; // set by the first preset load, never cleared
    juce::String mFilterCategory;
    int mFilterMode = 0;        // 0 none, 1 category, 2 set list
    int mSetListPos = -1;       // selected set-list row
    std::atomic<int> mStateRestoreCount { 0 }; // state restores applied
    int mIs_iCloudEnabled = 1;  // the cloud folder is in use
    std::string miCloudContainerPath;     // UTF-8, set when the container lookup answers
    std::set<juce::String> mUserSamples;  // other files of the user folder
    std::set<juce::String> mFactoryPresets;

protected:
    TarveloAudioProcessor* mProcessor;

private:
    struct Lifeline;
    struct FolderScan;

    bool isStandalone() const;
    juce::File localUserFolder() const;
    void insertUserFile (const juce::File& file, const FolderScan& dir);
    int scanUserFolder (const juce::File& dir);
    void rebuildCategories();
    void stepAndLoad (int direction);
    void applyCloudDocs (const std::set<std::string>& paths);
    void runOnMessageThreadWhileAlive (std::function<void (PresetHandler&)> work);
    void setSetlistRows (const std::vector<juce::String>& entries);
    int setlistEntryIndex (const juce::String& entry, const juce::String& factoryPath);

    mutable std::mutex stringMutex; // guards the three texts below; never taken on the audio thread
    juce::String mCurPresetName;
    juce::String mPresetComment;
    juce::String mPresetMadeBy;

    // The set-list file whose last read found no set list in it (message thread).
    juce::File mSetlistNotToReplace;

    std::shared_ptr<Lifeline> lifeline;
    iCloudDocScanner* mCloudScanner = nullptr; // the scanner this store registered with
};

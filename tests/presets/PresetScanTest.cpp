/*
 * Checks how PresetHandler builds its preset lists from disk. Each test lays out files under
 * temporary Resources and user folders, constructs a handler with no processor, and runs
 * scanFactoryPresets or startPresetStore. It then compares the resulting sorted sets (factory
 * presets, user presets, samples, categories) with the expected names. Later scans go through
 * getUserPresetNames, whose argument decides whether the folders are read again. Other tests cover
 * where each plug-in format finds its resources, the XDG_DATA_HOME rule, the cloud mirror folder
 * driven through FakeCloudService, and how unusable file names are logged. Folder overrides, log
 * sinks and fake services are declared before the handler, so they are in place when it scans.
 */
#include "PresetTestSupport.h"

#include "platform/Log.h"
#include "platform/PluginFolders.h"
#include "processor/PluginProcessor.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace presets_test;

namespace
{

// Creates a directory symbolic link at linkFile pointing to target. The error_code overload turns
// a failure into a test assertion rather than an exception. ASSERT_FALSE only returns from this
// helper, so the calling test carries on after a failure.
void link (const juce::File& target, const juce::File& linkFile)
{
    std::error_code error;
    std::filesystem::create_directory_symlink (target.getFullPathName().toStdString(),
                                               linkFile.getFullPathName().toStdString(), error);
    ASSERT_FALSE (error) << error.message();
}

// Of the eleven files, only three are expected as presets. The list drops non-.json files, names
// without an extension, the default-named file, "._" entries, anything under samples, inside a
// .bundle or in a dot folder. Categories are the folder directly above each preset, so
// Leads/Acid/Squelch yields Acid and not Leads.
TEST (PresetScan, FactoryPresetsAndTheirCategories)
{
    PresetFolders folders;
    folders.addFactory ({ "Bass/Sub Bass.json", "Init.json", "Leads/Acid/Squelch.json", "Bass/notes.txt",
                          "Bass/TarveloDefault.json", "Bass/._Sub Bass.json", "samples/Kick.json",
                          "Bass/Old.bundle/x.json", ".Trash/Gone.json", "Bass/icon.icns", "Bass/NoDot" });
    PresetHandler store (nullptr);
    store.scanFactoryPresets();

    // With a factory subfolder present, that subfolder is the factory root, and factory presets
    // are held as full paths, hence factoryName.
    EXPECT_EQ (store.get_factory_fldr(), folders.factory);
    EXPECT_EQ (listOf (store.mFactoryPresets),
               (std::vector<juce::String> { folders.factoryName ("Bass/Sub Bass"), folders.factoryName ("Init"),
                                            folders.factoryName ("Leads/Acid/Squelch") }));
    // A preset at the top of the factory folder has the empty category.
    EXPECT_EQ (listOf (store.mFactoryCategories), (std::vector<juce::String> { "", "Acid", "Bass" }));
}

// With no factory folder, the handler is expected to fall back to the whole Resources folder.
// Contents of a .bundle and of a folder named "My samples" are still left out, so only Drums/Four
// remains.
TEST (PresetScan, WithoutAFactorySubFolderEveryPresetBelowResourcesCounts)
{
    PresetFolders folders;
    // Deleting the folder the fixture created is what switches the handler to the fallback.
    folders.factory.deleteRecursively();
    writeFile (folders.resources.getChildFile ("Drums/Four.json"));
    writeFile (folders.resources.getChildFile ("Plug.bundle/Drums/Hidden.json"));
    writeFile (folders.resources.getChildFile ("My samples/Kick.json"));

    PresetHandler store (nullptr);
    store.scanFactoryPresets();

    EXPECT_EQ (store.get_factory_fldr(), folders.resources);
    EXPECT_EQ (listOf (store.mFactoryPresets),
               (std::vector<juce::String> { folders.resources.getFullPathName() + "/Drums/Four" }));
}

// User presets are held relative to the user folder without ".json". "Bass" and "bass" are both
// kept, and "Live/Take.2" keeps its inner dot. Set.JSON is expected to be dropped, so the
// extension match is case-sensitive. Live/Deep/Pad gives the category Deep, the immediate parent
// folder.
TEST (PresetScan, UserPresetsAreSortedRelativeNamesAndSkipTheRest)
{
    PresetFolders folders;
    folders.addUser ({ "Live/Take.2.json", "Live/Lead.json", "Bass.json", "bass.json", "Live/Set.JSON",
                       "TarveloDefault.json", ".DS_Store", "._Lead.json", "setlists/setlist0.json",
                       "My samples/Kick.json", "NoDot", "Live/Deep/Pad.json", "Grooves/loop.wav",
                       "samples/Hats/open.wav", "notes.txt", "Ünïcode/Lëad.json" });
    PresetHandler store (nullptr);
    // With no cloud service installed, the scan is expected to stay on the local user folder,
    // hence the flag is 0.
    store.startPresetStore();

    EXPECT_EQ (store.mIs_iCloudEnabled, 0);
    // Ordered by character code: capitals first.
    EXPECT_EQ (listOf (store.mUserPresets),
               (std::vector<juce::String> { "Bass", "Live/Deep/Pad", "Live/Lead", "Live/Take.2", "bass",
                                            juce::String::fromUTF8 ("Ünïcode/Lëad") }));
    // Other files are kept as sample entries: the part after "/samples/", empty when there is none.
    EXPECT_EQ (listOf (store.mUserSamples), (std::vector<juce::String> { "", "Hats/open.wav" }));
    EXPECT_EQ (listOf (store.mCategories),
               (std::vector<juce::String> { "Deep", "Live", juce::String::fromUTF8 ("Ünïcode") }));
}

// Categories from both folders are merged into one sorted set; the top-level Init.json and
// Top.json both give the empty category.
TEST (PresetScan, CategoriesJoinFactoryAndUserFolders)
{
    PresetFolders folders;
    folders.addFactory ({ "Bass/Warm.json", "Init.json" });
    folders.addUser ({ "Pads/Air.json", "Top.json" });
    PresetHandler store (nullptr);
    store.startPresetStore();
    EXPECT_EQ (listOf (store.mCategories), (std::vector<juce::String> { "", "Bass", "Pads" }));

    // Without a rescan the categories are built once and then kept.
    store.mCategories.clear();
    folders.addUser ({ "Keys/Rhodes.json" });
    store.getUserPresetNames (0);
    EXPECT_EQ (listOf (store.mCategories), (std::vector<juce::String> { "", "Bass", "Pads" }));
    store.getUserPresetNames (0);
    EXPECT_EQ (store.mUserPresets.count ("Keys/Rhodes"), 0u);
    store.getUserPresetNames (1);
    EXPECT_EQ (listOf (store.mCategories), (std::vector<juce::String> { "", "Bass", "Keys", "Pads" }));
}

TEST (PresetScan, FolderNamesAboveThePresetFoldersHideNothing)
{
    TempFolder temp;
    const auto resources = temp / "samples and Plugins/.Trash/Tarvelo.bundle/Contents/Resources";
    const auto user = temp / "home/samples-fan/.local/share/Tarvelo/userPresets";
    writeFile (resources.getChildFile ("factory/Bass/Warm.json"));
    writeFile (user.getChildFile ("Live/Lead.json"));
    // The roots are set directly here, because PresetFolders would impose its own layout.
    presets::ScopedPresetFolderRoots scope ({ resources, user });

    PresetHandler store (nullptr);
    store.startPresetStore();

    EXPECT_EQ (store.mFactoryPresets.size(), 1u);
    EXPECT_EQ (listOf (store.mUserPresets), (std::vector<juce::String> { "Live/Lead" }));
}

// A backslash or a tab in a name gets the file left out. Each such file is expected to produce one
// "preset file skipped" line, and the sink exists before the scan so it captures them.
TEST (PresetScan, FilesWhoseNamesCouldNotBeUsedAgainAreSkipped)
{
    PresetFolders folders;
    folders.addUser ({ "Good.json", "Back\\slash.json", "Tab\tName.json" });
    platform::log::CaptureSink log;
    PresetHandler store (nullptr);
    store.startPresetStore();

    EXPECT_EQ (listOf (store.mUserPresets), (std::vector<juce::String> { "Good" }));
    EXPECT_EQ (log.count ("preset file skipped"), 2);
}

// The four links make three loops (to the top, to a parent, and out through another folder back
// into A), plus one real outside folder. The scan must follow links, since Linked/Synced is found,
// yet recognise folders already visited, so A/toTop and A/B/toA add nothing.
TEST (PresetScan, SymbolicLinksAreFollowedButNeverRoundACycle)
{
    PresetFolders folders;
    TempFolder elsewhere;
    folders.addUser ({ "A/Lead.json", "A/B/Pad.json" });
    writeFile (elsewhere / "Group/Synced.json");

    link (folders.user, folders.user.getChildFile ("A/toTop"));                     // back to the top
    link (folders.user.getChildFile ("A"), folders.user.getChildFile ("A/B/toA")); // back to a parent
    link (elsewhere / "Group", folders.user.getChildFile ("Linked"));              // a synced group
    link (folders.user.getChildFile ("A"), (elsewhere / "Group").getChildFile ("backIn")); // and back

    PresetHandler store (nullptr);
    store.startPresetStore();

    // "Linked/backIn" is folder A again, reached by a second road: listed once, under A.
    EXPECT_EQ (listOf (store.mUserPresets), (std::vector<juce::String> { "A/B/Pad", "A/Lead", "Linked/Synced" }));
}

// The current preset is remembered by name, and each getUserPresetNames(1) looks it up again. With
// A, B, C the index of C is 2. Deleting A makes it 1. Deleting C gives -1 while the name stays
// "C".
TEST (PresetScan, ARescanKeepsTheCurrentNameAndReResolvesItsIndex)
{
    PresetFolders folders;
    folders.addUser ({ "A.json", "B.json", "C.json" });
    PresetHandler store (nullptr);
    store.startPresetStore();
    store.setCurPresetName ("C");
    store.getUserPresetNames (1);
    EXPECT_EQ (store.mCurPresetIndex.load(), 2);

    folders.user.getChildFile ("A.json").deleteFile();
    store.getUserPresetNames (1);
    EXPECT_EQ (store.mCurPresetIndex.load(), 1);

    folders.user.getChildFile ("C.json").deleteFile();
    store.getUserPresetNames (1);
    EXPECT_EQ (store.mCurPresetIndex.load(), -1);
    EXPECT_EQ (store.getCurPresetName(), "C");
}

//==================================================================================================
// Folders

TEST (PresetFolders, EachFormatFindsTheResourcesInsideItsOwnInstall)
{
    using namespace platform::folders;
    // For VST3 the resolver climbs from Contents/x86_64-linux/X.so up to Contents/Resources; for
    // LV2 and the standalone, it takes a Resources folder beside the binary. An empty File is
    // expected to give an empty File.
    EXPECT_EQ (vst3ResourcesFolder (juce::File ("/opt/x/Tarvelo.vst3/Contents/x86_64-linux/Tarvelo.so")),
               juce::File ("/opt/x/Tarvelo.vst3/Contents/Resources"));
    EXPECT_EQ (lv2ResourcesFolder (juce::File ("/usr/lib/lv2/Tarvelo.lv2/libTarvelo.so")),
               juce::File ("/usr/lib/lv2/Tarvelo.lv2/Resources"));
    EXPECT_EQ (standaloneResourcesFolder (juce::File ("/opt/Tarvelo/Tarvelo")), juce::File ("/opt/Tarvelo/Resources"));
    EXPECT_EQ (vst3ResourcesFolder (juce::File()), juce::File());
}

// Works only in a build tree. It walks from the test binary to the sibling artefacts folder, takes
// a configuration holding a VST3 folder (the last one found if several do), and skips otherwise.
TEST (PresetFolders, TheBuiltBundlesCarryTheirFactoryFolder)
{
    // build/<dir>/tests/test_presets -> build/<dir>/Tarvelo_artefacts/<config>/...
    const auto artefacts = platform::folders::currentModuleFile().getParentDirectory().getSiblingFile ("Tarvelo_artefacts");
    const auto configs = artefacts.findChildFiles (juce::File::findDirectories, false);
    juce::File config;

    for (const auto& c : configs)
        if (c.getChildFile ("VST3").isDirectory())
            config = c;

    if (config == juce::File())
        GTEST_SKIP() << "no built bundles beside the tests";

    const auto vst3 = config.getChildFile ("VST3/Tarvelo.vst3/Contents/x86_64-linux/Tarvelo.so");
    const auto lv2 = config.getChildFile ("LV2/Tarvelo.lv2/libTarvelo.so");
    const auto standalone = config.getChildFile ("Standalone/Tarvelo");

    // Each resolver, applied to the real built layout, must reach a folder containing factory.
    EXPECT_TRUE (platform::folders::vst3ResourcesFolder (vst3).getChildFile ("factory").isDirectory());
    EXPECT_TRUE (platform::folders::lv2ResourcesFolder (lv2).getChildFile ("factory").isDirectory());
    EXPECT_TRUE (platform::folders::standaloneResourcesFolder (standalone).getChildFile ("factory").isDirectory());
}

// XDG_DATA_HOME counts only when absolute; a relative value, or none, falls back to
// ~/.local/share. The old value is copied into a std::string because a later setenv may overwrite
// what getenv pointed to. It is restored at the end, or left unset if it was unset.
TEST (PresetFolders, TheLocalUserFolderFollowsXdgDataHome)
{
    const char* before = std::getenv ("XDG_DATA_HOME");
    const std::string saved = before != nullptr ? before : "";
    PresetHandler store (nullptr);

    setenv ("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ (store.getPresetDir (1), juce::File ("/srv/data/Tarvelo/userPresets"));

    setenv ("XDG_DATA_HOME", "relative/data", 1); // not absolute: ignored
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (store.getPresetDir (1), home.getChildFile (".local/share/Tarvelo/userPresets"));

    unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (store.getPresetDir (1), home.getChildFile (".local/share/Tarvelo/userPresets"));

    if (before != nullptr)
        setenv ("XDG_DATA_HOME", saved.c_str(), 1);
}

// With no fake cloud service installed, the store is expected to use the local folder, create no
// shared scanner and log nothing naming another system. settle runs first, so work posted during
// startup has had its chance to happen before the checks.
TEST (PresetFolders, WithoutACloudIdentityTheLocalFolderIsUsedAndNoLookupStarts)
{
    PresetFolders folders;
    folders.addUser ({ "Lead.json" });
    iCloudDocScanner::ScopedSharedScanner scanner;
    platform::log::CaptureSink log;

    PresetHandler store (nullptr);
    store.startPresetStore();
    ASSERT_TRUE (settle());

    EXPECT_EQ (store.mIs_iCloudEnabled, 0);
    EXPECT_EQ (store.getPresetDir (0), folders.user);
    EXPECT_EQ (listOf (store.mUserPresets), (std::vector<juce::String> { "Lead" }));
    EXPECT_TRUE (log.contains ("Tarvelo user presets : local folder"));
    // The count logged after the folder path is the number of user presets found, here the single
    // Lead.
    EXPECT_TRUE (log.contains (("Tarvelo user presets in " + folders.user.getFullPathName() + " : 1").toStdString()));
    // Nothing names another system.
    EXPECT_FALSE (log.contains ("OSX"));
    EXPECT_FALSE (log.contains ("iCloud"));
    EXPECT_EQ (iCloudDocScanner::shared(), nullptr);
    EXPECT_TRUE (platform::cloud::cloudService().documentsMirrorFolder (platform::cloud::containerIdentifier).empty());
}

// The fake reports no identity and an empty container, but it does give a mirror path. The store
// is expected to create that folder, switch to it, and still ask for a container once on the
// lookup's thread, counted by lookups. The mirror starts empty, so presets appear only after a
// file is written and getUserPresetNames(1) reads again.
TEST (PresetFolders, ACloudMirrorFolderIsCreatedAndScannedWhileItCanBe)
{
    PresetFolders folders;
    folders.addUser ({ "Local.json" });
    TempFolder cloud;
    FakeCloudService service;
    service.identity = false; // the plug-in uses the mirror folder whatever the identity says
    service.mirror = (cloud / "Mobile/Documents").getFullPathName().toStdString();
    platform::cloud::ScopedCloudService scope (service);

    iCloudDocScanner::ScopedSharedScanner scanner;
    PresetHandler store (nullptr);
    store.startPresetStore();
    EXPECT_EQ (store.mIs_iCloudEnabled, 1);
    EXPECT_TRUE ((cloud / "Mobile/Documents").isDirectory());
    ASSERT_TRUE (pumpUntil ([&] { return service.lookups.load() == 1; })); // no container: no answer
    EXPECT_TRUE (store.mUserPresets.empty());

    writeFile (cloud / "Mobile/Documents/Cloudy.json");
    store.getUserPresetNames (1);
    EXPECT_EQ (listOf (store.mUserPresets), (std::vector<juce::String> { "Cloudy" }));

    // A mirror folder that cannot be created: back to the local folder until the next rescan.
    service.mirror = (cloud / "Mobile/Documents/Cloudy.json/sub").getFullPathName().toStdString();
    store.getUserPresetNames (1);
    EXPECT_EQ (store.mIs_iCloudEnabled, 0);
    EXPECT_EQ (listOf (store.mUserPresets), (std::vector<juce::String> { "Local" }));
}

// The wrapper type is set just for constructing the processor and reset right after, so later
// processors are not made standalone. A standalone is expected to leave out factory presets under
// Plugins or inside a .appex bundle, and to keep the local user folder here.
TEST (PresetFolders, TheStandaloneKeepsTheIdentitysAnswerAndSkipsItsOwnPlugins)
{
    PresetFolders folders;
    folders.addFactory ({ "Bass/Warm.json", "Plugins/Copy/Warm.json", "Ext.appex/Warm.json" });
    folders.addUser ({ "Lead.json" });

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<TarveloAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    PresetHandler store (processor.get());
    store.startPresetStore();

    EXPECT_EQ (listOf (store.mFactoryPresets), (std::vector<juce::String> { folders.factoryName ("Bass/Warm") }));
    EXPECT_EQ (store.mIs_iCloudEnabled, 0);
    EXPECT_EQ (listOf (store.mUserPresets), (std::vector<juce::String> { "Lead" }));
}

} // namespace

// File names come from outside: one with a terminal escape sequence reaches the log as text, and
// names that are not UTF-8 (they have no text form to show, load or save by) are left out with one
// line per scan saying how many and where.
TEST (PresetScan, NamesReachTheLogEscapedAndNamesThatAreNotUtf8AreCounted)
{
    PresetFolders folders;
    folders.addUser ({ "A.json", "Live/Lead.json" });
    // Writes through std::filesystem with a std::string path, so raw bytes reach the disk without
    // passing through juce::String.
    const auto raw = [&folders] (const std::string& relative)
    {
        const auto path = std::filesystem::path (folders.user.getFullPathName().toStdString()) / relative;
        std::filesystem::create_directories (path.parent_path());
        std::ofstream (path) << "{}";
    };
    raw ("B\xff.json");
    raw ("Live/C\xfe.json");
    raw ("Bad\xff/D.json");          // a folder: counted once, nothing below it read
    // This name is valid UTF-8 but holds a control character. It is expected to be skipped with
    // its own message, with the ESC byte written as the text \x1b.
    raw ("Esc\x1b[31mRed.json");

    platform::log::CaptureSink log;
    PresetHandler store (nullptr);
    store.startPresetStore();

    EXPECT_EQ (listOf (store.mUserPresets), (std::vector<juce::String> { "A", "Live/Lead" }));

    const auto lines = log.lines();
    const auto userFolder = folders.user.getFullPathName().toStdString();
    int notUtf8Lines = 0;
    // No captured line may hold a raw ESC or 0xff byte. Exactly one line reports the not-UTF-8
    // count: two files plus one folder make 3, and the line names the user folder.
    for (const auto& line : lines)
    {
        EXPECT_EQ (line.text.find ('\x1b'), std::string::npos) << line.text;
        EXPECT_EQ (line.text.find ('\xff'), std::string::npos) << line.text;
        if (line.text.find ("not UTF-8") != std::string::npos)
        {
            ++notUtf8Lines;
            EXPECT_NE (line.text.find ("3 file or folder name(s) below " + userFolder + " skipped"), std::string::npos)
                << line.text;
        }
    }
    EXPECT_EQ (notUtf8Lines, 1);
    EXPECT_TRUE (log.contains ("Esc\\x1b[31mRed.json : The preset name contains a control character."));
}

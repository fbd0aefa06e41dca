/*
 * Tests the rules for user preset names and the lookups that turn a name into a file inside the
 * user folder: userPresetNameProblem returns empty text for an accepted name and a reason
 * otherwise, userPresetFile returns no file with a problem message, and PresetHandler returns an
 * empty path for a refused name and logs it.
 */
#include "PresetTestSupport.h"

#include "platform/Log.h"
#include "presets/PresetNames.h"

using namespace presets_test;

namespace
{

struct NameCase
{
    const char* name;
    // True when userPresetNameProblem returns empty text for the name.
    bool accepted;
};

TEST (PresetNames, AcceptsGroupPathsAndRefusesWhatCouldLeaveTheFolder)
{
    // 250 bytes is the longest accepted segment: with ".json" it fills a 255-byte file name.
    const juce::String longSegment = juce::String::repeatedString ("a", 250);

    const NameCase cases[] = {
        { "Lead", true },
        { "Live/Lead", true },
        { "Live/Set 2/Lead v1.2", true },
        { "  Lead  ", true },       // spaces are part of a file name
        { "~/Lead", true },         // a folder called "~" inside the user folder
        { "...Lead", false },       // hidden: the scan would never list it
        { "Piano samples", false }, // the scan leaves out sample folders
        { "Grp/TarveloDefault", false },
        { "setlists/x", false },
        { "Grp/.hidden", false },
        { "Lead...", true },
        { "Dürüm Ünï", true },
        { "", false },
        { "   ", false },
        { "/etc/passwd", false },
        { "/Lead", false },
        { "../Lead", false },
        { "Live/../../Lead", false },
        { "Live/..", false },
        { "./Lead", false },
        { "Live/./Lead", false },
        { "Live//Lead", false },
        { "Live/", false },
        { "Live/ /Lead", false },
        { "..\\Lead", false },
        { "Live\\Lead", false },
        { "Lead\tTab", false },
        { "Lead\nLine", false },
        { "Lead\x7f", false },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String::fromUTF8 (c.name);
        EXPECT_EQ (presets::userPresetNameProblem (name).isEmpty(), c.accepted) << c.name;
    }

    // Lengths: a file name has room for ".json" within 255 bytes; the whole name stays bounded.
    EXPECT_TRUE (presets::userPresetNameProblem (longSegment).isEmpty());
    EXPECT_FALSE (presets::userPresetNameProblem (longSegment + "a").isEmpty());
    // A folder segment of 252 bytes is accepted, since only the file name needs room for ".json".
    EXPECT_TRUE (presets::userPresetNameProblem (longSegment + "ab/x").isEmpty()); // a folder may use all 255
    // Twenty segments of 57 bytes each, 1140 bytes with "Lead" after them: every segment is short,
    // yet the whole name is refused.
    juce::String deep;
    for (int i = 0; i < 20; ++i)
        deep << "folder" << juce::String::repeatedString ("x", 50) << "/";
    EXPECT_FALSE (presets::userPresetNameProblem (deep + "Lead").isEmpty());
}

TEST (PresetNames, ResolvedFilesLieInsideTheUserFolder)
{
    TempFolder temp;
    const auto user = temp / "userPresets";
    juce::String problem;

    // The user folder is never created here, so the name resolves by path alone.
    const auto lead = presets::userPresetFile (user, "Live/Lead", problem);
    ASSERT_TRUE (lead.has_value());
    EXPECT_TRUE (problem.isEmpty());
    EXPECT_EQ (lead->getFullPathName(), user.getFullPathName() + "/Live/Lead.json");
    EXPECT_TRUE (lead->isAChildOf (user));

    // An upward walk, an absolute path, a walk out through a group and the empty name each give no
    // file and a reason.
    for (const char* refused : { "../outside", "/tmp/outside", "a/../../outside", "" })
    {
        EXPECT_FALSE (presets::userPresetFile (user, refused, problem).has_value()) << refused;
        EXPECT_TRUE (problem.isNotEmpty()) << refused;
    }

    // Without a user folder, every name is refused with this fixed message.
    EXPECT_FALSE (presets::userPresetFile (juce::File(), "Lead", problem).has_value());
    EXPECT_EQ (problem, "There is no user preset folder.");
}

TEST (PresetNames, TheStoreJoinsOnlyValidNamesToItsUserFolder)
{
    PresetFolders folders;
    // A store without a processor, started before any lookup.
    PresetHandler store (nullptr);
    store.startPresetStore();
    platform::log::CaptureSink log;

    EXPECT_EQ (store.getFullPathOfPreset ("Live/Lead"), folders.user.getFullPathName() + "/Live/Lead.json");

    // What the save dialog could pass unchecked: an absolute path, a walk upwards, a factory path.
    EXPECT_EQ (store.getFullPathOfPreset ("/tmp/evil"), "");
    EXPECT_EQ (store.getFullPathOfPreset ("../../evil"), "");
    // A factory preset's name is not a user name, so it gets no user path either.
    EXPECT_EQ (store.getFullPathOfPreset (folders.factoryName ("Bass/Warm")), "");
    // One logged refusal for each of the three names above.
    EXPECT_EQ (log.count ("preset name refused"), 3);

    juce::String problem;
    EXPECT_FALSE (store.userPresetFile ("Live/../../x", problem).has_value());
    EXPECT_TRUE (problem.contains (".."));
    EXPECT_EQ (store.userPresetFile ("Live/Lead", problem)->getParentDirectory(), folders.user.getChildFile ("Live"));

    // Nothing was created anywhere by asking.
    EXPECT_EQ (folders.user.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

} // namespace

// The preset commands behind the control panel's preset controls: the save dialog's answer,
// opening a chosen file, removing a preset.

#include "PresetUiTestSupport.h"

#include "common/UiTestSupport.h"
#include "platform/Log.h"
#include "presets/CheckedFileWrite.h"
#include "ui/PresetCommands.h"
#include "ui/theme/TextEditPanel.h"

#include <filesystem>
#include <functional>

using namespace presetui_test;
using presets_test::TempFolder;
using presets_test::writeFile;

namespace
{
// Every file below `folder` (hidden ones included), by path relative to it, with its content.
std::map<juce::String, juce::String> filesBelow (const juce::File& folder)
{
    std::map<juce::String, juce::String> files;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*",
                                                   juce::File::FollowSymlinks::no))
        files[file.getRelativePathFrom (folder)] = file.loadFileAsString();
    return files;
}

// Writes `text` into `file` without the temporary file that File::replaceWithText makes first.
juce::File writeDirectly (const juce::File& file, const juce::String& text)
{
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk() && out.writeText (text, false, false, "\n"));
    return file;
}

struct PresetCommandsTest : ::testing::Test, WithPresetFolders
{
    TarveloAudioProcessor p;

    void loadAndSettle (const juce::String& name)
    {
        ASSERT_GE (p.loadUserPreset (name), 0);
        EXPECT_TRUE (presets_test::pumpUntil ([this] { return p.pendingStateRestores() == 0; }));
    }
};
} // namespace

TEST_F (PresetCommandsTest, TheSaveDialogStaysOpenWithTheReasonUntilASaveSucceeds)
{
    struct Case
    {
        juce::String name;
        bool saved;
        const char* reason; // part of the text the dialog shows
        bool writeFails = false;
    };
    const Case cases[] = {
        { "../x", false, "\".\" or \"..\"" },
        { "Live/../../x", false, "\".\" or \"..\"" },
        { root.folder.getFullPathName() + "/abs", false, "must not begin with \"/\"" },
        { "bad\x01name", false, "control character" },
        { "  ", false, "empty" },
        { "Live/Full Disk", false, "could not be written", true },
        { "Linked/New", false, "link to a place outside the user preset folder" },
        { "Live/New One", true, "" },
    };

    // A group folder that is a link to elsewhere: nothing may be written through it.
    TempFolder elsewhere ("tarvelo-linked");
    std::filesystem::create_directory_symlink (elsewhere.folder.getFullPathName().toStdString(),
                                               user.getChildFile ("Linked").getFullPathName().toStdString());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.quoted());
        TextEditPanel dialog;
        dialog.onResult = [this] (TextEditPanel* d, int ok, juce::String name, juce::String author, juce::String comment)
        {
            PresetCommands::answerSaveDialog (p, *d, ok, name, author, comment);
        };
        dialog.setVisible (true);
        dialog.showProblem ("an earlier problem");
        dialog.nameEditor->setText (c.name);
        dialog.madeByEditor->setText ("Me");
        dialog.commentEditor->setText ("Warm pad");
        const auto before = filesBelow (root.folder);

        if (c.writeFails)
            presets::testing::failNextWrites (1);

        uitest::click (*dialog.okButton);

        EXPECT_EQ (dialog.isVisible(), ! c.saved);
        if (c.saved)
        {
            EXPECT_TRUE (dialog.getProblem().isEmpty());
            EXPECT_TRUE (user.getChildFile (c.name + ".json").existsAsFile());
            EXPECT_EQ (p.getCurPresetName(), c.name);
            EXPECT_EQ (p.getPresetMadeBy(), "Me");
            EXPECT_EQ (p.getPresetComment(), "Warm pad");
            user.getChildFile (c.name + ".json").deleteFile();
        }
        else
        {
            EXPECT_TRUE (dialog.getProblem().contains (c.reason)) << dialog.getProblem();
            EXPECT_EQ (filesBelow (root.folder), before); // nothing written anywhere
            EXPECT_TRUE (filesBelow (elsewhere.folder).empty());
            EXPECT_EQ (p.mUserPresets.count (c.name), 0u);
        }
    }
}

TEST_F (PresetCommandsTest, CancelHidesTheDialogAndWritesNothing)
{
    TextEditPanel dialog;
    dialog.onResult = [this] (TextEditPanel* d, int ok, juce::String name, juce::String author, juce::String comment)
    {
        PresetCommands::answerSaveDialog (p, *d, ok, name, author, comment);
    };
    dialog.setVisible (true);
    dialog.nameEditor->setText ("Kept");

    uitest::click (*dialog.cancelButton);

    EXPECT_FALSE (dialog.isVisible());
    EXPECT_TRUE (filesBelow (user).empty());
}

TEST_F (PresetCommandsTest, BrowsedFiles)
{
    TempFolder elsewhere ("tarvelo-elsewhere");
    const auto longName = juce::String::repeatedString ("n", 250) + ".json";

    struct Case
    {
        const char* what;
        juce::File chosen;
        PresetCommands::Opened opened;
        juce::String current;         // the current preset afterwards ("" none)
        juce::String copyInUserFolder; // the file the user folder holds afterwards with the chosen content
    };
    const Case cases[] = {
        { "in the user folder", writeFile (user.getChildFile ("a.json"), "{\"n\":1}"), PresetCommands::Opened::loadedInPlace, "a", "a.json" },
        { "in a sub-folder", writeFile (user.getChildFile ("Sub/b.json"), "{\"n\":2}"), PresetCommands::Opened::loadedInPlace, "Sub/b", "Sub/b.json" },
        { "in a sibling folder with the same prefix", writeFile (root / "share/Tarvelo/userPresets-old/c.json", "{\"n\":3}"),
          PresetCommands::Opened::copiedIn, "c", "c.json" },
        { "in a folder differing in case", writeFile (root / "share/Tarvelo/UserPresets/d.json", "{\"n\":4}"),
          PresetCommands::Opened::copiedIn, "d", "d.json" },
        { "elsewhere, over a user preset of the same name", writeFile (elsewhere / "Same.json", "{\"n\":5}"),
          PresetCommands::Opened::copiedIn, "Same", "Same.json" },
        { "a failed copy", writeDirectly (elsewhere / longName, "{\"n\":6}"), PresetCommands::Opened::copyFailed, "", "" },
        { "a folder", elsewhere.folder, PresetCommands::Opened::notUsable, "", "" },
        { "a missing file", elsewhere / "none.json", PresetCommands::Opened::notUsable, "", "" },
        { "nothing", juce::File(), PresetCommands::Opened::notUsable, "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeFile (user.getChildFile ("Same.json"), "{\"old\":1}");
        p.getUserPresetNames (1);
        p.mCurPresetIndex = -1;
        p.setCurPresetName ({});
        const auto userBefore = filesBelow (user);

        EXPECT_EQ (PresetCommands::openChosenFile (p, c.chosen), c.opened);
        EXPECT_TRUE (presets_test::pumpUntil ([this] { return p.pendingStateRestores() == 0; }));

        EXPECT_EQ (p.getCurPresetName(), c.current);
        if (c.current.isNotEmpty())
        {
            EXPECT_GE (p.mCurPresetIndex.load(), 0);
            EXPECT_EQ (p.mUserPresets.count (c.current), 1u);
            EXPECT_EQ (filesBelow (user)[c.copyInUserFolder], c.chosen.loadFileAsString());
        }
        else
        {
            EXPECT_EQ (filesBelow (user), userBefore); // a failed copy leaves nothing behind
        }

        EXPECT_TRUE (c.chosen == juce::File() || ! c.chosen.existsAsFile() || c.chosen.loadFileAsString().isNotEmpty());
    }
}

TEST_F (PresetCommandsTest, RemoveDeletesTheListedPresetOnly)
{
    addUser ({ "Lead.json", "Gone.json" });
    p.getUserPresetNames (1);
    loadAndSettle ("Lead");
    p.mModifiedCount = 3;

    EXPECT_TRUE (PresetCommands::removeUserPreset (p, "Lead"));
    EXPECT_FALSE (user.getChildFile ("Lead.json").exists());
    EXPECT_EQ (p.mUserPresets.count ("Lead"), 0u);
    EXPECT_EQ (p.mCurPresetIndex.load(), -1);
    EXPECT_TRUE (p.getCurPresetName().isEmpty());
    EXPECT_EQ (p.mModifiedCount.load(), 0);

    // A file that vanished: nothing deleted, the name stays listed.
    user.getChildFile ("Gone.json").deleteFile();
    EXPECT_FALSE (PresetCommands::removeUserPreset (p, "Gone"));
    EXPECT_EQ (p.mUserPresets.count ("Gone"), 1u);

    // Names that are no user preset of the list reach no file.
    writeFile (root / "share/Tarvelo/x.json");
    EXPECT_FALSE (PresetCommands::removeUserPreset (p, "../x"));
    EXPECT_TRUE ((root / "share/Tarvelo/x.json").exists());
}

TEST_F (PresetCommandsTest, SaveAsDefaultThatCannotBeWrittenKeepsTheCurrentPreset)
{
    addUser ({ "Lead.json" });
    p.getUserPresetNames (1);
    loadAndSettle ("Lead");

    // A file where the user folder should be: the default file cannot be made.
    user.deleteRecursively();
    ASSERT_TRUE (user.replaceWithText ("not a folder"));
    platform::log::CaptureSink log;

    EXPECT_FALSE (PresetCommands::saveAsDefault (p));
    EXPECT_TRUE (log.contains ("could NOT be created"));
    EXPECT_EQ (p.getCurPresetName(), "Lead");
    EXPECT_EQ (p.mCurPresetIndex.load(), 0);
}

// Set-list rows carry their presets' names; a save or a removal renumbers the presets after it.
// Whatever happened to the lists, a row plays the preset it shows, and a row whose preset is gone
// plays nothing and shows so.
TEST_F (PresetCommandsTest, SetListRowsPlayWhatTheyShowAfterSavesAndRemovals)
{
    addFactory ({ "Keys/Rhodes.json" });
    addUser ({ "A.json", "B.json", "C.json" });
    writeFile (user.getChildFile ("setlists/setlist0.json"),
               R"({ "setlist": [ "C", "B", "factory/Keys/Rhodes", "A" ] })");
    p.scanFactoryPresets();
    p.getUserPresetNames (1);
    p.setProgFilterCategUnprotected ({}, 0);
    ASSERT_EQ (p.mSetList.size(), 4u);

    const auto factoryPrefix = p.get_factory_fldr().getFullPathName() + "/";

    // What each row plays, stepping onto it as the arrow buttons do ("-" for nothing), and which
    // rows show their preset as gone.
    const auto played = [&]
    {
        std::vector<juce::String> names;
        for (int row = 0; row < (int) p.mSetList.size(); ++row)
        {
            p.mSetListPos = row == 0 ? 1 : row - 1;
            const auto step = p.findPresetStep (row == 0 ? -1 : 1);
            EXPECT_TRUE (step.has_value() && step->setListRow == row) << row;
            const auto name = step ? step->name : juce::String();
            names.push_back (name.isEmpty() ? juce::String ("-")
                                            : name.startsWith (factoryPrefix) ? "factory/" + name.substring (factoryPrefix.length())
                                                                              : name);
        }
        return names;
    };
    const auto gone = [&]
    {
        p.renumberSetlist();
        std::vector<int> rows;
        for (int row = 0; row < (int) p.mSetList.size(); ++row)
            if (p.mSetList[(size_t) row].first < 0)
                rows.push_back (row);
        return rows;
    };

    using Names = std::vector<juce::String>;
    struct Step
    {
        const char* what;
        std::function<void()> change;
        Names plays;
        std::vector<int> goneRows;
    };
    const Step steps[] = {
        { "as read", [] {}, { "C", "B", "factory/Keys/Rhodes", "A" }, {} },
        { "a new preset before all the others", [&] { EXPECT_TRUE (p.writeUserPreset ("0 Intro")); },
          { "C", "B", "factory/Keys/Rhodes", "A" }, {} },
        { "a new preset between B and C", [&] { EXPECT_TRUE (p.writeUserPreset ("Bb")); },
          { "C", "B", "factory/Keys/Rhodes", "A" }, {} },
        { "B removed", [&] { EXPECT_TRUE (PresetCommands::removeUserPreset (p, "B")); },
          { "C", "-", "factory/Keys/Rhodes", "A" }, { 1 } },
        { "B saved again", [&] { EXPECT_TRUE (p.writeUserPreset ("B")); },
          { "C", "B", "factory/Keys/Rhodes", "A" }, {} },
        { "A's file gone and the folder read again",
          [&] { user.getChildFile ("A.json").deleteFile(); p.getUserPresetNames (1); },
          { "C", "B", "factory/Keys/Rhodes", "-" }, { 3 } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        EXPECT_EQ (played(), step.plays);
        EXPECT_EQ (gone(), step.goneRows);
    }

    // Played for real: stepping on from the first row loads the second row's preset.
    p.mSetListPos = 0;
    p.loadNextUserPreset();
    EXPECT_EQ (p.getCurPresetName(), "B");
    EXPECT_EQ (p.mSetListPos, 1);
    ASSERT_TRUE (presets_test::pumpUntil ([this] { return p.pendingStateRestores() == 0; }));

    // Stepping onto the row whose preset is gone (A, the last) moves onto the row and loads
    // nothing: no state is handed over, B stays current.
    p.mSetListPos = 2;
    p.loadNextUserPreset();
    EXPECT_EQ (p.mSetListPos, 3);
    EXPECT_EQ (p.pendingStateRestores(), 0);
    EXPECT_EQ (p.getCurPresetName(), "B");
}

/*
 * Carries out the control panel's preset actions on a PresetHandler: saving from the dialog,
 * writing the default file, removing a user preset, and opening a chosen file. Each reports its
 * outcome to the caller as a problem text, a bool or an Opened value, and logs file failures. The
 * default save and a removal also leave the store with no current preset.
 */
#include "ui/PresetCommands.h"

#include "platform/Log.h"
#include "presets/PresetHandler.h"
#include "presets/PresetImport.h"
#include "presets/PresetNames.h"
#include "ui/theme/TextEditPanel.h"

juce::String PresetCommands::saveFromDialog (PresetHandler& store, const juce::String& name, const juce::String& madeBy,
                                             const juce::String& comment)
{
    // The name is checked as typed: the store would take an absolute path for "save as the file's
    // name", which is not what a name typed here means.
    auto problem = presets::userPresetNameProblem (name);

    // The store is asked only when the typed name passes. It reports its own refusal through the
    // same string, so the single test below covers both checks.
    if (problem.isEmpty())
        store.userPresetFileToWrite (name, problem);

    if (problem.isNotEmpty())
        return problem;

    auto author = madeBy;
    auto text = comment;

    if (! store.writeUserPreset (name, &author, &text))
        return "The preset could not be written to the user preset folder.";

    return {};
}

bool PresetCommands::answerSaveDialog (PresetHandler& store, TextEditPanel& dialog, int ok, const juce::String& name,
                                       const juce::String& madeBy, const juce::String& comment)
{
    // Any ok other than 1 is handled like Cancel: the dialog hides and nothing is saved.
    if (ok == 1)
    {
        if (const auto problem = saveFromDialog (store, name, madeBy, comment); problem.isNotEmpty())
        {
            dialog.showProblem (problem);
            return false;
        }
    }

    // The reason is cleared before hiding, so the dialog does not reopen showing an old problem.
    dialog.showProblem ({});
    dialog.setVisible (false);
    return true;
}

bool PresetCommands::saveAsDefault (PresetHandler& store)
{
    const auto file = store.getPresetDir (0).getChildFile ("TarveloDefault.json");

    // A missing file is created empty first. If that fails, nothing in the store has changed yet.
    if (! file.exists() && ! file.create())
    {
        platform::log::notice ("\n%s default file : %s could NOT be created !!!!\n", "Tarvelo",
                               platform::log::escaped (file.getFullPathName()).c_str());
        return false;
    }

    // The default carries no current preset.
    const auto keptName = store.getCurPresetName();
    // The name is cleared only so the written state carries no current preset. It is restored when
    // the write fails; on success the index also goes to -1.
    store.setCurPresetName ({});

    if (! store.writeStateFile (file))
    {
        platform::log::error ("\n%s default file : %s could NOT be written !!!!\n", "Tarvelo",
                              platform::log::escaped (file.getFullPathName()).c_str());
        store.setCurPresetName (keptName);
        return false;
    }

    store.mCurPresetIndex = -1;
    return true;
}

bool PresetCommands::removeUserPreset (PresetHandler& store, const juce::String& name)
{
    juce::String problem;
    const auto file = store.userPresetFile (name, problem);

    // Nothing changes unless the name is listed and its file resolves and exists. A listed name
    // whose file is already gone returns false and stays listed.
    if (store.mUserPresets.count (name) == 0 || ! file || ! file->existsAsFile())
        return false;

    if (! file->deleteFile())
    {
        platform::log::error ("\n%s preset file : %s could NOT be removed\n", "Tarvelo",
                              platform::log::escaped (file->getFullPathName()).c_str());
        return false;
    }

    // After deletion the store has no current preset and no counted edits, whether or not the
    // removed preset was the current one.
    store.mUserPresets.erase (name);
    store.mCurPresetIndex = -1;
    store.setCurPresetName ({});
    store.mModifiedCount = 0;
    return true;
}

PresetCommands::Opened PresetCommands::openChosenFile (PresetHandler& store, const juce::File& chosen)
{
    if (chosen == juce::File() || ! chosen.existsAsFile())
        return Opened::notUsable;

    const auto userFolder = store.getPresetDir (0);

    // Only files inside the user folder yield a name. Those load in place; any other file is
    // copied in.
    if (const auto name = presets::userPresetNameOfFile (userFolder, chosen))
    {
        // A file put into the folder since the last scan is listed first, so that it loads.
        store.insertPresetOrSampleFile (chosen, userFolder);
        store.loadUserPreset (*name);
        return Opened::loadedInPlace;
    }

    juce::String problem;
    const auto copy = presets::copyIntoUserFolder (chosen, userFolder, problem);

    if (! copy)
    {
        platform::log::warning ("\n%s preset file %s not copied : %s\n", "Tarvelo",
                                platform::log::escaped (chosen.getFullPathName()).c_str(),
                                problem.toRawUTF8());
        return Opened::copyFailed;
    }

    store.insertPresetOrSampleFile (*copy, userFolder);
    // The copy lies in the user folder, so its name is dereferenced here without a check.
    store.loadUserPreset (*presets::userPresetNameOfFile (userFolder, *copy));
    return Opened::copiedIn;
}

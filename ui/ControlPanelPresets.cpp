// The control panel's preset menu and preset commands.

#include "ui/ControlPanel.h"

#include "processor/PluginProcessor.h"
#include "ui/PresetCommands.h"
#include "ui/panels/PresetPanel.h"
#include "ui/theme/TextEditPanel.h"

void ControlPanel::comboBoxChanged (juce::ComboBox*)
{
    // The presets menu's items carry their actions (presetMenuChosen); a selection alone does
    // nothing more.
}

void ControlPanel::updateUserPresets()
{
    auto& p = processor;
    const int i = p.mCurPresetIndex.load();
    ++presetListUpdates;

    if (presetPanel != nullptr)
    {
        // The lists before the selection: a selection is placed in the folders the browser was fed.
        fedUserFolder = p.getPresetDir (0).getFullPathName();
        fedFactoryFolder = p.get_factory_fldr().getFullPathName();
        p.renumberSetlist(); // set-list rows show whether their preset is still there
        presetPanel->feed (fedUserFolder, *p.getUserPresetNames (0), fedFactoryFolder, p.mFactoryPresets, p.mSetList);
        presetPanel->setSelectedPreset (i >= 0 ? p.getCurPresetName() : juce::String(), p.mSetListPos);
    }

    if (presetMenu.changedFrom (p))
    {
        auto built = presetMenu.rebuild (p, [safe = juce::Component::SafePointer<ControlPanel> (this)] (int id)
        {
            if (safe != nullptr)
                safe->presetMenuChosen (id);
        }, &forcePopupsLnf);

        presetsCombo->clear (juce::dontSendNotification);
        *presetsCombo->getRootMenu() = std::move (built.menu);
    }

    lastShownFilterCategory = p.mFilterCategory;

    const int selected = presetMenu.selectedId();
    presetsCombo->setSelectedId (selected, juce::dontSendNotification);

    // SAVE writes the current preset: with none current there is nothing it could write.
    saveButton->setEnabled (i >= 0 && selected != 0 && p.mModifiedCount.load() != 0);

    showPresetAuthor();
}

void ControlPanel::showPresetAuthor()
{
    // A loaded preset's author arrives with its state, after the load itself: every refresh looks.
    // Without a current preset (after Remove, Save as Default) there is nobody to name: the state
    // still carries the last preset's author.
    const auto madeBy = presetMenu.selectedId() != 0 ? processor.getPresetMadeBy() : juce::String();
    const auto text = madeBy.isNotEmpty() ? "made by: " + madeBy : juce::String();

    if (presetAuthorLabel->getText() != text)
        presetAuthorLabel->setText (text, juce::dontSendNotification);
}

bool ControlPanel::browserFeedChanged()
{
    if (presetPanel == nullptr)
        return false;

    // A save or a removal since renumbers the presets: a set-list row's preset may have moved or gone.
    processor.renumberSetlist();
    return presetPanel->feedChanges (fedUserFolder, *processor.getUserPresetNames (0), fedFactoryFolder,
                                     processor.mFactoryPresets, processor.mSetList);
}

void ControlPanel::presetMenuChosen (int id)
{
    auto& p = processor;
    ++presetComboBusy;

    switch (id)
    {
        case PresetMenu::saveAsDefaultId:
        {
            const auto file = p.getPresetDir (0).getChildFile ("TarveloDefault.json");
            if (PresetCommands::saveAsDefault (p))
                showNotice (TRANS ("Saved as Default"),
                            TRANS ("The current settings are saved in") + "\n" + file.getFullPathName());
            else
                showNotice (TRANS ("Save as Default"),
                            TRANS ("Could not write") + "\n" + file.getFullPathName());
            break;
        }

        case PresetMenu::resetToDefaultId:
            // Keeps the sample rate and releases sounding notes first.
            p.resetAllParams2Default();
            break;

        case PresetMenu::removeId:
            confirmRemove();
            break;

        case PresetMenu::externalId:
            if (p.mExtPresetPath.isNotEmpty())
            {
                p.loadUserPreset (p.mExtPresetPath);
                updateUICountdown = updateUIDelayTicks;
            }
            break;

        default:
            if (id >= PresetMenu::firstPresetId)
            {
                p.loadUserPreset (p.getUserPresetName (id - PresetMenu::firstPresetId));
                updateUICountdown = updateUIDelayTicks;
            }
            break;
    }

    updateUserPresets();
    ++presetComboChanges;
    presetComboBusy = 0;
}

void ControlPanel::confirmRemove()
{
    const int i = processor.mCurPresetIndex.load();

    if (i < 0)
        return;

    const auto name = processor.getUserPresetName (i);

    // A new box replaces an open one, whose answer then counts for nothing.
    removePresetBox = std::make_unique<NoticeBox>();
    removePresetBox->okButton.setButtonText (TRANS ("OK"));
    removePresetBox->cancelButton.setButtonText (TRANS ("Cancel"));
    const juce::Component::SafePointer<NoticeBox> box (removePresetBox.get());
    box->ask (boxHolder(), TRANS ("Remove : ") + name, TRANS ("Are you sure ? "),
              [safe = juce::Component::SafePointer<ControlPanel> (this), box, name] (int result)
              {
                  if (safe != nullptr && box != nullptr && box == safe->removePresetBox.get())
                      safe->removeAnswered (result, name);
              });
}

juce::Component& ControlPanel::boxHolder()
{
    return getParentComponent() != nullptr ? *getParentComponent() : *this;
}

void ControlPanel::showNotice (const juce::String& title, const juce::String& message)
{
    if (noticeBox == nullptr)
        noticeBox = std::make_unique<NoticeBox>();

    noticeBox->show (boxHolder(), title, message);
}

void ControlPanel::removeAnswered (int result, const juce::String& name)
{
    if (removePresetBox != nullptr)
        removePresetBox->setVisible (false);

    if (result == 0)
    {
        presetsCombo->setSelectedId (processor.mCurPresetIndex.load() + PresetMenu::firstPresetId,
                                     juce::dontSendNotification);
        return;
    }

    PresetCommands::removeUserPreset (processor, name);
    updateUserPresets();
}

void ControlPanel::add_preset()
{
    auto& p = processor;

    if (const int i = p.mCurPresetIndex.load(); i >= 0)
    {
        // A factory preset is offered under its path below the factory folder: that is the user
        // preset it would be saved as.
        auto name = p.getUserPresetName (i);
        if (i >= PresetHandler::kFactoryPresetIndexBase)
            name = name.fromFirstOccurrenceOf (p.get_factory_fldr().getFullPathName() + "/", false, false);

        saveDialog->nameEditor->setText (name + "+", juce::dontSendNotification);
        saveDialog->madeByEditor->setText (p.getPresetMadeBy(), juce::dontSendNotification);
        saveDialog->commentEditor->setText (p.getPresetComment(), juce::dontSendNotification);
    }

    // Where OK will write the preset: the user folder (there is no cloud folder here).
    const auto folder = p.getPresetDir (0);
    saveDialog->setFolderLine (saveFolderText (folder));
    saveDialog->iCloudLabel->setTooltip (folder.getFullPathName());
    saveDialog->showProblem ({});
    saveDialog->setVisible (true);
    saveDialog->toFront (saveDialog->isShowing()); // focus only for a dialog on screen
    saveDialog->setAlwaysOnTop (true);
}

juce::String ControlPanel::saveFolderText (const juce::File& folder)
{
    if (folder == juce::File())
        return TRANS ("No preset folder");

    auto path = folder.getFullPathName();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();

    if (home.length() > 1 && path.startsWith (home + "/"))
        path = "~" + path.substring (home.length());

    return TRANS ("Saved in ") + path;
}

void ControlPanel::save_preset()
{
    if (const auto name = processor.getCurPresetName(); name.isNotEmpty())
    {
        processor.writeUserPreset (name);
        updateUserPresets();
    }
}

void ControlPanel::saveDialogResult (TextEditPanel* dialog, int ok, juce::String name, juce::String madeBy,
                                     juce::String comment)
{
    if (dialog != nullptr)
        PresetCommands::answerSaveDialog (processor, *dialog, ok, name, madeBy, comment);

    updateUserPresets();
}

void ControlPanel::browse_presets()
{
    const auto start = lastBrowseFolder.length() >= 2 ? juce::File (lastBrowseFolder) : processor.getPresetDir (0);

    // JUCE's own chooser inside the editor: a system chooser would start a helper program and
    // change the whole host's working directory. An editor too small for it gets a window.
    auto* editor = getParentComponent();
    const bool fits = editor != nullptr && editor->getWidth() >= chooserMinWidth && editor->getHeight() >= chooserMinHeight;

    presetChooser = std::make_unique<juce::FileChooser> (TRANS ("Choose Preset"), start, "*.json", false, false,
                                                         fits ? editor : nullptr);
    presetChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [safe = juce::Component::SafePointer<ControlPanel> (this)] (const juce::FileChooser& chooser)
                                {
                                    if (safe != nullptr)
                                        safe->presetFileChosen (chooser.getURLResults());
                                });
}

void ControlPanel::presetFileChosen (const juce::Array<juce::URL>& results)
{
    juce::File file;

    if (! results.isEmpty() && results.getReference (0).isLocalFile())
        file = results.getReference (0).getLocalFile();

    if (file == juce::File() || ! file.existsAsFile())
    {
        presetsCombo->setSelectedId (0, juce::dontSendNotification);
        return;
    }

    lastBrowseFolder = file.getParentDirectory().getFullPathName();

    const auto opened = PresetCommands::openChosenFile (processor, file);

    if (opened == PresetCommands::Opened::loadedInPlace || opened == PresetCommands::Opened::copiedIn)
        updateUICountdown = updateUIDelayTicks;

    updateUserPresets();
}

void ControlPanel::presetSelected (juce::String path, int, int setListRow)
{
    if (path == processor.getCurPresetName())
        return;

    processor.loadUserPreset (path);
    processor.mSetListPos = setListRow;
    updateUserPresets();
}

void ControlPanel::setListEdited (juce::String name, int action, int row)
{
    auto& p = processor;
    const auto factoryPrefix = p.get_factory_fldr().getFullPathName() + "/";
    const auto userPrefix = p.getPresetDir (0).getFullPathName() + "/";

    auto entry = name;
    if (name.startsWith (factoryPrefix))
        entry = juce::String (PresetHandler::sFactorySubFolder) + "/" + name.substring (factoryPrefix.length());
    else if (name.startsWith (userPrefix))
        entry = name.substring (userPrefix.length());

    const int index = p.getUserPresetIndx (name);
    auto& list = p.mSetList;

    if (action == 1)
    {
        if (row >= 0 && row < (int) list.size())
            list.insert (list.begin() + row, { index, entry });
        else
            list.push_back ({ index, entry });
    }
    else if (action == 2)
    {
        list.clear();
    }
    else if (action == 3)
    {
        if (const auto found = std::find_if (list.begin(), list.end(), [&] (const auto& e) { return e.second == entry; });
            found != list.end())
            list.erase (found);
    }
    else
    {
        return;
    }

    p.saveSetlist();
    if (presetPanel != nullptr)
        presetPanel->setCurSetList (list);
    p.triggerUI();
}

void ControlPanel::nextPreset()
{
    processor.loadNextUserPreset();
    updateUICountdown = updateUIDelayTicks;
}

void ControlPanel::prevPreset()
{
    processor.loadPrevUserPreset();
    updateUICountdown = updateUIDelayTicks;
}

void ControlPanel::toggleBrowser()
{
    if (processor.altMode.load() != 0)
    {
        ++deferredBrowse;
        return;
    }

    presetPanel->setVisible (! presetPanel->isVisible());
    // Shown, it takes the keyboard (Escape closes it).
    if (presetPanel->isVisible())
        presetPanel->toFront (true);
    updateUserPresets();
}

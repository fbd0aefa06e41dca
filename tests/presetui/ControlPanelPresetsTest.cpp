// The control panel's preset controls and Copy/P with a real editor: the presets menu, its
// commands through the items' actions, SAVE, ADD and the save dialog, the file chooser, the
// browser's choice, and closing the editor while something is open. (The remove confirmation is a
// window JUCE makes on the desktop first: its tests need a display, see tests/presetui_display.)

#include "PresetUiTestSupport.h"

#include "PanelPresetsFixture.h"

#include "ui/CopyPasteMenu.h"

using namespace presetui_test;
using namespace tarvelo_params;


TEST_F (PanelPresets, TheMenuLoadsMarksEditsAndSaves)
{
    EXPECT_EQ (menuText(), lines ({ "Save as Default [3] (action)", "Reset to Default [4] (action)", "---",
                                    "Lead [9] (action)", "Pads", "  Warm [10] (action)" }));
    EXPECT_EQ (combo().getSelectedId(), 0);

    choose (10);
    EXPECT_EQ (p().getCurPresetName(), "Pads/Warm");
    EXPECT_EQ (panel().updateUICountdown, panel().updateUIDelayTicks);
    EXPECT_EQ (combo().getSelectedId(), 10);
    EXPECT_EQ (combo().getText(), "Warm");
    EXPECT_FALSE (panel().saveButton->isEnabled());
    EXPECT_TRUE (menuText().contains ("Remove \"Warm\" [5] (action)"));

    // An edit: the item reads "Warm *" and SAVE saves it.
    p().setSeqParameterValue (SEQ_nrnotes, 32.0f, 0);
    panel().updateUserPresets();
    EXPECT_EQ (combo().getText(), "Warm *");
    EXPECT_TRUE (panel().saveButton->isEnabled());

    uitest::click (*panel().saveButton);
    panel().updateUserPresets();
    EXPECT_EQ (p().mModifiedCount.load(), 0);
    EXPECT_TRUE (user.getChildFile ("Pads/Warm.json").loadFileAsString().contains ("\"SEQ_nrnotes_S0\": 32"));
    EXPECT_EQ (combo().getText(), "Warm");
    EXPECT_FALSE (panel().saveButton->isEnabled());

    // Nothing changed: no rebuild.
    const int rebuilds = panel().presetMenu.rebuildCount;
    panel().update_UI();
    panel().updateUserPresets();
    EXPECT_EQ (panel().presetMenu.rebuildCount, rebuilds);
}

TEST_F (PanelPresets, TheSaveDialogSaysWhereThePresetGoes)
{
    panel().add_preset();
    auto& label = *panel().saveDialog->iCloudLabel;
    EXPECT_TRUE (label.getText().startsWith ("Saved in ")) << label.getText();
    EXPECT_TRUE (label.getText().endsWith ("/userPresets")) << label.getText();
    EXPECT_EQ (label.getTooltip(), user.getFullPathName());

    // Below the home the home is "~".
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (ControlPanel::saveFolderText (home.getChildFile ("a/userPresets")), "Saved in ~/a/userPresets");
    EXPECT_EQ (ControlPanel::saveFolderText (juce::File ("/srv/presets")), "Saved in /srv/presets");
    EXPECT_EQ (ControlPanel::saveFolderText ({}), "No preset folder");
}

TEST_F (PanelPresets, APresetLoadKeepsTheEditorsSize)
{
    // Factory presets carry 0 x 0; a preset saved elsewhere carries that editor's size.
    struct Case { const char* file; const char* text; };
    const Case cases[] = {
        { "Zero.json", R"({"pluginResizedW": 0, "pluginResizedH": 0})" },
        { "Other.json", R"({"pluginResizedW": 1000, "pluginResizedH": 750})" },
        { "None.json", "{}" },
    };

    editor->setSize (800, 600);

    for (const auto& c : cases)
    {
        presets_test::writeFile (user.getChildFile (c.file), c.text);
        p().getUserPresetNames (1);
        ASSERT_EQ (p().loadUserPreset (user.getChildFile (c.file).getFileNameWithoutExtension()), 0) << c.file;
        settle();

        EXPECT_EQ (editor->getWidth(), 800) << c.file;
        EXPECT_EQ (editor->getHeight(), 600) << c.file;
        // The host's project saves the size the editor shows.
        const auto state = juce::String (p().getStateText());
        EXPECT_TRUE (state.contains ("\"pluginResizedW\": 800")) << c.file;
        EXPECT_TRUE (state.contains ("\"pluginResizedH\": 600")) << c.file;
    }
}

TEST_F (PanelPresets, SaveAsDefaultAndResetToDefault)
{
    choose (9);
    choose (3);
    EXPECT_TRUE (user.getChildFile ("TarveloDefault.json").existsAsFile());
    EXPECT_EQ (combo().getSelectedId(), 0);
    EXPECT_FALSE (menuText().contains ("Remove"));
    // The command says what it did and where.
    ASSERT_NE (panel().noticeBox, nullptr);
    EXPECT_TRUE (panel().noticeBox->isVisible());
    EXPECT_TRUE (panel().noticeBox->getMessage().contains (user.getChildFile ("TarveloDefault.json").getFullPathName()));

    // Reset keeps the sample rate; it leaves no preset current, so SAVE, which would have nothing
    // to write, is off, and the last preset's author goes.
    presets_test::writeFile (user.getChildFile ("Lead.json"), R"({"PresetMadeBy": "Ann"})");
    choose (9);
    ASSERT_EQ (panel().presetAuthorLabel->getText(), "made by: Ann");
    p().setSeqParameterValue (SEQ_nrnotes, 32.0f, 0);
    panel().updateUserPresets();
    ASSERT_TRUE (panel().saveButton->isEnabled());
    p().prepareToPlay (44100.0, 256);
    choose (4);
    EXPECT_EQ (p().sequencers[2].sampleRate.load(), 44100.0f);
    EXPECT_EQ (combo().getSelectedId(), 0);
    EXPECT_FALSE (panel().saveButton->isEnabled());
    EXPECT_EQ (panel().presetAuthorLabel->getText(), "");
    EXPECT_FALSE (menuText().contains ("Remove"));
}

TEST_F (PanelPresets, TheAuthorFollowsEveryWayAPresetBecomesCurrent)
{
    presets_test::writeFile (user.getChildFile ("Lead.json"), R"({"PresetMadeBy": "Ann"})");
    presets_test::writeFile (user.getChildFile ("Pads/Warm.json"), R"({"PresetMadeBy": "Bob"})");

    // Each load is seen by a refresh before its state is applied (a timer tick on a busy machine),
    // and by the refresh the applied state asks for; nothing else refreshes the lists.
    const auto loadedThen = [this] (const std::function<void()>& load)
    {
        load();
        panel().update_UI();
        EXPECT_TRUE (presets_test::pumpUntil ([this] { return p().pendingStateRestores() == 0; }));
        panel().update_UI();
        return panel().presetAuthorLabel->getText();
    };
    const auto chooseItem = [this] (int id)
    {
        const auto* item = findItem (*combo().getRootMenu(), id);
        ASSERT_NE (item, nullptr);
        item->action();
    };

    EXPECT_EQ (loadedThen ([&] { p().loadNextUserPreset(); }), "made by: Ann") << "the down arrow in a fresh instance";
    EXPECT_EQ (loadedThen ([&] { chooseItem (10); }), "made by: Bob") << "the presets menu";
    EXPECT_EQ (loadedThen ([&] { panel().presetSelected (user.getChildFile ("Lead.json").getFullPathName(), 2, -1); }),
               "made by: Ann") << "the browser";
    EXPECT_EQ (loadedThen ([&] { uitest::click (*panel().nextButton); }), "made by: Bob") << "NEXT";
}

// "made by" names the current preset's author, and nobody once no preset is current.
TEST_F (PanelPresets, NoAuthorWithoutACurrentPreset)
{
    presets_test::writeFile (user.getChildFile ("Lead.json"), R"({"PresetMadeBy": "Ann"})");

    const struct
    {
        const char* what;
        std::function<void (PanelPresets&)> leave;
    } cases[] = {
        { "Remove", [] (PanelPresets& t) { t.panel().removeAnswered (1, "Lead"); } },
        { "Save as Default", [] (PanelPresets& t) { t.choose (PresetMenu::saveAsDefaultId); } },
        { "Reset to Default", [] (PanelPresets& t) { t.choose (PresetMenu::resetToDefaultId); } },
    };

    for (const auto& c : cases)
    {
        presets_test::writeFile (user.getChildFile ("Lead.json"), R"({"PresetMadeBy": "Ann"})");
        p().getUserPresetNames (1);
        choose (PresetMenu::firstPresetId);
        ASSERT_EQ (panel().presetAuthorLabel->getText(), "made by: Ann") << c.what;

        c.leave (*this);
        panel().update_UI();
        EXPECT_EQ (combo().getSelectedId(), 0) << c.what;
        EXPECT_EQ (panel().presetAuthorLabel->getText(), "") << c.what;
    }
}

TEST_F (PanelPresets, TheSaveDialogKeepsARefusedNameOpenAndSavesAGoodOne)
{
    choose (10);
    uitest::click (*panel().addButton);
    auto& dialog = *panel().saveDialog;
    ASSERT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.nameEditor->getText(), "Pads/Warm+");

    const auto before = filesBelowRoot();
    dialog.nameEditor->setText ("../x");
    uitest::click (*dialog.okButton);
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_TRUE (dialog.getProblem().isNotEmpty());
    EXPECT_EQ (filesBelowRoot(), before);

    dialog.nameEditor->setText ("New");
    uitest::click (*dialog.okButton);
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_TRUE (user.getChildFile ("New.json").existsAsFile());
    EXPECT_EQ (combo().getText(), "New");

    // Opened again: the old reason is gone.
    dialog.showProblem ("stale");
    uitest::click (*panel().addButton);
    EXPECT_TRUE (dialog.getProblem().isEmpty());
}

TEST_F (PanelPresets, ClosingTheEditorWithTheChooserOpen)
{
    choose (9);
    const auto preset = p().getCurPresetName();
    const auto files = filesBelowRoot();
    auto* modals = juce::ModalComponentManager::getInstance();
    const int modalBefore = modals->getNumModalComponents();

    panel().browse_presets();
    ASSERT_NE (panel().presetChooser, nullptr);
    ASSERT_EQ (modals->getNumModalComponents(), modalBefore + 1);
    juce::Component::SafePointer<juce::Component> box (modals->getModalComponent (0));
    ASSERT_NE (dynamic_cast<juce::FileChooserDialogBox*> (box.getComponent()), nullptr);

    // The chooser goes with the editor, and its answer (none) reaches nothing: no preset is
    // loaded, no file written, nothing is left modal.
    uitest::closeEditor (*processor, editor);
    EXPECT_TRUE (uitest::settle());
    EXPECT_EQ (box, nullptr);
    EXPECT_EQ (modals->getNumModalComponents(), modalBefore);
    EXPECT_EQ (p().getCurPresetName(), preset);
    EXPECT_EQ (p().pendingStateRestores(), 0);
    EXPECT_EQ (filesBelowRoot(), files);

    // A new editor starts without a chooser.
    editor = uitest::openEditor (*processor);
    EXPECT_EQ (panel().presetChooser, nullptr);
    EXPECT_EQ (modals->getNumModalComponents(), modalBefore);
}

TEST_F (PanelPresets, BrowseOpensTheChooserInsideTheEditorAndUsesItsAnswer)
{
    // With ALT on, BRSR opens the chooser at the next tick and leaves the browser alone.
    p().altMode = 1;
    uitest::click (*panel().browseButton);
    EXPECT_FALSE (panel().presetPanel->isVisible());
    EXPECT_EQ (panel().deferredBrowse, 1);
    panel().tick();
    ASSERT_NE (panel().presetChooser, nullptr);

    int dialogsInEditor = 0;
    for (auto* child : editor->getChildren())
        if (dynamic_cast<juce::FileChooserDialogBox*> (child) != nullptr && child->isCurrentlyModal())
            ++dialogsInEditor;
    EXPECT_EQ (dialogsInEditor, 1);

    // A file from elsewhere is copied in and loaded.
    presets_test::TempFolder elsewhere ("tarvelo-presetui-elsewhere");
    const auto chosen = presets_test::writeFile (elsewhere / "Found.json", "{}");
    panel().updateUICountdown = 0;
    panel().presetFileChosen ({ juce::URL (chosen) });
    settle();
    EXPECT_EQ (p().getCurPresetName(), "Found");
    EXPECT_TRUE (user.getChildFile ("Found.json").existsAsFile());
    EXPECT_EQ (panel().lastBrowseFolder, elsewhere.folder.getFullPathName());
    EXPECT_EQ (panel().updateUICountdown, panel().updateUIDelayTicks);
    EXPECT_EQ (combo().getText(), "Found");

    // Cancelled: nothing selected until the next refresh of the menu.
    panel().presetFileChosen ({});
    EXPECT_EQ (combo().getSelectedId(), 0);

    // Without ALT, BRSR shows and hides the browser.
    p().altMode = 0;
    uitest::click (*panel().browseButton);
    EXPECT_TRUE (panel().presetPanel->isVisible());
    uitest::click (*panel().browseButton);
    EXPECT_FALSE (panel().presetPanel->isVisible());
}

TEST_F (PanelPresets, NextPrevAndTheBrowsersChoice)
{
    choose (9);
    uitest::click (*panel().nextButton);
    settle();
    EXPECT_EQ (p().getCurPresetName(), "Pads/Warm");
    uitest::click (*panel().prevButton);
    settle();
    EXPECT_EQ (p().getCurPresetName(), "Lead");

    // The browser hands user presets over by their path: always loaded; the current factory
    // preset is not loaded again.
    p().mModifiedCount = 4;
    panel().presetSelected (user.getChildFile ("Lead.json").getFullPathName(), 2, 3);
    settle();
    EXPECT_EQ (p().mModifiedCount.load(), 0);
    EXPECT_EQ (p().mSetListPos, 3);

    p().mModifiedCount = 4;
    panel().presetSelected (p().getCurPresetName(), 1, 5);
    EXPECT_EQ (p().mModifiedCount.load(), 4);
    EXPECT_EQ (p().mSetListPos, 3);
}

TEST_F (PanelPresets, CopyPasteMenuForTheCurrentSequence)
{
    p().setParameterValue (kSelCurLayer, 3.0f);
    p().setSeqParameterValue (SeqVari, 2.0f, 3);
    const auto menu = panel().copyPasteMenu();
    EXPECT_EQ (findItem (menu, CopyPasteMenu::copySequenceId)->text, "Copy Current Sequencer (4)");
    EXPECT_EQ (findItem (menu, CopyPasteMenu::copyVariationId)->text, "Copy Current Variation (3)");

    const int updates = panel().updateCount;
    findItem (menu, CopyPasteMenu::copySequenceId)->action();
    EXPECT_GT (p().seqClipboard.length(), 100000);
    EXPECT_GT (panel().updateCount, updates);

    // Closing the editor while the menu is open: its items do nothing afterwards.
    const auto late = panel().copyPasteMenu();
    p().seqClipboard.clear();
    uitest::closeEditor (*processor, editor);
    findItem (late, CopyPasteMenu::copySequenceId)->action();
    EXPECT_TRUE (p().seqClipboard.isEmpty());
    editor = uitest::openEditor (*processor);
}

TEST_F (PanelPresets, AnExternalPresetHasItsOwnItem)
{
    presets_test::TempFolder elsewhere ("tarvelo-presetui-external");
    const auto file = presets_test::writeFile (elsewhere / "Outside Song.v2.json", "{}");
    ASSERT_EQ (p().loadUserPreset (file.getFullPathName()), 1);
    settle();

    EXPECT_EQ (combo().getSelectedId(), PresetMenu::externalId);
    EXPECT_EQ (combo().getText(), "EXT: Outside Song.v2");
    EXPECT_EQ (findItem (*combo().getRootMenu(), PresetMenu::externalId)->action, nullptr); // already current

    choose (9);
    EXPECT_EQ (p().getCurPresetName(), "Lead");
    choose (PresetMenu::externalId);
    EXPECT_EQ (p().getCurPresetName(), file.getFullPathName());
    EXPECT_EQ (p().mCurPresetIndex.load(), -1);
}

TEST_F (PanelPresets, SetListEdits)
{
    const auto lead = user.getChildFile ("Lead.json").getFullPathName().dropLastCharacters (5);
    const auto warm = user.getChildFile ("Pads/Warm.json").getFullPathName().dropLastCharacters (5);
    const auto entries = [this]
    {
        std::vector<juce::String> names;
        for (const auto& [index, name] : p().mSetList)
            names.push_back (name);
        return names;
    };

    panel().setListEdited (lead, 1, -1);
    panel().setListEdited (warm, 1, 0);
    EXPECT_EQ (entries(), (std::vector<juce::String> { "Pads/Warm", "Lead" }));
    EXPECT_TRUE (p().getSetlistFile().loadFileAsString().contains ("Pads/Warm"));

    panel().setListEdited (warm, 3, 0);
    EXPECT_EQ (entries(), (std::vector<juce::String> { "Lead" }));
    panel().setListEdited ({}, 2, 0);
    EXPECT_TRUE (entries().empty());
}

TEST_F (PanelPresets, AChangedPresetIsStillMarkedAfterARestart)
{
    choose (9);
    p().setSeqParameterValue (SEQ_nrnotes, 32.0f, 0);
    const auto saved = p().getStateText();

    // The session opens again in a new instance: "Lead *", and SAVE saves the changes.
    TarveloAudioProcessor restarted;
    auto restartedEditor = uitest::openEditor (restarted);
    auto& restartedPanel = *restartedEditor->controlPanel;
    restarted.setStateInformation (saved.data(), (int) saved.size());
    EXPECT_TRUE (presets_test::pumpUntil ([&restarted] { return restarted.pendingStateRestores() == 0; }));
    restartedPanel.updateUserPresets();
    EXPECT_EQ (restartedPanel.presetsCombo->getText(), "Lead *");
    EXPECT_TRUE (restartedPanel.saveButton->isEnabled());

    uitest::click (*restartedPanel.saveButton);
    EXPECT_TRUE (user.getChildFile ("Lead.json").loadFileAsString().contains ("\"SEQ_nrnotes_S0\": 32"));
    uitest::closeEditor (restarted, restartedEditor);
}

// The remove confirmation of the presets menu, and the file chooser, with the editor in a window on
// a (virtual) display as a host shows it. The box stands inside the editor, modal, follows the
// window's size, and answers through a callback that outlives nothing.

#include "presetui/PanelPresetsFixture.h"

using namespace presetui_test;

namespace
{
// The editor in a window on the (virtual) screen, as a host shows it.
struct OnScreen : PanelPresets
{
    void SetUp() override
    {
        PanelPresets::SetUp();
        show();
    }

    void show()
    {
        editor->setVisible (true);
        editor->addToDesktop (0);
    }

    void reopen()
    {
        editor = uitest::openEditor (*processor);
        show();
    }
};
} // namespace

TEST_F (OnScreen, RemoveAsksInsideTheEditor)
{
    choose (9);
    choose (5);

    auto* box = panel().removePresetBox.get();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getParentComponent(), editor.get());
    EXPECT_FALSE (box->isOnDesktop());
    EXPECT_TRUE (box->isCurrentlyModal());
    EXPECT_EQ (box->getName(), "Remove : Lead");

    combo().setSelectedId (0, juce::dontSendNotification);
    box->exitModalState (0); // Cancel
    EXPECT_TRUE (uitest::settle());
    EXPECT_EQ (combo().getSelectedId(), 9);
    EXPECT_TRUE (user.getChildFile ("Lead.json").existsAsFile());

    choose (5);
    panel().removePresetBox->exitModalState (1); // OK
    EXPECT_TRUE (uitest::settle());
    EXPECT_FALSE (user.getChildFile ("Lead.json").exists());
    EXPECT_FALSE (menuText().contains ("Lead"));
    EXPECT_EQ (combo().getSelectedId(), 0);
}

// Asked at the largest size, the box follows the window made the smallest: centred inside it, OK
// and Cancel in it; Escape answers Cancel, Return OK.
TEST_F (OnScreen, TheRemoveBoxFollowsTheWindow)
{
    editor->setSize (1600, 1136);
    choose (9);
    choose (5);
    auto* box = panel().removePresetBox.get();
    ASSERT_NE (box, nullptr);

    editor->setSize (800, 600);
    EXPECT_TRUE (editor->getLocalBounds().contains (box->getBounds())) << box->getBounds().toString();
    EXPECT_LE ((box->getBounds().getCentre() - editor->getLocalBounds().getCentre()).getDistanceFromOrigin(), 1);
    for (auto* button : { &box->okButton, &box->cancelButton })
        EXPECT_TRUE (editor->getLocalBounds().contains (button->getBounds() + box->getPosition()));

    EXPECT_TRUE (box->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (uitest::settle());
    EXPECT_FALSE (box->isVisible());
    EXPECT_TRUE (user.getChildFile ("Lead.json").existsAsFile());
    EXPECT_EQ (combo().getSelectedId(), 9);

    choose (5);
    EXPECT_TRUE (panel().removePresetBox->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (uitest::settle());
    EXPECT_FALSE (user.getChildFile ("Lead.json").exists());
}

TEST_F (OnScreen, ClosingTheEditorWithTheRemoveBoxOpen)
{
    choose (9);
    choose (5);
    ASSERT_TRUE (panel().removePresetBox->isCurrentlyModal());

    uitest::closeEditor (*processor, editor);
    EXPECT_TRUE (uitest::settle());
    EXPECT_TRUE (user.getChildFile ("Lead.json").existsAsFile());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    reopen();
}

TEST_F (OnScreen, AnEditorTooSmallForTheChooserGetsItInAWindow)
{
    editor->setSize (400, 300);
    panel().browse_presets();

    juce::Component* modal = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (dynamic_cast<juce::FileChooserDialogBox*> (modal), nullptr);
    EXPECT_TRUE (modal->isOnDesktop());

    uitest::closeEditor (*processor, editor);
    EXPECT_TRUE (uitest::settle());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    reopen();
}

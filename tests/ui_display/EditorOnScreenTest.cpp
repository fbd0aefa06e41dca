// The editor in a window on a (virtual) screen, as a host shows it: who holds the keyboard, and
// what happens to the menus it opened when it closes.

#include "ui/EditorFixture.h"

using namespace uitest;

namespace
{
// A fresh processor of a given format with its editor on the screen.
struct OnScreen
{
    explicit OnScreen (juce::AudioProcessor::WrapperType format)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (format);
        processor = std::make_unique<TarveloAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        editor = openEditor (*processor);
        editor->setVisible (true);
        editor->addToDesktop (0);
    }

    ~OnScreen()
    {
        closeEditor (*processor, editor);
        EXPECT_TRUE (settle());
    }

    ControlPanel& panel() { return *editor->controlPanel; }

    // A press and release of the left button at a point of a component, through the window.
    void clickAt (juce::Component& c, juce::Point<int> local)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto at = editor->getLocalPoint (&c, local).toFloat();
        const auto time = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 10);
        EXPECT_TRUE (settle());
    }

    std::unique_ptr<TarveloAudioProcessor> processor;
    std::unique_ptr<TarveloAudioProcessorEditor> editor;
};
} // namespace

TEST (EditorFocus, InAHostTheKeyboardStaysTheHostsUntilAClickIntoTheEditor)
{
    for (const auto format : { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3 })
    {
        juce::Component::unfocusAllComponents();
        OnScreen screen (format);
        auto& p = screen.panel();

        for (int i = 0; i < 3; ++i)
            p.tick();
        EXPECT_FALSE (screen.editor->hasKeyboardFocus (true)) << (int) format;

        // A click on a label (which takes no focus itself) gives the panel the keyboard.
        screen.clickAt (*p.midiOutLabel, p.midiOutLabel->getLocalBounds().getCentre());
        EXPECT_TRUE (p.hasKeyboardFocus (true)) << (int) format;
    }
}

TEST (EditorFocus, TheStandaloneTakesTheKeyboardWhenItShows)
{
    juce::Component::unfocusAllComponents();
    OnScreen screen (juce::AudioProcessor::wrapperType_Standalone);
    screen.panel().tick();
    EXPECT_TRUE (screen.panel().hasKeyboardFocus (false));
}

TEST (EditorMenus, ClosingTheEditorClosesTheCopyPasteMenu)
{
    auto screen = std::make_unique<OnScreen> (juce::AudioProcessor::wrapperType_VST3);
    screen->panel().showCopyPasteMenu();
    ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));

    closeEditor (*screen->processor, screen->editor);
    EXPECT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    EXPECT_TRUE (settle()); // the menu's window goes when the modal manager's update that follows is delivered
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()); // none was left
}

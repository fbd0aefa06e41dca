// The editor in a window on a (virtual) screen, as a host shows it: who holds the keyboard, and
// what happens to the menus it opened when it closes.

#include "ui/EditorFixture.h"
#include "ui/grid/SeqColumn.h"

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

// The standalone's window: a top-level window that takes the keyboard itself, the editor inside.
struct InWindow
{
    InWindow()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<TarveloAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        editor = openEditor (*processor);
        window.setWantsKeyboardFocus (true);
        window.addAndMakeVisible (*editor);
        window.setBounds (editor->getLocalBounds());
        window.setVisible (true);
        window.addToDesktop (0);
    }

    ~InWindow()
    {
        window.removeChildComponent (editor.get());
        closeEditor (*processor, editor);
        EXPECT_TRUE (settle());
    }

    ControlPanel& panel() { return *editor->controlPanel; }

    // A key as the window's peer receives it from the display.
    bool press (int keyCode) { return window.getPeer()->handleKeyPress (juce::KeyPress (keyCode)); }

    std::unique_ptr<TarveloAudioProcessor> processor;
    std::unique_ptr<TarveloAudioProcessorEditor> editor;
    juce::Component window;
};

// When the window gains the keyboard after the panel took it, the toolkit hands the keyboard to
// the window itself, and the keys that arrive with that news go to the window: they are the
// panel's all the same, and the keyboard follows to the panel. Likewise when nobody holds it.
TEST (EditorFocus, KeysTheWindowGetsAreThePanels)
{
    const struct
    {
        const char* what;
        std::function<void (InWindow&)> leave;
    } cases[] = {
        { "the window has it", [] (InWindow& w) { w.window.grabKeyboardFocus(); } },
        { "nobody has it", [] (InWindow&) { juce::Component::unfocusAllComponents(); } },
    };

    for (const auto& c : cases)
    {
        juce::Component::unfocusAllComponents();
        InWindow w;
        w.panel().tick();
        ASSERT_TRUE (w.panel().hasKeyboardFocus (false)) << c.what;

        c.leave (w);
        ASSERT_FALSE (w.panel().hasKeyboardFocus (false)) << c.what;

        EXPECT_TRUE (w.press (juce::KeyPress::rightKey)) << c.what;
        EXPECT_EQ (w.processor->currentSequence(), 1) << c.what;

        EXPECT_TRUE (settle()) << c.what;
        EXPECT_TRUE (w.panel().hasKeyboardFocus (false)) << c.what;
    }
}

// A value typed into a knob's box and ended with Return, or left with Escape, leaves the arrow
// keys to the panel: the right arrow selects the next sequence, the knob keeps its value.
TEST (EditorFocus, AnEndedEditLeavesTheArrowKeysToThePanel)
{
    const struct
    {
        const char* what;
        int key;
        double value;
    } cases[] = { { "Return", juce::KeyPress::returnKey, 30.0 }, { "Escape", juce::KeyPress::escapeKey, 0.0 } };

    for (const auto& c : cases)
    {
        juce::Component::unfocusAllComponents();
        InWindow w;
        w.panel().tick();

        auto& knob = *w.panel().stepGrid->columns[1]->noteProbKnob;
        juce::Label* box = nullptr;
        for (auto* child : knob.getChildren())
            if ((box = dynamic_cast<juce::Label*> (child)) != nullptr)
                break;
        ASSERT_NE (box, nullptr);

        box->showEditor();
        ASSERT_NE (box->getCurrentTextEditor(), nullptr) << c.what;
        box->getCurrentTextEditor()->setText ("30");
        EXPECT_TRUE (w.press (c.key)) << c.what;
        ASSERT_TRUE (pumpUntil ([box] { return ! box->isBeingEdited(); })) << c.what;
        EXPECT_EQ (knob.getValue(), c.value) << c.what;

        EXPECT_TRUE (w.press (juce::KeyPress::rightKey)) << c.what;
        EXPECT_EQ (w.processor->currentSequence(), 1) << c.what;
        EXPECT_EQ (knob.getValue(), c.value) << c.what;
    }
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

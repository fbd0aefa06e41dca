// The menus the editor opens, on a (virtual) screen: where they open and what lies under the
// pointer when they do.

#include "ui/EditorFixture.h"
#include "ui/grid/SeqColumn.h"

using namespace uitest;

namespace
{
// A fresh processor with its editor on the screen at a size.
struct OnScreenAt
{
    OnScreenAt (int w, int h)
    {
        processor = std::make_unique<TarveloAudioProcessor>();
        editor = openEditor (*processor);
        editor->setSize (w, h);
        editor->setVisible (true);
        editor->addToDesktop (0);
    }

    ~OnScreenAt()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        closeEditor (*processor, editor);
        EXPECT_TRUE (settle());
    }

    ControlPanel& panel() { return *editor->controlPanel; }

    // The menu item under a point of the screen ("" when no menu item lies there), and whether it
    // is ticked.
    std::pair<juce::String, bool> menuItemAt (juce::Point<int> screen)
    {
        auto* hit = editor->getComponentAt (editor->getLocalPoint (nullptr, screen));

        for (auto* c = hit; c != nullptr && c != editor.get(); c = c->getParentComponent())
            if (c->getName() == "menu" && c != hit)
                if (auto* handler = hit->getAccessibilityHandler())
                    return { handler->getTitle(), handler->getCurrentState().isChecked() };

        return {};
    }

    std::unique_ptr<TarveloAudioProcessor> processor;
    std::unique_ptr<TarveloAudioProcessorEditor> editor;
};
} // namespace

// A step's note menu opens with the item of the step's value under the pointer (or leaves the
// pointer free), at every size and for every value: a click where the pointer rests keeps the
// value. In a window too low for the list it stays one column.
TEST (NoteMenu, OpensWithTheStepsValueUnderThePointer)
{
    const struct { int w, h; } sizes[] = { { 600, 450 }, { 800, 600 }, { 1182, 886 } };
    const struct
    {
        int step;  // index, on the first page of the fresh pattern (step i holds i)
        int semit; // what it holds in the case (0: the fresh value)
        bool range;
        const char* shown;
    } steps[] = {
        { 15, 0, false, "15" },
        { 12, 0, false, "12" },
        { 1, 0, false, "1" },
        { 4, -20, false, "-20" },
        { 7, sequencer_step::kRest, false, "Off" },
        { 10, 0, true, "24" },
    };

    for (const auto& size : sizes)
    {
        for (const auto& s : steps)
        {
            const auto where = juce::String (size.w) + " x " + juce::String (size.h) + ", step " + juce::String (s.step + 1);
            OnScreenAt screen (size.w, size.h);
            auto& seq = screen.processor->sequencers[0];
            seq.semitDisplay = s.range ? 1 : 0;
            if (s.semit != 0)
                seq.steps[0][s.step].semit = s.semit;
            screen.panel().update_UI();

            auto& column = *screen.panel().stepGrid->columns[(size_t) s.step];
            ASSERT_EQ (column.stepIndex, s.step) << where;
            auto& button = *column.noteButton;
            const auto pointer = button.getScreenBounds().getCentre();
            juce::Desktop::setMousePosition (pointer);
            ASSERT_TRUE (pumpUntil ([pointer] { return juce::Desktop::getMousePosition() == pointer; })) << where;

            column.buttonClicked (&button);
            ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; })) << where;
            EXPECT_TRUE (settle());

            const auto [text, ticked] = screen.menuItemAt (pointer);
            if (text.isNotEmpty())
            {
                EXPECT_EQ (text, s.shown) << where;
                EXPECT_TRUE (ticked) << where;
            }
            else
            {
                // The menu left the pointer on the button: a click there closes it.
                EXPECT_EQ (screen.editor->getComponentAt (screen.editor->getLocalPoint (nullptr, pointer)), &button) << where;
            }
        }
    }
}

// The menus the editor opens, on a (virtual) screen: where they open and what lies under the
// pointer when they do.

#include "ui/EditorFixture.h"
#include "ui/PresetMenu.h"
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

    // A key as the editor's window receives it (an open menu takes it).
    void press (int keyCode) { editor->getPeer()->handleKeyPress (juce::KeyPress (keyCode)); }

    // The menu windows open in the editor, the first first.
    std::vector<juce::Component*> menus()
    {
        std::vector<juce::Component*> open;
        for (auto* c : editor->getChildren())
            if (c->isVisible() && c->getName() == "menu")
                open.push_back (c);
        return open;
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

// The presets menu's sub-menus open away from the menu they open from and never cover a menu
// before them: Factory, then Bass or Leads, with a user folder Mine below Factory in the first
// menu, at the sizes of a window.
TEST (PresetsMenu, ASubMenuCoversNoMenuItOpenedFrom)
{
    const struct { int w, h; } sizes[] = { { 800, 600 }, { 1182, 886 }, { 1600, 1000 } };
    const struct { const char* folder; int downs; } folders[] = { { "Bass", 0 }, { "Leads", 2 } };

    PresetMenu::Content content;
    content.factoryFolder = "/factory";
    for (const char* name : { "Bass/Acid Line", "Bass/Deep Sub", "Controllers/Sweep", "Leads/Chance Melody", "Leads/Dorian Drift",
                              "Leads/Pentatonic Wander", "Leads/Swing Arp", "Multi/Four Voices" })
        content.factoryPresets.insert (content.factoryFolder + "/" + name);
    content.userPresets = { "Mine/First" };

    for (const auto& size : sizes)
    {
        for (const auto& folder : folders)
        {
            const auto where = juce::String (size.w) + " x " + juce::String (size.h) + ", " + folder.folder;
            OnScreenAt screen (size.w, size.h);
            auto& combo = *screen.panel().presetsCombo;
            combo.clear (juce::dontSendNotification);
            *combo.getRootMenu() = PresetMenu::build (content, [] (int) {}, &screen.panel().forcePopupsLnf).menu;

            combo.showPopup();
            ASSERT_TRUE (pumpUntil ([&screen] { return screen.menus().size() == 1; })) << where;

            // Save as Default, Reset to Default, Factory; its first folder, then down to the folder.
            for (int i = 0; i < 3; ++i)
                screen.press (juce::KeyPress::downKey);
            screen.press (juce::KeyPress::rightKey);
            ASSERT_EQ (screen.menus().size(), 2u) << where;
            for (int i = 0; i < folder.downs; ++i)
                screen.press (juce::KeyPress::downKey);
            screen.press (juce::KeyPress::rightKey);

            const auto open = screen.menus();
            ASSERT_EQ (open.size(), 3u) << where;
            const auto area = screen.editor->getLocalBounds();

            for (size_t i = 0; i < open.size(); ++i)
            {
                EXPECT_TRUE (area.contains (open[i]->getBounds())) << where << ": menu " << i << " " << open[i]->getBounds().toString();

                for (size_t j = 0; j < i; ++j)
                    EXPECT_FALSE (open[i]->getBounds().intersects (open[j]->getBounds().reduced (4)))
                        << where << ": menu " << i + 1 << " " << open[i]->getBounds().toString() << " covers menu " << j + 1 << " "
                        << open[j]->getBounds().toString();
            }
        }
    }
}

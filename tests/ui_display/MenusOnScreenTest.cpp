// The menus the editor opens, on a (virtual) screen: where they open and what lies under the
// pointer when they do.

#include "ui/EditorFixture.h"
#include "ui/PresetMenu.h"
#include "ui/grid/SeqColumn.h"
#include "ui/theme/MenuOnValue.h"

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
        // The program is the active one, as a window a person works in: an inactive program's
        // menus close by themselves.
        editor->toFront (true);
        EXPECT_TRUE (pumpUntil ([] { return juce::Process::isForegroundProcess(); }));
    }

    ~OnScreenAt()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        closeEditor (*processor, editor);
        EXPECT_TRUE (settle());
    }

    ControlPanel& panel() { return *editor->controlPanel; }

    // The menu item under a point of the screen (no text when no menu item lies there), whether
    // it is ticked, and whether its menu is cut (a scroll arrow at its cut end).
    struct ItemAt
    {
        bool found = false;
        juce::String text;
        bool ticked = false;
        bool menuCut = false;
        // The room the menu would need above and below the item, to show every item.
        int above = 0, below = 0;
    };

    ItemAt menuItemAt (juce::Point<int> screen)
    {
        ItemAt at;
        auto* hit = editor->getComponentAt (editor->getLocalPoint (nullptr, screen));

        for (auto* c = hit; c != nullptr && c != editor.get(); c = c->getParentComponent())
        {
            if (c->getName() == "menu" && c != hit)
            {
                auto* item = hit;
                while (item->getParentComponent() != c)
                    item = item->getParentComponent();

                if (auto* handler = item->getAccessibilityHandler())
                {
                    at.found = true;
                    at.text = handler->getTitle();
                    at.ticked = handler->getCurrentState().isChecked();
                }

                int first = item->getY(), last = item->getBottom();
                for (auto* other : c->getChildren())
                {
                    first = juce::jmin (first, other->getY());
                    last = juce::jmax (last, other->getBottom());
                    at.menuCut = at.menuCut || other->getY() < 0 || other->getBottom() > c->getHeight();
                }
                at.above = item->getY() - first;
                at.below = last - item->getBottom();
                break;
            }
        }

        return at;
    }

    // A press and release of the left button at a point of the screen, as the window gets them.
    void clickAt (juce::Point<int> screen)
    {
        auto* peer = editor->getPeer();
        const auto at = editor->getLocalPoint (nullptr, screen).toFloat();
        const auto time = juce::Time::currentTimeMillis();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        juce::ModifierKeys::currentModifiers = {};
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 30);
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

// A step's note, range and ratchet menus open with the item of the step's value under the
// pointer, with the rows near the top of the grid (where a menu dropped from the button would have
// room below it), at the smallest size, the design size and the largest: a click where the pointer
// rests keeps the value. The menu shows whole where the window holds it around the pointer, and
// where it does not, the part with the value and a scroll arrow at the cut end. In a window too
// low for the list it stays one column.
TEST (NoteMenu, OpensWithTheStepsValueUnderThePointer)
{
    const struct { int w, h; } sizes[] = { { 800, 600 }, { 1182, 886 }, { 1600, 1136 } };
    const struct
    {
        int step;  // index, on the first page of the fresh pattern (step i holds i)
        int semit; // what it holds in the case (0: the fresh value)
        bool range;
        bool ratchet;
        const char* shown; // the item's text ("" for a glyph)
    } steps[] = {
        { 15, 0, false, false, "15" },
        { 12, 0, false, false, "12" },
        { 1, 0, false, false, "1" },
        { 4, -20, false, false, "-20" },
        { 7, sequencer_step::kRest, false, false, "Off" },
        { 10, 0, true, false, "24" },
        { 3, 0, false, true, "" },
    };

    for (const auto& size : sizes)
    {
        for (const auto& s : steps)
        {
            const auto where = juce::String (size.w) + " x " + juce::String (size.h) + ", step " + juce::String (s.step + 1)
                               + (s.ratchet ? ", ratchet" : "");
            OnScreenAt screen (size.w, size.h);
            auto& seq = screen.processor->sequencers[0];
            seq.semitDisplay = s.range ? 1 : 0;
            if (s.semit != 0)
                seq.steps[0][s.step].semit = s.semit;
            screen.panel().update_UI();

            auto& column = *screen.panel().stepGrid->columns[(size_t) s.step];
            ASSERT_EQ (column.stepIndex, s.step) << where;
            auto& button = s.ratchet ? static_cast<juce::Button&> (*column.ratchetButton) : *column.noteButton;
            // At the smallest size the glyphs' row lies below what the grid shows unscrolled.
            if (! screen.editor->getScreenBounds().contains (button.getScreenBounds()))
                continue;

            const auto pointer = button.getScreenBounds().getCentre();
            juce::Desktop::setMousePosition (pointer);
            ASSERT_TRUE (pumpUntil ([pointer] { return juce::Desktop::getMousePosition() == pointer; })) << where;

            column.buttonClicked (&button);
            ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; })) << where;
            EXPECT_TRUE (settle());

            const auto at = screen.menuItemAt (pointer);
            ASSERT_TRUE (at.found) << where << ": no menu item under the pointer " << pointer.toString() << " menu "
                                   << (screen.menus().empty() ? juce::String ("none") : screen.menus()[0]->getScreenBounds().toString())
                                   << " button " << button.getScreenBounds().toString();
            EXPECT_EQ (at.text, s.shown) << where;
            EXPECT_TRUE (at.ticked) << where;

            // Room for the whole menu around the pointer (in the window less the menu's border of 2
            // pixels above and below; the framework makes no menu higher than that less 24 pixels):
            // then no item is cut off.
            const auto area = screen.editor->getScreenBounds().reduced (2);
            const int itemHeight = s.ratchet ? SeqColumn::ratchetItemHeight : 22;
            const int itemTop = pointer.y - itemHeight / 2;
            const bool room = at.above + itemHeight + at.below + 4 <= area.getHeight() - 24
                              && itemTop - at.above - 2 >= area.getY() && itemTop + itemHeight + at.below + 2 <= area.getBottom();
            EXPECT_EQ (at.menuCut, ! room) << where << ": " << at.above << " above, " << at.below << " below";
        }
    }
}

// The second click of a quick double-click on a step's note (within the framework's guard against
// the release of the click that opened the menu) keeps the value and closes the menu; the value
// kept is no edit.
TEST (NoteMenu, ADoubleClickKeepsTheValueAndClosesTheMenu)
{
    OnScreenAt screen (1182, 886);
    auto& column = *screen.panel().stepGrid->columns[5];
    auto& button = *column.noteButton;
    const auto pointer = button.getScreenBounds().getCentre();
    juce::Desktop::setMousePosition (pointer);
    ASSERT_TRUE (pumpUntil ([pointer] { return juce::Desktop::getMousePosition() == pointer; }));
    const int edits = screen.processor->mModifiedCount;

    screen.clickAt (pointer);
    ASSERT_NE (juce::Component::getCurrentlyModalComponent(), nullptr) << "the first click opened no menu";
    screen.clickAt (pointer);
    EXPECT_TRUE (settle());

    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "the menu stayed open";
    EXPECT_EQ (screen.processor->sequencers[0].steps[0][5].semit, 5);
    EXPECT_EQ (screen.processor->mModifiedCount, edits) << "the value kept counted as an edit";
}

// A quick click on a menu's scroll arrow (within the framework's guard against the release of the
// click that opened the menu) only scrolls: it chooses nothing, whatever item is drawn under the
// arrow, and the menu stays open. Step 5 with the note 12, whose menu opens cut at its top at the
// design size, and SET's NR NOTES (64 items) at the smallest size, each arrow the menu has.
TEST (Menus, AQuickClickOnAScrollArrowChoosesNothing)
{
    const struct
    {
        const char* what;
        int w, h;
        std::function<void (OnScreenAt&)> open;
        std::function<int (TarveloAudioProcessor&)> value;
    } cases[] = {
        { "step 5's note menu on 12", 1182, 886,
          [] (OnScreenAt& screen)
          {
              screen.processor->sequencers[0].steps[0][4].semit = 12;
              screen.panel().update_UI();
              auto& button = *screen.panel().stepGrid->columns[4]->noteButton;
              const auto pointer = button.getScreenBounds().getCentre();
              juce::Desktop::setMousePosition (pointer);
              ASSERT_TRUE (pumpUntil ([pointer] { return juce::Desktop::getMousePosition() == pointer; }));
              screen.clickAt (pointer);
          },
          [] (TarveloAudioProcessor& p) { return (int) p.sequencers[0].steps[0][4].semit; } },
        { "SET's NR NOTES", 800, 600,
          [] (OnScreenAt& screen)
          {
              screen.panel().setButton->triggerClick();
              ASSERT_TRUE (pumpUntil ([&screen] { return screen.panel().seqSettings->isShowing(); }));
              screen.panel().seqSettings->nrNotesCombo->showPopup();
          },
          [] (TarveloAudioProcessor& p) { return (int) p.sequencers[0].nSteps; } },
    };

    for (const auto& c : cases)
    {
        int arrows = 0;

        for (const bool top : { true, false })
        {
            const auto where = juce::String (c.what) + (top ? ", top arrow" : ", bottom arrow");
            OnScreenAt screen (c.w, c.h);
            c.open (screen);
            const int value = c.value (*screen.processor);
            ASSERT_TRUE (pumpUntil ([&screen] { return screen.menus().size() == 1; })) << where;
            const int edits = screen.processor->mModifiedCount;

            // The arrow stands where the menu is cut: its items run past that end.
            auto& menu = *screen.menus()[0];
            int first = menu.getHeight(), last = 0;
            for (auto* item : menu.getChildren())
            {
                first = juce::jmin (first, item->getY());
                last = juce::jmax (last, item->getBottom());
            }
            if (top ? first >= 0 : last <= menu.getHeight())
                continue;

            ++arrows;
            const auto arrow = menu.getScreenBounds().getCentre().withY (top ? menu.getScreenY() + 6 : menu.getScreenBounds().getBottom() - 6);
            ASSERT_TRUE (menuonvalue::onScrollArrow (menu, menu.getLocalPoint (nullptr, arrow))) << where;
            screen.clickAt (arrow);
            EXPECT_TRUE (settle());

            EXPECT_EQ (c.value (*screen.processor), value) << where << ": the item under the arrow was chosen";
            EXPECT_EQ (screen.processor->mModifiedCount, edits) << where;
            EXPECT_EQ (screen.menus().size(), 1u) << where << ": the menu closed";
        }

        EXPECT_GT (arrows, 0) << c.what << ": the menu showed whole, without an arrow";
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

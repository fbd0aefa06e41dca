// The editor at the sizes a musician meets (the smallest usable, a small laptop's, the design
// size and the largest): every text fits the control that shows it, and every floating panel lies
// inside the editor with its close button reachable. The pictures go to the test output folder.

#include "EditorFixture.h"
#include "theme/ThemeTestSupport.h"

#include <functional>

using namespace uitest;

namespace
{
struct Size
{
    int w, h;
};

const Size editorSizes[] = { { 600, 450 }, { 800, 600 }, { 1000, 750 }, { 1182, 886 }, { 1600, 1772 } };

class EditorAtSize : public EditorFixture, public ::testing::WithParamInterface<Size>
{
};

// A floating panel, how it opens, and what closes it.
struct Floating
{
    const char* name;
    std::function<void (ControlPanel&)> open;
    std::function<juce::Component* (ControlPanel&)> panel;
    std::function<juce::Component* (ControlPanel&)> close;
};

const Floating floatingPanels[] = {
    { "main", [] (ControlPanel&) {}, [] (ControlPanel&) -> juce::Component* { return nullptr; }, [] (ControlPanel&) -> juce::Component* { return nullptr; } },
    { "run", [] (ControlPanel& p) { click (*p.runButton); }, [] (ControlPanel&) -> juce::Component* { return nullptr; },
      [] (ControlPanel&) -> juce::Component* { return nullptr; } },
    { "set", [] (ControlPanel& p) { click (*p.setButton); }, [] (ControlPanel& p) -> juce::Component* { return p.seqSettings.get(); },
      [] (ControlPanel& p) -> juce::Component* { return p.seqSettings->closeButton.get(); } },
    { "adv", [] (ControlPanel& p) { click (*p.advButton); }, [] (ControlPanel& p) -> juce::Component* { return p.advancedPanel.get(); },
      [] (ControlPanel& p) -> juce::Component* { return p.advancedPanel->closeButton.get(); } },
    { "browser", [] (ControlPanel& p) { p.toggleBrowser(); }, [] (ControlPanel& p) -> juce::Component* { return p.presetPanel.get(); },
      [] (ControlPanel& p) -> juce::Component* { return p.presetPanel->closeButton.get(); } },
    { "save", [] (ControlPanel& p) { p.add_preset(); }, [] (ControlPanel& p) -> juce::Component* { return p.saveDialog.get(); },
      [] (ControlPanel& p) -> juce::Component* { return p.saveDialog->cancelButton.get(); } },
};

bool visibleUpTo (const juce::Component& c, const juce::Component& top)
{
    for (auto* x = &c; x != nullptr && x != &top; x = x->getParentComponent())
        if (! x->isVisible())
            return false;
    return true;
}

// Every visible label and text button under `top` whose text its look's font does not show whole.
void collectCutTexts (juce::Component& c, const juce::Component& top, juce::StringArray& cut)
{
    if (! visibleUpTo (c, top))
        return;

    const auto bounds = c.getLocalBounds();
    auto& look = c.getLookAndFeel();

    if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && ! label->isBeingEdited())
    {
        const auto font = look.getLabelFont (*label);
        const auto area = look.getLabelBorderSize (*label).subtractedFrom (bounds);
        if (! TarvLNF::textFits (font, label->getText(), area, bounds, label->getJustificationType(), 0, label->getMinimumHorizontalScale()))
            cut.add ("label \"" + label->getText() + "\" " + bounds.toString() + " at " + juce::String (font.getHeight()));
    }
    else if (auto* button = dynamic_cast<juce::TextButton*> (&c))
    {
        const auto font = look.getTextButtonFont (*button, button->getHeight());
        if (! TarvLNF::textFits (font, button->getButtonText(), TarvLNF::buttonTextArea (*button, font), bounds, juce::Justification::centred, 2, 0.0f))
            cut.add ("button \"" + button->getButtonText() + "\" " + bounds.toString() + " at " + juce::String (font.getHeight()));
    }

    for (auto* child : c.getChildren())
        collectCutTexts (*child, top, cut);
}
} // namespace

TEST (TextFit, ATextFitsWhereTheFrameworkShowsItWhole)
{
    const auto font = juce::Font (TarvLNF::getRobotoMediumTypeface()).withHeight (14.0f);
    const juce::Rectangle<int> wide (0, 0, 200, 20), narrow (0, 0, 12, 20), low (0, 0, 200, 6);
    const auto centred = juce::Justification::centred;

    EXPECT_TRUE (TarvLNF::textFits (font, "DAW", wide, wide, centred, 1, 0.0f));
    EXPECT_FALSE (TarvLNF::textFits (font, "DAW", narrow, narrow, centred, 1, 0.0f));
    EXPECT_FALSE (TarvLNF::textFits (font, "DAW", low, low, centred, 1, 0.0f));
    EXPECT_TRUE (TarvLNF::textFits (font, "", narrow, narrow, centred, 1, 0.0f));
    // Two words take two lines where the height holds them.
    EXPECT_TRUE (TarvLNF::textFits (font, "ALL STEPS", { 0, 0, 40, 36 }, { 0, 0, 40, 36 }, centred, 0, 0.0f));
    EXPECT_FALSE (TarvLNF::textFits (font, "ALL STEPS", { 0, 0, 40, 18 }, { 0, 0, 40, 18 }, centred, 0, 0.0f));

    // The fitted font shows a text whole in a box too small for its own height.
    const auto fitted = TarvLNF::fittedFont (font, "MIDI CLOCK", { 0, 0, 40, 10 }, { 0, 0, 40, 10 }, centred, 0, 0.0f);
    EXPECT_LT (fitted.getHeight(), 14.0f);
    EXPECT_TRUE (TarvLNF::textFits (fitted, "MIDI CLOCK", { 0, 0, 40, 10 }, { 0, 0, 40, 10 }, centred, 0, 0.0f));
}

TEST_P (EditorAtSize, EveryTextFitsAndEveryPanelFits)
{
    const auto s = GetParam();

    for (const auto& f : floatingPanels)
    {
        const auto where = juce::String (f.name) + " at " + juce::String (s.w) + " x " + juce::String (s.h);
        closeEditor (*processor, editor);
        processor = std::make_unique<TarveloAudioProcessor>();
        editor = openEditor (*processor);
        editor->setSize (s.w, s.h);
        editor->setVisible (true);
        f.open (panel());

        if (auto* floating = f.panel (panel()))
        {
            EXPECT_TRUE (floating->isVisible()) << where;
            const auto inEditor = editor->getLocalArea (floating, floating->getLocalBounds());
            EXPECT_TRUE (editor->getLocalBounds().contains (inEditor)) << where << ": " << inEditor.toString();

            // The close button is what a click on its centre reaches.
            auto* close = f.close (panel());
            const auto centre = editor->getLocalArea (close, close->getLocalBounds()).getCentre();
            EXPECT_TRUE (editor->getLocalBounds().contains (centre)) << where;
            auto* hit = editor->getComponentAt (centre);
            EXPECT_TRUE (hit == close || (hit != nullptr && close->isParentOf (hit)))
                << where << ": " << (hit != nullptr ? typeid (*hit).name() : "nothing") << " " << (hit != nullptr ? hit->getName() : juce::String());
        }

        juce::StringArray cut;
        collectCutTexts (*editor, *editor, cut);
        EXPECT_TRUE (cut.isEmpty()) << where << ":\n" << cut.joinIntoString ("\n");

        const auto image = themetest::render (*editor);
        EXPECT_TRUE (themetest::writePng (image, "editor_" + juce::String (f.name) + "_" + juce::String (s.w) + "x" + juce::String (s.h) + ".png"));
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, EditorAtSize, ::testing::ValuesIn (editorSizes),
                          [] (const ::testing::TestParamInfo<Size>& size) { return std::to_string (size.param.w) + "x" + std::to_string (size.param.h); });

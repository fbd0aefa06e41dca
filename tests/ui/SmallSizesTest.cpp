// The editor at the sizes a musician meets (the smallest usable, a small laptop's, the design
// size and the largest): every text fits the control that shows it, and every floating panel lies
// inside the editor with its close button reachable. The pictures go to the test output folder.

#include "EditorFixture.h"
#include "theme/ThemeTestSupport.h"

#include <functional>
#include <map>
#include <tuple>
#include <vector>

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
// A text the editor shows, with the height it is drawn at and where.
struct ShownText
{
    juce::String kind, text;
    juce::Rectangle<int> bounds;   // of its control, in editor coordinates
    float fontHeight = 0.0f, capHeight = 0.0f;
};

// The height of a capital letter in a font: what a reader sees of a text's size.
float capHeightOf (const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "H", 0.0f, 0.0f);
    juce::Path ink;
    glyphs.createPath (ink);
    return ink.getBounds().getHeight();
}

// Every visible label, text button and text box under `top` with its text, as drawn.
void collectShownTexts (juce::Component& c, juce::Component& top, std::vector<ShownText>& shown)
{
    if (! visibleUpTo (c, top))
        return;

    auto& look = c.getLookAndFeel();
    const auto where = top.getLocalArea (&c, c.getLocalBounds());
    const auto add = [&] (const char* kind, const juce::String& text, const juce::Font& font)
    {
        if (text.trim().isNotEmpty())
            shown.push_back ({ kind, text, where, font.getHeight(), capHeightOf (font) });
    };

    if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && ! label->isBeingEdited())
        add ("label", label->getText(), look.getLabelFont (*label));
    else if (auto* button = dynamic_cast<juce::TextButton*> (&c))
        add ("button", button->getButtonText(), look.getTextButtonFont (*button, button->getHeight()));
    else if (auto* box = dynamic_cast<juce::TextEditor*> (&c))
        add ("text box", box->getText(), box->getFont());

    for (auto* child : c.getChildren())
        collectShownTexts (*child, top, shown);
}

// The smallest capital a reader is given at each size: 7 pixels from 800 x 600 up, less only in
// the smallest windows.
float smallestCapHeight (Size s)
{
    return s.w >= 800 ? 7.0f : 5.0f;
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
    // A word never breaks: "-3" over two lines, or a path split inside a name, is not the text.
    const juce::Rectangle<int> tall (0, 0, 6, 40);
    EXPECT_FALSE (TarvLNF::textFits (font, "-3", tall, tall, centred, 2, 0.0f));
    EXPECT_FALSE (TarvLNF::textFits (font.withHeight (12.0f), "Saved in ~/.local/share/Tarvelo/userPresets", { 0, 0, 90, 40 },
                                     { 0, 0, 90, 40 }, juce::Justification::centredLeft, 0, 0.0f));
    EXPECT_LT (TarvLNF::fittedFont (font, "-3", tall, tall, centred, 2, 0.0f).getHeight(), 14.0f);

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

// Every text is large enough to read, and the texts of a row (controls of one kind and size side
// by side: step numbers, notes, knob values, channel numbers) come in one size, whatever each
// text is.
TEST_P (EditorAtSize, EveryTextIsReadableAndARowHasOneSize)
{
    const auto s = GetParam();

    for (const auto& f : floatingPanels)
    {
        const auto where = juce::String (f.name) + " at " + juce::String (s.w) + " x " + juce::String (s.h);
        closeEditor (*processor, editor);
        processor = std::make_unique<TarveloAudioProcessor>();

        // Notes of every width a step shows: a rest, below the root, two digits, a note name.
        auto& steps = processor->sequencers[0].steps[0];
        const int notes[] = { 0, -3, -12, sequencer_step::kRest, 7, 12, 24, -1 };
        for (int i = 0; i < 16; ++i)
            steps[(size_t) i].semit = notes[i % 8];

        editor = openEditor (*processor);
        editor->setSize (s.w, s.h);
        editor->setVisible (true);
        f.open (panel());
        panel().update_UI();

        std::vector<ShownText> shown;
        collectShownTexts (*editor, *editor, shown);
        ASSERT_FALSE (shown.empty()) << where;

        juce::StringArray small;
        for (const auto& t : shown)
            if (t.capHeight < smallestCapHeight (s) - 0.05f)
                small.add (t.kind + " \"" + t.text + "\" " + t.bounds.toString() + ": capitals " + juce::String (t.capHeight, 1) + " px");
        EXPECT_TRUE (small.isEmpty()) << where << ", smaller than " << smallestCapHeight (s) << " px:\n" << small.joinIntoString ("\n");

        // A row: controls of one kind, one size, at one height.
        std::map<std::tuple<juce::String, int, int, int>, std::vector<const ShownText*>> rows;
        for (const auto& t : shown)
            rows[{ t.kind, t.bounds.getY(), t.bounds.getWidth(), t.bounds.getHeight() }].push_back (&t);

        for (const auto& [key, row] : rows)
        {
            juce::StringArray sizes;
            for (const auto* t : row)
                sizes.addIfNotAlreadyThere (juce::String (t->fontHeight, 1));

            if (sizes.size() > 1)
            {
                juce::StringArray texts;
                for (const auto* t : row)
                    texts.add ("\"" + t->text + "\" " + juce::String (t->fontHeight, 1));
                ADD_FAILURE() << where << ": one row in " << sizes.size() << " sizes at " << row.front()->bounds.toString()
                              << ": " << texts.joinIntoString (", ");
            }
        }
    }
}

// The user manual names every control the editor shows. The names are taken from the components
// themselves, headless, so a label renamed or added on screen fails here until the manual follows.
//
// What counts as a name on screen:
// - the text of every visible juce::Label and the text of every visible text button, in every panel
//   with every floating panel open (SET, ADV, the preset browser, the save dialog), once with the
//   step grid and once with the Run view;
// - the item texts of every visible combo box (its list, section headings included), and of the
//   menus the header and the grid open (Copy/P, a step's note menu);
// - only texts with a letter in them: numbers and signs ("1" to "16", "<", ">>", "-") are values or
//   arrows, not names.
// What does not count: what the program fills in with values (the step numbers and notes of the
// grid and the Run view, the bar counts, the value boxes of knobs, the text fields of the save
// dialog, the preset lists of the browser, the browser's title, the preset's author, the version).
// Texts are compared with white space collapsed and trailing colons and tick marks ("-") dropped.
// Names that differ only in a number at their end ("VAR 1" to "VAR 4", "Paste in Sequencer 1" to
// "Paste in Sequencer 4") are one name: the manual mentions at least one of them.
// The manual's source mentions a name when the text, with its markup taken out, holds it as a whole
// (not as part of a longer word), with the same capitals.

#include "ui/EditorFixture.h"

#include "presets/PresetFolders.h"
#include "ui/grid/SeqColumn.h"
#include "ui/grid/SeqColumnRun.h"
#include "ui/grid/SeqColMarginRun.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#ifndef TARVELO_HELP_SOURCE
#error "TARVELO_HELP_SOURCE names the manual's source file"
#endif

namespace
{
using namespace uitest;

juce::String normalised (const juce::String& text)
{
    auto t = text.replaceCharacters ("\r\n\t", "   ");

    while (t.contains ("  "))
        t = t.replace ("  ", " ");

    t = t.trim();

    while (t.endsWithChar (':') || t.endsWithChar ('-'))
        t = t.dropLastCharacters (1).trimEnd();

    return t;
}

bool hasLetter (const juce::String& text)
{
    for (auto c : text)
        if (juce::CharacterFunctions::isLetter (c))
            return true;
    return false;
}

// "VAR 3" and "Paste in Sequencer 3" belong to the families "VAR #" and "Paste in Sequencer #";
// a name without a number at its end is a family of its own.
juce::String familyOf (const juce::String& name)
{
    auto body = name;
    const bool bracketed = body.endsWithChar (')');

    if (bracketed)
        body = body.dropLastCharacters (1);

    int digits = 0;
    while (digits < body.length() && juce::CharacterFunctions::isDigit (body[body.length() - 1 - digits]))
        ++digits;

    if (digits == 0 || digits == body.length())
        return name;

    body = body.dropLastCharacters (digits);

    if (bracketed && ! body.endsWithChar ('('))
        return name;

    return body + "#" + (bracketed ? ")" : "");
}

// The names on screen, each with where it was found.
class ScreenNames
{
public:
    void add (const juce::String& raw, const juce::String& where)
    {
        const auto name = normalised (raw);

        if (hasLetter (name))
            found.emplace (name, where);
    }

    void addMenu (const juce::PopupMenu& menu, const juce::String& where)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            add (it.getItem().text, where);
    }

    // Walks a component and its visible children; `where` names the panel they belong to.
    void walk (juce::Component& c, const std::set<const juce::Component*>& values, juce::String where)
    {
        if (! c.isVisible() || values.count (&c) != 0)
            return;

        if (dynamic_cast<SeqSettings*> (&c) != nullptr)
            where = "SET";
        else if (dynamic_cast<AdvancedPanel1*> (&c) != nullptr)
            where = "ADV";
        else if (dynamic_cast<PresetPanel*> (&c) != nullptr)
            where = "preset browser";
        else if (dynamic_cast<TextEditPanel*> (&c) != nullptr)
            where = "save dialog";
        else if (dynamic_cast<SeqColMargin*> (&c) != nullptr)
            where = "step grid's margin";
        else if (dynamic_cast<SeqPanelRun*> (&c) != nullptr)
            where = "Run view";

        // Value displays: the grid's columns and the Run view's cells show a step's values, a knob's
        // box its value, a text field what was typed, a list the presets.
        if (dynamic_cast<SeqColumn*> (&c) != nullptr || dynamic_cast<SeqColumnRun*> (&c) != nullptr
            || dynamic_cast<juce::Slider*> (&c) != nullptr || dynamic_cast<juce::TextEditor*> (&c) != nullptr
            || dynamic_cast<juce::ListBox*> (&c) != nullptr)
            return;

        if (auto* combo = dynamic_cast<juce::ComboBox*> (&c))
        {
            addMenu (*combo->getRootMenu(), where);
            return; // its own label shows the chosen item
        }

        if (auto* label = dynamic_cast<juce::Label*> (&c))
            add (label->getText(), where);
        else if (auto* button = dynamic_cast<juce::TextButton*> (&c))
            add (button->getButtonText(), where);

        for (auto* child : c.getChildren())
            walk (*child, values, where);
    }

    std::multimap<juce::String, juce::String> found; // name -> where
};

// Every text the manual's readers see, markup taken out.
juce::String manualText()
{
    const juce::File source { TARVELO_HELP_SOURCE };
    auto html = source.loadFileAsString();

    juce::String text;
    bool inTag = false;

    for (auto c : html)
    {
        if (c == '<')
            inTag = true;
        else if (c == '>')
        {
            inTag = false;
            text << ' ';
        }
        else if (! inTag)
            text << juce::String::charToString (c);
    }

    text = text.replace ("&nbsp;", " ").replace ("&lt;", "<").replace ("&gt;", ">").replace ("&quot;", "\"")
               .replace ("&#39;", "'").replace ("&amp;", "&").replaceCharacter ((juce::juce_wchar) 0xa0, ' ');

    return normalised (text);
}

bool isWordCharacter (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c);
}

// Whether `text` holds `name` as a whole: the characters around it are not letters or digits (or
// the name itself begins or ends with something else).
bool mentions (const juce::String& text, const juce::String& name)
{
    for (int at = text.indexOf (name); at >= 0; at = text.indexOf (at + 1, name))
    {
        const bool startOk = at == 0 || ! isWordCharacter (name[0]) || ! isWordCharacter (text[at - 1]);
        const int end = at + name.length();
        const bool endOk = end >= text.length() || ! isWordCharacter (name[name.length() - 1]) || ! isWordCharacter (text[end]);

        if (startOk && endOk)
            return true;
    }

    return false;
}

// Everything the editor shows, with every panel and view open that a user can open.
ScreenNames namesOnScreen()
{
    ScreenNames names;

    // No one's presets: the presets menu holds its commands only.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("manual-names", "");
    scratch.getChildFile ("resources").createDirectory();
    scratch.getChildFile ("user").createDirectory();

    {
        presets::ScopedPresetFolderRoots roots ({ scratch.getChildFile ("resources"), scratch.getChildFile ("user") });

        withEditor ([&] (TarveloAudioProcessor& processor, TarveloAudioProcessorEditor& editor)
        {
            auto& panel = *editor.controlPanel;

            // Controls that show only for some settings: a sequence longer than 16 steps (the page
            // arrows), controller rows whose command takes a number ("CC") or a bank ("Bank").
            processor.assignParameter (seqKey (0, SEQ_nrnotes), 32.0f);
            auto& seq = processor.sequencers[0];
            seq.cmd_[0] = PRC_ControlChange;
            seq.cmd_[1] = PRC_ProgramChange;
            seq.cmd_[2] = PRC_GotoVar;
            panel.update_UI();

            // Every floating panel open, through what its button does (called at once: a click would
            // arrive through the message queue). SET and ADV show one at a time: ADV, which takes
            // SET's place, is walked after.
            const auto open = [&panel] (juce::Button& toggle)
            {
                toggle.setToggleState (true, juce::dontSendNotification);
                panel.buttonClicked (&toggle);
            };
            open (*panel.setButton);
            panel.buttonClicked (panel.browseButton.get());
            panel.buttonClicked (panel.addButton.get());

            // What the program fills in with values.
            const std::set<const juce::Component*> values { panel.presetAuthorLabel.get(), panel.advancedPanel->versionLabel.get(),
                                                            panel.presetPanel->titleLabel.get(),
                                                            panel.saveDialog->iCloudLabel.get() };

            names.walk (panel, values, "header");
            open (*panel.advButton);
            names.walk (*panel.advancedPanel, values, "ADV");

            panel.buttonClicked (panel.runButton.get());
            names.walk (*panel.runView, values, "Run view");

            names.addMenu (panel.copyPasteMenu(), "Copy/P menu");

            SeqColumn column (processor);
            column.stepIndex = 1;
            names.addMenu (column.buildNoteMenu (column.menuTarget()), "note menu");
        });
    }

    scratch.deleteRecursively();
    return names;
}
} // namespace

TEST (Manual, NamesEveryControlOnScreen)
{
    const auto names = namesOnScreen();
    const auto text = manualText();

    ASSERT_TRUE (juce::File (TARVELO_HELP_SOURCE).existsAsFile()) << TARVELO_HELP_SOURCE;
    // The walk reaches every panel: a name from each.
    for (const char* sample : { "START", "On/Skip Probability", "Control Change", "NR NOTES", "MIDI IN CHAN", "FACTORY",
                                "Made By", "BAR", "Copy Current Variation (1)", "Off" })
        EXPECT_GE (names.found.count (sample), 1u) << "not found on screen: " << sample;

    std::map<juce::String, std::vector<juce::String>> families; // family -> its names
    std::map<juce::String, juce::String> whereFound;

    for (const auto& [name, where] : names.found)
    {
        auto& members = families[familyOf (name)];
        if (std::find (members.begin(), members.end(), name) == members.end())
            members.push_back (name);
        whereFound.emplace (name, where);
    }

    juce::StringArray missing;

    for (const auto& [family, members] : families)
    {
        const bool mentioned = std::any_of (members.begin(), members.end(), [&] (const auto& n) { return mentions (text, n); });

        if (! mentioned)
            missing.add ("\"" + members.front() + "\" (" + whereFound[members.front()] + ")");
    }

    EXPECT_TRUE (missing.isEmpty()) << "The manual (" << TARVELO_HELP_SOURCE << ") does not mention "
                                    << missing.size() << " name(s) shown on screen:\n  "
                                    << missing.joinIntoString ("\n  ");
}

TEST (Manual, NamesAreMatchedAsWholeWordsAndFamilies)
{
    // "TO" is not mentioned by "STOP", "ON" not by "BUTTON"; names with signs at their ends match
    // where the signs stand.
    EXPECT_FALSE (mentions ("press STOP", "TO"));
    EXPECT_TRUE (mentions ("the TO box", "TO"));
    EXPECT_TRUE (mentions ("(\"TO\")", "TO"));
    EXPECT_FALSE (mentions ("a BUTTON", "ON"));
    EXPECT_TRUE (mentions ("marks at -3dB and -6dB", "-3dB"));
    EXPECT_TRUE (mentions ("choose Copy Current Sequencer (1) first", "Copy Current Sequencer (1)"));

    EXPECT_EQ (familyOf ("VAR 3"), "VAR #");
    EXPECT_EQ (familyOf ("Paste in Sequencer 4"), "Paste in Sequencer #");
    EXPECT_EQ (familyOf ("Copy Current Sequencer (2)"), "Copy Current Sequencer (#)");
    EXPECT_EQ (familyOf ("1/16 tr"), "1/16 tr");
    EXPECT_EQ (familyOf ("ABS"), "ABS");

    EXPECT_EQ (normalised ("RECEIVE MIDI :\n\n"), "RECEIVE MIDI");
    EXPECT_EQ (normalised ("-3dB -"), "-3dB");
    EXPECT_EQ (normalised ("Step Time Delta\n\n"), "Step Time Delta");
}

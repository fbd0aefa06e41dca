/*
 * Edits a list of (variation, cycles) entries shown in a ListBox, with this panel as the list's
 * model. The VAR box and the CNT field set curVar and curCycles. "+" inserts those as a new entry
 * after the selected row, before it with Shift held, or at the end; "-" deletes the selected row.
 * Each row is a groupField2 whose up and down buttons change that entry's cycle count. Every
 * change edits entries, then reports it through onEntryChanged, before showCurrent refreshes the
 * field, the box and the list.
 */
#include "ui/panels/Playlist.h"

#include <limits>

namespace
{
std::unique_ptr<juce::Label> makeLabel (juce::Component& parent, const char* text)
{
    auto label = panel::makeLabel (parent, TRANS (text), 17.0f, juce::Justification::centredLeft);
    label->setName ("new label");
    return label;
}

std::unique_ptr<juce::TextButton> makeButton (Playlist& parent, const char* text)
{
    auto button = std::make_unique<juce::TextButton> ("new button");
    button->setButtonText (text);
    button->addListener (&parent);
    parent.addAndMakeVisible (*button);
    return button;
}

// Hands a press or release on to the parent, in the parent's coordinates.
template <typename Handler>
void passToParent (juce::Component& c, const juce::MouseEvent& e, Handler handler)
{
    // The handler is a Component member pointer such as &juce::Component::mouseDown; nothing
    // happens if the component has no parent.
    if (auto* parent = c.getParentComponent())
        (parent->*handler) (e.getEventRelativeTo (parent));
}
} // namespace

//==================================================================================================

Playlist::passMouseComp::~passMouseComp() = default;

void Playlist::passMouseComp::mouseDown (const juce::MouseEvent& e)
{
    // Forwarded so the parent handles presses on this component as if they were made on it.
    passToParent (*this, e, &juce::Component::mouseDown);
}

void Playlist::passMouseComp::mouseUp (const juce::MouseEvent& e)
{
    passToParent (*this, e, &juce::Component::mouseUp);
}

Playlist::groupField2::groupField2 (Playlist& o) : owner (o)
{
    // label and cover are added first, so the arrow buttons lie above them and get the clicks.
    addAndMakeVisible (label);
    addAndMakeVisible (cover);
    addAndMakeVisible (upButton);
    addAndMakeVisible (downButton);
    // Starting bounds for a 100 × 16 row, which resized replaces with proportional ones.
    label.setBounds (0, 0, 100, 16);
    cover.setBounds (0, 0, 100, 16);
    upButton.setBounds (70, 2, 12, 12);
    downButton.setBounds (86, 2, 12, 12);
    upButton.addListener (this);
    downButton.addListener (this);
}

Playlist::groupField2::~groupField2() = default;

void Playlist::groupField2::mouseDown (const juce::MouseEvent& e)
{
    passToParent (*this, e, &juce::Component::mouseDown);
}

void Playlist::groupField2::mouseUp (const juce::MouseEvent& e)
{
    passToParent (*this, e, &juce::Component::mouseUp);
}

void Playlist::groupField2::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    label.setBounds (getLocalBounds());
    cover.setBounds (getLocalBounds());
    // Square buttons 80% of the row's height, at 70% and 85% of its width. For a 100 × 24 row this
    // gives 19 px buttons at x 70 and 85, y 2.
    const auto side = (int) (0.8f * h);
    upButton.setBounds ((int) (0.7f * w), (int) (0.1f * h), side, side);
    downButton.setBounds ((int) (0.85f * w), (int) (0.1f * h), side, side);
}

void Playlist::groupField2::buttonClicked (juce::Button* b)
{
    // A field whose row is below 0 ignores clicks.
    if (row < 0)
        return;

    if (b == &upButton)
        owner.cnt_up_clicked (row);
    else if (b == &downButton)
        owner.cnt_down_clicked (row);
}

//==================================================================================================

Playlist::Playlist()
{
    titleLabel = makeLabel (*this, "PLAYLIST");

    varCombo = std::make_unique<juce::ComboBox> ("new combo box");
    for (int v = 1; v <= 4; ++v)
        varCombo->addItem (juce::String (v), panel::comboid::fromValue (v - 1));
    varCombo->addItem ("-", panel::comboid::fromValue (restVariation));
    varCombo->addListener (this);
    addAndMakeVisible (*varCombo);

    addButton = makeButton (*this, "+");
    removeButton = makeButton (*this, "-");
    varLabel = makeLabel (*this, "VAR");
    cntLabel = makeLabel (*this, "CNT");

    cyclesField = std::make_unique<juce::TextEditor> ("new text editor");
    cyclesField->setMultiLine (false);
    cyclesField->setReadOnly (false);
    cyclesField->addListener (this);
    addAndMakeVisible (*cyclesField);

    listBox = std::make_unique<juce::ListBox> ("new list box");
    addAndMakeVisible (*listBox);

    // showCurrent overwrites this with curCycles at the end of the constructor.
    cyclesField->setText ("0", false);
    listBox->setModel (this);
    listBox->setRowHeight (24);
    listBox->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, listColour.withAlpha ((juce::uint8) 0x4c));

    setSize (designWidth, designHeight);
    labelFonts.record (*this);
    showCurrent();
}

Playlist::~Playlist()
{
    // The list goes first: it refers to this as its model.
    listBox.reset();
}

void Playlist::mouseUp (const juce::MouseEvent&) {}

void Playlist::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2c2c2c));
    g.fillAll (listColour.withAlpha ((juce::uint8) 0x0d));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    g.drawRect (getLocalBounds(), 2);
}

bool Playlist::keyPressed (const juce::KeyPress&)
{
    return false;
}

void Playlist::modifierKeysChanged (const juce::ModifierKeys&) {}

void Playlist::resized()
{
    const panel::Placer place { getWidth(), getHeight() };

    place (*titleLabel, 0.0f, 0.02f, 0.4f, 0.06f);
    place (*varCombo, 0.6333f, 0.04f, 0.3f, 0.08f);
    place (*addButton, 0.0333f, 0.12f, 0.1667f, 0.1f);
    place (*removeButton, 0.2333f, 0.12f, 0.1667f, 0.1f);
    place (*varLabel, 0.4667f, 0.05f, 0.1667f, 0.06f);
    place (*cntLabel, 0.4667f, 0.15f, 0.1667f, 0.06f);
    place (*cyclesField, 0.6417f, 0.145f, 0.275f, 0.06f);
    place (*listBox, 0.0f, 0.26f, 1.0f, 0.7275f);

    // Fonts scale against fontReferenceWidth and fontReferenceHeight, not designWidth and
    // designHeight.
    labelFonts.apply (*this, getWidth(), getHeight(), fontReferenceWidth, fontReferenceHeight);
}

int Playlist::leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (p.isWhitespace())
        ++p;

    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    juce::int64 value = 0;
    // One past INT_MAX, so "-2147483648" reads in full and stays in range, while longer digit runs
    // stop early.
    constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;

    // Stops at the first non-digit or once value passes limit, so value stays well within int64:
    // at most limit × 10 + 9.
    for (; p.isDigit() && value <= limit; ++p)
        value = value * 10 + (juce::int64) (*p - '0');

    value = negative ? -value : value;
    // For example, "  -12ab" gives -12 and "abc" gives 0. "99999999999" stops at 9999999999 and
    // clamps to 2147483647.
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(), value);
}

void Playlist::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    curCycles = leadingInteger (editor.getText());
}

void Playlist::textEditorTextChanged (juce::TextEditor& editor)
{
    // Read on every edit, so curCycles follows the field as it is typed, not only on Return.
    curCycles = leadingInteger (editor.getText());
}

int Playlist::getNumRows()
{
    return (int) entries.size();
}

void Playlist::paintListBoxItem (int row, juce::Graphics& g, int, int, bool selected)
{
    // Selected rows get the strongest tint and odd unselected rows a lighter stripe; even rows get
    // none.
    if (selected)
        g.fillAll (listColour.withAlpha ((juce::uint8) 0xcc));
    else if ((row % 2) == 1)
        g.fillAll (listColour.withAlpha ((juce::uint8) 0x4c));
}

juce::String Playlist::rowText (int row) const
{
    // Out-of-range rows read "-".
    if (row < 0 || row >= (int) entries.size())
        return "-";

    const auto& [variation, cycles] = entries[(size_t) row];
    // variation is zero-based, so 0 shows as "VAR  1".
    const juce::String what = variation == restVariation ? juce::String ("REST ") : "VAR  " + juce::String (variation + 1);
    return what + "\t\t\t\t\t    CYCLES : " + juce::String (cycles);
}

juce::Component* Playlist::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    // A reused groupField2 is rebound to the new row; anything else passed in is deleted and
    // replaced. The ListBox owns the component returned.
    auto* field = dynamic_cast<groupField2*> (existing);

    if (field == nullptr)
    {
        delete existing;
        field = new groupField2 (*this);
    }

    field->row = row;
    field->label.setText (rowText (row), juce::dontSendNotification);
    return field;
}

void Playlist::selectedRowsChanged (int lastRowSelected)
{
    // Only the last selected row is kept, and insertEntry and removeSelectedEntry work on it.
    selectedRow = lastRowSelected;
}

void Playlist::listBoxItemClicked (int, const juce::MouseEvent&) {}

void Playlist::comboBoxChanged (juce::ComboBox* combo)
{
    if (combo == varCombo.get())
        curVar = panel::comboid::toValue (combo->getSelectedId());
}

void Playlist::buttonClicked (juce::Button* b)
{
    if (b == addButton.get())
        insertEntry (juce::ModifierKeys::getCurrentModifiers().isShiftDown());
    else if (b == removeButton.get())
        removeSelectedEntry();
}

void Playlist::insertEntry (bool beforeSelected)
{
    auto position = (int) entries.size();

    // With 3 entries and row 1 selected, the entry goes to position 2, or to 1 with Shift. With no
    // valid selection it goes to 3, the end.
    if (selectedRow >= 0 && selectedRow < (int) entries.size())
        position = beforeSelected ? selectedRow : selectedRow + 1;

    entries.insert (entries.begin() + position, { curVar, curCycles });

    if (onEntryChanged)
        onEntryChanged (position, curVar, curCycles, true, false, false);

    showCurrent();
}

void Playlist::removeSelectedEntry()
{
    // Without a valid selection nothing is removed; selectedRow itself is not changed here.
    if (selectedRow < 0 || selectedRow >= (int) entries.size())
        return;

    const auto position = selectedRow;
    entries.erase (entries.begin() + position);

    if (onEntryChanged)
        onEntryChanged (position, -1, -1, false, true, false);

    showCurrent();
}

void Playlist::cnt_up_clicked (int row)
{
    // Without an onEntryChanged callback the count is not changed at all.
    if (! onEntryChanged || row < 0 || row >= (int) entries.size())
        return;

    auto& [variation, cycles] = entries[(size_t) row];

    // Stops at INT_MAX instead of wrapping.
    if (cycles < std::numeric_limits<int>::max())
        ++cycles;

    onEntryChanged (row, variation, cycles, false, false, false);
    showCurrent();
}

void Playlist::cnt_down_clicked (int row)
{
    if (! onEntryChanged || row < 0 || row >= (int) entries.size())
        return;

    auto& [variation, cycles] = entries[(size_t) row];

    // Never goes below 1; a count of 0 or 1 is reported unchanged.
    if (cycles >= 2)
        --cycles;

    onEntryChanged (row, variation, cycles, false, false, false);
    showCurrent();
}

void Playlist::showCurrent()
{
    cyclesField->setText (juce::String (curCycles), false);
    // The asynchronous notification makes comboBoxChanged later set curVar again from the id, to
    // the same value.
    varCombo->setSelectedId (panel::comboid::fromValue (curVar), juce::sendNotificationAsync);
    // updateContent makes the list re-query getNumRows and refresh its rows, picking up the edited
    // entries.
    listBox->updateContent();
}

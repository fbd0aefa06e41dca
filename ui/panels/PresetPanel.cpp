/*
 * Builds the preset browser's controls, places them by fractions of its size and keeps its columns
 * in step with the open path (levelPath) and the first shown level (firstLevel). The owner hands
 * over folders, name sets and the set list through feed, or the current preset through
 * setSelectedPreset. Both end in rebuildShownNames and refillColumns, which fill each column from
 * shownPresetNames under the prefix joined from the path levels before it. A column click trims
 * levelPath at its level and appends the entry. It then opens the folder in the next column, or
 * reports the preset through onPresetSelected.
 */
#include "ui/panels/PresetPanel.h"

#include "platform/AppPrefKeys.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "presets/PresetHandler.h"
#include "ui/PanelHost.h"

#include <unordered_set>

namespace
{
// The set-list label is made hidden here; setSetListVisible shows it later.
std::unique_ptr<juce::Label> makeLabel (juce::Component& parent, const char* text, float height, bool visible = true)
{
    auto label = panel::makeLabel (parent, TRANS (text), height, juce::Justification::centredLeft);
    label->setName ("new label");
    label->setVisible (visible);
    return label;
}

// Every button reports to this panel's buttonClicked. The set-list buttons start hidden and
// setSetListVisible shows them.
std::unique_ptr<juce::TextButton> makeButton (PresetPanel& parent, const char* text, bool toggles = false,
                                              bool visible = true)
{
    auto button = std::make_unique<juce::TextButton> ("new button");
    button->setButtonText (TRANS (text));
    // A fully transparent button colour lets the panel's background show through the buttons.
    button->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    button->setClickingTogglesState (toggles);
    button->addListener (&parent);
    parent.addChildComponent (*button);
    button->setVisible (visible);
    return button;
}

// Set-list entries name a factory preset by this followed by its path below the factory folder.
juce::String setListFactoryTag()
{
    return juce::String (PresetHandler::sFactorySubFolder) + "/";
}

// "Presets" becomes "Presets/", and "Presets/" stays as it is. An empty folder stays empty, which
// the root checks below treat as no folder.
juce::String withTrailingSlash (const juce::String& folder)
{
    return folder.isEmpty() || folder.endsWithChar ('/') ? folder : folder + "/";
}
} // namespace

PresetPanel::PresetPanel()
{
    setLookAndFeel (&cyanLnf);
    setOpaque (true);

    for (auto& list : placeholderLists)
    {
        list = std::make_unique<juce::ListBox> ("new component");
        addAndMakeVisible (*list);
    }

    titleLabel = makeLabel (*this, "preset", 15.0f);
    firstLevelButton = makeButton (*this, "<<");
    prevLevelButton = makeButton (*this, "<");
    nextLevelButton = makeButton (*this, ">");
    lastLevelButton = makeButton (*this, ">>");
    factoryButton = makeButton (*this, "FACTORY", true);
    userButton = makeButton (*this, "USER", true);
    closeLabel = makeLabel (*this, "X\n", 12.0f);

    closeButton = std::make_unique<juce::ImageButton> ("new button");
    closeButton->addListener (this);
    addAndMakeVisible (*closeButton);

    rowSlider = std::make_unique<juce::Slider> ("new slider");
    rowSlider->setSliderStyle (juce::Slider::LinearHorizontal);
    rowSlider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    rowSlider->setRange (-100.0, 100.0, 0.0);
    rowSlider->setColour (juce::Slider::thumbColourId, juce::Colour (0xffa0a0a0));
    rowSlider->setColour (juce::Slider::trackColourId, juce::Colour (0xff505050));
    rowSlider->addListener (this);
    addAndMakeVisible (*rowSlider);

    rowLabel = makeLabel (*this, "ROW", 12.0f);
    setListAddButton = makeButton (*this, "ADD", false, false);
    setListLabel = makeLabel (*this, "SetList", 15.0f, false);
    setListClearButton = makeButton (*this, "CLEAR", false, false);
    setListButton = makeButton (*this, "SETLIST", true, false);
    setListRemoveButton = makeButton (*this, "REM", false, false);

    // Each model learns its column index, so its click tells columnItemClicked which column it
    // came from.
    for (int k = 0; k < defaultColumns; ++k)
    {
        auto& model = columnModels[(size_t) k];
        model.column = k;
        model.lnf = &cyanLnf;
        model.onItemClicked = [this] (int column, int row, juce::String name, int kind)
        { columnItemClicked (column, row, name, kind); };

        auto& list = listBoxes[(size_t) k];
        list = std::make_unique<juce::ListBox> ("listbox" + juce::String (k));
        list->setLookAndFeel (&cyanLnf);
        list->getViewport()->setScrollBarThickness (12);
        list->getVerticalScrollBar().setLookAndFeel (&cyanLnf);
        list->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff50aa96));
        // The list keeps a pointer to a model in columnModels; the destructor resets every list
        // before the models are destroyed.
        list->setModel (&model);
        list->setOutlineThickness (2);
        list->setColour (juce::ListBox::backgroundColourId, juce::Colour (0x80303130));
        list->setColour (juce::ListBox::outlineColourId, juce::Colour (0xff505150));
        // Keys go on to the control panel (its arrow keys step through the presets).
        list->setWantsKeyboardFocus (false);
        addAndMakeVisible (*list);
    }

    // The set-list model gets its handler now, but the third list keeps its column model until
    // setSetListVisible switches it.
    setListModel.onItemClicked = [this] (int column, int row, juce::String name, int index)
    { setListItemClicked (column, row, name, index); };
    setListModel.listBox = listBoxes[2].get();
    setListModel.lnf = &cyanLnf;

    setWantsKeyboardFocus (true);
    setSize (designWidth, designHeight);
    labelFonts.record (*this);
    // The base height is read before the slider scales the rows, so every later slider move scales
    // from the unscaled height.
    baseRowHeight = listBoxes[0]->getRowHeight();

    // The synchronous notification runs applyRowHeight at once, so the remembered row height
    // applies from the start.
    rowSlider->setValue (platform::userDefaults().integerForKey (prefkeys::kAppPrefRelRowHeight),
                         juce::sendNotificationSync);

    numColumns = defaultColumns;
    setListVisible = 0;
    // The panel starts in browse mode, with the third list on its column model.
    listBoxes[2]->setModel (&columnModels[2]);

    // No names have been fed yet, so the columns start empty.
    update_UI();
}

PresetPanel::~PresetPanel()
{
    // Clearing the look and feel, and then destroying the lists that also point at cyanLnf, keeps
    // any component from outliving the cyanLnf member.
    setLookAndFeel (nullptr);

    for (auto& list : listBoxes)
        list.reset();

    setListRemoveButton.reset();
    setListButton.reset();
    setListClearButton.reset();
    setListLabel.reset();
    setListAddButton.reset();
    rowLabel.reset();
    rowSlider.reset();
    closeButton.reset();
    closeLabel.reset();
    userButton.reset();
    factoryButton.reset();
    lastLevelButton.reset();
    nextLevelButton.reset();
    prevLevelButton.reset();
    firstLevelButton.reset();
    titleLabel.reset();

    for (auto& list : placeholderLists)
        list.reset();
}

//==================================================================================================
// Layout and painting

void PresetPanel::resized()
{
    // Each call below takes x, y, width and height as fractions of the panel's size; at 800 wide,
    // 0.03 is 24 pixels.
    const panel::Placer place { getWidth(), getHeight() };

    const float placeholderX[] = { 0.03f, 0.3525f, 0.675f };
    const float columnX[] = { 0.03f, 0.3533333f, 0.6766666f };

    for (size_t k = 0; k < (size_t) defaultColumns; ++k)
        place (*placeholderLists[k], placeholderX[k], 0.1567f, 0.3075f, 0.8067f);

    place (*titleLabel, 0.035f, 0.1f, 0.625f, 0.04f);
    place (*firstLevelButton, 0.035f, 0.0267f, 0.0475f, 0.06f);
    place (*prevLevelButton, 0.0975f, 0.0267f, 0.0475f, 0.06f);
    place (*nextLevelButton, 0.16f, 0.0267f, 0.0475f, 0.06f);
    place (*lastLevelButton, 0.2225f, 0.0267f, 0.0475f, 0.06f);
    place (*factoryButton, 0.3075f, 0.0267f, 0.1025f, 0.06f);
    place (*userButton, 0.4225f, 0.0267f, 0.1025f, 0.06f);
    place (*closeLabel, 0.9725f, 0.0067f, 0.0225f, 0.0367f);
    place (*closeButton, 0.945f, 0.0067f, 0.0525f, 0.0633f);
    place (*rowSlider, 0.715f, 0.0167f, 0.19f, 0.04f);
    place (*rowLabel, 0.6775f, 0.0167f, 0.0425f, 0.04f);
    place (*setListAddButton, 0.7725f, 0.0867f, 0.065f, 0.06f);
    place (*setListLabel, 0.68f, 0.1f, 0.08f, 0.04f);
    place (*setListClearButton, 0.9125f, 0.0867f, 0.065f, 0.06f);
    place (*setListButton, 0.535f, 0.0267f, 0.1025f, 0.06f);
    place (*setListRemoveButton, 0.845f, 0.0867f, 0.065f, 0.06f);

    // The lists are placed over the placeholders, slightly narrower, so each placeholder's outline
    // frames its list.
    for (size_t k = 0; k < (size_t) defaultColumns; ++k)
        place (*listBoxes[k], columnX[k], 0.1567f, 0.2933333f, 0.8067f);

    // Fonts are scaled after the bounds are set, from the size the panel now has.
    labelFonts.apply (*this, getWidth(), getHeight(), fontReferenceWidth, fontReferenceHeight);
}

void PresetPanel::paint (juce::Graphics& g)
{
    // Opaque: the grid behind it would show through its rows.
    g.fillAll (juce::Colour (0xff202020));
    g.setColour (juce::Colour (0xff4b4b4b));
    g.drawRect (getLocalBounds(), 2);
}

bool PresetPanel::keyPressed (const juce::KeyPress& key)
{
    return PanelHost::closeOnEscape (*this, key);
}

void PresetPanel::modifierKeysChanged (const juce::ModifierKeys&) {}

void PresetPanel::timerCallback() {}

//==================================================================================================
// Moving and resizing

void PresetPanel::mouseDown (const juce::MouseEvent& e)
{
    // Only a press in the bottom-right twentieth of both width and height starts a resize: at
    // 800×600 that means x above 760 and y above 570.
    if (e.position.x / (float) getWidth() > 0.95f && e.position.y / (float) getHeight() > 0.95f)
    {
        ++resizeDrag;
        resizeOrigin = getBounds();
    }
}

void PresetPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (resizeDrag == 0)
    {
        // Any other press moves the panel instead.
        drag.drag (*this, e);
        return;
    }

    // The top-left corner stays; the size never goes below the minimum (nor below the size the
    // drag started from, when the owner made the panel smaller than that).
    const auto d = (e.position - e.mouseDownPosition).roundToInt();
    // For example, from a width of 800 a drag of −200 gives max(600, min(700, 800)) = 700. From
    // 650 the floor is min(700, 650) = 650.
    const auto w = juce::jmax (resizeOrigin.getWidth() + d.x, juce::jmin (minimumWidth, resizeOrigin.getWidth()));
    const auto h = juce::jmax (resizeOrigin.getHeight() + d.y, juce::jmin (minimumHeight, resizeOrigin.getHeight()));
    setBounds (resizeOrigin.getX(), resizeOrigin.getY(), w, h);
}

void PresetPanel::mouseUp (const juce::MouseEvent&)
{
    // A release ends both a resize and a move.
    resizeDrag = 0;
    drag.release();
}

//==================================================================================================
// Buttons and slider

void PresetPanel::buttonClicked (juce::Button* b)
{
    if (b == firstLevelButton.get())
        showFirstLevel();
    else if (b == prevLevelButton.get())
        showPreviousLevel();
    else if (b == nextLevelButton.get())
        showNextLevel();
    else if (b == lastLevelButton.get())
        showLastLevel();
    else if (b == factoryButton.get())
        toggleFactory();
    else if (b == userButton.get())
        toggleUser();
    else if (b == closeButton.get())
        closePanel();
    else if (b == setListAddButton.get())
        reportSetListEdit (1, setListModel.selectedRow);
    else if (b == setListClearButton.get())
        reportSetListEdit (2, 0);
    else if (b == setListRemoveButton.get())
        reportSetListEdit (3, 0);
    // SETLIST only toggles: no control shows the set-list column.
}

void PresetPanel::sliderValueChanged (juce::Slider* s)
{
    if (s == rowSlider.get())
        applyRowHeight ((float) s->getValue());
}

void PresetPanel::showFirstLevel()
{
    firstLevel = 0;
    update_UI();
}

void PresetPanel::showPreviousLevel()
{
    // The first column cannot go above the top level.
    if (firstLevel < 1)
        return;

    --firstLevel;
    update_UI();
}

void PresetPanel::showNextLevel()
{
    // maxLevel bounds the shift, so the last column still shows the deepest level of the path.
    if (firstLevel >= maxLevel)
        return;

    ++firstLevel;
    update_UI();
}

void PresetPanel::showLastLevel()
{
    // A maxLevel below 1 takes the columns back to level 0.
    firstLevel = maxLevel >= 1 ? maxLevel : 0;
    update_UI();
}

void PresetPanel::toggleFactory()
{
    // The flags hold 0 or 1, and 1 − x flips between them.
    showFactory = 1 - showFactory;
    update_UI();
}

void PresetPanel::toggleUser()
{
    showUser = 1 - showUser;
    update_UI();
}

void PresetPanel::closePanel()
{
    // Without a host the click does nothing.
    if (auto* host = PanelHost::of (*this))
        host->hidePanel (this);
}

void PresetPanel::applyRowHeight (float v)
{
    // The value is stored truncated: 37.6 is stored as 37.
    platform::userDefaults().setInteger (prefkeys::kAppPrefRelRowHeight, (int) v);

    // Up to three times the base height above 0, down to three quarters below.
    const float factor = v < 0.0f ? 0.25f : 2.0f;
    const float term = v * factor / 100.0f;
    // With a base height of 22: v = 100 gives term 2 and 66 pixels; v = 50 gives 44; v = −100
    // gives term −0.25 and 16 pixels (16.5 truncated). The height never goes below 1.
    const int h = juce::jmax (1, (int) ((double) baseRowHeight * (1.0 + (double) term)));

    for (auto& list : listBoxes)
    {
        list->setRowHeight (h);
        // updateContent rebuilds the visible rows at the new height.
        list->updateContent();
    }
}

void PresetPanel::reportSetListEdit (int action, int row)
{
    if (onSetListEdit)
        onSetListEdit (selectedPreset, action, row);
}

//==================================================================================================
// The open path

juce::String PresetPanel::levelAt (int level) const
{
    return level >= 0 && level < (int) levelPath.size() ? levelPath[(size_t) level] : juce::String();
}

juce::String PresetPanel::pathPrefix (int levels) const
{
    juce::String prefix;
    // A request for more levels than the path has stops at the path's end. For example, with
    // {"Bass/", "Warm/", "Pad"}, pathPrefix(2) is "Bass/Warm/".
    const auto n = juce::jmin (levels, (int) levelPath.size());

    for (int i = 0; i < n; ++i)
        prefix += levelPath[(size_t) i];

    return prefix;
}

bool PresetPanel::isListed (const juce::String& path) const
{
    if (shownPresetNames.count (path) > 0)
        return true;

    // Listed user names are relative to the user folder, so a full user path is checked again with
    // userRoot cut off.
    return userRoot.isNotEmpty() && path.startsWith (userRoot)
           && shownPresetNames.count (path.substring (userRoot.length())) > 0;
}

void PresetPanel::setTitle (const juce::String& text)
{
    titleLabel->setText (text, juce::dontSendNotification);
}

void PresetPanel::enableNavigation()
{
    // The navigation buttons are enabled only when the path reaches below what the columns show
    // from level 0.
    const bool enabled = maxLevel > 0;

    for (auto* b : { firstLevelButton.get(), prevLevelButton.get(), nextLevelButton.get(), lastLevelButton.get() })
        b->setEnabled (enabled);
}

//==================================================================================================
// Filling the columns

void PresetPanel::setListPresetNames (int column, int, const std::set<juce::String>& names, juce::String prefix)
{
    if (column < 0 || column >= defaultColumns)
        return;

    // A prefix gets a trailing "/" so that "Bass" cannot match "Bassline/…".
    if (prefix.isNotEmpty() && ! prefix.endsWithChar ('/'))
        prefix += "/";

    // Factory names arrive as full paths and user names usually relative to their folder, so the
    // prefix is tried under each root and, for other names, on its own.
    const auto factoryPrefix = factoryRoot + prefix;
    const auto userPrefix = userRoot + prefix;
    const auto wanted = levelAt (firstLevel + column);

    std::vector<PresetListModel::preset_item> items;
    std::unordered_set<juce::String> folders;
    int rowToSelect = -1;

    // The names come sorted from the set. For example, with prefix "Bass/", "Bass/Warm/Pad" gives
    // the folder entry "Warm/" and "Bass/Sub" gives "Sub"; "Lead" is skipped.
    for (const auto& name : names)
    {
        juce::String rel;
        // A name under neither root counts as a user preset.
        int kind = 2;

        if (factoryRoot.isNotEmpty() && name.startsWith (factoryRoot))
        {
            if (! name.startsWith (factoryPrefix))
                continue;

            rel = name.substring (factoryPrefix.length());
            kind = 1;
        }
        else if (userRoot.isNotEmpty() && name.startsWith (userRoot))
        {
            if (! name.startsWith (userPrefix))
                continue;

            rel = name.substring (userPrefix.length());
        }
        else
        {
            if (! name.startsWith (prefix))
                continue;

            rel = name.substring (prefix.length());
        }

        const auto slash = rel.indexOfChar ('/');
        juce::String entry;

        if (slash >= 0)
        {
            entry = rel.substring (0, slash + 1);

            // One entry stands for everything below a folder, factory and user alike.
            if (! folders.insert (entry).second)
                continue;

            kind = 0;
        }
        else
        {
            entry = rel;
        }

        // Because duplicates are skipped first, a folder's row is the one where it first appeared.
        if (entry == wanted)
            rowToSelect = (int) items.size();

        items.push_back ({ entry, kind });
    }

    auto& model = columnModels[(size_t) column];
    model.items = std::move (items);

    auto& list = *listBoxes[(size_t) column];

    // In set-list mode the third list shows another model; the column model is still filled, but
    // that list is left alone.
    if (list.getModel() != &model)
        return;

    list.updateContent();

    // The arguments keep the list from scrolling and clear any other selection. Only a mouse click
    // reaches the model's click handler, so selecting here reports nothing.
    if (rowToSelect >= 0)
        list.selectRow (rowToSelect, true, true);
    else
        list.deselectAllRows();
}

void PresetPanel::emptyColumn (int column)
{
    if (column < 0 || column >= defaultColumns)
        return;

    columnModels[(size_t) column].items.clear();

    auto& list = *listBoxes[(size_t) column];

    if (list.getModel() == &columnModels[(size_t) column])
    {
        list.updateContent();
        list.deselectAllRows();
    }
}

void PresetPanel::rebuildShownNames()
{
    // With only USER on, the user names are copied as they are. Otherwise the factory names and
    // then the user names are merged, and with neither on the set stays empty.
    if (showUser > 0 && showFactory <= 0)
    {
        shownPresetNames = userPresetNames;
        return;
    }

    shownPresetNames.clear();

    if (showFactory > 0)
        shownPresetNames = factoryPresetNames;

    if (showUser > 0)
        shownPresetNames.insert (userPresetNames.begin(), userPresetNames.end());
}

void PresetPanel::refillColumns()
{
    // The clamp keeps firstLevel in range after the path has become shorter.
    firstLevel = juce::jlimit (0, (int) levelPath.size(), firstLevel);

    auto prefix = pathPrefix (firstLevel);
    int column = 0;

    // For example, with levelPath {"Bass/", "Pad"} and firstLevel 0: column 0 lists the top level
    // with "Bass/" selected. Column 1 lists under "Bass/" with "Pad" selected, and the loop stops
    // there.
    for (; column < numColumns; ++column)
    {
        setListPresetNames (column, 0, shownPresetNames, prefix);

        const auto seg = levelAt (firstLevel + column);

        // The path ends here, or with a preset: nothing lies below it.
        if (! seg.endsWithChar ('/'))
            break;

        prefix += seg;
    }

    // ++column skips the column the loop stopped at, which has just been filled. When the loop ran
    // to the end, nothing is emptied.
    for (++column; column < numColumns; ++column)
        emptyColumn (column);

    enableNavigation();
}

void PresetPanel::update_UI()
{
    // Without dontSendNotification, setting the toggle would send a click back to buttonClicked
    // and flip the flag again.
    factoryButton->setToggleState (showFactory > 0, juce::dontSendNotification);
    userButton->setToggleState (showUser > 0, juce::dontSendNotification);
    rebuildShownNames();
    refillColumns();
}

//==================================================================================================
// Clicks in the columns

void PresetPanel::columnItemClicked (int column, int row, juce::String name, int kind)
{
    platform::log::notice ("\nLevel %d Row %d Selected : %s", column, row, platform::log::escaped (name).c_str());

    const int level = firstLevel + column;

    // A column only shows entries whose levels above are on the open path.
    if (column < 0 || column >= numColumns || level > (int) levelPath.size() || name.isEmpty())
        return;

    // Any deeper part of the path is dropped. For example, {"A/", "B/", "P"} clicked at column 0
    // on "C/" becomes {"C/"}.
    levelPath.resize ((size_t) level);
    levelPath.push_back (name);

    if (kind == 0)
    {
        if (column == numColumns - 1)
        {
            // The columns move one level to the left; the last one shows the clicked folder.
            ++firstLevel;
            auto prefix = pathPrefix (firstLevel);

            // For example, a folder "C/" clicked in column 2 at firstLevel 0 makes firstLevel 1.
            // Column 0 then lists under "A/" with "B/" selected, column 1 lists under "A/B/" with
            // "C/" selected, and column 2 lists the content of "C/".
            for (int i = 0; i < numColumns; ++i)
            {
                setListPresetNames (i, 0, shownPresetNames, prefix);
                prefix += levelAt (firstLevel + i);
            }
        }
        else
        {
            // The clicked folder's content goes into the next column, and the columns beyond it
            // are emptied.
            setListPresetNames (column + 1, 0, shownPresetNames, pathPrefix (level + 1));

            for (int i = column + 2; i < numColumns; ++i)
                emptyColumn (i);
        }

        // Opening a folder chooses nothing: the line keeps naming the current preset.
        setTitle (placeOf (selectedPreset));
    }
    else
    {
        for (int i = column + 1; i < numColumns; ++i)
            emptyColumn (i);

        const auto rel = pathPrefix (level) + name;
        // For example, with factoryRoot "/lib/F/", the path {"Bass/"} and the name "Pad" give
        // "/lib/F/Bass/Pad".
        const auto full = (kind == 1 ? factoryRoot : userRoot) + rel;

        // A second click on the current preset reports nothing.
        if (full != selectedPreset)
        {
            selectedPreset = full;

            if (onPresetSelected)
                onPresetSelected (full, kind, -1);
        }

        setTitle (placeOf (full));
    }

    // The levels above the first column stay reachable after a click lower down.
    maxLevel = juce::jmax ((int) levelPath.size() + (kind == 0 ? 1 : 0) - numColumns, firstLevel);
    enableNavigation();
}

void PresetPanel::setListItemClicked (int, int row, juce::String name, int)
{
    platform::log::notice ("\nSetlist Row %d Selected : %s", row, platform::log::escaped (name).c_str());

    // A click off the rows (row −1) or on an empty name clears the set-list selection.
    if (row < 0 || name.isEmpty())
    {
        listBoxes[2]->deselectAllRows();
        setListSelection = {};
        return;
    }

    const auto factoryTag = setListFactoryTag();
    const bool factory = name.startsWith (factoryTag);
    // A tagged entry "<tag>Bass/Pad" becomes factoryRoot + "Bass/Pad"; any other entry is relative
    // to the user folder.
    const auto path = factory ? factoryRoot + name.substring (factoryTag.length()) : userRoot + name;
    setListSelection = path;

    if (onPresetSelected)
        onPresetSelected (path, factory ? 1 : 2, row);
}

//==================================================================================================
// The owner's feed

juce::String PresetPanel::placeOf (const juce::String& fullPath) const
{
    if (fullPath.isEmpty())
        return {};

    // For example, with factoryRoot "/lib/F/", "/lib/F/Bass/Pad" becomes "Factory::Bass/Pad".
    if (factoryRoot.isNotEmpty() && fullPath.startsWith (factoryRoot))
        return "Factory::" + fullPath.substring (factoryRoot.length());

    // A user preset arrives as its full path or, as the current preset, relative to the folder.
    return "User::" + (userRoot.isNotEmpty() && fullPath.startsWith (userRoot) ? fullPath.substring (userRoot.length()) : fullPath);
}

void PresetPanel::setSelectedPreset (juce::String fullPath, int setListRow)
{
    // The path line names the current preset's place, or nothing when none is current.
    const auto title = placeOf (fullPath);
    setTitle (title);

    // The title is updated first. An unchanged preset then returns, so the levels the user moved
    // to stay as they are.
    if (fullPath == selectedPreset)
        return;

    // For an empty path the title is empty, so rel and then levelPath end up empty.
    const auto rel = title.fromFirstOccurrenceOf ("::", false, false);
    levelPath.clear();

    // Each piece keeps its slash: "Bass/Warm/Pad" becomes {"Bass/", "Warm/", "Pad"}.
    for (int start = 0; start < rel.length();)
    {
        const auto slash = rel.indexOfChar (start, '/');
        const auto end = slash < 0 ? rel.length() : slash + 1;
        levelPath.push_back (rel.substring (start, end));
        start = end;
    }

    // With three columns, a five-entry path gives firstLevel 2, so the preset sits selected in the
    // last column.
    firstLevel = maxLevel = juce::jmax (0, (int) levelPath.size() - numColumns);
    selectedPreset = fullPath;

    if (setListVisible != 0)
    {
        const auto entryName = title.startsWith ("Factory::") ? setListFactoryTag() + rel : rel;
        auto row = setListRow;

        // A row outside the set list is replaced by a search for the entry whose name matches.
        if (row < 0 || row >= (int) setListModel.entries.size())
        {
            row = -1;

            for (size_t i = 0; i < setListModel.entries.size() && row < 0; ++i)
                if (setListModel.entries[i].second == entryName)
                    row = (int) i;
        }

        if (row >= 0)
            listBoxes[2]->selectRow (row, true, true);
        else
            listBoxes[2]->deselectAllRows();
    }

    update_UI();
}

void PresetPanel::setCurSetList (const SetList& setList)
{
    // The set list is stored even while hidden and is shown when set-list mode is switched on.
    setListModel.entries = setList;

    if (setListVisible != 0)
        listBoxes[2]->updateContent();
}

void PresetPanel::setSetListVisible (int visible)
{
    setListVisible = visible;

    if (visible != 0)
    {
        // In set-list mode two columns browse and the third shows the set list.
        numColumns = 2;
        listBoxes[2]->setModel (&setListModel);
        listBoxes[2]->updateContent();
    }
    else
    {
        numColumns = defaultColumns;
        listBoxes[2]->setModel (&columnModels[2]);
    }

    for (auto* c : std::initializer_list<juce::Component*> { setListAddButton.get(), setListRemoveButton.get(),
                                                             setListClearButton.get(), setListLabel.get() })
        c->setVisible (visible != 0);

    update_UI();
}

bool PresetPanel::feedChanges (const juce::String& userFolder, const std::set<juce::String>& userNames,
                               const juce::String& factoryFolder, const std::set<juce::String>& factoryNames,
                               const SetList& setList) const
{
    // The folders are compared after the trailing "/" is added, so "Presets" and "Presets/" count
    // as the same.
    return withTrailingSlash (userFolder) != userRoot || withTrailingSlash (factoryFolder) != factoryRoot
           || userNames != userPresetNames || factoryNames != factoryPresetNames || setList != setListModel.entries;
}

bool PresetPanel::feed (const juce::String& userFolder, const std::set<juce::String>& userNames,
                        const juce::String& factoryFolder, const std::set<juce::String>& factoryNames,
                        const SetList& setList)
{
    if (! feedChanges (userFolder, userNames, factoryFolder, factoryNames, setList))
        return false;

    userRoot = withTrailingSlash (userFolder);
    factoryRoot = withTrailingSlash (factoryFolder);

    if (userNames != userPresetNames)
        userPresetNames = userNames;

    if (factoryNames != factoryPresetNames)
        factoryPresetNames = factoryNames;

    // setCurSetList also refreshes the third list when it shows the set list.
    if (setList != setListModel.entries)
        setCurSetList (setList);

    rebuildShownNames();

    // A selection that is no longer listed leaves nothing to show at a deeper level.
    if (! isListed (selectedPreset))
        firstLevel = 0;

    // refillColumns clamps firstLevel to the path and re-enables navigation to match.
    refillColumns();
    return true;
}

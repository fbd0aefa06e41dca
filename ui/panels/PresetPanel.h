#pragma once

#include "ui/PanelHelpers.h"
#include "ui/panels/PresetListModel.h"
#include "ui/panels/SetListModel.h"
#include "ui/theme/TarvLNF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// The preset browser: a floating panel that shows the factory and user presets as a folder tree in
// three columns. The first column shows one level of the tree, each further column the content of
// the folder selected in the column before it; the navigation buttons shift the levels when the
// tree is deeper than three. FACTORY and USER choose which presets are listed. A click on a preset
// reports its full path to the owner, which loads it: the panel knows nothing of preset files, it
// works on the name sets it is fed and on path texts.
//
// The panel is dragged by its background and resized from its bottom-right corner; ROW sets the
// columns' row height, remembered in the user defaults. A set-list mode (the third column showing
// the set list, with its own buttons) is built but no control switches it on.
class PresetPanel : public juce::Component,
                    public juce::Timer,
                    public juce::Button::Listener,
                    public juce::Slider::Listener
{
public:
    using SetList = std::vector<std::pair<int, juce::String>>;

    static constexpr int designWidth = 800;
    static constexpr int designHeight = 600;
    // Labels keep their design heights down to this size and shrink below it.
    static constexpr int fontReferenceWidth = 174;
    static constexpr int fontReferenceHeight = 202;
    // The corner resize stops here: the button texts still fit their buttons, and the buttons, the
    // slider and the columns stay large enough to read and hit.
    static constexpr int minimumWidth = 700;
    static constexpr int minimumHeight = 420;
    static constexpr int defaultColumns = 3;

    PresetPanel();
    ~PresetPanel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    // Escape closes the panel while it has the keyboard (a click on its background gives it);
    // other keys travel on.
    bool keyPressed (const juce::KeyPress&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;

    //==============================================================================================
    // What the owner calls

    // Sets the toggles, rebuilds the listed names and refills the columns along the open path.
    void update_UI();

    // Fills one column with the folders and presets of `names` that lie under `prefix`, selecting
    // the entry of the open path at that column's level.
    void setListPresetNames (int column, int unused, const std::set<juce::String>& names, juce::String prefix);

    // Shows a preset as the selection: the title, the open path down to it and the levels that put
    // it into the last column. The path already selected changes nothing.
    void setSelectedPreset (juce::String fullPath, int setListRow);

    void setCurSetList (const SetList& setList);
    void setSetListVisible (int visible);

    // The feed of the owner's preset lists: the user and factory folders (a "/" is added when
    // missing), their name sets (user names relative to their folder, factory names full paths,
    // both without extension) and the set list. `feedChanges` says, without touching anything,
    // whether a feed would change what the panel holds: a few comparisons, cheap enough for a
    // 200 ms poll. `feed` applies it when it changes something and returns whether it did; when it
    // does and the selected preset is no longer listed, the first column goes back to the top
    // level.
    bool feedChanges (const juce::String& userFolder, const std::set<juce::String>& userNames,
                      const juce::String& factoryFolder, const std::set<juce::String>& factoryNames,
                      const SetList& setList) const;
    bool feed (const juce::String& userFolder, const std::set<juce::String>& userNames,
               const juce::String& factoryFolder, const std::set<juce::String>& factoryNames,
               const SetList& setList);

    // (full path without extension, kind 1 factory or 2 user, set-list row or -1)
    std::function<void (juce::String, int, int)> onPresetSelected;
    // (preset path, action 1 add, 2 clear, 3 remove, row)
    std::function<void (juce::String, int, int)> onSetListEdit;

    //==============================================================================================
    // What the handlers do (the tests call these)

    void columnItemClicked (int column, int row, juce::String name, int kind);
    void setListItemClicked (int column, int row, juce::String name, int presetIndex);
    void showFirstLevel();
    void showPreviousLevel();
    void showNextLevel();
    void showLastLevel();
    void toggleFactory();
    void toggleUser();
    void closePanel();
    void applyRowHeight (float sliderValue);

    // The open path's entry at a level, or an empty string beyond the path.
    juce::String levelAt (int level) const;
    // The open path's entries 0 .. levels − 1 joined.
    juce::String pathPrefix (int levels) const;
    // Whether a preset path (full, or relative to the user folder) is among the listed names.
    bool isListed (const juce::String& path) const;

    //==============================================================================================
    // State

    int numColumns = defaultColumns;
    int setListVisible = 0;
    SetListModel setListModel;
    std::array<PresetListModel, defaultColumns> columnModels;

    std::set<juce::String> userPresetNames;
    std::set<juce::String> factoryPresetNames;
    std::set<juce::String> shownPresetNames;

    // The open path, one entry per level: folders with their trailing "/", then the selected
    // preset's name. It grows with the path: names are as deep as the preset store allows.
    std::vector<juce::String> levelPath;
    int firstLevel = 0;
    int maxLevel = 0;
    int baseRowHeight = 22;
    juce::String selectedPreset;
    juce::String setListSelection;
    panel::LabelFonts labelFonts;
    TarvLNF_Cyan cyanLnf;
    panel::PanelDrag drag;
    juce::String factoryRoot, userRoot;
    int showUser = 1;
    int showFactory = 1;
    int resizeDrag = 0;
    juce::Rectangle<int> resizeOrigin;

    // Children, in the order they are added.
    std::array<std::unique_ptr<juce::ListBox>, defaultColumns> placeholderLists;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::TextButton> firstLevelButton;
    std::unique_ptr<juce::TextButton> prevLevelButton;
    std::unique_ptr<juce::TextButton> nextLevelButton;
    std::unique_ptr<juce::TextButton> lastLevelButton;
    std::unique_ptr<juce::TextButton> factoryButton;
    std::unique_ptr<juce::TextButton> userButton;
    std::unique_ptr<juce::Label> closeLabel;
    std::unique_ptr<juce::ImageButton> closeButton;
    std::unique_ptr<juce::Slider> rowSlider;
    std::unique_ptr<juce::Label> rowLabel;
    std::unique_ptr<juce::TextButton> setListAddButton;
    std::unique_ptr<juce::Label> setListLabel;
    std::unique_ptr<juce::TextButton> setListClearButton;
    std::unique_ptr<juce::TextButton> setListButton;
    std::unique_ptr<juce::TextButton> setListRemoveButton;
    std::array<std::unique_ptr<juce::ListBox>, defaultColumns> listBoxes;

private:
    void rebuildShownNames();
    void refillColumns();
    void emptyColumn (int column);
    void enableNavigation();
    void setTitle (const juce::String& text);
    // The path line for a preset: "Factory::" or "User::" and its path below its folder; nothing
    // for no preset.
    juce::String placeOf (const juce::String& fullPath) const;
    void reportSetListEdit (int action, int row);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};

#pragma once

#include "ui/ComboBox_IgnoreKeys.h"
#include "ui/PanelHelpers.h"
#include "ui/NoticeBox.h"
#include "ui/PanelHost.h"
#include "ui/PresetMenu.h"
#include "ui/TempoKnob.h"
#include "ui/ViewportNotif.h"
#include "ui/theme/BlinkingLed.h"
#include "ui/theme/TarvLNF.h"
#include "ui/window/KeyboardHolder.h"
#include "ui/window/TicksWhileShown.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

class TarveloAudioProcessor;
class TextEditPanel;
class radioSelectionPanel;
class SeqPanelB;
class SeqColMargin;
class SeqPanelRun;
class AdvancedPanel1;
class SeqSettings;
class PresetPanel;
class Playlist;

// The editor's main panel: the header with the preset, transport, tempo and edit controls and the
// activity LEDs; the step grid and its row labels, each in a viewport, and the Run view that can take
// their place; the floating settings panels, the preset browser and the save dialog. It builds and
// owns all of them, lays them out in proportion to its size, refreshes them from the processor and
// dispatches their commands. Message thread only.
//
// The work is split by concern: construction, layout, painting, keys and closing of panels in
// ControlPanel.cpp; refresh and indicators in ControlPanelRefresh.cpp; transport, tempo and edit
// commands in ControlPanelCommands.cpp; the preset menu and commands in ControlPanelPresets.cpp;
// copy and paste in ControlPanelCopyPaste.cpp.
class ControlPanel : public juce::Component,
                     public PanelHost,
                     public juce::TextEditor::Listener,
                     public juce::Button::Listener,
                     public juce::ComboBox::Listener,
                     public juce::Slider::Listener
{
public:
    static constexpr int designWidth = 1182;
    static constexpr int designHeight = 886;
    // Below this size the fonts shrink with the panel.
    // The font height of the lights' captions (MIDI PLAY, MIDI CLOCK, MIDI OUT, the channels).
    static constexpr float lightCaptionHeight = 12.0f;
    // The room a floating panel leaves to the panel's edges when it is sized to fit.
    static constexpr int floatingMargin = 8;
    static constexpr int referenceWidth = 1000;
    static constexpr int referenceHeight = 750;

    explicit ControlPanel (TarveloAudioProcessor& processor);
    ~ControlPanel() override;

    // ---- layout, painting, keys (ControlPanel.cpp) ----------------------------------------------
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    // Up and down load the previous and next preset, left and right select the previous and next
    // sequence (modulo 4); other keys travel on.
    bool keyPressed (const juce::KeyPress&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void resized() override;
    // Closes a floating panel (and turns its toggle off); other components are ignored.
    void hidePanel (juce::Component* panel) override;

    // ---- refresh and indicators (ControlPanelRefresh.cpp) -----------------------------------------
    // Full refresh: every header control from the processor, the current sequence's look and
    // colours, the sub-panels that show, and the preset lists when what they show changed.
    void update_UI();
    // The controls whose visibility or state depends on other settings.
    void update_dependant_UI() override;
    // One 20 ms tick of the indicators, polling and deferred actions (what runs while the panel
    // shows).
    void tick();

    // ---- transport, tempo and edit commands (ControlPanelCommands.cpp) ---------------------------
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    // One press of TAP at `now`.
    void tapTempo (std::chrono::steady_clock::time_point now);
    // Moves the current sequence by `delta` (modulo 4) through the SelCurLayer parameter.
    void stepSequence (int delta);
    // Step recording on or off for the current sequence.
    void setStepRecording (bool on);
    // Where the help document of this format is.
    juce::File helpDocument() const;
    void openHelp();
    // What the logo shows: the About notice.
    void showAbout();

    // ---- preset menu and commands (ControlPanelPresets.cpp) --------------------------------------
    void comboBoxChanged (juce::ComboBox*) override;
    // Rebuilds the presets menu and its selection, the author label, SAVE and the browser's lists.
    void updateUserPresets();
    // The author label, from the store's author of the current state.
    void showPresetAuthor();
    // Whether the store's preset lists or set list differ from what the browser was last fed (the
    // folders are those of the last feed: working them out may touch the disk).
    bool browserFeedChanged();
    // What a presets menu item does (the items' actions call it with their ids).
    void presetMenuChosen (int id);
    void add_preset();
    // The save dialog's line on where a preset goes: "Saved in" and the folder (the home as "~").
    static juce::String saveFolderText (const juce::File& folder);
    void save_preset();
    void browse_presets();
    // The save dialog's result: (dialog, 1 for OK or 0, name, author, comment).
    void saveDialogResult (TextEditPanel* dialog, int ok, juce::String name, juce::String madeBy,
                           juce::String comment);
    // The preset browser's choice and set-list edit.
    void presetSelected (juce::String path, int kind, int setListRow);
    void setListEdited (juce::String name, int action, int row);
    // The preset buttons.
    void nextPreset();
    void prevPreset();
    void toggleBrowser();
    // The remove confirmation: a question inside the editor, and its answer.
    void confirmRemove();
    void removeAnswered (int result, const juce::String& name);
    // A message with OK inside the editor (a new one replaces an open one): what a command did,
    // or why it could not.
    void showNotice (const juce::String& title, const juce::String& message);
    // Where the notices and questions show: inside the editor, centred, never as a window of
    // their own, laid out again as the editor changes its size.
    juce::Component& boxHolder();
    // The file chooser's answer.
    void presetFileChosen (const juce::Array<juce::URL>& results);
    // The smallest editor the file chooser opens inside; a smaller one gets a window of its own.
    static constexpr int chooserMinWidth = 600;
    static constexpr int chooserMinHeight = 500;

    // ---- copy and paste (ControlPanelCopyPaste.cpp) ---------------------------------------------
    // The copy-and-paste menu for the current sequence and variation; its items carry their actions.
    juce::PopupMenu copyPasteMenu();
    void showCopyPasteMenu();

    // ---- fields -------------------------------------------------------------------------------
    TarveloAudioProcessor& processor;
    int timerIntervalMs = 20;
    int presetComboBusy = 0;
    int timerTicks = 0;
    juce::String lastShownPresetName;
    panel::LabelFonts labelDesignHeights;
    int tempoLedCountdown = 0;
    int presetComboChanges = 0;
    int updateUICountdown = 0;
    int updateUIDelayTicks = 180;
    int lastSeenModifiedCount = 0;
    int lastShownUserPresetCount = -1;
    int scrollSyncGuard = 0;
    int deferredBrowse = 0;
    juce::String lastShownFilterCategory;
    // What the preset lists showed when they were last rebuilt: a rebuild happens only when one of
    // these changes.
    bool lastShownModified = false;
    int lastShownPresetIndex = -2;
    int lastShownFactoryPresetCount = -1;
    juce::String lastShownExtPath;

    // The font scale of the last layout (1 at or above the reference size).
    float fontScale = 1.0f;
    // Whether the panel is done taking the keyboard at its start: in the standalone once its window
    // holds the keyboard (the window may map, and the window manager hand it the keyboard, some
    // ticks after it shows); in a host at once, as a click into the editor takes it there.
    bool keyFocusTaken = false;
    bool takesFocusWhenShown() const;
    // Keeps the keyboard with the panel while its window holds it and nothing inside uses it.
    KeyboardHolder keyboardHolder { *this };
    // The ticks, while the panel shows.
    TicksWhileShown ticks { *this, juce::jmax (1, timerIntervalMs), [this] { tick(); } };

    // TAP's clock; tests replace it.
    std::function<std::chrono::steady_clock::time_point()> tapClock = [] { return std::chrono::steady_clock::now(); };

    // Refreshes since construction, and rebuilds of the preset lists by update_UI.
    int updateCount = 0;
    int presetListRebuilds = 0;
    // Calls of updateUserPresets since construction.
    int presetListUpdates = 0;

    static constexpr const char* helpFileName = "TarveloHelp.pdf";

    // ---- looks, built before any widget ------------------------------------------------------------
    ForcePopupsInParentWindow forcePopupsLnf;
    TarvLNF_Cyan cyanLnf;
    TarvLNF_Magenta magentaLnf;
    TarvLNF_Green greenLnf;
    TarvLNF_BlueishGreen blueishGreenLnf;
    TarvLNF plainLnf;

    // ---- sub-panels -------------------------------------------------------------------------------
    std::unique_ptr<AdvancedPanel1> advancedPanel;
    std::unique_ptr<SeqSettings> seqSettings;
    std::unique_ptr<SeqPanelB> stepGrid;
    std::unique_ptr<SeqColMargin> rowMargin;
    std::unique_ptr<Playlist> playlist;

    // Owned by the preset commands.
    std::unique_ptr<NoticeBox> removePresetBox;
    std::unique_ptr<NoticeBox> noticeBox;
    std::unique_ptr<juce::FileChooser> presetChooser;
    juce::String lastBrowseFolder;
    PresetMenu presetMenu;
    // The user and factory folders the browser was last fed.
    juce::String fedUserFolder, fedFactoryFolder;

    // ---- header widgets and floating components, in stacking order --------------------------------
    std::unique_ptr<PresetPanel> presetPanel;
    std::unique_ptr<juce::TextButton> advButton;
    std::unique_ptr<juce::ImageButton> logoButton;
    std::unique_ptr<juce::TextButton> helpButton;
    std::unique_ptr<ComboBox_IgnoreKeys> presetsCombo;
    std::unique_ptr<BlinkingLed> tempoLed;
    std::unique_ptr<TempoKnob> tempoKnob;
    std::unique_ptr<juce::Label> bpmLabel;
    std::unique_ptr<juce::TextButton> dawButton;
    std::unique_ptr<juce::TextButton> tapButton;
    std::unique_ptr<TextEditPanel> saveDialog;
    std::unique_ptr<juce::Label> presetAuthorLabel;
    std::unique_ptr<BlinkingLed> dawLed;          // no role: every refresh hides it
    std::unique_ptr<juce::TextButton> altButton;
    std::unique_ptr<BlinkingLed> altLed;
    std::unique_ptr<juce::TextButton> nextButton;
    std::unique_ptr<juce::TextButton> prevButton;
    std::unique_ptr<BlinkingLed> spareLed;        // no role: laid out with zero width
    std::unique_ptr<juce::TextButton> stopAllNotesButton;
    std::unique_ptr<juce::TextButton> browseButton;
    std::unique_ptr<juce::TextButton> addButton;
    std::unique_ptr<juce::TextButton> saveButton;
    std::unique_ptr<juce::TextButton> startButton;
    std::unique_ptr<juce::TextButton> setButton;
    std::unique_ptr<ViewportNotif> stepGridViewport;
    std::unique_ptr<juce::TextButton> stepButton;
    std::unique_ptr<ViewportNotif> rowLabelViewport;
    std::array<std::unique_ptr<juce::TextButton>, 4> varButtons;
    std::array<std::unique_ptr<BlinkingLed>, 4> varLeds;
    std::unique_ptr<radioSelectionPanel> seqSelector;
    std::unique_ptr<juce::TextButton> recButton;
    std::unique_ptr<SeqPanelRun> runView;
    std::unique_ptr<juce::TextButton> runButton;
    std::unique_ptr<juce::TextButton> absButton;
    std::unique_ptr<juce::TextButton> pageLeftButton;
    std::unique_ptr<juce::TextButton> pageRightButton;
    std::unique_ptr<juce::TextButton> allStepsButton;
    std::unique_ptr<juce::TextButton> midiButton;
    std::unique_ptr<BlinkingLed> midiClockInLed;  // on "MIDI": a clock arrives
    std::unique_ptr<BlinkingLed> midiPlayLed;
    std::unique_ptr<juce::Label> midiPlayLabel;
    std::array<std::unique_ptr<BlinkingLed>, 16> midiOutLeds;   // channel i + 1
    std::unique_ptr<juce::Label> midiOutLabel;
    std::array<std::unique_ptr<juce::Label>, 16> midiOutLabels; // channel i + 1
    std::unique_ptr<juce::TextButton> copyPasteButton;
    std::unique_ptr<BlinkingLed> startLed;
    std::unique_ptr<BlinkingLed> midiClockOutLed; // clock being sent
    std::unique_ptr<juce::Label> midiClockOutLabel;
    std::unique_ptr<juce::TextButton> btButton;

    static const juce::Colour backgroundColour;
    static const juce::Colour headerColour;
    static const juce::Colour recOnColour;

private:
    // Construction parts.
    juce::TextButton& makeButton (std::unique_ptr<juce::TextButton>& slot, const juce::String& text,
                                  bool toggles, const juce::String& name = "btn");
    BlinkingLed& makeLed (std::unique_ptr<BlinkingLed>& slot);
    juce::Label& makeLabel (std::unique_ptr<juce::Label>& slot, const juce::String& text, float height);
    void buildHeader();
    void buildSubPanels();
    // Layout parts.
    void layoutHeader (int w, int h);
    void rescaleFonts (int w, int h);
    // The twin of a viewport (the other of the two), or nullptr.
    ViewportNotif* twinOf (const ViewportNotif* viewport) const noexcept;
    friend class ViewportNotif;

    // Refresh parts.
    void showCurrentSequence (int rawSequence);
    // Whether what the preset lists show changed since they were last rebuilt (and records it).
    bool presetListsChanged();
    void rebuildPresetLists();
    void tickTempoLed();
    void tickActivityLeds();

    // Command parts.
    void toggleRunView();
    void setTempoFromHost (bool on);
    void setTempoFromMidiClock (bool on);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlPanel)
};

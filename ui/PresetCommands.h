#pragma once

#include <juce_core/juce_core.h>

class PresetHandler;
class TextEditPanel;

// What the preset controls of the control panel do to the preset store and its files, apart from
// the dialogs and menus that ask for them. Message thread.
class PresetCommands
{
public:
    // The save dialog's OK: saves the processor's state as user preset `name` with an author and a
    // comment. Empty when saved; otherwise the reason, for the dialog to show (a name the store
    // refuses, or a file that could not be written), and nothing written.
    static juce::String saveFromDialog (PresetHandler& store, const juce::String& name, const juce::String& madeBy,
                                        const juce::String& comment);

    // The save dialog's answer (ok 1 for OK, 0 for Cancel). After Cancel or a successful save the
    // dialog hides; after a failed save it stays open and shows the reason. True when it hid.
    static bool answerSaveDialog (PresetHandler& store, TextEditPanel& dialog, int ok, const juce::String& name,
                                  const juce::String& madeBy, const juce::String& comment);

    // "Save as Default": the state, with no current preset, into "TarveloDefault.json" in the user
    // folder. False (with a log line; the current preset left as it was) when the file could not be
    // created or written.
    static bool saveAsDefault (PresetHandler& store);

    // The remove confirmation's OK: deletes user preset `name`'s file and unlists it; the store
    // then has no current preset. False, and nothing changed, when no such listed preset has a file.
    static bool removeUserPreset (PresetHandler& store, const juce::String& name);

    // A preset file chosen in the file chooser.
    enum class Opened
    {
        notUsable,      // none, missing, or a folder: nothing loaded
        loadedInPlace,  // it lies in the user folder and was loaded from there
        copiedIn,       // copied into the user folder and loaded from there
        copyFailed      // the copy failed: nothing loaded, nothing left behind
    };

    // A file inside the user folder (or a folder below it) is loaded in place; any other is copied
    // into the user folder under its own name (replacing a preset of that name) and the copy is
    // loaded.
    static Opened openChosenFile (PresetHandler& store, const juce::File& chosen);
};

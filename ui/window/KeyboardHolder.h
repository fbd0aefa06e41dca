#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps the keyboard with a component (the control panel, whose arrow keys step through presets
// and sequences) whenever the window it is in holds the keyboard and nothing inside that window
// uses it: when the window itself or nobody ends up with the keyboard. That happens when the
// window gains the keyboard after the editor took it (the toolkit then gives it to the window, and
// keys that arrive with that news go to the window), when a value typed into a knob's box is
// ended with Return or Escape (the box's editor goes, and nobody holds the keyboard), and when a
// box that had it closes. Keys that reach the window in that state are the holder's at once; the
// keyboard itself follows as soon as the focus change is delivered. Message thread.
class KeyboardHolder : private juce::FocusChangeListener,
                       private juce::KeyListener,
                       private juce::ComponentListener
{
public:
    explicit KeyboardHolder (juce::Component& holder);
    ~KeyboardHolder() override;

    // Whether the keyboard of the holder's window goes unused while `focused` (nullptr: nobody)
    // holds it: nobody or the window (or editor) around the holder has it, and no box is modal.
    static bool keyboardUnused (const juce::Component& holder, const juce::Component* focused);

    // Whether the window of `c` holds the keyboard.
    static bool windowHoldsKeyboard (const juce::Component& c);

private:
    void globalFocusChanged (juce::Component* focused) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void componentParentHierarchyChanged (juce::Component&) override;

    // Listens to the keys of the holder's window (its top-level component).
    void listenToWindow();

    juce::Component& holder;
    juce::Component::SafePointer<juce::Component> window;

    JUCE_DECLARE_NON_COPYABLE (KeyboardHolder)
};

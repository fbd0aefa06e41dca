#pragma once

#include <juce_core/juce_core.h>

// tarvelo_host edits <format> <path>: what a host hears of the plug-in's state while the plug-in's
// editor is open on the display (DISPLAY). A host marks its project modified, and saves the
// plug-in's state with it, when the plug-in says that its state changed (an LV2's
// state:StateChanged, a VST3's dirty flag; the framework's host passes both on to its listeners as
// a change of state that is not a parameter's). Checked, with the editor open:
//
//   - nothing is said by a fresh instance, while the host sets parameters, or when the host
//     restores a state (the plug-in must not report the host's own doing back as an edit);
//   - a click in the editor that changes a step (the first step's skip LED, which mutes it) is
//     said once, and the host then saves the step muted.
//
// Prints the findings as JSON; the result is 1 when one of them failed.
int runEdits (const juce::String& format, const juce::String& path);

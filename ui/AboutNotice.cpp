/*
 * Builds the About notice's title and text: version, build date and time, and where the user's
 * presets, the factory presets and the manual are, each shown as "not found" when unknown.
 */
#include "ui/AboutNotice.h"

#include "platform/BuildInfo.h"
#include "presets/PresetHandler.h"

namespace about
{
juce::String title()
{
    return TRANS ("About Tarvelo");
}

juce::String text (PresetHandler& store, const juce::File& manual)
{
    // A default-constructed File stands for a folder or manual that was not found.
    const auto place = [] (const juce::File& f) { return f == juce::File() ? TRANS ("not found") : f.getFullPathName(); };

    // Five lines joined by newlines, with no newline after the last; the user's folder is the
    // store's preset folder 0.
    return "Tarvelo " + juce::String (buildinfo::versionText()) + "\n"
           + TRANS ("Built") + " " + buildinfo::buildDate() + " " + buildinfo::buildTime() + "\n"
           + TRANS ("Your presets:") + " " + place (store.getPresetDir (0)) + "\n"
           + TRANS ("Factory presets:") + " " + place (store.get_factory_fldr()) + "\n"
           + TRANS ("Manual:") + " " + place (manual);
}
} // namespace about

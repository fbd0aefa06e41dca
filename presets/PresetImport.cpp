/*
 * Decides whether a preset file the user picked already lies in the user folder, and copies one in
 * otherwise. userPresetNameOfFile turns a path inside the folder into a preset name.
 * copyIntoUserFolder checks the source's name through userPresetFile, creates the folder if
 * needed, and then copies through a hidden temporary file that replaces the target only once the
 * copy is complete.
 */
#include "presets/PresetImport.h"

#include "presets/PresetNames.h"

namespace presets
{

std::optional<juce::String> userPresetNameOfFile (const juce::File& userFolder, const juce::File& file)
{
    // A default-constructed folder matches no file.
    if (userFolder == juce::File() || ! file.isAChildOf (userFolder))
        return std::nullopt;

    const auto relative = file.getRelativePathFrom (userFolder);

    // Example: "Live/Lead.json" loses its last 5 characters and becomes "Live/Lead"; a file
    // without that extension keeps its whole relative path.
    if (relative.endsWithIgnoreCase (".json"))
        return relative.dropLastCharacters (5);

    return relative;
}

std::optional<juce::File> copyIntoUserFolder (const juce::File& source, const juce::File& userFolder,
                                              juce::String& problem)
{
    if (! source.existsAsFile())
    {
        problem = "the file does not exist";
        return std::nullopt;
    }

    // The name is the source's file name without its extension, so it passes the same checks as a
    // typed name; a refused name leaves its reason in problem.
    const auto target = userPresetFile (userFolder, source.getFileNameWithoutExtension(), problem);

    if (! target)
        return std::nullopt;

    if (! userFolder.isDirectory() && ! userFolder.createDirectory())
    {
        problem = "the user folder could not be created";
        return std::nullopt;
    }

    // The temporary file goes when this returns, whatever happened; only a complete copy replaces
    // the target.
    juce::TemporaryFile temporary (*target, juce::TemporaryFile::useHiddenFile);

    // The size comparison catches a copy that stopped short but still reported success.
    if (! source.copyFileTo (temporary.getFile()) || temporary.getFile().getSize() != source.getSize()
        || ! temporary.overwriteTargetFileWithTemporary())
    {
        problem = "the file could not be copied into the user folder";
        return std::nullopt;
    }

    return target;
}

} // namespace presets

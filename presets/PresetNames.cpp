/*
 * Maps user preset names to .json files inside the user folder and refuses any name that would not
 * survive that mapping. userPresetNameProblem checks the text and each "/" segment, and last asks
 * whether the scan would skip the resulting path. userPresetFile joins the name to the folder as
 * text and checks that the result stays inside. userPresetFileToWrite adds a check with existing
 * links resolved. The skip reasons work on the path below the folder, starting at its "/".
 */
#include "presets/PresetNames.h"

#include <algorithm>
#include <filesystem>

namespace presets
{

namespace
{

bool hasControlCharacter (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        // Every code unit below 0x20 counts, tab and newline included, as does DEL.
        if (c < 0x20 || c == 0x7f)
            return true;
    }

    return false;
}

int utf8Bytes (const juce::String& text)
{
    return (int) text.getNumBytesAsUTF8();
}

} // namespace

juce::String userPresetNameProblem (const juce::String& name)
{
    if (name.trim().isEmpty())
        return "The preset name is empty.";

    // The limit counts UTF-8 bytes, not characters: 400 three-byte characters make 1200 bytes and
    // are refused.
    if (utf8Bytes (name) > maxPresetNameBytes)
        return "The preset name is too long.";

    if (hasControlCharacter (name))
        return "The preset name contains a control character.";

    if (name.containsChar ('\\'))
        return "The preset name contains a backslash.";

    if (name.startsWithChar ('/'))
        return "The preset name must not begin with \"/\".";

    // Consecutive or trailing separators produce empty tokens, which the loop below refuses; for
    // example, "Live/" splits into "Live" and "".
    const auto segments = juce::StringArray::fromTokens (name, "/", {});

    for (int i = 0; i < segments.size(); ++i)
    {
        const auto& segment = segments[i];
        const bool isFileName = i == segments.size() - 1;

        if (segment.trim().isEmpty())
            return isFileName ? "The preset name must not end with \"/\"."
                              : "The preset name has an empty folder name.";

        if (segment == "." || segment == "..")
            return "The preset name must not contain \".\" or \"..\" as a folder or file name.";

        // The last segment becomes the file name with ".json" added, hence 5 more bytes: a
        // 251-byte last segment counts as 256 and is refused, while a folder segment of the same
        // length passes.
        if (utf8Bytes (segment) + (isFileName ? 5 : 0) > maxPresetSegmentBytes)
            return "A folder or file name in the preset name is too long.";
    }

    // The name is checked as the scan would see its file: "Live/Lead" becomes "/Live/Lead.json".
    return skippedPresetReason ("/" + name + ".json");
}

juce::String skippedFileReason (const juce::String& below)
{
    const auto fileName = below.fromLastOccurrenceOf ("/", false, false);

    // Only the last segment is compared, and with case, so a file of that name inside any group
    // folder is skipped as well.
    if (fileName == "TarveloDefault.json")
        return "\"TarveloDefault\" is the name of the default preset.";

    if (fileName.isEmpty() || fileName.startsWithChar ('.'))
        return "A preset name must not begin with \".\" (such files are hidden).";

    if (below.contains (".Trash"))
        return "A preset name must not contain \".Trash\".";

    // This needs a slash on both sides, so a preset named "setlists" passes ("/setlists.json") but
    // a folder named "setlists" does not.
    if (below.contains ("/setlists/"))
        return "\"setlists\" is the set-list folder.";

    return {};
}

juce::String skippedPresetReason (const juce::String& below)
{
    if (const auto reason = skippedFileReason (below); reason.isNotEmpty())
        return reason;

    // This is a plain case-sensitive substring test: "Drumsamples/Kick" is refused, while
    // "Samples/Kick" passes.
    if (below.contains ("samples"))
        return "A preset name must not contain \"samples\" (the name of sample folders).";

    return {};
}

std::optional<juce::File> userPresetFile (const juce::File& userFolder, const juce::String& name,
                                          juce::String& problem)
{
    problem = userPresetNameProblem (name);

    if (problem.isNotEmpty())
        return std::nullopt;

    const auto folderPath = userFolder.getFullPathName();

    // A default File has an empty path, which fails this test.
    if (! juce::File::isAbsolutePath (folderPath))
    {
        problem = "There is no user preset folder.";
        return std::nullopt;
    }

    // Joined as text: File::getChildFile would treat a name beginning with "/" or "~" as a path of
    // its own.
    const juce::File file (folderPath + "/" + name + ".json");

    // The joined path is compared against the folder once more, as the last check before a file is
    // handed out.
    if (! file.isAChildOf (userFolder))
    {
        problem = "The preset would lie outside the user preset folder.";
        return std::nullopt;
    }

    problem.clear();
    return file;
}

std::optional<juce::File> userPresetFileToWrite (const juce::File& userFolder, const juce::String& name,
                                                 juce::String& problem)
{
    auto file = userPresetFile (userFolder, name, problem);

    if (! file)
        return std::nullopt;

    // Both with every link that exists resolved (the user folder itself may well be a link, to a
    // synced folder say); the part of the file's path that does not exist yet is taken as written.
    namespace fs = std::filesystem;
    std::error_code folderError, fileError;
    const auto folder = fs::weakly_canonical (fs::path (userFolder.getFullPathName().toStdString()), folderError);
    const auto target = fs::weakly_canonical (fs::path (file->getFullPathName().toStdString()), fileError);

    // A failure to resolve either path, such as one caused by a permission error, refuses the
    // write.
    if (folderError || fileError)
    {
        problem = "The place the preset would be written to could not be checked.";
        return std::nullopt;
    }

    // std::mismatch compares path components, not characters. The folder must be a whole prefix of
    // the target, and the target must have at least one component more. Example: folder /U with
    // target /U/Live/Lead.json passes, while a link that resolves the target to /Other/Lead.json
    // stops at the first component.
    const auto [folderEnd, targetAt] = std::mismatch (folder.begin(), folder.end(), target.begin(), target.end());

    if (folderEnd != folder.end() || targetAt == target.end())
    {
        problem = "A folder or file in the preset name is a link to a place outside the user preset folder; "
                  "the preset is not saved there.";
        return std::nullopt;
    }

    return file;
}

} // namespace presets

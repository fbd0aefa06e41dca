#include "presets/PresetFolders.h"

#include "platform/Log.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace presets
{

namespace
{

std::atomic<const PresetFolderRoots*> activeRoots { nullptr };

namespace fs = std::filesystem;

// Names the listing leaves out because they are not UTF-8: how many, and the first one's path.
struct NotUtf8
{
    int count = 0;
    std::string first;
};

void listBelow (const fs::path& folder, int depthLeft, std::set<fs::path>& walked, std::vector<juce::File>& out,
                NotUtf8& notUtf8)
{
    std::error_code error;
    const auto canonical = fs::canonical (folder, error);

    // Each real folder is walked once, by the first road to it: a link back into a folder already
    // walked (a cycle, or a second link to the same place) adds nothing.
    if (error || ! walked.insert (canonical).second)
        return;

    std::vector<fs::directory_entry> entries;

    for (fs::directory_iterator it (folder, fs::directory_options::skip_permission_denied, error), end;
         ! error && it != end; it.increment (error))
        entries.push_back (*it);

    // Sorted, so which road reaches a folder first never depends on the order the system lists.
    std::sort (entries.begin(), entries.end(),
               [] (const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });

    for (const auto& entry : entries)
    {
        // Such a name has no text form: it could be neither shown, nor named again to load or save.
        if (! platform::utf8::isValid (entry.path().filename().native()))
        {
            if (notUtf8.count++ == 0)
                notUtf8.first = entry.path().native();
            continue;
        }

        std::error_code statusError;
        const auto status = entry.status (statusError); // follows links

        if (statusError)
            continue; // a dangling link or an unreadable entry

        if (fs::is_directory (status))
        {
            if (depthLeft > 0)
                listBelow (entry.path(), depthLeft - 1, walked, out, notUtf8);
        }
        else if (fs::is_regular_file (status))
        {
            if (entry.path().filename().string().find ('.') != std::string::npos)
                out.emplace_back (juce::String::fromUTF8 (entry.path().c_str()));
        }
    }
}

} // namespace

ScopedPresetFolderRoots::ScopedPresetFolderRoots (PresetFolderRoots r) : roots (std::move (r))
{
    [[maybe_unused]] const auto* previous = activeRoots.exchange (&roots, std::memory_order_acq_rel);
    jassert (previous == nullptr); // one at a time
}

ScopedPresetFolderRoots::~ScopedPresetFolderRoots()
{
    activeRoots.store (nullptr, std::memory_order_release);
}

PresetFolderRoots presetFolderRootsOverride()
{
    if (const auto* roots = activeRoots.load (std::memory_order_acquire))
        return *roots;

    return {};
}

std::vector<juce::File> listPresetFolderFiles (const juce::File& folder, int maxDepth)
{
    std::vector<juce::File> files;

    if (! juce::File::isAbsolutePath (folder.getFullPathName()))
        return files;

    std::set<fs::path> walked;
    NotUtf8 notUtf8;
    listBelow (fs::path (folder.getFullPathName().toStdString()), maxDepth, walked, files, notUtf8);

    // One line for all of them: a folder may hold thousands.
    if (notUtf8.count > 0)
        platform::log::warning ("\n%s %d file or folder name(s) below %s skipped : not UTF-8 (the first : %s)\n",
                                "Tarvelo", notUtf8.count, platform::log::escaped (folder.getFullPathName()).c_str(),
                                platform::log::escaped (notUtf8.first).c_str());

    return files;
}

} // namespace presets

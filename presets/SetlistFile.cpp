#include "presets/SetlistFile.h"

#include "platform/Log.h"
#include "sequencer/StateJson.h"

namespace presets
{

std::vector<juce::String> setlistEntries (const juce::var& setlist)
{
    std::vector<juce::String> entries;
    const auto* elements = setlist.getArray();

    if (elements == nullptr)
        return entries;

    entries.reserve ((size_t) elements->size());
    int skipped = 0, firstSkipped = 0;

    for (int i = 0; i < elements->size(); ++i)
    {
        const auto& element = elements->getReference (i);

        if (element.isString())
            entries.push_back (element.toString());
        else if (skipped++ == 0)
            firstSkipped = i + 1;
    }

    // One line for all of them: a hostile file may hold millions.
    if (skipped > 0)
        platform::log::warning ("\n%s set list : %d row(s) skipped, from row %d : not preset names\n", "Tarvelo", skipped,
                                firstSkipped);

    return entries;
}

SetlistText readSetlistText (std::string_view utf8)
{
    SetlistText result;
    const auto map = state_json::PropertyMap::parse (utf8);

    if (! map.isObject())
    {
        result.problem = map.problem();
        return result;
    }

    const auto* setlist = map.find ("setlist");

    if (setlist == nullptr)
    {
        result.kind = SetlistText::Kind::noSetlist;
        result.problem = "it has no \"setlist\"";
        return result;
    }

    result.kind = SetlistText::Kind::rows;
    result.entries = setlistEntries (*setlist);
    return result;
}

} // namespace presets

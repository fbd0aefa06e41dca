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

    // Rows that are left out: how many, and the first one's number.
    struct Left
    {
        int count = 0, first = 0;
        void add (int row) { first = count++ == 0 ? row : first; }
    } notNames, notUtf8;

    for (int i = 0; i < elements->size(); ++i)
    {
        const auto& element = elements->getReference (i);

        if (element.isString())
            entries.push_back (element.toString());
        else if (element.isBinaryData())
            notUtf8.add (i + 1); // text that is not UTF-8 (readSetlistText): no name could be made of it
        else
            notNames.add (i + 1);
    }

    // One line for all of them: a hostile file may hold millions.
    if (notNames.count > 0)
        platform::log::warning ("\n%s set list : %d row(s) skipped, from row %d : not preset names\n", "Tarvelo",
                                notNames.count, notNames.first);
    if (notUtf8.count > 0)
        platform::log::warning ("\n%s set list : %d row(s) dropped, from row %d : not UTF-8\n", "Tarvelo", notUtf8.count,
                                notUtf8.first);

    return entries;
}

SetlistText readSetlistText (std::string_view utf8)
{
    SetlistText result;
    // A row that is not UTF-8 would otherwise become another name, and be written back as that.
    const auto map = state_json::PropertyMap::parse (utf8, state_json::PropertyMap::NotUtf8::asBytes);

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

/*
 * Builds the JSON text served for MIDI-CI property exchange. ci_resource_text finds the first
 * resource name that appears in a request header and writes that resource into a stringstream
 * while holding mCIMutex. set_ci_current_program takes the same mutex to update the program shown
 * there. Small writers add members and arrays. Most of them end with " , ", so each caller must
 * always follow them with another member. Controller entries are mapped through ci_range_fraction
 * to 32-bit or 7-bit values and written in three shapes, one for each controller resource.
 */
#include "midi/MidiWrapper.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

// The JSON resources of MIDI-CI property exchange, written by hand with the program's own spacing.
// Every string value goes through json_escape, so a title of any origin gives valid JSON whose bytes
// are all below 0x80 (SysEx data bytes).

namespace MIDI_WRAPPER
{

namespace
{

// Sent verbatim when a JSONSchema request also names parameterListSchema. It describes the entries
// written by toKorgParameterDict (name, controlcc, default).
const char* const parameterListSchema = R"schema(
{
    "type":"array",
    "items":{
        "type":"object",
        "properties":{
            "name":{
                "title":"Parameter Name",
                "description":"Parameter Name",
                "type":"string"
            },
            "controlcc":{
                "title":"Control CC",
                "description":"CC number to control this parameter",
                "type":"integer",
                "minimum":0,
                "maximum":127
            },
            "default":{
                "title":"Default Value",
                "description":"Default value for this parameter",
                "type":"integer","minimum":0,"maximum":127
            }
        }
    }
}
)schema";

// Sent verbatim when a JSONSchema request also names programEditSchema. Its field names match
// those written by toKorgProgramEditDict.
const char* const programEditSchema = R"schema(
{
   "type": "object",
   "properties": {
      "currentValues": {
         "type": "array",
         "items": {
            "type": "object",
            "properties": {
               "name": {
                  "title": "Parameter Name",
                  "description": "Parameter Name",
                  "type": "string"
               },
               "value": {
                  "title": "Current Value (Control Change value)",
                  "description": "Current Value",
                  "type": "integer",
                  "minimum": 0,
                  "maximum": 127
               },
               "displayValue": {
                  "title": "Display Value",
                  "description": "Current Value displayed on the UI (actual value)",
                  "type": "string"
               },
               "displayUnit": {
                  "title": "Display Unit",
                  "description": "Unit text for this parameter",
                  "type": "string"
               }
            }
         }
      }
   }
}
)schema";

void appendEscape (std::string& out, unsigned codeUnit)
{
    char buffer[8];
    std::snprintf (buffer, sizeof (buffer), "\\u%04x", codeUnit & 0xFFFFu);
    out += buffer;
}

// 32-bit and 7-bit scaled values of the controller lists.
unsigned scaled32 (float value, float minValue, float maxValue, float skew)
{
    // The negated test also catches a NaN value, mapping it to 0 together with values at or below
    // the minimum.
    if (! (value > minValue))
        return 0;

    if (value >= maxValue)
        return 4294967295u;

    // The fraction is in [0, 1], so the product fits in unsigned. For example, the midpoint with
    // skew 1 gives 0.5 * 4294967295, which truncates to 2147483647.
    return (unsigned) (ci_range_fraction (value, minValue, maxValue, skew) * 4294967295.0);
}

int scaled7 (float value, float minValue, float maxValue, float skew)
{
    if (! (value > minValue))
        return 0;

    if (value >= maxValue)
        return 127;

    // For example, a fraction of 0.5 gives 63.5, which truncates to 63.
    return (int) (ci_range_fraction (value, minValue, maxValue, skew) * 127.0);
}

// A number after `key` in a peer's header (blanks skipped, optional sign, decimal digits), clamped
// to ±10^15; `fallback` when the key is missing or no digits follow it.
std::int64_t numberAfter (const std::string& header, std::string_view key, std::int64_t fallback)
{
    const auto at = header.find (key);

    if (at == std::string::npos)
        return fallback;

    // The callers' keys include the closing quote and colon, as in offset":, so scanning starts
    // right at the JSON value.
    std::size_t i = at + key.size();

    while (i < header.size() && (header[i] == ' ' || header[i] == '\t'))
        ++i;

    bool negative = false;

    // Only one sign is accepted. A sign followed by no digits returns the fallback.
    if (i < header.size() && (header[i] == '-' || header[i] == '+'))
        negative = header[i++] == '-';

    constexpr std::int64_t limit = 1000000000000000;
    std::int64_t value = 0;
    bool digits = false;

    for (; i < header.size() && header[i] >= '0' && header[i] <= '9'; ++i)
    {
        digits = true;
        // Holding value at 10^15 keeps value * 10 + 9 far below the int64 maximum, so a long run
        // of digits cannot overflow.
        value = std::min (limit, value * 10 + (header[i] - '0'));
    }

    if (! digits)
        return fallback;

    return negative ? -value : value;
}

// The bank goes in the first slot and the middle slot is always 0. ProgramList entries instead
// write their own MSB and LSB.
void writeBankPC (std::stringstream& out, int bank, int number, bool last)
{
    arrayToJson (out, "bankPC", { bank, 0, number }, last);
}

} // namespace

// ---- JSON writer -----------------------------------------------------------------------------------

std::string json_escape (std::string_view text)
{
    std::string out;
    out.reserve (text.size() + 8);

    for (std::size_t i = 0; i < text.size();)
    {
        // The cast to unsigned char keeps bytes of 0x80 and above from comparing as negative.
        const auto c = (unsigned char) text[i];

        if (c < 0x80)
        {
            switch (c)
            {
                case '"':  out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20)
                        appendEscape (out, c);
                    else
                        out += (char) c;
                    break;
            }

            ++i;
            continue;
        }

        const auto decoded = platform::utf8::decodeAt (text, i);
        auto codePoint = (std::uint32_t) decoded.codePoint;

        // A byte that does not decode becomes a single U+FFFD escape, and decoding resumes at the
        // next byte.
        if (decoded.length == 0)
        {
            appendEscape (out, 0xFFFD); // a byte that starts no character
            ++i;
            continue;
        }

        if (codePoint >= 0x10000)
        {
            codePoint -= 0x10000;
            appendEscape (out, 0xD800 + (codePoint >> 10));
            appendEscape (out, 0xDC00 + (codePoint & 0x3FF));
        }
        else
        {
            appendEscape (out, codePoint);
        }

        i += decoded.length;
    }

    return out;
}

// Returns at most maxBytes bytes and never ends inside a multi-byte character.
std::string utf8_prefix (std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string (text);

    std::size_t cut = maxBytes;

    // text[cut] is the first byte dropped; text is longer than maxBytes here, so it exists. While
    // that byte is a continuation byte, the cut moves back to the lead byte. For example, "é" (C3
    // A9) with maxBytes 1 gives an empty string.
    while (cut > 0 && ((unsigned char) text[cut] & 0xC0) == 0x80)
        --cut;

    return std::string (text.substr (0, cut));
}

double ci_range_fraction (float value, float minValue, float maxValue, float skew) noexcept
{
    // The position within the range is raised to the power skew. For example, 25 in [0, 100] with
    // skew 2 gives 0.0625.
    const double r = std::pow (((double) value - minValue) / ((double) maxValue - minValue), (double) skew);
    return r >= 0.0 ? std::min (r, 1.0) : 0.0; // NaN gives 0
}

// Writes a one-member object followed by " , " and ignores the last flag, so another array element
// must always follow it.
void kvToJsonDict (std::stringstream& out, const char* key, const char* value, bool)
{
    out << " { " << "\"" << key << "\"" << ":" << "\"" << json_escape (value) << "\"" << " } " << " , ";
}

// Always appends " , ", so another member must follow. Calls with a string literal and no flag
// resolve here.
void kvToJson (std::stringstream& out, const char* key, const char* value, bool)
{
    out << "\"" << key << "\"" << ":" << "\"" << json_escape (value) << "\"" << " , ";
}

// Calls with a std::string value resolve here, since the const char* overload cannot take one. The
// separator is added only when last is false.
void kvToJson (std::stringstream& out, const char* key, const std::string& value, bool last, bool)
{
    out << "\"" << key << "\"" << ":" << "\"" << json_escape (value) << "\"";

    if (! last)
        out << " , ";
}

namespace
{
template <typename Number>
void writeArray (std::stringstream& out, const char* key, const std::vector<Number>& values)
{
    // A null or empty key writes a bare array. There is never a trailing separator here; the
    // wrappers add it.
    if (key != nullptr && key[0] != '\0')
        out << "\"" << key << "\"" << ": ";

    out << "[ ";

    for (std::size_t i = 0; i < values.size(); ++i)
        out << (i == 0 ? "" : " , ") << values[i];

    out << " ] ";
}
} // namespace

void arrayToJson (std::stringstream& out, const char* key, const std::vector<int>& values, bool last)
{
    writeArray (out, key, values);

    if (! last)
        out << " , ";
}

// This form always appends " , ", so another member must always follow it, as "version" follows
// versionId.
void arrayToJson (std::stringstream& out, const char* key, const std::vector<unsigned>& values)
{
    writeArray (out, key, values);
    out << " , ";
}

// ---- controller list entries -----------------------------------------------------------------------

void midiCI_CtrlListEntry::toJsonDict (std::stringstream& out) const
{
    out << "{ ";
    // Each member ends with " , " until ctrlIndex, which is written with last set so the object
    // closes without a dangling comma.
    kvToJson (out, "title", title, false);
    kvToJson (out, "ctrlType", "cc");
    out << "\"channel\":" << channel << " , ";
    // The default is scaled only for a proper range and is 0 otherwise. x-value is scaled without
    // that check.
    out << "\"default\":" << (minValue < maxValue ? scaled32 (defaultValue, minValue, maxValue, skew) : 0u) << " , ";
    kvToJson (out, "typeHint", std::string (isToggle == 1 ? "toggle" : "continuous"), false);
    out << "\"x-value\":" << scaled32 (currentValue, minValue, maxValue, skew) << " , ";
    out << "\"priority\":" << priority << " , ";

    // An explicit unit wins. Otherwise "%" is used when the maximum is exactly 100, and "dB" when
    // the maximum is below 100 and the minimum negative; for example, -60 to 6 gives dB.
    if (! unit.empty())
        kvToJson (out, "x-unit", unit, false);
    else if (maxValue == 100.0f)
        kvToJson (out, "x-unit", "%");
    else if (maxValue < 100.0f && minValue < 0.0f)
        kvToJson (out, "x-unit", "dB");

    // Toggles carry no range. For continuous controls, x-min, x-max and x-skew appear only when
    // they differ from 0, 100 and 1.
    if (isToggle == 0)
    {
        if (minValue != 0.0f)
            out << "\"x-min\":" << minValue << " , ";
        if (maxValue != 100.0f)
            out << "\"x-max\":" << maxValue << " , ";
        if (skew != 1.0f)
            out << "\"x-skew\":" << skew << " , ";
    }

    arrayToJson (out, "ctrlIndex", { ctrlIndex }, true);
    out << " }";
}

void midiCI_CtrlListEntry::toKorgParameterDict (std::stringstream& out) const
{
    out << "{ ";
    // Titles are cut to 24 bytes on a character boundary, and the 7-bit default and the CC number
    // follow.
    kvToJson (out, "name", utf8_prefix (title, 24), false);
    out << "\"default\":" << (minValue < maxValue ? scaled7 (defaultValue, minValue, maxValue, skew) : 0) << " , ";
    out << "\"controlcc\":" << ctrlIndex;
    out << " }";
}

void midiCI_CtrlListEntry::toKorgProgramEditDict (std::stringstream& out) const
{
    out << "{ ";
    kvToJson (out, "name", utf8_prefix (title, 24), false);
    out << "\"value\":" << scaled7 (currentValue, minValue, maxValue, skew) << " , ";

    char display[29] {};
    const double v = currentValue;
    const double magnitude = std::fabs (v);
    // Precision falls as the magnitude grows: 5.25 gives "5.250", 12.5 gives "12.50" and 250 gives
    // "250.0". snprintf truncates anything longer than the 29-byte buffer.
    const char* byMagnitude = magnitude > 99.9 ? "%.1f" : (magnitude > 9.9 ? "%.2f" : "%.3f");

    if (isToggle != 0)
    {
        // Toggles show On above 0.5 and Off otherwise, with no unit.
        std::snprintf (display, sizeof (display), "%s", currentValue > 0.5f ? "On" : "Off");
    }
    else if (! unit.empty())
    {
        kvToJson (out, "displayUnit", unit, false);
        std::snprintf (display, sizeof (display), byMagnitude, v);
    }
    else if (maxValue == 100.0f)
    {
        kvToJson (out, "displayUnit", "%");
        std::snprintf (display, sizeof (display), byMagnitude, v);
    }
    else if (maxValue < 100.0f && minValue < 0.0f)
    {
        kvToJson (out, "displayUnit", "dB");
        // Decibel values always get one decimal; for example, -6.02 gives "-6.0".
        std::snprintf (display, sizeof (display), "%.1f", v);
    }
    else
    {
        std::snprintf (display, sizeof (display), byMagnitude, v);
    }

    out << "\"displayValue\":\"" << display << "\"";
    out << " }";
}

// ---- resources -------------------------------------------------------------------------------------

void midi_wrapper::set_ci_current_program (std::string title, int number, int bank, int channel)
{
    // The title is cut to kCIMaxTitleBytes before the lock is taken, so the lock covers only the
    // assignments.
    auto kept = utf8_prefix (title, kCIMaxTitleBytes);
    std::lock_guard<std::mutex> lock (mCIMutex);
    mCIProgramTitle = std::move (kept);
    mCIProgramNumber = number;
    mCIProgramBank = bank;
    // The channel is atomic, and ChannelList reads it with a relaxed load while the mutex is held.
    mCIChannel.store (channel, std::memory_order_relaxed);
}

void midi_wrapper::sort_CI_Ctrls()
{
    // Rebuilds the list from mCICtrlOrder with non-toggles first and then toggles, each in that
    // order. Numbers missing from mCICtrlMap are skipped, and duplicates appear once per
    // occurrence. For example, order {7, 64, 10} with 64 a toggle gives {7, 10, 64}.
    mCICtrlSorted.clear();

    for (const bool toggles : { false, true })
        for (const int number : mCICtrlOrder)
            if (const auto it = mCICtrlMap.find (number); it != mCICtrlMap.end() && (it->second.isToggle != 0) == toggles)
                mCICtrlSorted.push_back (number);
}

std::string midi_wrapper::ci_resource_text (const std::string& header, int requestVersion, int* totalCount)
{
    std::stringstream out;
    std::lock_guard<std::mutex> lock (mCIMutex);
    // The count is capped at INT_MAX so that it fits the int out-parameter. It is reported for
    // every resource; ci_get_reply_header uses it only for ProgramList.
    const int programs = (int) std::min<std::size_t> (mCIProgramList.size(), (std::size_t) std::numeric_limits<int>::max());

    if (totalCount != nullptr)
        *totalCount = programs;

    // Names are matched as substrings anywhere in the header. The first branch below whose name
    // appears wins, and a header naming none of them gets "{ }".
    const auto names = [&header] (const char* name) { return header.find (name) != std::string::npos; };

    auto controllerList = [&] (auto writeEntry)
    {
        // Re-sorting on every request picks up controllers changed since the last one. Every
        // sorted number was just found in the map, so at() always succeeds.
        sort_CI_Ctrls();

        for (std::size_t i = 0; i < mCICtrlSorted.size(); ++i)
        {
            if (i > 0)
                out << " , ";

            writeEntry (mCICtrlMap.at (mCICtrlSorted[i]));
        }
    };

    if (names ("ResourceList"))
    {
        out << "[ ";
        kvToJsonDict (out, "resource", "DeviceInfo");
        out << " { ";
        kvToJson (out, "resource", "ChannelList");
        out << " \"canSubscribe\": true " << " } , ";
        out << " { ";
        kvToJson (out, "resource", "ProgramList");
        out << " \"canSubscribe\": true " << " } , ";
        kvToJsonDict (out, "resource", "JSONSchema");

        // AllCtrlList is offered only when the request's message version is above 1.
        if (requestVersion > 1)
            kvToJsonDict (out, "resource", "AllCtrlList");

        out << " { ";
        kvToJson (out, "resource", "X-ParameterList");
        out << "\n\"schema\": {\n  \"title\": \"Parameter List\",\n  \"type\": \"object\",\n"
               "  \"$ref\": \"midi+jsonschema://parameterListSchema\"\n}\n"
            << " } ,  ";
        out << " { ";
        kvToJson (out, "resource", "X-ProgramEdit");
        out << " \"canSubscribe\": true , "
            << "\n\"schema\": {\n    \"title\": \"Program Edit\",\n    \"type\": \"object\",\n"
               "    \"$ref\": \"midi+jsonschema://programEditSchema\"\n  }\n"
            << " } ";
        out << " ]";
    }
    else if (names ("DeviceInfo"))
    {
        out << "{ ";
        arrayToJson (out, "manufacturerId", mManufacturerId, false);
        kvToJson (out, "manufacturer", "Quorrin");
        kvToJson (out, "model", mClientName, false);
        kvToJson (out, "family", mFamilyName, false);
        arrayToJson (out, "familyId", { 0, 1 }, false);
        arrayToJson (out, "modelId", { 0, 1 }, false);
        arrayToJson (out, "versionId",
                     std::vector<unsigned> { 0u, (unsigned) (mDeviceVersion >> 16) & 0xFFu,
                                             (unsigned) (mDeviceVersion >> 8) & 0xFFu, (unsigned) mDeviceVersion & 0xFFu });
        out << "\"version\":\"" << json_escape (mDeviceVersionText) << "\"";
        out << " }";
    }
    else if (names ("ChannelList"))
    {
        const int channel = mCIChannel.load (std::memory_order_relaxed);
        out << "[ ";

        if (mCIMpeZones <= 0)
        {
            // A negative channel is shown as channel 1; otherwise the stored value plus one is
            // shown, so 0 gives "channel":1 and title "Ch1".
            const int c = channel < 0 ? 1 : channel + 1;
            out << "{ " << "\"channel\":" << c << " , ";
            kvToJson (out, "programTitle", mCIProgramTitle, false);
            writeBankPC (out, mCIProgramBank, mCIProgramNumber, false);
            kvToJson (out, "title", "Ch" + std::to_string (c), true);
            out << " }";
        }
        else
        {
            // With one zone, channel 1 is the manager and channels 2 to 16 are members. With two
            // zones, channel 16 is the manager and channels 1 to 15 are members.
            const int manager = mCIMpeZones == 1 ? 1 : 16;
            const int firstMember = mCIMpeZones == 2 ? 1 : 2;
            const int lastMember = mCIMpeZones == 2 ? 15 : 16;
            out << "{ " << "\"channel\":" << manager << " , ";
            kvToJson (out, "programTitle", mCIProgramTitle, false);
            writeBankPC (out, mCIProgramBank, mCIProgramNumber, false);
            kvToJson (out, "title", "MPE Master");
            out << "\n\"links\": [\n {\n    \"resource\": \"ProgramList\",\n    \"resId\": \"all\",\n"
                   "    \"title\": \"TarvSynth presets\"\n },\n {\n    \"resource\": \"X-ParameterList\"\n },\n {\n"
                   "    \"resource\": \"X-ProgramEdit\"\n }\n]\n"
                << " }";

            for (int i = firstMember; i <= lastMember; ++i)
                out << " , " << "{ " << "\"channel\":" << i << " , " << "\"title\":\"MPE Ch" << i << "\"" << " }";
        }

        out << " ]";
    }
    else if (names ("ProgramList"))
    {
        // Peer numbers: clamped so that offset is in [0, S] and limit in [0, S - offset].
        const std::int64_t size = programs;
        const std::int64_t offset = std::clamp<std::int64_t> (numberAfter (header, "offset\":", 0), 0, size);
        std::int64_t limit = numberAfter (header, "limit\":", -1);
        // A missing or negative limit means all the programs from offset onward. For example, 10
        // programs with offset 8 and limit 5 give limit 2 and entries 8 and 9; offset 12 clamps to
        // 10 and gives "[ ]".
        limit = limit < 0 ? size - offset : std::min (limit, size - offset);

        out << "[ ";

        for (std::int64_t i = offset; i < offset + limit; ++i)
        {
            // i stays in [offset, offset + limit), which lies within [0, size), so the subscript
            // is in range.
            const auto& p = mCIProgramList[(std::size_t) i];

            if (i > offset)
                out << " , ";

            out << "{ ";
            kvToJson (out, "title", utf8_prefix (p.title, 20), false);

            // The category array appears only when the entry has categories, and it ends with " ,
            // " because bankPC follows.
            if (! p.categories.empty())
            {
                out << "\"category\"" << ": " << "[ ";

                for (std::size_t c = 0; c < p.categories.size(); ++c)
                    out << (c == 0 ? "" : " , ") << "\"" << json_escape (p.categories[c]) << "\"";

                out << " ] " << " , ";
            }

            arrayToJson (out, "bankPC", { p.bankMSB, p.bankLSB, p.programNumber }, true);
            out << " }";
        }

        out << " ]";
    }
    else if (names ("X-CurrentProgram"))
    {
        out << "{ ";
        kvToJson (out, "title", mCIProgramTitle, false);
        writeBankPC (out, mCIProgramBank, mCIProgramNumber, true);
        out << " }";
    }
    else if (names ("AllCtrlList"))
    {
        out << "[ ";
        controllerList ([&] (const midiCI_CtrlListEntry& e) { e.toJsonDict (out); });
        out << " ]";
    }
    else if (names ("X-ParameterList"))
    {
        out << "[ ";
        controllerList ([&] (const midiCI_CtrlListEntry& e) { e.toKorgParameterDict (out); });
        out << " ]";
    }
    else if (names ("X-ProgramEdit"))
    {
        out << "{ \"currentValues\":  [ ";
        controllerList ([&] (const midiCI_CtrlListEntry& e) { e.toKorgProgramEditDict (out); });
        out << " ] }";
    }
    else if (names ("JSONSchema") && names ("parameterListSchema"))
    {
        out << parameterListSchema;
    }
    else if (names ("JSONSchema") && names ("programEditSchema"))
    {
        out << programEditSchema;
    }
    else
    {
        out << "{ }";
    }

    return out.str();
}

} // namespace MIDI_WRAPPER

/*
 * Writes and reads the flat JSON objects that hold saved state. The writers take each property as
 * a prefix and a name: TextWriter builds the JSON text directly in one string (brace lines,
 * two-space indent, CRLF breaks, its own number and escape formatting), while ObjectWriter sets
 * the joined name on a DynamicObject. PropertyMap::parse runs Reader over a zero-terminated copy
 * of the text and stores each top-level property in an open-addressed hash table, so find looks up
 * prefix + name without joining them. Reader signals errors by throwing Failure, which parse
 * catches, leaving an empty map whose parseProblem holds the message and byte offset.
 */
#include "sequencer/StateJson.h"

#include "platform/Utf8.h"

#include <charconv>
#include <cmath>

namespace state_json
{

namespace
{

constexpr const char* newLine = "\r\n"; // JUCE's newLine
// Names above this many bytes make PropertyMap::set throw Failure.
constexpr std::size_t maxNameBytes = 1u << 20;

void appendInt (std::string& out, long long value)
{
    // 24 bytes hold any long long in decimal: at most 19 digits and a sign.
    char buffer[24];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    out.append (buffer, result.ptr);
}

// Decimal places JUCE gives a double of this size (between 1.0e-5 and 1.0e6) before it drops the
// trailing zeros.
int decimalPlacesFor (double absValue)
{
    // Each band keeps about 16 significant digits: 5.5 gets 15 places, 12.5 gets 14, 0.05 gets 17
    // of which the first is a leading zero.
    if (absValue < 1.0)
    {
        if (absValue >= 1.0e-3)
        {
            if (absValue >= 1.0e-1) return 16;
            if (absValue >= 1.0e-2) return 17;
            return 18;
        }

        if (absValue >= 1.0e-4) return 19;
        return 20;
    }

    if (absValue < 1.0e3)
    {
        if (absValue < 1.0e1) return 15;
        if (absValue < 1.0e2) return 14;
        return 13;
    }

    if (absValue < 1.0e4) return 12;
    if (absValue < 1.0e5) return 11;
    return 10;
}

bool isPlainAscii (unsigned char c) noexcept
{
    // Quote and backslash are excluded, so text that passes this test can be copied between quotes
    // without escaping.
    return c >= 32 && c < 127 && c != '"' && c != '\\';
}

void appendHex4 (std::string& out, unsigned value)
{
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(value >> shift) & 0xF];
}

// Encodes one code point in one to four bytes by its range; 0xE9, for example, gives the bytes C3
// A9.
void appendUtf8 (std::string& out, std::uint32_t c)
{
    if (c < 0x80)
    {
        out += (char) c;
    }
    else if (c < 0x800)
    {
        out += (char) (0xC0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xE0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3F));
        out += (char) (0x80 | (c & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3F));
        out += (char) (0x80 | ((c >> 6) & 0x3F));
        out += (char) (0x80 | (c & 0x3F));
    }
}

// The escaped form of one character, as JUCE's JSON writer gives it.
void appendEscaped (std::string& out, juce::juce_wchar c)
{
    // Besides the usual JSON escapes, \a is written as a letter escape; the reader below maps \a
    // back to the bell character.
    switch (c)
    {
        case '"':  out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\t': out += "\\t"; return;
        case '\r': out += "\\r"; return;
        case '\n': out += "\\n"; return;
        default: break;
    }

    if (c >= 32 && c < 127)
    {
        out += (char) c;
    }
    else if (c > 0xFFFF)
    {
        const auto v = (std::uint32_t) c - 0x10000;
        appendHex4 (out, 0xD800 + (v >> 10));
        appendHex4 (out, 0xDC00 + (v & 0x3FF));
    }
    else
    {
        appendHex4 (out, (unsigned) c);
    }
}

void appendEscapedText (std::string& out, const char* utf8)
{
    // CharPointer_UTF8 decodes multi-byte sequences into whole code points; the loop ends at the
    // first zero byte.
    for (juce::CharPointer_UTF8 p (utf8);;)
    {
        const auto c = p.getAndAdvance();
        if (c == 0)
            return;
        appendEscaped (out, c);
    }
}

// A name made of two parts, quoted; ASCII names (all of ours) go straight through.
void appendQuotedName (std::string& out, std::string_view prefix, std::string_view name)
{
    out += '"';

    // One byte that is not plain sends the whole joined name through escaping.
    bool plain = true;
    for (const auto part : { prefix, name })
        for (const auto c : part)
            plain = plain && isPlainAscii ((unsigned char) c);

    if (plain)
    {
        out.append (prefix);
        out.append (name);
    }
    else
    {
        // Joined into one zero-terminated string because appendEscapedText reads up to a
        // terminator.
        std::string joined (prefix);
        joined.append (name);
        appendEscapedText (out, joined.c_str());
    }

    out += '"';
}

} // namespace

//==================================================================================================
// Numbers and strings

void appendDouble (std::string& out, double value)
{
    // JSON has no NaN or infinity, so both are written as null.
    if (! std::isfinite (value))
    {
        out += "null";
        return;
    }

    if (value == 0.0)
    {
        // Zero keeps its sign: -0.0 is written as "-0.0".
        out += std::signbit (value) ? "-0.0" : "0.0";
        return;
    }

    const double absValue = std::abs (value);

    // Magnitudes from 1e6 up or from 1e-5 down are left to juce::var's own text conversion.
    if (absValue >= 1.0e6 || absValue <= 1.0e-5)
    {
        // Scientific notation: rare in a state; JUCE's own text.
        out += juce::var (value).toString().toStdString();
        return;
    }

    // Below 1e6 the int cast stays in range; whole values print with ".0", so 42 gives "42.0".
    if (const int whole = (int) value; (double) whole == value)
    {
        appendInt (out, whole);
        out += ".0";
        return;
    }

    // 64 bytes hold a sign, at most six integer digits, the point and up to 20 places.
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed,
                                       decimalPlacesFor (absValue));
    // Example: 0.5 with 16 places is "0.5000000000000000"; trimming stops at "0.5" because the
    // digit after the point stays.
    auto* end = result.ptr;

    // Trailing zeros go, but one digit stays after the point.
    while (end - buffer > 2 && end[-1] == '0' && end[-2] != '.')
        --end;

    out.append (buffer, end);
}

void appendQuoted (std::string& out, std::string_view utf8)
{
    out += '"';

    // The same all-or-nothing test as for names: one byte that is not plain escapes the whole
    // value.
    bool plain = true;
    for (const auto c : utf8)
        plain = plain && isPlainAscii ((unsigned char) c);

    if (plain)
        out.append (utf8);
    else
        appendEscapedText (out, std::string (utf8).c_str());

    out += '"';
}

//==================================================================================================
// Writers

TextWriter::TextWriter (std::size_t expectedBytes)
{
    // The extra 8 bytes cover the braces and line breaks around the properties.
    text.reserve (expectedBytes + 8);
    text += '{';
    text += newLine;
}

void TextWriter::beginProperty (std::string_view prefix, std::string_view name)
{
    // finish moves the text out, so no property may follow it; jassert checks this only in debug
    // builds.
    jassert (! finished);

    // The post-increment both counts and tests, so the comma and break come only before the second
    // and later properties.
    if (count++ > 0)
    {
        text += ',';
        text += newLine;
    }

    text += "  ";
    appendQuotedName (text, prefix, name);
    text += ": ";
}

void TextWriter::addInt (std::string_view prefix, std::string_view name, int value)
{
    beginProperty (prefix, name);
    appendInt (text, value);
}

void TextWriter::addDouble (std::string_view prefix, std::string_view name, double value)
{
    beginProperty (prefix, name);
    appendDouble (text, value);
}

void TextWriter::addString (std::string_view prefix, std::string_view name, const juce::String& value)
{
    beginProperty (prefix, name);
    appendQuoted (text, std::string_view (value.toRawUTF8(), value.getNumBytesAsUTF8()));
}

std::string TextWriter::finish()
{
    jassert (! finished);

    // An empty object is written as "{", a break and "}"; a non-empty one gets a break after its
    // last property.
    if (count > 0)
        text += newLine;
    text += '}';
    finished = true;

    return std::move (text);
}

namespace
{
juce::Identifier identifierOf (std::string_view prefix, std::string_view name)
{
    // Prefix and name joined as UTF-8 give the Identifier; setProperty replaces an existing
    // property of that name.
    std::string joined (prefix);
    joined.append (name);
    return juce::Identifier (juce::String::fromUTF8 (joined.data(), (int) joined.size()));
}
} // namespace

void ObjectWriter::addInt (std::string_view prefix, std::string_view name, int value)
{
    object.setProperty (identifierOf (prefix, name), value);
}

void ObjectWriter::addDouble (std::string_view prefix, std::string_view name, double value)
{
    object.setProperty (identifierOf (prefix, name), value);
}

void ObjectWriter::addString (std::string_view prefix, std::string_view name, const juce::String& value)
{
    object.setProperty (identifierOf (prefix, name), value);
}

//==================================================================================================
// Reader

double readDoubleText (const char* utf8, const char** end)
{
    // Bytes below '0' wrap to large unsigned values, so one comparison tests for 0..9.
    auto digit = [] (char c) { return (unsigned) (c - '0') < 10u; };

    juce::CharPointer_UTF8 text (utf8);
    text = text.findEndOfWhitespace();
    const auto* p = text.getAddress();

    // This scan only locates the exponent; the number itself is read by readDoubleValue from
    // `text`.
    if (*p == '+' || *p == '-')
        ++p;

    while (digit (*p) || *p == '.')
        ++p;

    // JUCE adds up the exponent's digits in an int, which a long exponent overflows: one of more
    // than five digits (leading zeros aside) is read as 99999, which gives the same infinity or zero
    // that any exponent beyond a double's range gives.
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        // Leading zeros are skipped so that "e000001" counts as one exponent digit.
        while (*p == '0')
            ++p;

        const auto* exponentDigits = p;
        while (digit (*p))
            ++p;

        // Example: "1e1000000" has seven exponent digits; the text before them plus "99999" reads
        // as "1e99999", which gives infinity.
        if (p - exponentDigits > 5)
        {
            const auto clamped = std::string (static_cast<const char*> (text.getAddress()), exponentDigits) + "99999";
            juce::CharPointer_UTF8 clampedText (clamped.c_str());
            const double value = juce::CharacterFunctions::readDoubleValue (clampedText);

            // end goes past every original exponent digit, so the caller resumes after the whole
            // number.
            if (end != nullptr)
                *end = p;

            return value;
        }
    }

    // readDoubleValue advances `text`, which then gives the end position.
    const double value = juce::CharacterFunctions::readDoubleValue (text);

    if (end != nullptr)
        *end = text.getAddress();

    return value;
}

double numberOf (const juce::var& value)
{
    // A string holding a number is read by the same routine, so "12.5" gives 12.5; other var types
    // use var's own conversion to double.
    if (value.isString())
        return readDoubleText (value.toString().toRawUTF8());

    return (double) value;
}

// Reads JSON as juce::JSON::parse does (same grammar, same value types), from a zero-terminated
// UTF-8 buffer.
class Reader
{
public:
    // By default, strings that are not valid UTF-8 are decoded anyway; asBytes keeps them as a
    // MemoryBlock instead.
    explicit Reader (const char* text, PropertyMap::NotUtf8 notUtf8Strings = PropertyMap::NotUtf8::decodedAnyway)
        : start (text), pos (text), notUtf8 (notUtf8Strings)
    {
    }

    void readTop (PropertyMap& map)
    {
        skipWhitespace();

        if (*pos == '{')
        {
            ++pos;
            // Top-level properties go straight into the map; a repeated name keeps its later
            // value, because set replaces.
            readObject ([&map] (std::string_view name, juce::var value) { map.set (name, std::move (value)); }, 0);
            map.object = true;
            return;
        }

        if (*pos == '[')
        {
            ++pos;
            // The array is read first, so a malformed array reports its own syntax error rather
            // than this one.
            readArray (0); // valid JSON, but not an object
            fail ("the text is a JSON array, not an object");
        }

        if (*pos == 0)
            fail ("the text is empty");

        fail ("expected '{' or '['");
    }

    struct Failure
    {
        juce::String message;
    };

private:
    // Bounds the recursion: readAny passes depth + 1 into each nested object or array.
    static constexpr int maxDepth = 256;

    [[noreturn]] void fail (const juce::String& message)
    {
        // The message ends with the byte offset from the start of the text.
        throw Failure { message + " (at byte " + juce::String ((juce::int64) (pos - start)) + ")" };
    }

    // Space and bytes 9..13: tab, line feed, vertical tab, form feed and carriage return.
    static bool isAsciiWhitespace (unsigned char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

    void skipWhitespace()
    {
        for (;;)
        {
            const auto c = (unsigned char) *pos;

            if (isAsciiWhitespace (c))
            {
                ++pos;
                continue;
            }

            // Any other ASCII byte ends the whitespace; a non-ASCII character is decoded whole and
            // skipped only when JUCE counts it as whitespace.
            if (c < 0x80)
                return;

            juce::CharPointer_UTF8 p (pos);
            if (! juce::CharacterFunctions::isWhitespace (p.getAndAdvance()))
                return;
            pos = p.getAddress();
        }
    }

    bool matchIf (char c)
    {
        if (*pos != c)
            return false;
        ++pos;
        return true;
    }

    // A partial match leaves pos after the matched part, so "tru" fails in readAny as a syntax
    // error there.
    bool matchString (const char* t)
    {
        while (*t != 0)
            if (! matchIf (*t++))
                return false;
        return true;
    }

    template <typename Set>
    void readObject (Set&& set, int depth)
    {
        if (depth > maxDepth)
            fail ("nested too deeply");

        // One name buffer is reused for every property of the object.
        std::string name;

        for (;;)
        {
            skipWhitespace();
            const char c = *pos;

            // '}' is checked before a name, so both "{}" and a comma directly before '}' are
            // accepted.
            if (c == '}')
            {
                ++pos;
                return;
            }

            if (c == 0)
                fail ("unexpected end in an object");

            if (c != '"')
                fail ("expected a property name in double quotes");

            ++pos;
            name.clear();
            readString ('"', name);

            // An empty property name "" is rejected.
            if (name.empty())
                fail ("invalid property name");

            skipWhitespace();

            if (! matchIf (':'))
                fail ("expected ':'");

            set (std::string_view (name), readAny (depth + 1));

            skipWhitespace();
            if (matchIf (','))
                continue;
            if (matchIf ('}'))
                return;

            fail ("expected ',' or '}'");
        }
    }

    juce::var readArray (int depth)
    {
        if (depth > maxDepth)
            fail ("nested too deeply");

        juce::Array<juce::var> array;

        for (;;)
        {
            skipWhitespace();

            // ']' is tested before a value, so "[]" and a comma directly before ']' are accepted.
            if (matchIf (']'))
                break;

            if (*pos == 0)
                fail ("unexpected end in an array");

            array.add (readAny (depth + 1));
            skipWhitespace();

            if (matchIf (','))
                continue;
            if (matchIf (']'))
                break;

            fail ("expected ',' or ']'");
        }

        return array;
    }

    int readHex4()
    {
        int value = 0;

        for (int i = 0; i < 4; ++i)
        {
            // The cast through unsigned char keeps bytes above 127 from turning into negative
            // characters.
            const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *pos);

            if (digit < 0)
                fail ("syntax error in a unicode escape");

            ++pos;
            // Example: "00e9" accumulates to 0xE9.
            value = (value << 4) + digit;
        }

        return value;
    }

    // The characters up to the closing quote, as UTF-8, escapes resolved.
    void readString (char quote, std::string& out)
    {
        for (;;)
        {
            const auto* run = pos;
            // Plain bytes, multi-byte UTF-8 included, are copied in one append per run.
            while (*pos != quote && *pos != '\\' && *pos != 0)
                ++pos;
            out.append (run, pos);

            const char c = *pos;

            if (c == quote)
            {
                ++pos;
                return;
            }

            if (c == 0)
                fail ("unexpected end in a string");

            ++pos; // the backslash
            const char e = *pos;

            switch (e)
            {
                case 0: fail ("unexpected end in a string");
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u':
                {
                    ++pos;
                    std::uint32_t unit = (std::uint32_t) readHex4();

                    if (unit == 0)
                        fail ("unexpected end in a string");

                    if (unit >= 0xD800 && unit < 0xDC00 && pos[0] == '\\' && pos[1] == 'u')
                    {
                        const auto* afterHigh = pos;
                        pos += 2;
                        const auto low = (std::uint32_t) readHex4();

                        if (low >= 0xDC00 && low < 0xE000)
                            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        else
                            pos = afterHigh;
                    }

                    // A lone surrogate half stands for no character.
                    appendUtf8 (out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
                    continue; // pos is past the escape already
                }
                default:
                    // Any other escaped character stands for itself; a multi-byte one is copied
                    // by the next run.
                    if ((unsigned char) e < 0x80)
                    {
                        out += e;
                        ++pos;
                    }
                    continue;
            }

            // Steps past the letter of a single-character escape.
            ++pos;
        }
    }

    // A number with a fraction or an exponent; `pos` moves past it.
    double readDouble (const char* numberStart)
    {
        // readDoubleText reads again from the start of the digits and sets pos past the number.
        return readDoubleText (numberStart, &pos);
    }

    juce::var readNumber (bool negative)
    {
        const auto* numberStart = pos;
        auto digit = [] (char c) { return (unsigned) (c - '0') < 10u; };

        if (! digit (*pos))
            fail ("syntax error in a number");

        // The first digit is consumed here; the loop reads the rest.
        std::uint64_t magnitude = (std::uint64_t) (*pos++ - '0');

        for (;;)
        {
            const char c = *pos;

            if (digit (c))
            {
                magnitude = magnitude * 10 + (std::uint64_t) (c - '0');
                ++pos;
                continue;
            }

            if (c == 'e' || c == 'E' || c == '.')
            {
                const double value = readDouble (numberStart);
                return negative ? -value : value;
            }

            // A number must be followed by whitespace, a separator, a closing bracket or the end,
            // so "12x" fails.
            if (isAsciiWhitespace ((unsigned char) c) || c == ',' || c == '}' || c == ']' || c == 0)
                break;

            fail ("syntax error in a number");
        }

        // Digits beyond 64 bits wrap, as JUCE's reader lets them; negated in unsigned arithmetic, so
        // that -9223372036854775808 and wrapped values stay defined.
        const auto signedMagnitude = (juce::int64) magnitude;
        const auto value = (juce::int64) (negative ? 0 - magnitude : magnitude);
        // The test looks at the magnitude: "2147483647" gives an int, "2147483648" an int64, and
        // "-2147483648" an int64 as well.
        return (signedMagnitude >> 31) != 0 ? juce::var (value) : juce::var ((int) value);
    }

    // A string value. Not inlined: its locals stay out of the frames of readAny, which recurses
    // once per nesting level on threads that may have small stacks.
    [[gnu::noinline]] juce::var readStringValue (char quote)
    {
        std::string text;
        readString (quote, text);

        // Only asBytes checks UTF-8 validity; otherwise the bytes go to fromUTF8 as they are.
        if (notUtf8 == PropertyMap::NotUtf8::asBytes && ! platform::utf8::isValid (text))
            return juce::MemoryBlock (text.data(), text.size());

        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    juce::var readAny (int depth)
    {
        skipWhitespace();
        // The first character is consumed; the digit and terminator cases step back.
        const char c = *pos++;

        switch (c)
        {
            case '{':
            {
                // The var takes ownership at once, so a Failure thrown inside readObject releases
                // the object.
                auto* object = new juce::DynamicObject();
                juce::var result (object);
                readObject ([object] (std::string_view name, juce::var value)
                            {
                                object->getProperties().set (
                                    juce::Identifier (juce::String::fromUTF8 (name.data(), (int) name.size())),
                                    std::move (value));
                            },
                            depth);
                return result;
            }
            case '[': return readArray (depth);
            case '"':
            // Single-quoted strings are accepted too and end at the same quote character.
            case '\'':
                return readStringValue (c);
            case '-':
                // Whitespace between '-' and the digits is allowed.
                skipWhitespace();
                return readNumber (true);
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                --pos;
                return readNumber (false);
            case 't':
                if (matchString ("rue"))
                    return true;
                break;
            case 'f':
                if (matchString ("alse"))
                    return false;
                break;
            case 'n':
                if (matchString ("ull"))
                    return {};
                break;
            case 0:
                // Stepping back keeps the error offset at the terminator rather than past it.
                --pos;
                break;
            default:
                break;
        }

        // Unknown characters, partial keywords and the end of the text all end here.
        fail ("syntax error");
    }

    const char* start;
    const char* pos;
    PropertyMap::NotUtf8 notUtf8;
};

//==================================================================================================
// Property map

PropertyMap PropertyMap::parse (std::string_view utf8, NotUtf8 notUtf8)
{
    // Up to the first zero byte, and zero-terminated for the reader.
    const std::string text (utf8.substr (0, std::min (utf8.size(), utf8.find ('\0'))));

    PropertyMap map;

    try
    {
        // The reader throws Failure on the first error; nothing else in the reader reports one.
        Reader (text.c_str(), notUtf8).readTop (map);
    }
    catch (const Reader::Failure& failure)
    {
        // A failed parse discards whatever was read before the error: the map is left empty apart
        // from parseProblem.
        map = PropertyMap();
        map.parseProblem = failure.message;
    }

    return map;
}

PropertyMap PropertyMap::parse (const juce::String& text)
{
    return parse (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

PropertyMap PropertyMap::fromVar (const juce::var& value)
{
    PropertyMap map;

    // A void, string, array or other value without a DynamicObject gives a non-object map with
    // parseProblem set.
    if (auto* object = value.getDynamicObject())
    {
        map.object = true;

        for (const auto& property : object->getProperties())
        {
            const auto& name = property.name.toString();

            try
            {
                // set throws only for a name too long for the map; such a property is skipped and
                // the rest are kept.
                map.set (std::string_view (name.toRawUTF8(), name.getNumBytesAsUTF8()), property.value);
            }
            catch (const Reader::Failure&)
            {
                // A name too long for the map: not one of ours.
            }
        }
    }
    else
    {
        map.parseProblem = "the value holds no object";
    }

    return map;
}

std::string_view PropertyMap::nameAt (int index) const
{
    // The index is not checked: it must be below size().
    const auto& entry = entries[(std::size_t) index];
    return std::string_view (names).substr (entry.offset, entry.length);
}

std::uint64_t PropertyMap::hashOf (std::string_view a, std::string_view b) noexcept
{
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a

    // Hashing the parts one after the other equals hashing their concatenation, so set (whole
    // name, empty prefix) and find (prefix and name apart) reach the same hash.
    for (const auto part : { a, b })
        for (const auto c : part)
            hash = (hash ^ (unsigned char) c) * 1099511628211ull;

    return hash;
}

int PropertyMap::indexOf (std::string_view prefix, std::string_view name, std::uint64_t hash) const noexcept
{
    // Before the first set there is no table, and every lookup misses.
    if (slots.empty())
        return -1;

    // The slot count is a power of two (64, then doubled), so the mask replaces a modulo.
    const auto mask = slots.size() - 1;
    const auto length = prefix.size() + name.size();

    // Linear probing; set keeps the table at most half full, so an empty slot (-1) always ends the
    // loop.
    for (auto slot = (std::size_t) hash & mask;; slot = (slot + 1) & mask)
    {
        const auto index = slots[slot];

        if (index < 0)
            return -1;

        const auto& entry = entries[(std::size_t) index];

        // The stored hash and length are checked before any bytes are compared.
        if (hashes[(std::size_t) index] == hash && entry.length == length)
        {
            // Compared as views: an empty part may have no data at all, which memcmp must not see.
            const auto stored = std::string_view (names).substr (entry.offset, entry.length);

            // The prefix part and the rest are compared separately, so no joined string is built.
            if (stored.substr (0, prefix.size()) == prefix && stored.substr (prefix.size()) == name)
                return index;
        }
    }
}

const juce::var* PropertyMap::find (std::string_view prefix, std::string_view name) const
{
    const int index = indexOf (prefix, name, hashOf (prefix, name));
    // The pointer points into entries, which a later set may reallocate, so it must not be kept
    // across one.
    return index < 0 ? nullptr : &entries[(std::size_t) index].value;
}

void PropertyMap::grow()
{
    // The first growth makes 64 slots; each later one doubles them.
    const auto size = std::max<std::size_t> (64, slots.size() * 2);
    // Every slot is emptied and each entry is reinserted by its stored hash; entry indexes stay
    // the same.
    slots.assign (size, -1);
    const auto mask = size - 1;

    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        auto slot = (std::size_t) hashes[i] & mask;
        while (slots[slot] >= 0)
            slot = (slot + 1) & mask;
        slots[slot] = (std::int32_t) i;
    }
}

void PropertyMap::set (std::string_view name, juce::var value)
{
    // The whole name is hashed with an empty prefix, matching find's hash of prefix and name.
    const auto hash = hashOf ({}, name);

    // A duplicate name replaces the value in place and keeps the position of its first occurrence.
    if (const int index = indexOf ({}, name, hash); index >= 0)
    {
        entries[(std::size_t) index].value = std::move (value);
        return;
    }

    // Offsets and lengths are stored in 32 bits, so the packed names must stay within UINT32_MAX
    // bytes.
    if (name.size() > maxNameBytes || names.size() + name.size() > UINT32_MAX)
        throw Reader::Failure { "a property name is too long" };

    // Keeps at most half the slots in use: with 64 slots, adding the 33rd entry grows the table to
    // 128.
    if ((entries.size() + 1) * 2 > slots.size())
        grow();

    const auto index = (std::int32_t) entries.size();
    // Names are packed into one string; each entry holds its offset, length and value.
    entries.push_back ({ (std::uint32_t) names.size(), (std::uint32_t) name.size(), std::move (value) });
    hashes.push_back (hash);
    names.append (name);

    auto slot = (std::size_t) hash & (slots.size() - 1);
    while (slots[slot] >= 0)
        slot = (slot + 1) & (slots.size() - 1);
    slots[slot] = index;
}

juce::var PropertyMap::toVar() const
{
    // A map that holds no object, such as one from a failed parse, converts back to a void var.
    if (! object)
        return {};

    auto* result = new juce::DynamicObject();
    juce::var holder (result);
    auto& properties = result->getProperties();

    for (int i = 0; i < size(); ++i)
    {
        const auto name = nameAt (i);
        // Properties are added in the order the entries were first set.
        properties.set (juce::Identifier (juce::String::fromUTF8 (name.data(), (int) name.size())), valueAt (i));
    }

    return holder;
}

} // namespace state_json

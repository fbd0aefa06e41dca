#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The saved state is one flat JSON object of some 13,500 properties (four sequences of 4 x 64
// steps of 13 values, the parameters and a few settings). JUCE's DynamicObject searches its
// properties linearly on every set, and its JSON reader sets every property it reads, so building
// or reading a full state through them costs tens of milliseconds. The writer and the reader here
// are linear instead, and keep exactly the text JUCE gives:
//
// - `TextWriter` appends properties in order and produces byte for byte what
//   juce::JSON::toString (object, false) gives for a DynamicObject holding the same properties in
//   the same order: multi-line, CR LF line ends, two-space indent, JUCE's number and string forms.
// - `PropertyMap` reads a JSON text as juce::JSON::parse does, keeps the top-level object's
//   properties in order as juce::var values and finds each by name in constant time.
//
// Property names are given in two parts, a prefix and a name ("Seq2_Var0_Stp5_" + "vol_db"), so
// that callers build no string per property.
namespace state_json
{

// Receives the properties of a saved state, in order.
class PropertySink
{
public:
    virtual ~PropertySink() = default;

    virtual void addInt (std::string_view prefix, std::string_view name, int value) = 0;
    virtual void addDouble (std::string_view prefix, std::string_view name, double value) = 0;
    virtual void addString (std::string_view prefix, std::string_view name, const juce::String& value) = 0;
};

// Writes the properties as JSON text (see above).
class TextWriter final : public PropertySink
{
public:
    explicit TextWriter (std::size_t expectedBytes = 0);

    void addInt (std::string_view prefix, std::string_view name, int value) override;
    void addDouble (std::string_view prefix, std::string_view name, double value) override;
    void addString (std::string_view prefix, std::string_view name, const juce::String& value) override;

    // Closes the object and hands over the whole text (UTF-8). The writer is empty afterwards.
    std::string finish();

private:
    void beginProperty (std::string_view prefix, std::string_view name);

    std::string text;
    int count = 0;
    bool finished = false;
};

// Sets the properties on a DynamicObject, each replacing one of the same name.
class ObjectWriter final : public PropertySink
{
public:
    explicit ObjectWriter (juce::DynamicObject& target) : object (target) {}

    void addInt (std::string_view prefix, std::string_view name, int value) override;
    void addDouble (std::string_view prefix, std::string_view name, double value) override;
    void addString (std::string_view prefix, std::string_view name, const juce::String& value) override;

private:
    juce::DynamicObject& object;
};

// A JSON number as JUCE writes a double ("120.0", "-17.5", "33.29999923706055", "1.0e-6"; "null"
// for a value that is not finite).
void appendDouble (std::string& out, double value);

// A JSON string, quoted and escaped as JUCE writes it (non-ASCII characters as \u escapes, those
// beyond the Basic Multilingual Plane as a surrogate pair).
void appendQuoted (std::string& out, std::string_view utf8);

// The number at the start of `utf8` as JUCE's CharacterFunctions::readDoubleValue reads it (leading
// whitespace, a sign, digits, a fraction, an exponent), without the int overflow JUCE's conversion
// meets on a long exponent; `end`, when given, receives where the number ends.
double readDoubleText (const char* utf8, const char** end = nullptr);

// A JSON value as a number, converted as juce::var converts it (a string by the number it begins
// with) but with readDoubleText for strings.
double numberOf (const juce::var& value);

// The top-level properties of a JSON object, in their order, found by name in constant time.
class PropertyMap
{
public:
    // An empty map that holds no object.
    PropertyMap() = default;

    // Reads `utf8` (up to its first zero byte) as JUCE's JSON reader does. When it is not valid
    // JSON, or valid JSON whose top level is not an object (an array), the map holds no object.
    // Differences from JUCE's reader, all for texts JUCE would mangle: a surrogate pair written as
    // two \u escapes becomes the one character it stands for (JUCE keeps two halves, which are not
    // valid UTF-8); a '-' that no digit follows is a syntax error.
    //
    // A string value whose bytes are not UTF-8 becomes a string by JUCE's decoding (a different
    // text), or, with `NotUtf8::asBytes`, a value holding those bytes (binary data, no string), for
    // a reader that must never take such a text for another one.
    enum class NotUtf8
    {
        decodedAnyway,
        asBytes
    };
    static PropertyMap parse (std::string_view utf8, NotUtf8 notUtf8 = NotUtf8::decodedAnyway);
    static PropertyMap parse (const juce::String& text);

    // The properties of the object `value` holds (none when it holds no object).
    static PropertyMap fromVar (const juce::var& value);

    // Whether the text was an object (possibly an empty one).
    bool isObject() const noexcept { return object; }
    // Why the text was not read as an object (empty when it was).
    const juce::String& problem() const noexcept { return parseProblem; }

    int size() const noexcept { return (int) entries.size(); }
    std::string_view nameAt (int index) const;
    const juce::var& valueAt (int index) const { return entries[(std::size_t) index].value; }

    // The value of property prefix + name, or null when there is none.
    const juce::var* find (std::string_view prefix, std::string_view name) const;
    const juce::var* find (std::string_view name) const { return find ({}, name); }

    // A DynamicObject with the same properties in the same order (void when no object).
    juce::var toVar() const;

private:
    friend class Reader;

    struct Entry
    {
        std::uint32_t offset;
        std::uint32_t length;
        juce::var value;
    };

    static std::uint64_t hashOf (std::string_view a, std::string_view b) noexcept;
    int indexOf (std::string_view prefix, std::string_view name, std::uint64_t hash) const noexcept;
    // Adds a property, or replaces the value of one of the same name in its place.
    void set (std::string_view name, juce::var value);
    void grow();

    std::string names;               // every name, back to back
    std::vector<Entry> entries;      // in order of first appearance
    std::vector<std::int32_t> slots; // open addressing: index into entries, -1 empty
    std::vector<std::uint64_t> hashes; // per entry
    bool object = false;
    juce::String parseProblem;
};

} // namespace state_json

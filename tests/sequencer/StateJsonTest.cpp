// The state's JSON writer and reader against JUCE's own: the same text out, the same values in.

#include "sequencer/MidiSequencer.h"
#include "sequencer/StateJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    std::string ourDouble (double value)
    {
        std::string text;
        state_json::appendDouble (text, value);
        return text;
    }

    std::string juceText (const juce::var& value)
    {
        return juce::JSON::toString (value, false).toStdString();
    }

    std::string ourQuoted (const juce::String& text)
    {
        std::string out;
        state_json::appendQuoted (out, std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        return out;
    }

    // JUCE's reading of `text`, written back by JUCE; and ours, written back by JUCE the same way.
    std::string juceRead (const juce::String& text) { return juceText (juce::JSON::parse (text)); }
    std::string ourRead (const juce::String& text) { return juceText (state_json::PropertyMap::parse (text).toVar()); }

    juce::String bytes (const char* utf8) { return juce::String::fromUTF8 (utf8); }
}

TEST (StateJson, NumbersAreWrittenAsJuceWritesThem)
{
    const double table[] = { 0.0, -0.0, 1.0, -1.0, 120.0, 100.0, -60.0, 65536.0, 999999.0, -999999.0,
                             0.5, -17.5, 33.3, 0.1, 0.01, 0.001, 0.0001, 1.0e-5, 1.1e-5, 9.9e-6, 1.0e-6,
                             999999.5, 1.0e6, -1.0e6, 1.0e7, 123456.789, 2147483647.0, 2147483648.0,
                             -2147483648.0, 4294967296.5, 1.0e300, 5.0e-324,
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity() };

    for (const double value : table)
        EXPECT_EQ (ourDouble (value), juceText (value)) << value;

    // Every float a step can hold is written widened to double: a wide sweep of them, and doubles
    // of every magnitude.
    juce::Random random (77);
    for (int i = 0; i < 40000; ++i)
    {
        const double magnitude = std::pow (10.0, random.nextDouble() * 16.0 - 8.0);
        const double value = (random.nextBool() ? -1.0 : 1.0) * magnitude;
        const double widened = (double) (float) value;
        ASSERT_EQ (ourDouble (value), juceText (value)) << value;
        ASSERT_EQ (ourDouble (widened), juceText (widened)) << widened;
    }

    for (int hundredth = -10000; hundredth <= 12800; ++hundredth)
    {
        const double value = (double) ((float) hundredth / 100.0f);
        ASSERT_EQ (ourDouble (value), juceText (value)) << value;
    }
}

TEST (StateJson, StringsAreWrittenAsJuceWritesThem)
{
    const char* const table[] = { "", "Plain name", "Bass/Deep Sub", "quote \" backslash \\ slash /",
                                  "tab\tnew\nline\rbell\a back\b feed\f", "\x01\x1f\x7f",
                                  "\xC3\xA4\xC3\xB6\xC3\xBC \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC",
                                  "emoji \xF0\x9F\x98\x80 and \xF0\x9D\x84\x9E" };

    for (const auto* utf8 : table)
        EXPECT_EQ (ourQuoted (bytes (utf8)), juceText (bytes (utf8))) << utf8;
}

TEST (StateJson, ObjectTextIsJuceTextOfTheSameProperties)
{
    // A sequence with every step field set, plus strings and ints, written both ways.
    MidiSequencer seq;
    juce::Random random (5);
    for (int v = 0; v < 4; ++v)
        for (auto& step : seq.steps[v])
        {
            step.semit = random.nextInt ({ -100, 130 });
            step.vol_db = -60.0f * random.nextFloat();
            step.note_rand_prob = 100.0f * random.nextFloat();
            step.steptimedelta = 200.0f * random.nextFloat() - 100.0f;
            step.data2_[2] = 128.0f * random.nextFloat();
        }

    state_json::TextWriter text;
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    state_json::ObjectWriter objectWriter (*object);

    for (auto* sink : std::initializer_list<state_json::PropertySink*> { &text, &objectWriter })
    {
        sink->addInt ({}, "version", 65536);
        sink->addString ({}, "currentUserPreset", bytes ("Leads/\xC3\x84rger \xF0\x9F\x98\x80"));
        sink->addDouble ("Seq_", "BPM", 133.5);
        seq.writeState (*sink, "Seq2_");
        sink->addInt ("plugin", "ResizedH", -3);
    }

    EXPECT_EQ (text.finish(), juceText (juce::var (object.get())));

    state_json::TextWriter empty;
    EXPECT_EQ (empty.finish(), juceText (juce::var (new juce::DynamicObject())));
}

TEST (StateJson, ReadsWhatJuceReads)
{
    const char* const texts[] = {
        "{}",
        "  \r\n{ \"a\" : 1 , \"b\":-2,\"c\": 3.25, \"d\": -0.5e3, \"e\": 1E2 }  trailing words",
        "{\"big\": 4294967296, \"neg\": -2147483648, \"edge\": 2147483647, \"huge\": -123456789012}",
        "{\"t\": true, \"f\": false, \"n\": null, \"s\": 'single', \"u\": \"\\u00e4\\u20ac\"}",
        "{\"esc\": \"\\\"\\\\\\/\\a\\b\\f\\n\\r\\t\\x\"}",
        "{\"nested\": {\"x\": [1, 2, {\"y\": []}], \"z\": {}}, \"after\": 1}",
        "{\"dup\": 1, \"other\": 2, \"dup\": 3}",
        "{\"trailing comma\": 1,}",
        "{\"- space\": - 5}",
        "{\"utf8\": \"\xC3\xA4 \xE6\x97\xA5\", \"\xC3\xA4key\": 1}",
    };

    for (const auto* text : texts)
    {
        const auto parsed = state_json::PropertyMap::parse (bytes (text));
        EXPECT_TRUE (parsed.isObject()) << text;
        EXPECT_EQ (ourRead (bytes (text)), juceRead (bytes (text))) << text;
    }

    // Value types follow JUCE's: ints stay ints, 64-bit ints and doubles keep their kind.
    const auto parsed = state_json::PropertyMap::parse (std::string_view ("{\"i\": 7, \"l\": 4294967296, \"d\": 7.0}"));
    EXPECT_TRUE (parsed.find ("i")->isInt());
    EXPECT_TRUE (parsed.find ("l")->isInt64());
    EXPECT_TRUE (parsed.find ("d")->isDouble());
    EXPECT_EQ (parsed.find ("missing"), nullptr);
    EXPECT_EQ ((int) *parsed.find ("", "i"), 7);
}

TEST (StateJson, TextsThatAreNoObjectGiveNoObject)
{
    const char* const texts[] = { "", "   ", "[1, 2]", "42", "\"text\"", "{", "{\"a\"", "{\"a\":", "{\"a\": 1",
                                  "{\"a\": 1 \"b\": 2}", "{a: 1}", "{\"\": 1}", "{\"a\": tru}", "{\"a\": -x}",
                                  "{\"a\": \"unterminated}", "{\"a\": \"\\u12\"}", "{\"a\": \"\\u0000\"}",
                                  "{\"a\": [1, 2}", "{\"a\": 1.5x}" };

    for (const auto* text : texts)
    {
        const auto parsed = state_json::PropertyMap::parse (bytes (text));
        EXPECT_FALSE (parsed.isObject()) << text;
        EXPECT_EQ (parsed.size(), 0) << text;
        EXPECT_FALSE (parsed.problem().isEmpty()) << text;
    }
}

TEST (StateJson, SurrogatePairsBecomeOneCharacter)
{
    // JUCE writes a character beyond the Basic Multilingual Plane as two escapes; reading them back
    // must give the character again (JUCE's own reader keeps two invalid halves).
    const auto name = bytes ("Pads/\xF0\x9F\x8E\xB9 Keys \xE2\x82\xAC");
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", name);
    const auto text = juceText (juce::var (object));
    ASSERT_NE (text.find ("\\ud83c\\udfb9"), std::string::npos);

    const auto parsed = state_json::PropertyMap::parse (std::string_view (text));
    EXPECT_EQ (parsed.find ("name")->toString(), name);

    // A lone half stands for no character.
    const auto lone = state_json::PropertyMap::parse (std::string_view ("{\"a\": \"x\\ud83cy\\udfb9z\"}"));
    EXPECT_EQ (lone.find ("a")->toString(), bytes ("x\xEF\xBF\xBDy\xEF\xBF\xBDz"));
}

TEST (StateJson, MalformedInputNeverCrashes)
{
    // Deep nesting (a stack overflow for a plain recursive reader), cut texts and random bytes.
    const std::string deep = "{\"a\": " + std::string (200000, '[');
    EXPECT_FALSE (state_json::PropertyMap::parse (std::string_view (deep)).isObject());

    std::string valid = "{\"a\": [1, {\"b\": \"c\\u00e4\"}], \"d\": -2.5e-3, \"e\": null}";
    for (std::size_t cut = 0; cut < valid.size(); ++cut)
        EXPECT_FALSE (state_json::PropertyMap::parse (std::string_view (valid).substr (0, cut)).isObject()) << cut;

    juce::Random random (99);
    for (int round = 0; round < 2000; ++round)
    {
        std::string text = random.nextBool() ? "{" : "";
        const int length = random.nextInt (200);
        for (int i = 0; i < length; ++i)
        {
            static const char alphabet[] = "{}[]\":,\\u0123456789.eE-+ tfn'\x80\xC3\xFF\x01";
            text += random.nextInt (4) == 0 ? (char) random.nextInt (256) : alphabet[random.nextInt (sizeof (alphabet) - 1)];
        }
        const auto parsed = state_json::PropertyMap::parse (std::string_view (text));
        EXPECT_EQ (parsed.isObject(), parsed.problem().isEmpty());
    }

    // Integers at and beyond the 64-bit limits.
    const auto limits = state_json::PropertyMap::parse (
        std::string_view (R"({"min": -9223372036854775808, "max": 9223372036854775807, "over": -99999999999999999999})"));
    ASSERT_TRUE (limits.isObject());
    EXPECT_EQ ((juce::int64) *limits.find ("min"), std::numeric_limits<juce::int64>::min());
    EXPECT_EQ ((juce::int64) *limits.find ("max"), std::numeric_limits<juce::int64>::max());
    EXPECT_TRUE (limits.find ("over")->isInt64());

    // Exponents too long for an int: the infinity or zero of any exponent beyond a double's range.
    const auto exponents = state_json::PropertyMap::parse (std::string_view (
        R"({"big": 1.5e2147483649, "small": -2e-99999999999, "zeros": 1e0000000000000000002, "next": 3})"));
    ASSERT_TRUE (exponents.isObject()) << exponents.problem();
    EXPECT_TRUE (std::isinf ((double) *exponents.find ("big")));
    EXPECT_EQ ((double) *exponents.find ("small"), 0.0);
    EXPECT_EQ ((double) *exponents.find ("zeros"), 100.0);
    EXPECT_EQ ((int) *exponents.find ("next"), 3);

    // Values converted to numbers as JUCE converts them, strings with long exponents included.
    const std::pair<juce::var, double> numbers[] = {
        { juce::var ("12"), 12.0 },     { juce::var (" -1.5e3x"), -1500.0 }, { juce::var ("x"), 0.0 },
        { juce::var ("2e-0000000000000001"), 0.2 }, { juce::var (3), 3.0 }, { juce::var (true), 1.0 },
        { juce::var ("-1e0000000000000000000000"), -1.0 },
    };
    for (const auto& [value, expected] : numbers)
        EXPECT_EQ (state_json::numberOf (value), expected) << value.toString();
    EXPECT_TRUE (std::isinf (state_json::numberOf (juce::var ("555555555555555555E5555555555555555"))));
    EXPECT_EQ (state_json::numberOf (juce::var ("5E-5555555555555555")), 0.0);

    // A zero byte ends the text.
    const std::string withZero ("{\"a\": 1}\0{garbage", 18);
    EXPECT_TRUE (state_json::PropertyMap::parse (std::string_view (withZero)).isObject());
}

TEST (StateJson, DeepNestingFitsASmallThreadStack)
{
    // A host may read states and scan plug-ins on threads with small stacks (512 KiB is common):
    // the deepest nesting the reader follows, and a refused deeper one, fit in half of that.
    struct Reader final : juce::Thread
    {
        Reader() : juce::Thread ("state reader", 256 * 1024) {}

        void run() override
        {
            const auto nested = [] (int depth) { return "{\"a\": " + std::string ((size_t) depth, '[') + std::string ((size_t) depth, ']') + "}"; };
            deepest = state_json::PropertyMap::parse (std::string_view (nested (255))).isObject();
            tooDeep = state_json::PropertyMap::parse (std::string_view (nested (60000))).problem();
        }

        bool deepest = false;
        juce::String tooDeep;
    };

    Reader reader;
    ASSERT_TRUE (reader.startThread());
    ASSERT_TRUE (reader.waitForThreadToExit (10000));
    EXPECT_TRUE (reader.deepest);
    EXPECT_TRUE (reader.tooDeep.contains ("nested too deeply"));
}

TEST (StateJson, LooksUpNamesWithAndWithoutAPrefix)
{
    // An empty part of a name (no prefix, say) is a view without data: it must compare as empty.
    const auto parsed = state_json::PropertyMap::parse (std::string_view (R"({"Seq0_a": 1, "a": 2})"));
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ ((int) *parsed.find ("Seq0_", "a"), 1);
    EXPECT_EQ ((int) *parsed.find (std::string_view(), "a"), 2);
    EXPECT_EQ ((int) *parsed.find ("Seq0_a", std::string_view()), 1);
    EXPECT_EQ (parsed.find (std::string_view(), std::string_view()), nullptr);
    EXPECT_EQ (parsed.find ("Seq1_", "a"), nullptr);
}

TEST (StateJson, SequenceFormsAgree)
{
    // The DynamicObject form (copy and paste) and the fast form read and write the same keys.
    MidiSequencer source;
    source.steps[2][40].vol_db = -17.5f;
    source.steps[2][40].steptimedelta = 33.3f;
    source.AbsSemitNote0 = 48;
    source.cmd_[1] = PRC_Pitch;

    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    source.getState (object.get(), "S");
    const auto text = juceText (juce::var (object.get()));

    MidiSequencer viaMap;
    viaMap.readState (state_json::PropertyMap::parse (std::string_view (text)), "S");
    MidiSequencer viaVar;
    viaVar.setState (juce::var (object.get()), "S");

    for (auto* restored : { &viaMap, &viaVar })
    {
        EXPECT_EQ (restored->steps[2][40].vol_db, -17.5f);
        EXPECT_EQ (restored->steps[2][40].steptimedelta, 33.3f);
        EXPECT_EQ ((int) restored->AbsSemitNote0, 48);
        EXPECT_EQ ((int) restored->cmd_[1], (int) PRC_Pitch);
    }
}

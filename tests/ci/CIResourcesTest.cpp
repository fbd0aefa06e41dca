/*
 * Pins the JSON text the transport serves for each Property Exchange resource, byte for byte, and
 * checks that each text parses: the fixed device info, resource lists and schemas, the channel
 * list with its program-change channel and MPE layout, paging of the program list with peer
 * numbers clamped, escaping of titles into 7-bit JSON, the 255-byte title limit and the three
 * controller resources. The Resources fixture builds a transport on empty in-memory defaults, and
 * its text helper asks ci_resource_text for version 2 unless told otherwise. Program and
 * controller lists are filled under mCIMutex before the resources are read.
 */
#include "CITestSupport.h"

#include <juce_core/juce_core.h>

using namespace citest;
using MIDI_WRAPPER::midi_wrapper;

namespace
{

// The version-2 list below minus its AllCtrlList entry; spacing and line breaks matter because
// texts are compared whole.
const std::string resourceListV1 =
    "[  { \"resource\":\"DeviceInfo\" }  ,  { \"resource\":\"ChannelList\" ,  \"canSubscribe\": true  } ,  { "
    "\"resource\":\"ProgramList\" ,  \"canSubscribe\": true  } ,  { \"resource\":\"JSONSchema\" }  ,  { "
    "\"resource\":\"X-ParameterList\" , \n\"schema\": {\n  \"title\": \"Parameter List\",\n  \"type\": \"object\",\n  "
    "\"$ref\": \"midi+jsonschema://parameterListSchema\"\n}\n } ,   { \"resource\":\"X-ProgramEdit\" ,  \"canSubscribe\": "
    "true , \n\"schema\": {\n    \"title\": \"Program Edit\",\n    \"type\": \"object\",\n    \"$ref\": "
    "\"midi+jsonschema://programEditSchema\"\n  }\n }  ]";

const std::string resourceListV2 =
    "[  { \"resource\":\"DeviceInfo\" }  ,  { \"resource\":\"ChannelList\" ,  \"canSubscribe\": true  } ,  { "
    "\"resource\":\"ProgramList\" ,  \"canSubscribe\": true  } ,  { \"resource\":\"JSONSchema\" }  ,  { "
    "\"resource\":\"AllCtrlList\" }  ,  { "
    "\"resource\":\"X-ParameterList\" , \n\"schema\": {\n  \"title\": \"Parameter List\",\n  \"type\": \"object\",\n  "
    "\"$ref\": \"midi+jsonschema://parameterListSchema\"\n}\n } ,   { \"resource\":\"X-ProgramEdit\" ,  \"canSubscribe\": "
    "true , \n\"schema\": {\n    \"title\": \"Program Edit\",\n    \"type\": \"object\",\n    \"$ref\": "
    "\"midi+jsonschema://programEditSchema\"\n  }\n }  ]";

// The manufacturerId bytes 125, 0, 0 are the default that the fixture's empty defaults leave in
// place.
const std::string deviceInfo =
    "{ \"manufacturerId\": [ 125 , 0 , 0 ]  , \"manufacturer\":\"Quorrin\" , \"model\":\"Tarvelo\" , "
    "\"family\":\"Instruments\" , \"familyId\": [ 0 , 1 ]  , \"modelId\": [ 0 , 1 ]  , \"versionId\": [ 0 , 1 , 0 , 4 ]  "
    ", \"version\":\"1.0.4\" }";

// Compared with its leading and trailing line breaks; its length is pinned at 706 bytes below.
const std::string parameterListSchema = R"schema(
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

const std::string programEditSchema = R"schema(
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

bool allBytesBelow0x80 (const std::string& text)
{
    // The cast keeps bytes 0x80 and above from reading as negative where char is signed.
    return std::all_of (text.begin(), text.end(), [] (char c) { return (unsigned char) c < 0x80; });
}

juce::var parsed (const std::string& text)
{
    juce::var result;
    // Decoded as UTF-8 so multi-byte characters are read whole; a failure prints the parser's
    // message and the text.
    const auto r = juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()), result);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage() << "\n" << text;
    return result;
}

struct Resources : ::testing::Test
{
    platform::InMemoryUserDefaults defaults;
    platform::ScopedUserDefaults scope { defaults };
    midi_wrapper t;

    std::string text (const std::string& header, int version = 2) { return t.ci_resource_text (header, version); }

    void fillPrograms (int count)
    {
        std::lock_guard<std::mutex> lock (t.mCIMutex);

        for (int i = 0; i < count; ++i)
            t.mCIProgramList.push_back ({ "P" + std::to_string (i), i, i / 10, 0, {} });
    }
};

TEST_F (Resources, EveryResourceHasItsExactText)
{
    t.set_ci_current_program ("Init", 5, 0, 0);

    // Unknown resources, an empty header and JSONSchema without a known resId give "{ }"; the
    // empty lists give "[  ]".
    const std::vector<std::pair<std::string, std::string>> cases {
        { "{\"resource\":\"DeviceInfo\"}", deviceInfo },
        { "{\"resource\":\"ChannelList\"}", "[ { \"channel\":1 , \"programTitle\":\"Init\" , \"bankPC\": [ 0 , 0 , 5 ]  , \"title\":\"Ch1\" } ]" },
        { "{\"resource\":\"ProgramList\"}", "[  ]" },
        { "{\"resource\":\"X-CurrentProgram\"}", "{ \"title\":\"Init\" , \"bankPC\": [ 0 , 0 , 5 ]  }" },
        { "{\"resource\":\"AllCtrlList\"}", "[  ]" },
        { "{\"resource\":\"X-ParameterList\"}", "[  ]" },
        { "{\"resource\":\"X-ProgramEdit\"}", "{ \"currentValues\":  [  ] }" },
        { "{\"resource\":\"JSONSchema\",\"resId\":\"parameterListSchema\"}", parameterListSchema },
        { "{\"resource\":\"JSONSchema\",\"resId\":\"programEditSchema\"}", programEditSchema },
        { "{\"resource\":\"JSONSchema\"}", "{ }" },
        { "{\"resource\":\"Nothing\"}", "{ }" },
        { "", "{ }" },
        { "{\"resource\":\"ChannelList\",\"x\":\"DeviceInfo\"}", deviceInfo }, // the earlier name in the list wins
        { "{\"resource\":\"ResourceList\"}", resourceListV2 },
    };

    for (const auto& [header, expected] : cases)
    {
        SCOPED_TRACE (header);
        const auto actual = text (header);
        EXPECT_EQ (actual, expected);
        parsed (actual);
    }

    EXPECT_EQ (parameterListSchema.size(), 706u);
    EXPECT_EQ (programEditSchema.size(), 1056u);
    // Asked for version 1, the resource list drops AllCtrlList.
    EXPECT_EQ (text ("{\"resource\":\"ResourceList\"}", 1), resourceListV1);
    parsed (resourceListV1);
}

TEST_F (Resources, TheChannelListAnnouncesTheProgramChangeChannel)
{
    // Channels -1 and 0 both announce channel 1 and 9 announces 10, titled "Ch" plus that number;
    // bankPC is bank, 0, program, e.g. [3, 0, 127].
    const std::tuple<int, std::string, int, int, std::string> cases[] {
        { -1, "", 0, 0, "[ { \"channel\":1 , \"programTitle\":\"\" , \"bankPC\": [ 0 , 0 , 0 ]  , \"title\":\"Ch1\" } ]" },
        { 0, "", 0, 0, "[ { \"channel\":1 , \"programTitle\":\"\" , \"bankPC\": [ 0 , 0 , 0 ]  , \"title\":\"Ch1\" } ]" },
        { 9, "Deep", 2, 1, "[ { \"channel\":10 , \"programTitle\":\"Deep\" , \"bankPC\": [ 1 , 0 , 2 ]  , \"title\":\"Ch10\" } ]" },
        { 15, "x", 127, 3, "[ { \"channel\":16 , \"programTitle\":\"x\" , \"bankPC\": [ 3 , 0 , 127 ]  , \"title\":\"Ch16\" } ]" },
    };

    for (const auto& [channel, title, number, bank, expected] : cases)
    {
        t.set_ci_current_program (title, number, bank, channel);
        // A bare name without JSON selects the resource as well.
        EXPECT_EQ (text ("ChannelList"), expected);
        // mCIChannel keeps the channel as passed, -1 included.
        EXPECT_EQ (t.mCIChannel.load(), channel);
    }

    // The MPE layout: a manager channel and fifteen members.
    t.mCIMpeZones = 1;
    // With one MPE zone the list has 16 entries: channel 1 as "MPE Master", the others "MPE Ch"
    // plus their number.
    const auto mpe = parsed (text ("ChannelList"));
    ASSERT_TRUE (mpe.isArray());
    EXPECT_EQ (mpe.size(), 16);
    EXPECT_EQ ((int) mpe[0]["channel"], 1);
    EXPECT_EQ (mpe[0]["title"].toString(), "MPE Master");
    EXPECT_EQ ((int) mpe[15]["channel"], 16);
    EXPECT_EQ (mpe[15]["title"].toString(), "MPE Ch16");
}

TEST_F (Resources, TheProgramListIsPagedWithClampedPeerNumbers)
{
    int total = -1;
    // The third argument receives the total number of programs, here 0.
    EXPECT_EQ (t.ci_resource_text ("{\"resource\":\"ProgramList\",\"offset\":5,\"limit\":10}", 2, &total), "[  ]");
    EXPECT_EQ (total, 0);

    fillPrograms (12);

    struct Case
    {
        std::string paging;
        int first, count;
    };

    // offset is clamped to 0 and the list size, limit to what remains; a negative limit means all
    // remaining and 0 none; oversized numbers clamp, while non-numbers or missing values count as
    // absent. With 12 programs, offset 10 and limit 5 give P10 and P11.
    const std::vector<Case> cases {
        { "", 0, 12 },
        { ",\"offset\":2,\"limit\":3", 2, 3 },
        { ",\"offset\": 10", 10, 2 },
        { ",\"offset\":10,\"limit\":5", 10, 2 },
        { ",\"offset\":12,\"limit\":5", 12, 0 },
        { ",\"offset\":99999999999999999999999,\"limit\":1", 12, 0 },
        { ",\"offset\":-4,\"limit\":2", 0, 2 },
        { ",\"offset\":3,\"limit\":-1", 3, 9 },
        { ",\"offset\":3,\"limit\":0", 3, 0 },
        { ",\"offset\":1,\"limit\":99999999999999999999999", 1, 11 },
        { ",\"offset\":-99999999999999999999999", 0, 12 },
        { ",\"offset\":\"x\",\"limit\":\"y\"", 0, 12 },
        { ",\"offset\":", 0, 12 },
        { ",\"limit\":4", 0, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.paging);
        const auto result = parsed (t.ci_resource_text ("{\"resource\":\"ProgramList\"" + c.paging + "}", 2, &total));
        // total counts all 12 programs whatever page is asked for.
        EXPECT_EQ (total, 12);
        ASSERT_TRUE (result.isArray());
        ASSERT_EQ (result.size(), c.count);

        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ (result[i]["title"].toString(), juce::String ("P") + juce::String (c.first + i));
    }

    // One entry in full: the title cut to 20 bytes without splitting a character, the categories.
    {
        std::lock_guard<std::mutex> lock (t.mCIMutex);
        // The first title has 21 bytes and is cut to 20; the second has 19 bytes plus a two-byte
        // é, which a cut at 20 would split, so the é goes whole.
        t.mCIProgramList = { { "Twenty-one characters", 7, 1, 2, { "Bass", "Lead \"hot\"" } },
                             { "Nineteen characters\xC3\xA9", 8, 0, 0, {} } };
    }

    // bankPC is bank MSB, bank LSB, program, so [1, 2, 7]; categories are escaped like titles, and
    // an entry without them has no category key.
    EXPECT_EQ (text ("ProgramList"),
               "[ { \"title\":\"Twenty-one character\" , \"category\": [ \"Bass\" , \"Lead \\\"hot\\\"\" ]  , "
               "\"bankPC\": [ 1 , 2 , 7 ]  } , { \"title\":\"Nineteen characters\" , \"bankPC\": [ 0 , 0 , 8 ]  } ]");
}

TEST_F (Resources, TitlesOfAnyOriginGiveValidSevenBitJson)
{
    // JUCE 7's JSON reader does not join UTF-16 surrogate pairs, so a character beyond the Basic
    // Multilingual Plane is checked through its escape below, not through the parsed title.
    const std::vector<std::pair<std::string, std::optional<juce::String>>> titles {
        { "Say \"hi\"", "Say \"hi\"" },
        { "back\\slash", "back\\slash" },
        { "line\nbreak\ttab\x01", "line\nbreak\ttab\x01" },
        { "Caf\xC3\xA9", juce::String::fromUTF8 ("Caf\xC3\xA9") },
        { "\xE6\x97\xA5\xE6\x9C\xAC", juce::String::fromUTF8 ("\xE6\x97\xA5\xE6\x9C\xAC") },
        { "keys \xF0\x9F\x8E\xB9", std::nullopt },
        { "bad \xFF\xC3 end", juce::String::fromUTF8 ("bad \xEF\xBF\xBD\xEF\xBF\xBD end") },
        { "\",\"bankPC\":[9,9,9],\"x\":\"", "\",\"bankPC\":[9,9,9],\"x\":\"" },
    };

    // Each title must give JSON of bytes below 0x80 in both resources and leave the program
    // numbers intact, so a title holding quotes cannot add its own bankPC.
    for (const auto& [title, expected] : titles)
    {
        SCOPED_TRACE (title);
        t.set_ci_current_program (title, 5, 1, 0);

        for (const char* resource : { "X-CurrentProgram", "ChannelList" })
        {
            const auto json = text (resource);
            EXPECT_TRUE (allBytesBelow0x80 (json)) << json;
            const auto whole = parsed (json);
            // ChannelList is an array and X-CurrentProgram an object; the title is read from the
            // first entry or the object.
            const juce::var v = whole.isArray() ? juce::var (whole[0]) : whole;

            // In the malformed case, each of the two bad bytes becomes one U+FFFD replacement
            // character.
            if (expected)
            {
                EXPECT_EQ (v[std::string (resource) == "ChannelList" ? "programTitle" : "title"].toString(), *expected);
            }

            EXPECT_EQ ((int) v["bankPC"][0], 1);
            EXPECT_EQ ((int) v["bankPC"][2], 5);
        }
    }

    EXPECT_EQ (MIDI_WRAPPER::json_escape ("\xC3\xA9\xF0\x9F\x8E\xB9\x1F"), "\\u00e9\\ud83c\\udfb9\\u001f");
}

TEST_F (Resources, TheTitleIsKeptToItsFirst255BytesWholeCharactersOnly)
{
    std::string title (254, 'a');
    title += "\xC3\xA9\xC3\xA9";
    // 254 'a' plus two two-byte characters make 258 bytes; the 255-byte limit falls inside the
    // first é, so both are dropped and 254 bytes stay.
    t.set_ci_current_program (title, 0, 0, 0);
    std::lock_guard<std::mutex> lock (t.mCIMutex);
    EXPECT_EQ (t.mCIProgramTitle, std::string (254, 'a'));
}

TEST_F (Resources, ControllerListsServeContinuousControllersFirst)
{
    {
        std::lock_guard<std::mutex> lock (t.mCIMutex);
        MIDI_WRAPPER::midiCI_CtrlListEntry volume;
        volume.ctrlIndex = 7;
        volume.title = "Volume";
        volume.channel = 1;
        volume.defaultValue = 50;
        volume.currentValue = 100;

        MIDI_WRAPPER::midiCI_CtrlListEntry hold;
        hold.ctrlIndex = 64;
        hold.title = "Hold";
        hold.channel = 2;
        hold.maxValue = 1;
        hold.isToggle = 1;
        hold.currentValue = 1;

        MIDI_WRAPPER::midiCI_CtrlListEntry gain;
        gain.ctrlIndex = 20;
        gain.title = "Gain";
        gain.channel = 1;
        gain.minValue = -60;
        gain.maxValue = 6;
        gain.skew = 2;
        gain.currentValue = -6.5f;

        t.mCICtrlMap = { { 7, volume }, { 64, hold }, { 20, gain } };
        // 99 has no map entry and is skipped; 64 comes first in order but is a toggle.
        t.mCICtrlOrder = { 64, 7, 99, 20 };
    }

    // Continuous controllers come first, then toggles, each in mCICtrlOrder order. default and
    // x-value are 32-bit: Volume's 50 gives 2147483647, its 100 gives 4294967295. Gain's -6.5 in
    // -60 to 6 is (-6.5 + 60) / 66 ≈ 0.811, squared for skew 2 ≈ 0.657, times 4294967295 ≈
    // 2822146496. Hold gets no x-unit.
    EXPECT_EQ (text ("AllCtrlList"),
               "[ { \"title\":\"Volume\" , \"ctrlType\":\"cc\" , \"channel\":1 , \"default\":2147483647 , "
               "\"typeHint\":\"continuous\" , \"x-value\":4294967295 , \"priority\":1 , \"x-unit\":\"%\" , "
               "\"ctrlIndex\": [ 7 ]  } , "
               "{ \"title\":\"Gain\" , \"ctrlType\":\"cc\" , \"channel\":1 , \"default\":3549559747 , "
               "\"typeHint\":\"continuous\" , \"x-value\":2822146496 , \"priority\":1 , \"x-unit\":\"dB\" , \"x-min\":-60 , "
               "\"x-max\":6 , \"x-skew\":2 , \"ctrlIndex\": [ 20 ]  } , "
               "{ \"title\":\"Hold\" , \"ctrlType\":\"cc\" , \"channel\":2 , \"default\":0 , \"typeHint\":\"toggle\" , "
               "\"x-value\":4294967295 , \"priority\":1 , \"ctrlIndex\": [ 64 ]  } ]");
    // The same defaults on a 0 to 127 scale, rounded down: Volume's half gives 63 from 63.5.
    EXPECT_EQ (text ("X-ParameterList"),
               "[ { \"name\":\"Volume\" , \"default\":63 , \"controlcc\":7 } , { \"name\":\"Gain\" , \"default\":104 , "
               "\"controlcc\":20 } , { \"name\":\"Hold\" , \"default\":0 , \"controlcc\":64 } ]");
    // value uses the 0 to 127 scale too: Gain's 0.657 gives 83, and Hold, on, gives 127 with
    // displayValue "On".
    EXPECT_EQ (text ("X-ProgramEdit"),
               "{ \"currentValues\":  [ { \"name\":\"Volume\" , \"value\":127 , \"displayUnit\":\"%\" , "
               "\"displayValue\":\"100.0\" } , { \"name\":\"Gain\" , \"value\":83 , \"displayUnit\":\"dB\" , "
               "\"displayValue\":\"-6.5\" } , { \"name\":\"Hold\" , \"value\":127 , \"displayValue\":\"On\" } ] }");

    // Each controller text must also parse.
    for (const char* resource : { "AllCtrlList", "X-ParameterList", "X-ProgramEdit" })
        parsed (text (resource));
}

} // namespace

// The plug-in state: what getStateInformation writes, how setStateInformation reads and applies it.

#include "ProcessorTestSupport.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "../presets/PresetTestSupport.h"
#include "common/ParameterChangeCounter.h"
#include "common/VariedState.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <set>

using namespace proctest;

namespace
{
std::string stateOf (TarveloAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

bool settle (TarveloAudioProcessor& p)
{
    return presets_test::pumpUntil ([&p] { return p.pendingStateRestores() == 0; });
}

void restore (TarveloAudioProcessor& p, const std::string& text)
{
    p.setStateInformation (text.data(), (int) text.size());
    ASSERT_TRUE (settle (p));
}

// Loads a state text as the user preset `name` of `userFolder`, as a preset load does.
void loadAsPreset (TarveloAudioProcessor& p, const juce::File& userFolder, const juce::String& name, const std::string& text)
{
    presets_test::writeFile (userFolder.getChildFile (name + ".json"), text);
    p.getUserPresetNames (1);
    ASSERT_EQ (p.loadUserPreset (name), 0) << name;
    ASSERT_TRUE (settle (p));
}

// Every saved step field and root/row setting of every sequence, and every parameter, set to a
// varied value within its range.
void fillEverything (TarveloAudioProcessor& p, int seed)
{
    juce::Random random (seed);
    setVariedParameters (p, random);

    for (auto& seq : p.sequencers)
    {
        setVariedSteps (seq, random);
        seq.AbsSemitNote0 = random.nextInt (128);
        for (int r = 0; r < 4; ++r)
        {
            seq.cmd_[r] = PRC_ControlChange;
            seq.data1_[r] = random.nextInt (128);
        }
    }
}

void expectSameSequences (TarveloAudioProcessor& a, TarveloAudioProcessor& b)
{
    for (int q = 0; q < 4; ++q)
    {
        auto& x = a.sequencers[(size_t) q];
        auto& y = b.sequencers[(size_t) q];
        for (int v = 0; v < 4; ++v)
            for (int s = 0; s < 64; ++s)
            {
                const auto& m = x.steps[v][s];
                const auto& n = y.steps[v][s];
                ASSERT_TRUE (m.semit == n.semit && m.vol_db == n.vol_db && m.note_rand_prob == n.note_rand_prob
                             && m.note_rand_range == n.note_rand_range && m.ratchet_mode == n.ratchet_mode
                             && m.ratchet_rand_prob == n.ratchet_rand_prob && m.steptimedelta == n.steptimedelta
                             && m.skipval == n.skipval && m.step_on_prob == n.step_on_prob
                             && std::equal (m.data2_, m.data2_ + 4, n.data2_))
                    << "sequence " << q << " variation " << v << " step " << s;
            }
        EXPECT_EQ ((int) x.AbsSemitNote0, (int) y.AbsSemitNote0);
        for (int r = 0; r < 4; ++r)
        {
            EXPECT_EQ ((int) x.cmd_[r], (int) y.cmd_[r]);
            EXPECT_EQ ((int) x.data1_[r], (int) y.data1_[r]);
        }
    }
}

// A state text with some properties replaced or removed (a void value removes), in the order of
// the original, written as the plug-in writes.
std::string edited (const std::string& text, std::initializer_list<std::pair<const char*, juce::var>> changes)
{
    const auto map = state_json::PropertyMap::parse (std::string_view (text));
    state_json::TextWriter out;
    std::set<std::string> done;

    const auto write = [&out] (std::string_view name, const juce::var& value)
    {
        if (value.isVoid())
            return;
        if (value.isInt())
            out.addInt ({}, name, (int) value);
        else if (value.isDouble())
            out.addDouble ({}, name, (double) value);
        else
            out.addString ({}, name, value.toString());
    };

    for (int i = 0; i < map.size(); ++i)
    {
        const auto name = map.nameAt (i);
        auto value = map.valueAt (i);
        for (const auto& [key, replacement] : changes)
            if (name == key)
            {
                value = replacement;
                done.insert (key);
            }
        write (name, value);
    }

    for (const auto& [key, value] : changes)
        if (done.count (key) == 0)
            write (key, value);

    return out.finish();
}

struct StateTest : ::testing::Test
{
    presets_test::PresetFolders folders;
    platform::InMemoryUserDefaults defaults;
    platform::ScopedUserDefaults scopedDefaults { defaults };
};
} // namespace

TEST_F (StateTest, RoundTripKeepsEverythingInTheWrittenOrder)
{
    folders.addUser ({ "Leads/\xC3\x84rger \xF0\x9F\x8E\xB9.json" });
    const auto name = juce::String::fromUTF8 ("Leads/\xC3\x84rger \xF0\x9F\x8E\xB9");
    const auto comment = juce::String::fromUTF8 ("F\xC3\xBC" "r \"die\" B\xC3\xBChne\n\xE2\x82\xAC 5 \xF0\x9F\x98\x80");
    const auto author = juce::String::fromUTF8 ("Zo\xC3\xAB \\ \xE6\x97\xA5\xE6\x9C\xAC");

    TarveloAudioProcessor source;
    fillEverything (source, 11);
    source.setCurPresetName (name);
    source.setPresetComment (comment);
    source.setPresetMadeBy (author);
    source.pluginResizedW = 1100;
    source.pluginResizedH = 700;
    source.midi_progr_change_channel = 9;
    source.midi_v2_grp = 3;
    source.setMidiSendTarget (4, juce::String::fromUTF8 ("Synth \xC3\x84: Port 1"));
    const auto text = stateOf (source);

    // The property order, from "version" to "pluginResizedH"; the instance was edited, so its
    // preset is marked modified.
    const auto parsed = state_json::PropertyMap::parse (std::string_view (text));
    ASSERT_TRUE (parsed.isObject());
    std::vector<std::string> expectedOrder { "version", "currentUserPreset", "PresetComment", "PresetMadeBy", "presetModified",
                                             "tempoSource" };
    for (const auto& [key, row] : sParameterDefs)
        expectedOrder.push_back (row.id.toStdString());
    expectedOrder.push_back ("Seq0_Var0_Stp0_semit");
    ASSERT_EQ (parsed.size(), 6 + 91 + 4 * 3337 + 10);
    for (std::size_t i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ (parsed.nameAt ((int) i), expectedOrder[i]) << i;
    EXPECT_EQ (parsed.nameAt (6 + 91 + 3337), "Seq1_Var0_Stp0_semit");
    const char* const tail[] = { "midi_progr_change_channel", "midi_progr_change_mode", "midi_CC_receive_mode",
                                 "midi_receive_from_DAW", "midi_v2_on", "midi_v2_grp", "midiSendMode", "midiSendDestName",
                                 "pluginResizedW", "pluginResizedH" };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (parsed.nameAt (parsed.size() - 10 + i), tail[i]);
    EXPECT_EQ ((int) *parsed.find ("version"), 65536);
    EXPECT_TRUE (parsed.find ("version")->isInt());
    EXPECT_TRUE (parsed.find ("Seq_BPM")->isDouble());
    EXPECT_TRUE (text.rfind ("{\r\n  \"version\": 65536,\r\n", 0) == 0);

    // Valid JSON to JUCE's reader too, and the text JUCE's writer gives for the same properties.
    EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size())).isObject());
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    state_json::ObjectWriter objectWriter (*object);
    source.writeState (objectWriter);
    EXPECT_EQ (text, juce::JSON::toString (juce::var (object.get()), false).toStdString());

    // Read back by a fresh instance: everything comes back and the state it writes is the same.
    TarveloAudioProcessor copy;
    restore (copy, text);
    for (const auto& [key, row] : sParameterDefs)
        EXPECT_EQ (copy.parameterValue (key), source.parameterValue (key)) << row.id;
    expectSameSequences (source, copy);
    EXPECT_EQ (copy.getCurPresetName(), name);
    EXPECT_EQ (copy.mCurPresetIndex.load(), copy.getUserPresetIndx (name));
    EXPECT_EQ (copy.getPresetComment(), comment);
    EXPECT_EQ (copy.getPresetMadeBy(), author);
    EXPECT_EQ (copy.pluginResizedW.load(), 1100);
    EXPECT_EQ (copy.midi_progr_change_channel.load(), 9);
    EXPECT_EQ (copy.midiSendMode.load(), 4);
    EXPECT_EQ (copy.getMidiSendDestName(), juce::String::fromUTF8 ("Synth \xC3\x84: Port 1"));
    EXPECT_EQ (copy.mModifiedCount.load(), 1);
    EXPECT_EQ (copy.mStateRestoreCount.load(), 1);
    EXPECT_EQ (stateOf (copy), text);
}

TEST_F (StateTest, WritingReplacesTheBlock)
{
    TarveloAudioProcessor p;
    const auto text = stateOf (p);

    for (const std::size_t before : { (std::size_t) 0, (std::size_t) 10, text.size() * 2 })
    {
        juce::MemoryBlock block (before, false);
        if (before > 0) // an empty block has no data to fill
            block.fillWith (0x5A);
        p.getStateInformation (block);
        EXPECT_EQ (block.getSize(), text.size());
        EXPECT_EQ (std::string (static_cast<const char*> (block.getData()), block.getSize()), text);
    }
}

TEST_F (StateTest, TextThatDoesNotParseRestoresDefaults)
{
    TarveloAudioProcessor reference;
    const auto valid = stateOf (reference);

    std::vector<std::string> texts { "", "not json", "[1, 2, 3]", valid.substr (0, valid.size() / 2),
                                     valid.substr (0, valid.size() - 3), std::string ("\0{\"Seq_BPM\": 200}", 18) };
    juce::Random random (3);
    std::string noise (100000, ' ');
    for (auto& c : noise)
        c = (char) random.nextInt (256);
    texts.push_back (noise);
    // A huge text: a valid state followed by 40 MB of spaces and a second object.
    texts.push_back (valid.substr (0, valid.size() - 1) + std::string (40 << 20, ' ') + "}");

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.substr (0, 40));
        platform::log::CaptureSink log;
        TarveloAudioProcessor p;
        p.assignParameter (kSeqBPM, 200.0f);
        p.sequencers[2].steps[0][0].vol_db = -30.0f;
        p.setPresetComment ("old");
        p.midi_progr_change_channel = 5;
        restore (p, text);

        const bool readable = text.size() > (40u << 20);
        EXPECT_EQ (p.parameterValue (kSeqBPM), 120.0f);
        EXPECT_EQ (p.sequencers[2].steps[0][0].vol_db, 0.0f);
        EXPECT_EQ (p.getPresetComment(), "");
        if (! readable)
        {
            EXPECT_EQ (p.midi_progr_change_channel.load(), 0); // the first restore's default
            EXPECT_EQ (p.midi_v2_on.load(), 1);
            EXPECT_TRUE (log.contains ("state not read"));
        }
    }

    // Null data.
    TarveloAudioProcessor p;
    p.setStateInformation (nullptr, 100);
    EXPECT_TRUE (settle (p));
}

TEST_F (StateTest, DataEndsAtItsFirstZeroByte)
{
    TarveloAudioProcessor source;
    source.assignParameter (kSeqBPM, 150.0f);
    auto text = stateOf (source);
    text += '\0';
    text += "trailing garbage";

    TarveloAudioProcessor p;
    restore (p, text);
    EXPECT_EQ (p.parameterValue (kSeqBPM), 150.0f);
}

TEST_F (StateTest, MidiSettingsComeFromTheFirstRestoreOnly)
{
    TarveloAudioProcessor reference;
    const auto base = stateOf (reference);

    struct Case
    {
        const char* what;
        std::string text;
        int channel, progMode, ccMode, fromDAW, v2On, group;
    };
    const Case cases[] = {
        { "values", edited (base, { { "midi_progr_change_channel", 7 }, { "midi_progr_change_mode", 2 },
                                    { "midi_CC_receive_mode", 3 }, { "midi_v2_grp", 4 } }),
          7, 2, 3, 1, 1, 4 },
        { "out of range", edited (base, { { "midi_progr_change_channel", 99 }, { "midi_v2_grp", -3 } }), 15, 0, 1, 1, 1, 0 },
        { "below range", edited (base, { { "midi_progr_change_channel", -40 }, { "midi_v2_grp", 16 } }), -1, 0, 1, 1, 1, 15 },
        // A state written by the standalone program has no receive settings.
        { "standalone", edited (base, { { "midi_progr_change_channel", {} }, { "midi_progr_change_mode", {} },
                                        { "midi_CC_receive_mode", {} }, { "midi_receive_from_DAW", {} } }),
          0, 0, 0, 0, 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TarveloAudioProcessor p;
        restore (p, c.text);
        EXPECT_EQ (p.midi_progr_change_channel.load(), c.channel);
        EXPECT_EQ (p.midi_progr_change_mode.load(), c.progMode);
        EXPECT_EQ (p.midi_CC_receive_mode.load(), c.ccMode);
        EXPECT_EQ (p.midi_receive_from_DAW.load(), c.fromDAW);
        EXPECT_EQ (p.midi_v2_on.load(), c.v2On);
        EXPECT_EQ (p.midi_v2_grp.load(), c.group);
        EXPECT_EQ (defaults.integerForKey ("kAppPrefMidiProgChangeMode"), c.progMode);
        EXPECT_EQ (defaults.integerForKey ("kAppPrefMidiCCReceiveMode"), c.ccMode);

        // A later restore with other settings changes none of them, but the rest still comes.
        restore (p, edited (base, { { "midi_progr_change_channel", 2 }, { "midi_progr_change_mode", 9 },
                                    { "midi_receive_from_DAW", 0 }, { "midi_v2_on", 0 }, { "midi_v2_grp", 9 },
                                    { "Seq_BPM", 99.0 } }));
        EXPECT_EQ (p.midi_progr_change_channel.load(), c.channel);
        EXPECT_EQ (p.midi_progr_change_mode.load(), c.progMode);
        EXPECT_EQ (p.midi_receive_from_DAW.load(), c.fromDAW);
        EXPECT_EQ (p.midi_v2_on.load(), c.v2On);
        EXPECT_EQ (p.midi_v2_grp.load(), c.group);
        EXPECT_EQ (p.parameterValue (kSeqBPM), 99.0f);
        EXPECT_EQ (p.mStateRestoreCount.load(), 2);
    }
}

// Where MIDI through the MIDI services goes ("TO"): kept by the state, taken from the first restore
// like the other MIDI settings, handed to the transport, and left alone by a state without it.
TEST_F (StateTest, WhereMidiGoesComesBackFromTheFirstRestore)
{
    TarveloAudioProcessor reference;
    const auto base = stateOf (reference);
    const auto synth = juce::String::fromUTF8 ("Synth \xC3\x84: Port 1");

    struct Case
    {
        const char* what;
        std::string text;
        int mode;
        juce::String name;
    };
    const Case cases[] = {
        { "one destination", edited (base, { { "midiSendMode", 4 }, { "midiSendDestName", synth } }), 4, synth },
        { "all + source", edited (base, { { "midiSendMode", 3 } }), 3, {} },
        { "a name outside mode 4 is dropped", edited (base, { { "midiSendMode", 2 }, { "midiSendDestName", "Synth B" } }), 2, {} },
        { "above range", edited (base, { { "midiSendMode", 99 }, { "midiSendDestName", "Synth B" } }), 4, "Synth B" },
        { "below range", edited (base, { { "midiSendMode", -7 } }), 0, {} },
        { "not a number", edited (base, { { "midiSendMode", "loud" } }), 0, {} },
        { "mode 4 without a name", edited (base, { { "midiSendMode", 4 }, { "midiSendDestName", {} } }), 1, {} },
        // Older sessions and presets: what the instance had stays.
        { "no keys", edited (base, { { "midiSendMode", {} }, { "midiSendDestName", {} } }), 2, {} },
        { "a name alone", edited (base, { { "midiSendMode", {} }, { "midiSendDestName", "Synth B" } }), 2, {} },
    };

    for (const bool standalone : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.what) + (standalone ? " (standalone)" : ""));
            if (standalone)
                juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
            TarveloAudioProcessor p;
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            p.setMidiSendTarget (2, {});
            p.createMidiCtrl();

            // A save while the restore waits already says what it will leave.
            p.setStateInformation (c.text.data(), (int) c.text.size());
            const auto pending = state_json::PropertyMap::parse (std::string_view (stateOf (p)));
            EXPECT_EQ ((int) *pending.find ("midiSendMode"), c.mode);
            EXPECT_EQ (pending.find ("midiSendDestName")->toString(), c.name);
            ASSERT_TRUE (settle (p));

            EXPECT_EQ (p.midiSendMode.load(), c.mode);
            EXPECT_EQ (p.getMidiSendDestName(), c.name);
            auto transport = p.midiWrapper.acquire();
            ASSERT_TRUE (transport);
            EXPECT_EQ (transport->mSendMode, c.mode);
            EXPECT_EQ (transport->mSendDestName, c.name.toStdString());

            // A later restore of the same instance leaves it.
            restore (p, edited (base, { { "midiSendMode", 3 }, { "midiSendDestName", "Synth C" }, { "Seq_BPM", 99.0 } }));
            EXPECT_EQ (p.midiSendMode.load(), c.mode);
            EXPECT_EQ (p.getMidiSendDestName(), c.name);
            EXPECT_EQ (p.parameterValue (kSeqBPM), 99.0f);
        }

    // A transport made after the restore starts with the restored choice.
    TarveloAudioProcessor later;
    restore (later, edited (base, { { "midiSendMode", 4 }, { "midiSendDestName", synth } }));
    ASSERT_FALSE (later.midiWrapper.exists());
    later.createMidiCtrl();
    auto transport = later.midiWrapper.acquire();
    ASSERT_TRUE (transport);
    EXPECT_EQ (transport->mSendMode, 4);
    EXPECT_EQ (transport->mSendDestName, synth.toStdString());
}

// Loading a preset, factory or user, with or without the keys, never changes where MIDI goes.
TEST_F (StateTest, PresetsLeaveWhereMidiGoes)
{
    TarveloAudioProcessor writer;
    writer.setMidiSendTarget (2, {});
    const auto withKeys = stateOf (writer);
    const auto withoutKeys = edited (withKeys, { { "midiSendMode", {} }, { "midiSendDestName", {} } });
    ASSERT_TRUE (folders.factory.getChildFile ("Bass").createDirectory());
    ASSERT_TRUE (folders.factory.getChildFile ("Bass/Old.json").replaceWithText (withoutKeys));
    ASSERT_TRUE (folders.factory.getChildFile ("Bass/New.json").replaceWithText (withKeys));
    ASSERT_TRUE (folders.user.getChildFile ("Mine.json").replaceWithText (withKeys));

    TarveloAudioProcessor p;
    p.setMidiSendTarget (4, "Synth B");

    for (const auto& name : { folders.factoryName ("Bass/Old"), folders.factoryName ("Bass/New"), juce::String ("Mine") })
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (p.loadUserPreset (name), 0);
        ASSERT_TRUE (settle (p));
        EXPECT_EQ (p.getCurPresetName(), name);
        EXPECT_EQ (p.midiSendMode.load(), 4);
        EXPECT_EQ (p.getMidiSendDestName(), "Synth B");
    }
}

TEST_F (StateTest, PresetNameOnlyWhenItNamesAPreset)
{
    folders.addUser ({ "Live/Lead.json", "Live/Pad.json" });
    TarveloAudioProcessor reference;
    const auto base = stateOf (reference);

    TarveloAudioProcessor p;
    p.setCurPresetName ("Live/Pad");
    p.mCurPresetIndex = 1;

    restore (p, edited (base, { { "currentUserPreset", "Gone/Away" }, { "Seq_BPM", 140.0 }, { "Seq1_Var0_Stp3_semit", 11 } }));
    EXPECT_EQ (p.getCurPresetName(), "Live/Pad");
    EXPECT_EQ (p.mCurPresetIndex.load(), 1);
    EXPECT_EQ (p.parameterValue (kSeqBPM), 140.0f);
    EXPECT_EQ (p.sequencers[1].steps[0][3].semit, 11);

    restore (p, edited (base, { { "currentUserPreset", "Live/Lead" } }));
    EXPECT_EQ (p.getCurPresetName(), "Live/Lead");
    EXPECT_EQ (p.mCurPresetIndex.load(), 0);

    // A parameter the state lacks returns to its default.
    restore (p, edited (base, { { "Seq_BPM", {} }, { "Feel_S2", {} }, { "Feel_S3", 40.0 } }));
    EXPECT_EQ (p.parameterValue (kSeqBPM), 120.0f);
    EXPECT_EQ (p.parameterValue (seqKey (2, Feel)), 0.0f);
    EXPECT_EQ (p.parameterValue (seqKey (3, Feel)), 40.0f);
}

TEST_F (StateTest, TheModifiedMarkComesBackAfterARestart)
{
    folders.addUser ({ "Bass Groove.json" });
    TarveloAudioProcessor source;
    ASSERT_EQ (source.loadUserPreset ("Bass Groove"), 0);
    ASSERT_TRUE (settle (source));
    const auto unmodified = stateOf (source);
    EXPECT_EQ (unmodified.find ("presetModified"), std::string::npos);

    source.setParameterValue (kSeqBPM, 133.0f);
    const auto modified = stateOf (source);
    EXPECT_NE (modified.find ("\"presetModified\": 1"), std::string::npos);

    // A session saved with edits comes back marked; one without the mark, or a preset, unmarked.
    struct Case { const char* what; std::string text; bool asPreset; bool marked; };
    const Case cases[] = {
        { "modified session", modified, false, true },
        { "unmodified session", unmodified, false, false },
        { "older session without the key", edited (modified, { { "presetModified", {} } }), false, false },
        { "preset file carrying the key", modified, true, false },
    };

    for (const auto& c : cases)
    {
        TarveloAudioProcessor p;
        if (c.asPreset)
        {
            loadAsPreset (p, folders.user, "Marked", c.text);
        }
        else
        {
            p.mModifiedCount = 3;
            restore (p, c.text);
        }
        EXPECT_EQ (p.mModifiedCount.load() != 0, c.marked) << c.what;
        EXPECT_EQ (p.getCurPresetName(), c.asPreset ? "Marked" : "Bass Groove") << c.what;
        // Saved again, the session says what it was given.
        EXPECT_EQ (stateOf (p).find ("presetModified") != std::string::npos, c.marked) << c.what;
    }

    // A preset written from a modified state is not marked: it is what was saved.
    ASSERT_TRUE (source.writeUserPreset ("Saved", nullptr, nullptr));
    EXPECT_FALSE (folders.user.getChildFile ("Saved.json").loadFileAsString().contains ("presetModified"));
}

// Where the tempo comes from, Tarvelo's own tempo (0), the host's (DAW) or MIDI clock (MIDI), is part
// of the session: a reopened project, a host's preset of the plug-in, an undo or an A/B compare has
// the source of the state it restores. A state without it (sessions saved before it was kept) leaves
// the current source, and a preset neither carries nor changes it.
TEST_F (StateTest, TheTempoSourceIsTheSessions)
{
    const auto stateFollowing = [] (int host, int clock)
    {
        TarveloAudioProcessor source;
        source.syncTempoToHost = host;
        source.syncTempoToMidiClock = clock;
        return stateOf (source);
    };
    const auto own = stateFollowing (0, 0);
    const auto daw = stateFollowing (1, 0);
    const auto midi = stateFollowing (0, 1);
    const auto older = edited (own, { { "tempoSource", {} } });
    EXPECT_NE (own.find ("\"tempoSource\": 0"), std::string::npos);
    EXPECT_NE (daw.find ("\"tempoSource\": 1"), std::string::npos);
    EXPECT_NE (midi.find ("\"tempoSource\": 2"), std::string::npos);
    EXPECT_EQ (older.find ("tempoSource"), std::string::npos);

    struct Case { const char* what; std::string text; bool asPreset; int hostBefore, clockBefore, host, clock; };
    const Case cases[] = {
        { "a session following DAW", daw, false, 0, 0, 1, 0 },
        { "a session following MIDI clock", midi, false, 1, 0, 0, 1 },
        { "a session with its own tempo, into one following DAW", own, false, 1, 0, 0, 0 },
        { "a session with its own tempo, into one following MIDI clock", own, false, 0, 1, 0, 0 },
        { "an older session, without the source", older, false, 1, 0, 1, 0 },
        { "an unknown source", edited (daw, { { "tempoSource", 7 } }), false, 1, 0, 0, 0 },
        { "a preset carrying a source", daw, true, 0, 1, 0, 1 },
    };

    for (const auto& c : cases)
    {
        TarveloAudioProcessor p;
        p.syncTempoToHost = c.hostBefore;
        p.syncTempoToMidiClock = c.clockBefore;

        if (c.asPreset)
            loadAsPreset (p, folders.user, "Following", c.text);
        else
            restore (p, c.text);

        EXPECT_EQ ((int) p.syncTempoToHost, c.host) << c.what;
        EXPECT_EQ ((int) p.syncTempoToMidiClock, c.clock) << c.what;
    }

    // Saved while restores are on their way: the source the instance is going to have.
    TarveloAudioProcessor pending;
    pending.setStateInformation (daw.data(), (int) daw.size());
    pending.setStateInformation (older.data(), (int) older.size());
    EXPECT_NE (stateOf (pending).find ("\"tempoSource\": 1"), std::string::npos);
    ASSERT_TRUE (settle (pending));
    EXPECT_EQ ((int) pending.syncTempoToHost, 1);
    EXPECT_NE (stateOf (pending).find ("\"tempoSource\": 1"), std::string::npos);

    // Following the host takes its tempo at once, as DAW does when pressed.
    TarveloAudioProcessor p;
    p.hostBpm = 97.0f;
    restore (p, daw);
    EXPECT_EQ (p.parameterValue (kSeqBPM), 97.0f);

    // A preset written while the tempo follows the host says nothing of it.
    TarveloAudioProcessor following;
    following.syncTempoToHost = 1;
    ASSERT_TRUE (following.writeUserPreset ("Written", nullptr, nullptr));
    EXPECT_FALSE (folders.user.getChildFile ("Written.json").loadFileAsString().contains ("tempoSource"));
}

TEST_F (StateTest, StartSavedOnStartsTheNextBlock)
{
    TarveloAudioProcessor source;
    start (source);
    const auto text = stateOf (source);
    EXPECT_NE (text.find ("\"Seq_MasterOn\": 1.0"), std::string::npos);

    TarveloAudioProcessor p;
    Host host (p);
    host.run (2);
    EXPECT_TRUE (host.withStatus (0x90).empty());
    restore (p, text);
    host.block();
    ASSERT_EQ (host.withStatus (0x90).size(), 1u);
    EXPECT_EQ (host.withStatus (0x90)[0].bytes, (std::vector<std::uint8_t> { 0x90, 60, 127 }));
}

TEST_F (StateTest, PendingRestoreIsWhatTheStateSays)
{
    folders.addUser ({ "Keep/Me.json" });
    TarveloAudioProcessor source;
    fillEverything (source, 21);
    source.setCurPresetName ("Keep/Me");
    source.setPresetComment ("pending");
    source.midi_progr_change_channel = 4;
    const auto text = stateOf (source);

    TarveloAudioProcessor p;
    p.sequencers[0].steps[1][1].semit = 99; // kept where a state has no semit
    p.setStateInformation (text.data(), (int) text.size());
    ASSERT_EQ (p.pendingStateRestores(), 1);

    // Saved before the application: the state as it will be, here the very text.
    EXPECT_EQ (stateOf (p), text);
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (stateOf (p), text);

    // A state without the keys of one step: the pending state keeps that step's offset, as the
    // application does.
    TarveloAudioProcessor q;
    q.sequencers[0].steps[1][1].semit = 99;
    const auto partial = edited (text, { { "Seq0_Var1_Stp1_semit", {} } });
    q.setStateInformation (partial.data(), (int) partial.size());
    const auto whilePending = stateOf (q);
    ASSERT_TRUE (settle (q));
    EXPECT_EQ (q.sequencers[0].steps[1][1].semit, 99);
    EXPECT_EQ (stateOf (q), whilePending);

    // Two restores in a row apply in order; while both wait, the second is what a save gives.
    TarveloAudioProcessor r;
    const auto first = edited (text, { { "Seq_BPM", 90.0 } });
    const auto second = edited (text, { { "Seq_BPM", 95.0 } });
    r.setStateInformation (first.data(), (int) first.size());
    r.setStateInformation (second.data(), (int) second.size());
    EXPECT_NE (stateOf (r).find ("\"Seq_BPM\": 95.0"), std::string::npos);
    ASSERT_TRUE (settle (r));
    EXPECT_EQ (r.parameterValue (kSeqBPM), 95.0f);
    EXPECT_EQ (r.mStateRestoreCount.load(), 2);
}

TEST_F (StateTest, AParameterSetBeforeTheStateLandsKeepsItsNewValue)
{
    // A host that restores a state and then sets parameters (as an LV2 host does) keeps them.
    TarveloAudioProcessor source;
    source.assignParameter (kSeqBPM, 150.0f);
    source.assignParameter (seqKey (1, Feel), 30.0f);
    const auto text = stateOf (source);

    TarveloAudioProcessor p;
    p.setStateInformation (text.data(), (int) text.size());
    setParam (p, "Seq_BPM", 99.0f);
    EXPECT_NE (stateOf (p).find ("\"Seq_BPM\": 99.0"), std::string::npos);
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (p.parameterValue (kSeqBPM), 99.0f);
    EXPECT_EQ (p.parameterValue (seqKey (1, Feel)), 30.0f);
}

TEST_F (StateTest, AHostWriteAfterTheHandOverWinsWhateverItsValue)
{
    TarveloAudioProcessor source;
    start (source);
    source.assignParameter (kSeqBPM, 150.0f);
    const auto text = stateOf (source);

    // The host restores a state with START on, then sets START back off: the value it held before,
    // so nothing about the value tells the restore that it was written.
    TarveloAudioProcessor p;
    Host host (p);
    host.run (2);
    p.setStateInformation (text.data(), (int) text.size());
    setParam (p, "Seq_MasterOn", 0.0f);
    EXPECT_NE (stateOf (p).find ("\"Seq_MasterOn\": 0.0"), std::string::npos);
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (paramValue (p, "Seq_MasterOn"), 0.0f);
    EXPECT_EQ (p.parameterValue (kSeqBPM), 150.0f); // what the host did not write comes from the state

    host.run (40);
    EXPECT_TRUE (host.withStatus (0x90).empty());
    for (const auto& seq : p.sequencers)
        EXPECT_EQ ((int) seq.running, 0);

    // Two states waiting: a write between them holds against both.
    TarveloAudioProcessor q;
    const auto slower = edited (text, { { "Seq_BPM", 90.0 } });
    q.setStateInformation (text.data(), (int) text.size());
    q.setStateInformation (slower.data(), (int) slower.size());
    setParam (q, "Seq_MasterOn", 0.0f);
    setParam (q, "Feel_S1", 0.0f);
    const auto whilePending = stateOf (q);
    ASSERT_TRUE (settle (q));
    EXPECT_EQ (paramValue (q, "Seq_MasterOn"), 0.0f);
    EXPECT_EQ (paramValue (q, "Feel_S1"), 0.0f);
    EXPECT_EQ (q.parameterValue (kSeqBPM), 90.0f);
    EXPECT_EQ (stateOf (q), whilePending);

    // The restore's own writes are no host writes: the next restore sets them all again.
    restore (q, edited (text, { { "Seq_BPM", 80.0 } }));
    EXPECT_EQ (q.parameterValue (kSeqBPM), 80.0f);
    EXPECT_EQ (paramValue (q, "Seq_MasterOn"), 1.0f);
}

TEST_F (StateTest, TheHostSeesARestoresParameterValuesAtTheHandOver)
{
    TarveloAudioProcessor source;
    fillEverything (source, 7);
    start (source);
    source.setPresetComment ("landed");
    const auto text = stateOf (source);

    // Straight after setStateInformation, before the rest of the state lands: every parameter
    // holds the restored value, so that the host sees it and a host write of the value held
    // before is a change.
    TarveloAudioProcessor p;
    Host host (p);
    host.run (2);
    p.setStateInformation (text.data(), (int) text.size());
    ASSERT_EQ (p.pendingStateRestores(), 1);
    for (const auto& [key, row] : sParameterDefs)
        EXPECT_EQ (p.parameterValue (key), source.parameterValue (key)) << row.id;
    EXPECT_EQ (p.getPresetComment(), juce::String());

    // START off at the next block, through the wrappers' rule: it reaches the plug-in and holds
    // once the state has landed. Nothing plays, and START is saved off.
    hostWrite (p, "Seq_MasterOn", 0.0f);
    host.block();
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (p.getPresetComment(), juce::String ("landed"));
    host.run (40);
    EXPECT_TRUE (host.withStatus (0x90).empty());
    EXPECT_NE (stateOf (p).find ("\"Seq_MasterOn\": 0.0"), std::string::npos);
}

TEST_F (StateTest, TheLandingOfAStateWritesNoParameter)
{
    // A restore that wrote parameters when it landed would overwrite a host write made between its
    // hand-over and that moment; it writes none, so nothing a host writes meanwhile is lost.
    TarveloAudioProcessor source;
    fillEverything (source, 9);
    start (source);
    const auto text = stateOf (source);

    TarveloAudioProcessor p;
    p.setStateInformation (text.data(), (int) text.size());

    std::vector<std::unique_ptr<ParameterChangeCounter>> counters;
    for (auto* parameter : p.getParameters())
        counters.push_back (std::make_unique<ParameterChangeCounter> (*parameter));

    ASSERT_TRUE (settle (p));
    for (const auto& counter : counters)
        EXPECT_EQ (counter->changes, 0) << counter->parameter.getName (64);
}

TEST_F (StateTest, APendingStateNamesThePresetTheAppliedOneWill)
{
    folders.addUser ({ "Live/Lead.json" });
    TarveloAudioProcessor reference;
    const auto base = stateOf (reference);

    struct Case
    {
        const char* current;
        const char* inState;
        const char* after;
    };

    const Case cases[] = {
        { "", "NoSuchPreset", "" },
        { "Live/Pad", "NoSuchPreset", "Live/Pad" },
        { "", "Live/Lead", "Live/Lead" },
        { "Live/Pad", "", "Live/Pad" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.inState);
        TarveloAudioProcessor p;
        p.setCurPresetName (c.current);
        const auto text = edited (base, { { "currentUserPreset", c.inState } });
        p.setStateInformation (text.data(), (int) text.size());

        const auto pending = stateOf (p);
        ASSERT_TRUE (settle (p));
        EXPECT_EQ (p.getCurPresetName(), c.after);
        EXPECT_EQ (stateOf (p), pending);
    }
}

TEST_F (StateTest, RestoreNeverRunsOnADestroyedProcessor)
{
    TarveloAudioProcessor reference;
    const auto text = stateOf (reference);

    // The processor lives in memory the test owns, so what happens to that memory after the
    // processor is gone can be seen: the restore posted for it must find it gone.
    constexpr auto size = sizeof (TarveloAudioProcessor);
    constexpr std::align_val_t alignment { alignof (TarveloAudioProcessor) };
    auto* memory = static_cast<unsigned char*> (::operator new (size, alignment));

    for (int i = 0; i < 3; ++i)
    {
        auto* p = new (memory) TarveloAudioProcessor();
        p->setStateInformation (text.data(), (int) text.size());
        ASSERT_EQ (p->pendingStateRestores(), 1);
        p->~TarveloAudioProcessor();
        std::memset (memory, 0xA5, size);

        ASSERT_TRUE (presets_test::settle());
        EXPECT_TRUE (std::all_of (memory, memory + size, [] (unsigned char b) { return b == 0xA5; })) << i;
    }

    ::operator delete (memory, alignment);
}

TEST_F (StateTest, MidiCIReportsTheCurrentProgram)
{
    // 131 user presets, so that one of them has the index 130.
    for (int i = 0; i < 130; ++i)
        presets_test::writeFile (folders.user.getChildFile (juce::String::formatted ("A/%03d.json", i)));
    presets_test::writeFile (folders.user.getChildFile ("Bass/Deep Sub.json"));

    TarveloAudioProcessor p;
    ASSERT_EQ (p.getUserPresetIndx ("Bass/Deep Sub"), 130);
    p.midi_receive_from_DAW = 0;
    p.midi_progr_change_channel = 6;
    p.createMidiCtrl();
    ASSERT_TRUE (p.midiWrapper.exists());

    TarveloAudioProcessor source;
    source.setCurPresetName ("Bass/Deep Sub");
    restore (p, stateOf (source));

    auto transport = p.midiWrapper.acquire();
    ASSERT_TRUE (transport);
    const auto program = juce::JSON::parse (transport->ci_resource_text ("{\"resource\":\"X-CurrentProgram\"}", 2));
    EXPECT_EQ (program["title"].toString(), "Deep Sub");
    ASSERT_TRUE (program["bankPC"].isArray());
    EXPECT_EQ ((int) program["bankPC"][0], 1);
    EXPECT_EQ ((int) program["bankPC"][2], 2);
}

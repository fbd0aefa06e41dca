/*
 * Checks the processor's parameter tables and the host-facing parameter list built from them: each
 * key, id, range, default and automation flag against the expected rows, and text formatting of
 * values. It also checks how host writes reach the processor's fields, and how assignParameter
 * tolerates tiny changes and counts edits. The last two tests attach a listener standing in for a
 * host wrapper, and check which values an LV2 or VST3 processor announces at the first
 * prepareToPlay and after a state restore.
 */
#include "ProcessorTestSupport.h"

#include "../presets/PresetTestSupport.h"
#include "common/ParameterChangeCounter.h"
#include "tools/hostcheck/ExpectedParameters.h"

#include <map>
#include <set>

using namespace proctest;

namespace
{
using Row = expected_parameters::Row;
const auto& kGlobalRows = expected_parameters::global;
const auto& kSequenceRows = expected_parameters::perSequence;

// Offsets of the twenty per-sequence rows inside a sequence's block of 35 keys; offsets 4, 19 to
// 31 and 34 stay empty, so no block is packed.
const int kSequenceRowKeys[] = { 0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 32, 33 };
// Global keys in ascending order, with gaps at 3, 4 and 8 to 10; kGlobalRows is indexed in the
// same order.
const int kGlobalKeys[] = { 0, 1, 2, 5, 6, 7, 11, 12, 13, 14, 15 };
} // namespace

TEST (ParameterTables, RowsKeysAndHostList)
{
    // 91 is the 11 globals plus 4 sequences of 20 rows each.
    ASSERT_EQ (sParameterDefs.size(), 91u);
    ASSERT_EQ (sSeqParameterDefs.size(), 20u);

    // The expected host list in key order, built from the tables above.
    std::vector<std::pair<int, Row>> expected;
    for (int i = 0; i < 11; ++i)
        expected.emplace_back (kGlobalKeys[i], kGlobalRows[i]);
    std::vector<std::string> ids;
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 20; ++i)
        {
            // Sequence ids are the row id with _S0 to _S3 appended; the global rows use their ids
            // as they stand.
            ids.push_back (std::string (kSequenceRows[i].id) + "_S" + std::to_string (s));
            // Sequence s starts at key 1000 + 35 × s, so the last row (offset 33) of sequence 3
            // lands on 1000 + 105 + 33 = 1138.
            expected.emplace_back (1000 + 35 * s + kSequenceRowKeys[i], kSequenceRows[i]);
        }

    TarveloAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 91);
    // One slot per key from 0 to 1138, most of them empty.
    ASSERT_EQ (p.paramsByKey.size(), 1139u);

    int automatable = 0;
    for (int pos = 0; pos < 91; ++pos)
    {
        // Globals come first, then sequences in order with rows in offset order, so the expected
        // list runs in ascending key order and its position is also the host parameter index.
        const auto [key, row] = expected[(size_t) pos];
        const juce::String id = pos < 11 ? juce::String (row.id) : juce::String (ids[(size_t) pos - 11]);
        const auto& def = sParameterDefs.at (key);
        SCOPED_TRACE (id);

        EXPECT_EQ (def.id, id);
        EXPECT_EQ (def.min, row.min);
        EXPECT_EQ (def.max, row.max);
        EXPECT_EQ (def.defaultValue, row.def);
        EXPECT_EQ (def.automatable != 0, row.automatable);
        EXPECT_EQ (keyForId (id), key);
        EXPECT_EQ (p.keyToIndex.at (key), pos);

        auto* param = dynamic_cast<juce::AudioParameterFloat*> (params[pos]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (p.paramsByKey[(size_t) key], param);
        EXPECT_EQ (param->paramID, id);
        EXPECT_EQ (param->getName (64), id);
        EXPECT_EQ (param->isAutomatable(), row.automatable);
        EXPECT_EQ (param->range.start, row.min);
        EXPECT_EQ (param->range.end, row.max);
        // Every parameter's range is linear, even where the table carries a skew (key 5, checked
        // below).
        EXPECT_EQ (param->range.skew, 1.0f);
        EXPECT_EQ (param->get(), key == 1000 ? 1.0f : row.def); // construction switches sequence 1 on
        // For example, a default of 120 on a 10 to 900 range gives (120 − 10) / 890.
        EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue(), (row.def - row.min) / (row.max - row.min));
        automatable += row.automatable ? 1 : 0;
    }
    EXPECT_EQ (automatable, 42);

    // Keys without a parameter.
    int present = 0;
    for (int key = 0; key < 1139; ++key)
        present += p.paramsByKey[(size_t) key] != nullptr ? 1 : 0;
    EXPECT_EQ (present, 91);
    // Global gaps, the key just past the last global, the key just before the sequences, and
    // per-sequence empty offsets; the last key, 1104, is offset 34 of sequence 2.
    for (int key : { 3, 4, 8, 9, 10, 16, 999, 1004, 1019, 1031, 1034, 1039, 1138 - 35 + 1 })
        EXPECT_EQ (p.parameterForKey (key), nullptr) << key;
    // Keys outside 0 to 1138 also give null rather than indexing past the table.
    EXPECT_EQ (p.parameterForKey (1139), nullptr);
    EXPECT_EQ (p.parameterForKey (-1), nullptr);

    EXPECT_EQ (sParameterDefs.at (1000).id, "SEQ_on_S0");
    EXPECT_EQ (sParameterDefs.at (1035).id, "SEQ_on_S1");
    EXPECT_EQ (sParameterDefs.at (1138).id, "SeqRecOn_S3");
    // 1072 = 1000 + 2 × 35 + 2: sequence 2, offset 2, which is also index 2 of the row list.
    EXPECT_EQ (seqOfKey (1072), 2);
    EXPECT_EQ (rowOfKey (1072), 2);
    EXPECT_EQ (sParameterDefs.at (1072).id, "StartMode_S2");
    EXPECT_EQ (sParameterDefs.at (5).skew, 0.7f);
    EXPECT_EQ (p.apvts->state.getType().toString(), "AudioParams");
}

TEST (ParameterTables, ExpandingAgainChangesNothingAndInstancesShareTheRows)
{
    // The rows are copied by value, and that copy is expanded again; each id must still match the
    // shared table, so running the expansion twice adds or renames nothing.
    auto rows = sParameterDefs.rows();
    expandSequenceRows (rows);
    ASSERT_EQ (rows.size(), 91u);
    for (const auto& [key, def] : rows)
        EXPECT_EQ (def.id, sParameterDefs.at (key).id);

    // Building two processors leaves the shared table at 91 rows, and the second instance still
    // finds the last sequence key.
    TarveloAudioProcessor first;
    TarveloAudioProcessor second;
    EXPECT_EQ (sParameterDefs.size(), 91u);
    EXPECT_EQ (second.getParameters().size(), 91);
    EXPECT_EQ (second.keyForParameterId ("SeqRecOn_S3"), 1138);
}

TEST (ParameterTables, ValueText)
{
    // The decimals shrink as the magnitude grows, giving about four significant digits. The length
    // argument cuts the text: 0 leaves nothing, and −1 sets no limit. The large values show the
    // nearest float rather than the typed number, for example 123456789 becomes 123456792.
    const struct { float value; int length; const char* text; } cases[] = {
        { 120.0f, 64, "120.0" }, { 16.0f, 64, "16.00" },  { 0.5f, 64, "0.500" }, { 0.0f, 64, "0.000" },
        { -20.0f, 64, "-20.0" }, { 0.999f, 64, "1.00" },  { 65536.0f, 64, "65536.0" }, { 120.0f, 4, "120" },
        { 120.0f, 0, "" },       { 12345.678f, -1, "12345.7" }, { 99.99f, 64, "99.99" }, { 1234567.0f, 64, "1234567.0" },
        { 123456789.0f, 64, "123456792.0" }, { 1234567890123.0f, 64, "1234567954432." } };

    for (const auto& c : cases)
        EXPECT_EQ (valueToText (c.value, c.length), c.text) << c.value << " " << c.length;

    TarveloAudioProcessor p;
    EXPECT_EQ (p.parameterForKey (kSeqBPM)->getCurrentValueAsText(), "120.0");
    EXPECT_EQ (p.parameterForKey (seqKey (0, SEQ_nrnotes))->getCurrentValueAsText(), "16.00");
    EXPECT_EQ (p.parameterForKey (seqKey (0, AudioThreshStart))->getCurrentValueAsText(), "-20.0");
    // Non-automatable parameters keep the framework's own text.
    EXPECT_NE (p.parameterForKey (kSelCurLayer)->getCurrentValueAsText(), "0.000");
    // Linear ranges: 120 BPM sits at (120 - 10) / 890.
    EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (p.parameterForKey (kSeqBPM))->getValue(), 110.0f / 890.0f);
}

TEST (ParameterDispatch, HostChangesReachTheFields)
{
    TarveloAudioProcessor p;
    auto& seqs = p.sequencers;

    // Fields convert in different ways. The layer is capped at 3, and MidiChan rounds 2.5 up to 3.
    // Resync truncates 3.9 to 3, and Feel stores 25 as 0.25.
    const struct { const char* id; float value; std::function<float()> field; float expected; } cases[] = {
        { "SelCurLayer", 2.0f, [&] { return (float) p.curSequence.load(); }, 2 },
        { "SelCurLayer", 4.0f, [&] { return (float) p.curSequence.load(); }, 3 }, // only four sequences exist
        { "Seq_MasterOn", 1.0f, [&] { return (float) p.startStopRequest.load(); }, 1 },
        { "Seq_BPM", 90.0f, [&] { return p.requestedBpm.load(); }, 90 },
        { "userscale", 2741.0f, [&] { return (float) seqs[3].userScaleMask.load(); }, 2741 },
        { "EnableSendMidiRTClock", 5.0f, [&] { return (float) p.clockOutputMode.load(); }, 5 },
        { "StartMode_S2", 5.0f, [&] { return (float) seqs[2].startMode.load(); }, 5 },
        { "MidiChan_S0", -1.0f, [&] { return (float) seqs[0].midiChan.load(); }, -1 },
        { "MidiChan_S0", 2.5f, [&] { return (float) seqs[0].midiChan.load(); }, 3 },
        { "MidiChan_S0", -0.5f, [&] { return (float) seqs[0].midiChan.load(); }, -1 },
        { "MidiV2Grp_S1", 7.0f, [&] { return (float) seqs[1].midiV2Group.load(); }, 7 },
        { "Feel_S1", 25.0f, [&] { return seqs[1].feel.load(); }, 0.25f },
        { "Resync_S1", 3.9f, [&] { return (float) seqs[1].resyncBars.load(); }, 3 },
        { "SEQ_nrnotes_S3", 7.0f, [&] { return (float) seqs[3].nSteps.load(); }, 7 },
        { "SeqVari_S2", 3.0f, [&] { return (float) seqs[2].curVariation.load(); }, 3 },
        { "SEQ_barfrac_S1", 14.0f, [&] { return (float) seqs[1].beatFracIdx.load(); }, 14 },
        { "LimitScale_S0", 11.0f, [&] { return (float) seqs[0].scaleIdx.load(); }, 11 },
        { "RandomStep_S0", 33.0f, [&] { return seqs[0].randomStepProb.load(); }, 33 },
        { "NoteOnMode_S2", 2.0f, [&] { return (float) seqs[2].noteOnMode.load(); }, 2 },
        { "AudioThreshStart_S3", -40.0f, [&] { return seqs[3].audioThreshDb.load(); }, -40 },
        { "AudioHystStop_S3", 10.0f, [&] { return seqs[3].audioHystDb.load(); }, 10 },
        { "StopGotoStep1_S1", 1.0f, [&] { return (float) seqs[1].stopGotoStep1.load(); }, 1 },
        { "KeepDeltaTotalTime_S1", 1.0f, [&] { return (float) seqs[1].keepDeltaTotalTime.load(); }, 1 },
    };

    for (const auto& c : cases)
    {
        // setParam writes the normalised value through setValueNotifyingHost, as a host write
        // would, so each case passes through the processor's change handling.
        setParam (p, c.id, c.value);
        EXPECT_FLOAT_EQ (c.field(), c.expected) << c.id << " = " << c.value;
    }

    // One global start mode sets all four; the per-sequence one only its own.
    setParam (p, "SeqStartMode", 3.0f);
    for (const auto& seq : seqs)
        EXPECT_EQ (seq.startMode.load(), 3);

    // After construction the fields follow the defaults.
    TarveloAudioProcessor fresh;
    // Defaults reach the fields at construction without any parameter being written.
    EXPECT_EQ (fresh.sequencers[0].beatFracIdx.load(), 11);
    EXPECT_EQ (fresh.sequencers[2].audioHystDb.load(), 20.0f);
    EXPECT_EQ (fresh.sequencers[1].noteOnMode.load(), 0);
    EXPECT_EQ (fresh.sequencers[3].keepDeltaTotalTime.load(), 0);
    EXPECT_EQ (fresh.startStopRequest.load(), 0);
    EXPECT_EQ (fresh.requestedBpm.load(), 120.0f);

    // An id that is not the parameter's own string (a copy of the text) is found by its text.
    p.parameterChanged (juce::String ("Feel_") + "S2", 50.0f);
    EXPECT_FLOAT_EQ (seqs[2].feel.load(), 0.5f);
    // A lookup by a built string and a lookup by the parameter's own paramID must give the same
    // key.
    EXPECT_EQ (p.keyForParameterId (juce::String ("Feel_") + "S2"), seqKey (2, Feel));
    EXPECT_EQ (p.keyForParameterId (p.parameterForKey (seqKey (2, Feel))->paramID), seqKey (2, Feel));

    // Unknown ids and NaN change nothing.
    const int before = fresh.uiRefreshRequests;
    fresh.parameterChanged ("NoSuchId", 3.0f);
    fresh.parameterChanged ("Seq_BPM", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (fresh.requestedBpm.load(), 120.0f);
    EXPECT_EQ (fresh.uiRefreshRequests - before, 2);
}

TEST (ParameterDispatch, AssignmentToleranceAndEditCount)
{
    TarveloAudioProcessor p;
    // The counter counts the notifications the BPM parameter sends.
    ParameterChangeCounter counter (*p.parameterForKey (kSeqBPM));
    const int& notified = counter.changes;

    p.mModifiedCount = 0;
    EXPECT_TRUE (p.assignParameter (kSeqBPM, 120.0f));
    // 120 × epsilon × 0.5 is about 7.2e-6, which rounds to the float one step (about 7.6e-6) above
    // 120. A difference of one step still counts as unchanged and sends no notification.
    EXPECT_TRUE (p.assignParameter (kSeqBPM, 120.0f + 120.0f * std::numeric_limits<float>::epsilon() * 0.5f));
    EXPECT_EQ (notified, 0);
    EXPECT_EQ (p.mModifiedCount.load(), 2); // counted also when nothing changed

    EXPECT_TRUE (p.assignParameter (kSeqBPM, 121.0f));
    EXPECT_EQ (notified, 1);
    EXPECT_EQ (p.requestedBpm.load(), 121.0f);

    // Keys with no parameter return false and leave the edit count alone, so it stays at 3.
    EXPECT_FALSE (p.assignParameter (4, 1.0f));
    EXPECT_FALSE (p.assignParameter (5000, 1.0f));
    EXPECT_EQ (p.mModifiedCount.load(), 3);

    EXPECT_TRUE (p.assignParameter (kSeqBPM, 5000.0f)); // the range limits it
    EXPECT_EQ (paramValue (p, "Seq_BPM"), 900.0f);
}

namespace
{
// What a host wrapper hears of the parameters: the last value of each, by index.
struct HostView : juce::AudioProcessorListener
{
    // Keyed by parameter index, so repeated announcements of one parameter keep only the last
    // value.
    std::map<int, float> seen;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { seen[index] = value; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

// A processor made as the given wrapper makes it.
std::unique_ptr<TarveloAudioProcessor> processorFor (juce::AudioProcessor::WrapperType type)
{
    // The wrapper type is reset right after construction, so processors built later in the run are
    // not taken for this wrapper.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto p = std::make_unique<TarveloAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

// An empty map to compare against where the host should hear nothing.
const std::map<int, float> nothing;

// Every parameter's value as the host should see it, by index (normalised).
std::map<int, float> allValues (TarveloAudioProcessor& p)
{
    std::map<int, float> values;
    for (auto* parameter : p.getParameters())
        values[parameter->getParameterIndex()] = parameter->getValue();
    return values;
}
} // namespace

// The LV2 wrapper starts listening after construction, and an LV2 host shows a parameter it has
// not heard of as 0 whatever its declared default: at the first prepareToPlay it hears every
// value (tempo 120, sequence 1 on). A VST3 host fills its controller from the component's state;
// told there, a value would reach the host at the next block, after a restore the host may make
// in between.
TEST (Parameters, TheFirstPrepareToPlayTellsAnLV2HostEveryValue)
{
    const std::pair<juce::AudioProcessor::WrapperType, bool> cases[] = {
        { juce::AudioProcessor::wrapperType_LV2, true },
        { juce::AudioProcessor::wrapperType_VST3, false },
    };

    for (const auto& [type, announces] : cases)
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (type));
        auto p = processorFor (type);
        HostView host;
        p->addListener (&host);

        p->prepareToPlay (48000.0, 512);
        // The whole map is compared, so an extra or missing index fails as well as a wrong value.
        EXPECT_EQ (host.seen, announces ? allValues (*p) : nothing);
        if (announces)
        {
            EXPECT_EQ (host.seen.size(), (std::size_t) kNumParameters);
            const auto told = [&] (int key) { return host.seen[p->parameterForKey (key)->getParameterIndex()]; };
            // The tempo is told in normalised form, so it is compared with 120 converted to 0..1.
            EXPECT_FLOAT_EQ (told (kSeqBPM), p->parameterForKey (kSeqBPM)->convertTo0to1 (120.0f));
            EXPECT_EQ (told (seqKey (0, SEQ_on)), 1.0f);
        }

        host.seen.clear();
        p->prepareToPlay (44100.0, 256); // once is enough: it listens from then on
        EXPECT_TRUE (host.seen.empty());
        p->removeListener (&host);
    }
}

// After a restore an LV2 host hears every value, those the restore left as they were too (the
// host may have been shown others meanwhile), whether it came before the first prepareToPlay or
// after; nothing the hand-over did not set is told, and the state still lands.
TEST (Parameters, ARestoreTellsAnLV2HostEveryValue)
{
    auto source = processorFor (juce::AudioProcessor::wrapperType_LV2);
    // The source state differs from the defaults in three values: sequence 0 off, sequence 1 on,
    // tempo 133.
    source->assignParameter (seqKey (0, SEQ_on), 0.0f);
    source->assignParameter (seqKey (1, SEQ_on), 1.0f);
    source->assignParameter (kSeqBPM, 133.0f);
    juce::MemoryBlock state;
    source->getStateInformation (state);

    for (const bool preparedFirst : { false, true })
    {
        SCOPED_TRACE (preparedFirst ? "restored after prepareToPlay" : "restored before prepareToPlay");
        auto p = processorFor (juce::AudioProcessor::wrapperType_LV2);
        HostView host;
        p->addListener (&host);
        if (preparedFirst)
            p->prepareToPlay (48000.0, 512);
        // Cleared so that only what the restore announces is counted.
        host.seen.clear();

        p->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (host.seen, allValues (*p));
        EXPECT_FLOAT_EQ (host.seen[p->parameterForKey (kSeqBPM)->getParameterIndex()],
                         p->parameterForKey (kSeqBPM)->convertTo0to1 (133.0f));
        EXPECT_EQ (host.seen[p->parameterForKey (seqKey (0, SEQ_on))->getParameterIndex()], 0.0f);

        host.seen.clear();
        p->prepareToPlay (48000.0, 512);
        // Without an earlier prepareToPlay, the first one still announces every value once; after
        // one, nothing more is told.
        EXPECT_EQ (host.seen, preparedFirst ? nothing : allValues (*p));

        // The restore lands in the fields later, so the test pumps until no restores are pending
        // before it checks them.
        ASSERT_TRUE (presets_test::pumpUntil ([&p] { return p->pendingStateRestores() == 0; }));
        EXPECT_EQ ((int) p->sequencers[0].seqOn, 0);
        EXPECT_EQ ((int) p->sequencers[1].seqOn, 1);
        EXPECT_EQ (p->requestedBpm.load(), 133.0f);
        p->removeListener (&host);
    }
}

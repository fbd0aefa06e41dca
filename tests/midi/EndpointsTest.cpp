/*
 * Checks the transport's MIDI objects through the midi:: layer: the names and manufacturer of the
 * five objects, unique ids, failed creation, the log of port-list changes, no retry of a failed
 * output side, and shutdown. OtherApp plays other clients that add, rename or dispose of
 * endpoints. openTransport opens a transport for MIDI 1 or 2, CaptureSink counts log lines, and
 * failNext makes the next operation of a kind fail with a chosen status. The helpers below read
 * what any client would see.
 */
#include "MidiTestSupport.h"

#include "platform/Log.h"

#include <algorithm>
#include <set>

using namespace miditest;
namespace plog = platform::log;

namespace
{

// A failed read gives "<unreadable>" rather than an empty string, so a name check can never pass
// on a read that did not happen.
std::string stringProperty (midi::ObjectRef ref, midi::Property property)
{
    std::string value;
    return midi::getStringProperty (ref, property, &value) == midi::status::ok ? value : "<unreadable>";
}

// The status is not checked; id starts at 0, and the tests compare the result with the ids the
// transport recorded.
std::int32_t uniqueIdOf (midi::ObjectRef ref)
{
    std::int32_t id = 0;
    midi::getIntegerProperty (ref, midi::Property::uniqueID, &id);
    return id;
}

// Walks the system-wide list of sources or destinations by index and compares refs, so it sees our
// own endpoints as any other client would.
bool listed (midi::EndpointRef ref, bool source)
{
    const int n = source ? midi::numberOfSources() : midi::numberOfDestinations();

    for (int i = 0; i < n; ++i)
        if ((source ? midi::getSource (i) : midi::getDestination (i)) == ref)
            return true;

    return false;
}

TEST (MidiTransportEndpoints, FiveObjectsNamedAfterTheProductWithTheMakersName)
{
    // Runs once for MIDI 1 and once for MIDI 2, both with the input side, so all five objects
    // exist.
    for (const bool v2 : { false, true })
    {
        auto t = openTransport (v2, true);
        const std::vector<std::pair<midi::ObjectRef, std::string>> objects {
            { t->mClient.load(), "Tarvelo" },         { t->mInPort.load(), "TarveloIn Port" },
            { t->mOutPort.load(), "TarveloOut Port" }, { t->mVirtualSource.load(), "TarveloSource0" },
            { t->mVirtualDest.load(), "TarveloDest0" },
        };

        for (const auto& [ref, name] : objects)
        {
            // A zero ref ends the test here, before its properties are read.
            ASSERT_NE (ref, 0u) << name;
            EXPECT_EQ (stringProperty (ref, midi::Property::name), name);
            EXPECT_EQ (stringProperty (ref, midi::Property::manufacturer), "Brisvane") << name;
        }

        // Our own endpoints are listed like everyone else's, with the ids the transport recorded.
        EXPECT_TRUE (listed (t->mVirtualSource.load(), true));
        EXPECT_TRUE (listed (t->mVirtualDest.load(), false));
        EXPECT_EQ (uniqueIdOf (t->mVirtualSource.load()), t->mVirtualSourceUniqueID.load());
        EXPECT_EQ (uniqueIdOf (t->mVirtualDest.load()), t->mVirtualDestUniqueID.load());
        // Both asked for mUniqueID; only one can have it.
        EXPECT_EQ (t->mVirtualSourceUniqueID.load(), t->mUniqueID);
        EXPECT_NE (t->mVirtualDestUniqueID.load(), t->mUniqueID);
    }
}

TEST (MidiTransportEndpoints, OutputOnlyTransportWithMidi1HasNoInputSide)
{
    auto t = openTransport (false, false);
    EXPECT_NE (t->mOutPort.load(), 0u);
    EXPECT_NE (t->mVirtualSource.load(), 0u);
    EXPECT_EQ (t->mInPort.load(), 0u);
    EXPECT_EQ (t->mVirtualDest.load(), 0u);
}

// Another client takes an id first. Asking for the same id still succeeds, but the transport
// records the id it really got, and the other source keeps its own.
TEST (MidiTransportEndpoints, ATakenUniqueIdIsRefusedAndTheRealIdIsRecorded)
{
    OtherApp app;
    const auto theirs = app.addSource ("Theirs");
    const auto takenId = uniqueIdOf (theirs);

    MIDI_WRAPPER::midi_wrapper t;
    ASSERT_EQ (t.create_source_endpoint (takenId), midi::status::ok);
    const auto ours = t.mVirtualSource.load();
    EXPECT_NE (t.mVirtualSourceUniqueID.load(), takenId);
    EXPECT_EQ (t.mVirtualSourceUniqueID.load(), uniqueIdOf (ours));
    EXPECT_EQ (uniqueIdOf (theirs), takenId);
}

TEST (MidiTransportEndpoints, TwoInstancesDrawTheirOwnIdentities)
{
    // Sets drop duplicates, so sizes of 8 mean all eight transports drew distinct values.
    std::set<std::uint32_t> muids;
    std::set<int> ids;

    for (int i = 0; i < 8; ++i)
    {
        MIDI_WRAPPER::midi_wrapper t;
        EXPECT_EQ (t.mMUID & 0x80808080u, 0u); // four 7-bit bytes
        EXPECT_NE (t.mUniqueID, 0);
        muids.insert (t.mMUID);
        ids.insert (t.mUniqueID);
    }

    EXPECT_EQ (muids.size(), 8u);
    EXPECT_EQ (ids.size(), 8u);
}

TEST (MidiTransportEndpoints, AFailedEndpointIsReportedAndLeftWithoutProperties)
{
    plog::CaptureSink sink;
    MIDI_WRAPPER::midi_wrapper t;

    // failNext affects only the next create. Its status comes back unchanged, both atomics stay 0,
    // and the log gets one line.
    midi::testing::failNext (midi::testing::Operation::create, -1234);
    EXPECT_EQ (t.create_source_endpoint_v2(), -1234);
    EXPECT_EQ (t.mVirtualSource.load(), 0u);
    EXPECT_EQ (t.mVirtualSourceUniqueID.load(), 0);
    EXPECT_EQ (sink.count ("\nCould not create TarveloSource0"), 1);

    midi::testing::failNext (midi::testing::Operation::create, -99);
    EXPECT_EQ (t.create_dest_endpoint (0), -99);
    EXPECT_EQ (sink.count ("\nCould not create TarveloDest0"), 1);
}

// The transport takes its lists again at every notification, and a port that comes brings several:
// what the log gets is one line for each port that came, went or was renamed, never the lists again.
TEST (MidiTransportEndpoints, TheLogSaysWhatChangedInThePortListsNotTheListsAgain)
{
    // Three ports each way exist before the transport opens, so its first lists hold them plus its
    // own endpoint: 4 destinations and 4 sources.
    OtherApp keys ("Keys");
    for (const auto* name : { "Keys A", "Keys B", "Keys C" })
    {
        keys.addDestination (std::string (name) + " in");
        keys.addSource (std::string (name) + " out");
    }

    plog::CaptureSink sink;
    const auto lines = [&] (const std::string& fragment) { return sink.count (fragment); };
    auto t = openTransport (true, true);
    // The first lists: every port once (our own included).
    EXPECT_EQ (lines ("midi destination : Keys B in"), 1);
    EXPECT_EQ (lines ("midi source : Keys B out"), 1);
    EXPECT_EQ (lines ("midi destination"), 4);
    EXPECT_EQ (lines ("midi source"), 4);

    struct Step
    {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> logged; // every line about the lists that the change brings
    };

    OtherApp synth ("Synth");
    midi::EndpointRef synthIn = 0, synthOut = 0;
    // The steps run in order and share synthIn and synthOut: the rename and the disposal act on
    // the ports the first step made.
    const Step steps[] {
        { "a port comes", [&] { synthIn = synth.addDestination ("Synth in"); synthOut = synth.addSource ("Synth out"); },
          { "midi destination : Synth in", "midi source : Synth out" } },
        { "a port is renamed", [&] { midi::setStringProperty (synthIn, midi::Property::name, "Synth input"); },
          { "midi destination renamed : Synth input (was Synth in)" } },
        { "a port goes", [&] { midi::endpointDispose (synthIn); midi::endpointDispose (synthOut); },
          { "midi destination gone : Synth input", "midi source gone : Synth out" } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        sink.clear();
        step.change();
        // The transport's log lines for the change are read only after this flush.
        midi::flush();

        std::multiset<std::string> logged; // in the order the notifications came
        // Only the first line of each log entry is kept, and a multiset still counts a line logged
        // twice, which would fail the comparison.
        for (const auto& line : sink.lines())
            if (line.text.find ("midi destination") != std::string::npos || line.text.find ("midi source") != std::string::npos)
                logged.insert (line.text.substr (0, line.text.find ('\n')));

        EXPECT_EQ (logged, std::multiset<std::string> (step.logged.begin(), step.logged.end()));
    }
}

TEST (MidiTransportEndpoints, AFailedOutputSideIsNotRetriedOnEverySend)
{
    MIDI_WRAPPER::midi_wrapper t;
    midi::testing::failNext (midi::testing::Operation::create, -5);
    EXPECT_FALSE (t.open_output (false)); // the port fails; the source is still made
    EXPECT_NE (t.mVirtualSource.load(), 0u);

    // failNext covered one create only, so a retried port would now be made and open_output would
    // return true; false on each call shows no retry.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (t.open_output (false));

    EXPECT_EQ (t.mOutPort.load(), 0u);

    // The input side is separate and made on request.
    EXPECT_TRUE (t.open_input (false));
    EXPECT_NE (t.mInPort.load(), 0u);
}

TEST (MidiTransportEndpoints, ShutdownRemovesEverythingAndStopsCallbacks)
{
    OtherApp app;
    const auto source = app.addSource ("Keys");
    auto t = openTransport (false, true);
    CallbackLog calls;
    calls.install (*t);
    const auto ourSource = t->mVirtualSource.load();
    const auto ourDest = t->mVirtualDest.load();

    // One note before shutdown reaches the MIDI 1 callback, so the empty log after shutdown comes
    // from shutdown itself.
    app.sendBytes (source, { 0x90, 60, 1 });
    EXPECT_EQ (calls.takeV1().size(), 1u);

    t->shutdown();
    EXPECT_FALSE (listed (ourSource, true));
    EXPECT_FALSE (listed (ourDest, false));
    EXPECT_TRUE (t->connected_sources().empty());

    // The same bytes from the same source after shutdown bring no callback.
    app.sendBytes (source, { 0x90, 60, 1 });
    EXPECT_TRUE (calls.takeV1().empty());
    t.reset(); // the destructor after shutdown does nothing more
}

} // namespace

/*
 * Tests the MIDI settings panel against a real processor. Each test sets a control through a combo
 * selection or a button click, then reads back the processor's fields and parameters, the stored
 * preferences, or the transport that createMidiCtrl makes behind midiWrapper. A second client of
 * the in-process MIDI services adds destinations with chosen endpoint ids, so the tests can check
 * how the TO box numbers its entries, shows a missing target as pending, and keeps a choice while
 * the list is refilled. Order matters: the transport has to exist and call get_dest_endpoints
 * before update_UI can list any destination. Table-driven cases run in sequence, so each one
 * starts from the state the one before it left.
 */
#include "RunsetTestSupport.h"

#include "common/StateChangeEar.h"

#include "platform/AppPrefKeys.h"
#include "platform/BuildInfo.h"
#include "platform/MidiServices.h"
#include "platform/UserDefaults.h"
#include "ui/panels/AdvPanel1.h"

#include <climits>
#include <functional>
#include <map>
#include <mutex>
#include <string>

using namespace runsettest;
namespace midi = platform::midi;

namespace
{
    // Each test gets a fresh fixture. Members are built in declaration order, so the processor
    // exists before the panel that holds a reference to it, and the panel is destroyed first.
    struct MidiSettingsFixture : ::testing::Test
    {
        TarveloAudioProcessor processor;
        FakeHost host;
        // The panel reads and writes this processor directly; update_UI copies the processor's
        // values back into the controls.
        AdvancedPanel1 panel { processor };

        // Giving the panel a parent makes it visible and lets the fake host record hide requests
        // and dependant-UI refreshes from it.
        MidiSettingsFixture() { host.addAndMakeVisible (panel); }

        // The notification is sent synchronously, so the panel's change handler has already
        // written to the processor when choose returns.
        static void choose (juce::ComboBox& combo, int id) { combo.setSelectedId (id, juce::sendNotificationSync); }

        static void click (juce::Button& b) { uitest::click (b); }

        // The entries of a combo box: id → text.
        static std::map<int, juce::String> entries (juce::ComboBox& combo)
        {
            // Keyed by item id, not by position, so comparisons do not depend on insertion order.
            // Separators and headings are not counted by getNumItems and do not appear.
            std::map<int, juce::String> out;
            for (int i = 0; i < combo.getNumItems(); ++i)
                out[combo.getItemId (i)] = combo.getItemText (i);
            return out;
        }

        // Reads the value persisted in the user defaults, which the "default" cases use to check
        // what a control wrote beyond the processor.
        int preference (const char* key) const { return platform::userDefaults().integerForKey (key); }
    };

    // Another program in the process with destinations whose endpoint ids it chooses.
    struct OtherProgram
    {
        // Zero until clientCreate succeeds. The constructor reports a failure but goes on, so
        // later calls may get a null client.
        midi::ClientRef client = 0;

        // No notification callback is passed, since only the destinations this client adds matter
        // to the tests.
        OtherProgram() { EXPECT_EQ (midi::clientCreate ("Other", {}, &client), midi::status::ok); }
        ~OtherProgram() { midi::clientDispose (client); }

        // The uniqueID set here is the endpoint id that the processor's destination list sorts by,
        // which lets a test decide where each name lands.
        midi::EndpointRef addDestination (const std::string& name, int uniqueId)
        {
            midi::EndpointRef dest = 0;
            // The read callback drops everything. The port only has to exist, except where a test
            // creates its own destination to capture bytes.
            EXPECT_EQ (midi::destinationCreate (client, name, [] (const midi::PacketList&, void*) {}, &dest), midi::status::ok);
            EXPECT_EQ (midi::setIntegerProperty (dest, midi::Property::uniqueID, uniqueId), midi::status::ok) << uniqueId;
            // Returned even if a step failed (then 0), so a test can later dispose of exactly this
            // endpoint.
            return dest;
        }
    };
}

// Checks the state the panel shows with nothing stored yet, right after construction.
TEST_F (MidiSettingsFixture, AFreshProcessorShowsTheDefaults)
{
    EXPECT_EQ (panel.midiInChanCombo->getText(), "All");
    EXPECT_TRUE (panel.receiveFromDawToggle->getToggleState());
    EXPECT_TRUE (panel.sendExtToggle->getToggleState());
    EXPECT_TRUE (panel.sendToDawToggle->getToggleState());
    // A published source the user connects, as Linux MIDI programs do; "All" would spray every port.
    EXPECT_EQ (panel.sendToCombo->getText(), "From Source Only");
    EXPECT_TRUE (panel.midiV2Button->getToggleState());
    EXPECT_EQ (panel.midiV2GroupCombo->getText(), "1");
    EXPECT_EQ (panel.midiOutChanCombo->getText(), "1");
    EXPECT_FALSE (panel.rtStartStopToggle->getToggleState());
    EXPECT_EQ (panel.rtClockCombo->getText(), "Off");
    EXPECT_FALSE (panel.commonVarToggle->getToggleState());
    // Every user-scale interval starts off, so the scale parameter starts with no bits shown.
    for (auto& t : panel.userScaleToggles)
        EXPECT_FALSE (t->getToggleState());
    // The panel's own default size; the layout checks further down rely on 700 × 480.
    EXPECT_EQ (panel.getBounds().getWidth(), 700);
    EXPECT_EQ (panel.getBounds().getHeight(), 480);
}

// Combo ids are offset from stored values: IN CHAN id 17 → channel 15 and id 1 ("All") → −1; OUT
// CHAN and GRP id 16 → 15; RT CLOCK id 3 → 2; TO ids 2, 3, 4 → modes 1, 2, 3.
TEST_F (MidiSettingsFixture, EachControlSetsItsFieldParameterOrDefault)
{
    struct Case
    {
        const char* name;
        std::function<void()> action;
        std::function<float()> result;
        float expected;
    };

    auto& p = processor;
    // Cases run in order and share the fixture. A "default" case has an empty action and checks
    // the preference written by the case before it. "SEND EXT on" and "RECEIVE DAW on" rely on the
    // previous click having turned the toggle off.
    const std::vector<Case> cases {
        { "IN CHAN 16", [&] { choose (*panel.midiInChanCombo, 17); }, [&] { return (float) p.midi_progr_change_channel; }, 15.0f },
        { "IN CHAN 16, default", [&] {}, [&] { return (float) preference (prefkeys::kAppPrefMidiChannel); }, 15.0f },
        { "IN CHAN All", [&] { choose (*panel.midiInChanCombo, 1); }, [&] { return (float) p.midi_progr_change_channel; }, -1.0f },
        { "IN CHAN All, default", [&] {}, [&] { return (float) preference (prefkeys::kAppPrefMidiChannel); }, -1.0f },
        { "OUT CHAN 16", [&] { choose (*panel.midiOutChanCombo, 16); }, [&] { return p.parameterValue (kGlobMidiOutChan); }, 15.0f },
        { "GRP 16", [&] { choose (*panel.midiV2GroupCombo, 16); }, [&] { return (float) p.midi_v2_grp; }, 15.0f },
        { "GRP 16, default", [&] {}, [&] { return (float) preference (prefkeys::kAppPrefMidiV2Grp); }, 15.0f },
        { "RT CLOCK On Play", [&] { choose (*panel.rtClockCombo, 3); }, [&] { return p.parameterValue (kEnableSendMidiRTClock); }, 2.0f },
        { "RT START/STOP on", [&] { click (*panel.rtStartStopToggle); }, [&] { return p.parameterValue (kEnableSendMidiRTPlay); }, 1.0f },
        { "Common Var on", [&] { click (*panel.commonVarToggle); }, [&] { return p.parameterValue (kCommonVarSwitching); }, 1.0f },
        { "SEND DAW off", [&] { click (*panel.sendToDawToggle); }, [&] { return (float) p.sendMidiToHost; }, 0.0f },
        { "SEND EXT off", [&] { click (*panel.sendExtToggle); }, [&] { return (float) p.sendMidiToExternal; }, 0.0f },
        { "SEND EXT on", [&] { click (*panel.sendExtToggle); }, [&] { return (float) p.sendMidiToExternal; }, 1.0f },
        { "RECEIVE DAW off", [&] { click (*panel.receiveFromDawToggle); }, [&] { return (float) p.midi_receive_from_DAW; }, 0.0f },
        { "RECEIVE DAW on", [&] { click (*panel.receiveFromDawToggle); }, [&] { return (float) p.midi_receive_from_DAW; }, 1.0f },
        { "TO All", [&] { choose (*panel.sendToCombo, 2); }, [&] { return (float) p.midiSendMode; }, 1.0f },
        { "TO From Source Only", [&] { choose (*panel.sendToCombo, 3); }, [&] { return (float) p.midiSendMode; }, 2.0f },
        { "TO All + Source", [&] { choose (*panel.sendToCombo, 4); }, [&] { return (float) p.midiSendMode; }, 3.0f },
        { "MIDI V2 off", [&] { click (*panel.midiV2Button); }, [&] { return (float) p.midi_v2_on; }, 0.0f },
        { "MIDI V2 off, default", [&] {}, [&] { return (float) preference (prefkeys::kAppPrefMidiV2On); }, 0.0f },
        { "MIDI V2 on", [&] { click (*panel.midiV2Button); }, [&] { return (float) p.midi_v2_on; }, 1.0f },
        { "user scale: set 5", [&] { p.setParameterValue (kUserScale, 5.0f); }, [&] { return p.parameterValue (kUserScale); }, 5.0f },
        { "user scale: OCTAVE on", [&] { panel.update_UI(); click (*panel.userScaleToggles[12]); }, [&] { return p.parameterValue (kUserScale); }, 4101.0f },
        { "user scale: UNISON off", [&] { click (*panel.userScaleToggles[0]); }, [&] { return p.parameterValue (kUserScale); }, 4100.0f },
        { "user scale: bits above 12 survive", [&] { p.setParameterValue (kUserScale, 8192.0f + 1.0f); panel.update_UI(); click (*panel.userScaleToggles[1]); },
          [&] { return p.parameterValue (kUserScale); }, 8195.0f },
    };

    // Failures are reported per case by name and do not stop the loop, so every later case still
    // runs on the shared state.
    for (const auto& c : cases)
    {
        c.action();
        // Float compare because parameters come back as floats. Integer fields are cast, so exact
        // small integers compare equal.
        EXPECT_FLOAT_EQ (c.result(), c.expected) << c.name;
    }

    // "From Source Only" keeps no destination name.
    EXPECT_TRUE (processor.getMidiSendDestName().isEmpty());
}

// What the session's state keeps changed: the host hears of it (and saves its project), whether
// it is a parameter or a setting of the instance's. SEND : DAW and EXT are kept by no state.
TEST_F (MidiSettingsFixture, EachSettingTheStateKeepsTellsTheHost)
{
    // told says whether one change notification must reach the host; there must be exactly one,
    // never two, for a single action.
    struct Case
    {
        const char* name;
        std::function<void()> action;
        bool told;
    };

    // Only the two SEND toggles are expected to stay silent; every other setting here, including
    // ones held as plain fields, must notify the host.
    const std::vector<Case> cases {
        { "IN CHAN 16", [&] { choose (*panel.midiInChanCombo, 17); }, true },
        { "OUT CHAN 16", [&] { choose (*panel.midiOutChanCombo, 16); }, true },
        { "GRP 16", [&] { choose (*panel.midiV2GroupCombo, 16); }, true },
        { "RT CLOCK On Play", [&] { choose (*panel.rtClockCombo, 3); }, true },
        { "RT START/STOP on", [&] { click (*panel.rtStartStopToggle); }, true },
        { "Common Var on", [&] { click (*panel.commonVarToggle); }, true },
        { "user scale: OCTAVE on", [&] { click (*panel.userScaleToggles[12]); }, true },
        { "RECEIVE DAW off", [&] { click (*panel.receiveFromDawToggle); }, true },
        { "RECEIVE DAW on", [&] { click (*panel.receiveFromDawToggle); }, true },
        { "TO All", [&] { choose (*panel.sendToCombo, 2); }, true },
        { "MIDI V2 off", [&] { click (*panel.midiV2Button); }, true },
        { "SEND DAW off", [&] { click (*panel.sendToDawToggle); }, false },
        { "SEND EXT off", [&] { click (*panel.sendExtToggle); }, false },
    };

    // The ear counts state-change notifications from the processor. Counts are compared as
    // differences, so its starting value does not matter.
    StateChangeEar ear (processor);
    // Runs the timer once before any baseline, so nothing still pending from setup is counted
    // against the first case.
    processor.timerCallback();

    for (const auto& c : cases)
    {
        const int before = ear.heard();
        c.action();
        // The host hears of a change only after this timer run, so the count is taken after it.
        processor.timerCallback();
        EXPECT_EQ (ear.heard() - before, c.told ? 1 : 0) << c.name;
    }
}

// Sets the processor directly, without the controls, and checks that update_UI maps each value
// back to its display.
TEST_F (MidiSettingsFixture, RefreshShowsWhatTheProcessorHolds)
{
    processor.midi_progr_change_channel = 4;
    processor.midi_receive_from_DAW = 0;
    processor.sendMidiToHost = 0;
    processor.midi_v2_grp = 7;
    processor.midiSendMode = 3;
    processor.setParameterValue (kGlobMidiOutChan, 9.0f);
    processor.setParameterValue (kEnableSendMidiRTPlay, 1.0f);
    processor.setParameterValue (kEnableSendMidiRTClock, 1.0f);
    processor.setParameterValue (kCommonVarSwitching, 1.0f);
    processor.setParameterValue (kUserScale, (float) (1 | 16 | 4096));
    panel.update_UI();

    // Channel 4 shows as "5": displayed numbers are the stored zero-based value plus one. The same
    // holds for group 7 → "8" and OUT CHAN 9 → "10".
    EXPECT_EQ (panel.midiInChanCombo->getText(), "5");
    EXPECT_FALSE (panel.receiveFromDawToggle->getToggleState());
    EXPECT_FALSE (panel.sendToDawToggle->getToggleState());
    EXPECT_EQ (panel.midiV2GroupCombo->getText(), "8");
    EXPECT_EQ (panel.sendToCombo->getText(), "All + Source");
    EXPECT_EQ (panel.midiOutChanCombo->getText(), "10");
    EXPECT_TRUE (panel.rtStartStopToggle->getToggleState());
    // An RT clock parameter of 1 shows "On", while the combo id 3 chosen earlier stores 2.
    EXPECT_EQ (panel.rtClockCombo->getText(), "On");
    EXPECT_TRUE (panel.commonVarToggle->getToggleState());
    // 1 | 16 | 4096 sets bits 0, 4 and 12, so exactly those three of the 13 toggles light.
    for (int bit = 0; bit < 13; ++bit)
        EXPECT_EQ (panel.userScaleToggles[(size_t) bit]->getToggleState(), bit == 0 || bit == 4 || bit == 12) << bit;

    // Values outside the lists select nothing.
    processor.midi_progr_change_channel = 16;
    // Channel 16 and group 16 have no item (the lists end at 15), so the boxes fall back to id 0,
    // nothing selected.
    processor.midi_v2_grp = 16;
    panel.update_UI();
    EXPECT_EQ (panel.midiInChanCombo->getSelectedId(), 0);
    EXPECT_EQ (panel.midiV2GroupCombo->getSelectedId(), 0);
}

// Checks which controls stay usable for each combination of the two send roads, and that the host
// is asked to refresh the panel after each change.
TEST_F (MidiSettingsFixture, OutputThroughTheServicesEnablesItsControls)
{
    // These controls work only for output through the services, so they follow SEND : EXT alone.
    const juce::Component* dependent[] = { panel.sendToCombo.get(), panel.sendToLabel.get(), panel.midiV2Button.get(),
                                           panel.midiV2GroupLabel.get(), panel.midiV2GroupCombo.get() };
    // Clock, start and stop: on either road, the host's MIDI output or the services.
    const juce::Component* realtime[] = { panel.rtStartStopToggle.get(), panel.rtStartStopLabel.get(),
                                          panel.rtClockCombo.get(), panel.rtClockLabel.get() };
    // These never depend on either send road. Toggle 3 stands for all the user-scale toggles.
    const juce::Component* independent[] = { panel.sendToDawToggle.get(), panel.receiveFromDawToggle.get(),
                                             panel.midiInChanCombo.get(), panel.midiOutChanCombo.get(),
                                             panel.commonVarToggle.get(), panel.userScaleToggles[3].get() };

    // SEND : DAW and SEND : EXT, each clicked into place (both on at first).
    const struct { bool daw, ext; } roads[] = { { true, false }, { false, false }, { false, true }, { true, true } };

    // Starting from both on, each entry in turn differs from the previous state by exactly one
    // toggle, so each pass clicks once.
    for (const auto& road : roads)
    {
        const auto where = juce::String ("DAW ") + (road.daw ? "on" : "off") + ", EXT " + (road.ext ? "on" : "off");
        const int refreshes = host.dependantRefreshes;
        if (panel.sendToDawToggle->getToggleState() != road.daw)
            click (*panel.sendToDawToggle);
        if (panel.sendExtToggle->getToggleState() != road.ext)
            click (*panel.sendExtToggle);
        // Each click must make the panel ask the host for a dependant-UI refresh, which the fake
        // host counts.
        EXPECT_GT (host.dependantRefreshes, refreshes) << where;

        for (auto* c : dependent)
            EXPECT_EQ (c->isEnabled(), road.ext) << where;
        for (auto* c : realtime)
            EXPECT_EQ (c->isEnabled(), road.daw || road.ext) << where;
        for (auto* c : independent)
            EXPECT_TRUE (c->isEnabled()) << where;
    }

    // With the host's refresh (1) the panel does not call back.
    const int before = host.dependantRefreshes;
    // Passing 1 marks a refresh that came from the host, so the panel updates without asking
    // again. Otherwise host and panel could keep calling each other.
    panel.update_dependant_UI (1);
    EXPECT_EQ (host.dependantRefreshes, before);
}

// Without a transport there are no destinations, so only the three fixed modes are listed.
TEST_F (MidiSettingsFixture, TheToBoxWithoutATransport)
{
    ASSERT_FALSE (processor.midiWrapper.exists());
    EXPECT_EQ (entries (*panel.sendToCombo), (std::map<int, juce::String> { { 2, "All" }, { 3, "From Source Only" }, { 4, "All + Source" } }));

    // A stored destination that is not there shows as pending.
    processor.setMidiSendTarget (4, "Synth A");
    panel.update_UI();
    EXPECT_EQ (panel.sendToCombo->getSelectedId(), 0);
    EXPECT_EQ (panel.sendToCombo->getTextWhenNothingSelected(), "pending : Synth A");

    // A choice now stays in the processor, which hands it to the transport when it makes one.
    choose (*panel.sendToCombo, 3);
    // Id 3 maps to mode 2, and that mode drops the stored destination name.
    EXPECT_EQ (processor.midiSendMode.load(), 2);
    EXPECT_TRUE (processor.getMidiSendDestName().isEmpty());
    // Group id 6 is group 5. It is kept only in the processor until a transport exists.
    choose (*panel.midiV2GroupCombo, 6);
    // The transport made now must pick up mode 2 and group 5 from the processor.
    processor.createMidiCtrl();
    auto transport = processor.midiWrapper.acquire();
    ASSERT_TRUE (transport);
    EXPECT_EQ (transport->mMidiV2Group.load(), 5);
    // mSendMode is guarded by mDestMutex and read under it. The lock lasts to the end of the test.
    std::lock_guard<std::mutex> lock (transport->mDestMutex);
    EXPECT_EQ (transport->mSendMode, 2);
}

// Destination entries start at id 5 and follow ascending endpoint id: INT_MIN, −3, 0, 1, INT_MAX
// become ids 5 to 9, whatever order they were added in.
TEST_F (MidiSettingsFixture, DestinationsAreNumberedByPositionWhateverTheirEndpointIds)
{
    OtherProgram other;
    other.addDestination ("Negative", -3);
    other.addDestination ("Lowest", INT_MIN);
    other.addDestination ("One", 1);
    other.addDestination ("Top", INT_MAX);
    processor.createMidiCtrl();

    {
        auto transport = processor.midiWrapper.acquire();
        ASSERT_TRUE (transport);
        // Reads the current destinations from the services into the transport before the panel
        // lists them.
        transport->get_dest_endpoints();
        // An endpoint whose id cannot be read is listed under 0.
        std::lock_guard<std::mutex> lock (transport->mDestMutex);
        // The entry written under key 0 sorts between −3 and 1 and becomes item 7.
        transport->mDestNames[0] = "Unreadable";
    }

    panel.update_UI();

    const std::map<int, juce::String> expected { { 2, "All" }, { 3, "From Source Only" }, { 4, "All + Source" },
                                                 { 5, "Lowest" }, { 6, "Negative" }, { 7, "Unreadable" },
                                                 { 8, "One" }, { 9, "Top" } };
    EXPECT_EQ (entries (*panel.sendToCombo), expected);

    // Every entry is chosen once: ids 2 to 4 give modes 1 to 3 with no name, and ids 5 and up give
    // mode 4 with that entry's text as the destination name.
    for (const auto& [id, text] : expected)
    {
        choose (*panel.sendToCombo, id);
        const bool destination = id >= 5;
        EXPECT_EQ (processor.midiSendMode.load(), destination ? 4 : id - 1) << text;
        EXPECT_EQ (processor.getMidiSendDestName(), destination ? text : juce::String()) << text;

        // The choice must reach the live transport too. Its mode and name are compared under its
        // mutex.
        auto transport = processor.midiWrapper.acquire();
        std::lock_guard<std::mutex> lock (transport->mDestMutex);
        EXPECT_EQ (transport->mSendMode, processor.midiSendMode.load()) << text;
        EXPECT_EQ (transport->mSendDestName, processor.getMidiSendDestName().toStdString()) << text;

        // And the refresh shows the choice again.
        transport->mDestNamesForUI.clear();
    }

    // After the loop the last choice was "Top" (id 9), and a refresh must still select it.
    panel.update_UI();
    EXPECT_EQ (panel.sendToCombo->getText(), "Top");
}

// Covers the case where the transport is replaced while the box still shows names read by the old
// one.
TEST_F (MidiSettingsFixture, TheToBoxWithARecreatedTransport)
{
    OtherProgram other;
    other.addDestination ("Synth A", 1234);
    other.addDestination ("Synth B", 99);
    processor.createMidiCtrl();
    processor.midiWrapper.acquire()->get_dest_endpoints();
    panel.update_UI();
    // Item index 3 is id 5: "Synth B" (endpoint 99) sorts before "Synth A" (1234).
    ASSERT_EQ (panel.sendToCombo->getItemText (3), "Synth B");
    ASSERT_EQ (panel.sendToCombo->getItemText (4), "Synth A");

    // The transport goes and a new one comes (MIDI V2 switched, a state restored): it knows no
    // names for the editor yet, while the box still shows them.
    processor.destroyMidiCtrl();
    processor.createMidiCtrl();
    ASSERT_TRUE (processor.midiWrapper.acquire()->mDestNamesForUI.empty());

    // Id 6 is resolved from the box's own entries ("Synth A") while the new transport has no names
    // yet, and the name is still handed to that transport.
    choose (*panel.sendToCombo, 6);
    EXPECT_EQ (processor.midiSendMode.load(), 4);
    EXPECT_EQ (processor.getMidiSendDestName(), "Synth A");
    {
        auto transport = processor.midiWrapper.acquire();
        std::lock_guard<std::mutex> lock (transport->mDestMutex);
        EXPECT_EQ (transport->mSendDestName, "Synth A");
    }

    // Once the new transport has read the destinations, the refresh selects it again.
    processor.midiWrapper.acquire()->get_dest_endpoints();
    // The stored name is matched against the newly read list, so the same destination is selected
    // again.
    panel.update_UI();
    EXPECT_EQ (panel.sendToCombo->getText(), "Synth A");

    // Of two destinations of that name, the one with the higher endpoint id.
    other.addDestination ("Synth A", 5000);
    processor.midiWrapper.acquire()->get_dest_endpoints();
    panel.update_UI();
    EXPECT_EQ (panel.sendToCombo->getSelectedId(), 7);

    // Gone: pending, nothing selected.
    processor.destroyMidiCtrl();
    panel.update_UI();
    EXPECT_EQ (panel.sendToCombo->getSelectedId(), 0);
    EXPECT_EQ (panel.sendToCombo->getTextWhenNothingSelected(), "pending : Synth A");
}

// The tooltip has to say where the services reach, and the popup must have exactly one section
// heading above the destinations.
TEST_F (MidiSettingsFixture, TheToBoxSaysWhatTheServicesReach)
{
    EXPECT_TRUE (panel.sendToCombo->getTooltip().contains ("in-process MIDI services"));
    EXPECT_TRUE (panel.sendToCombo->getTooltip().contains ("other plug-in instances and tools in the same process"));

    juce::StringArray headings;
    // Walks the whole root menu, including separators, to collect every section header.
    for (juce::PopupMenu::MenuItemIterator it (*panel.sendToCombo->getRootMenu()); it.next();)
        if (it.getItem().isSectionHeader)
            headings.add (it.getItem().text);
    EXPECT_EQ (headings, juce::StringArray ("Destinations in this process"));
}

TEST_F (MidiSettingsFixture, MidiV2AndItsGroupReachTheTransport)
{
    // Input from the services, so a transport exists.
    click (*panel.receiveFromDawToggle);
    ASSERT_EQ (processor.midi_receive_from_DAW.load(), 0);
    ASSERT_TRUE (processor.midiWrapper.exists());
    EXPECT_NE (processor.midiWrapper.acquire()->mInPort.load(), 0u);

    // Id 5 is group 4, pushed into the live transport at once.
    choose (*panel.midiV2GroupCombo, 5);
    EXPECT_EQ (processor.midiWrapper.acquire()->mMidiV2Group.load(), 4);

    // MIDI V2 off: a new transport, with the group and MIDI 1.0 in the sequencers.
    processor.midiWrapper.acquire()->mCIMpeZones = 77; // marks the transport before the switch
    // Turning MIDI V2 off replaces the transport. The new one must keep group 4 and open an input
    // port, and every sequencer must switch to MIDI 1.0.
    click (*panel.midiV2Button);
    EXPECT_EQ (processor.midi_v2_on.load(), 0);
    EXPECT_FALSE (panel.midiV2Button->getToggleState());
    for (auto& seq : processor.sequencers)
        EXPECT_EQ (seq.midiV2On.load(), 0);
    {
        auto transport = processor.midiWrapper.acquire();
        ASSERT_TRUE (transport);
        EXPECT_EQ (transport->mCIMpeZones, 0) << "a new transport";
        EXPECT_EQ (transport->mMidiV2Group.load(), 4);
        EXPECT_NE (transport->mInPort.load(), 0u);
    }

    // Back to the host: the sources are disconnected, the port stays.
    click (*panel.receiveFromDawToggle);
    EXPECT_EQ (processor.midi_receive_from_DAW.load(), 1);
    EXPECT_TRUE (processor.midiWrapper.acquire()->connected_sources().empty());
    EXPECT_NE (processor.midiWrapper.acquire()->mInPort.load(), 0u);
}

// With MIDI V2, CC receive and program-change receive all off, nothing would be read from the
// services, so leaving the host must not create a transport.
TEST_F (MidiSettingsFixture, LeavingTheHostWithNothingToReceiveOpensNoInput)
{
    processor.midi_v2_on = 0;
    processor.midi_CC_receive_mode = 0;
    processor.midi_progr_change_mode = 0;
    click (*panel.receiveFromDawToggle);
    EXPECT_EQ (processor.midi_receive_from_DAW.load(), 0);
    EXPECT_FALSE (processor.midiWrapper.exists());
}

// The SEND switches end what went out by their roads: a note sounding at the services' ports ends as
// SEND : EXT goes off, one in the host's MIDI output with the block after DAW went off.
TEST_F (MidiSettingsFixture, SwitchingASendRoadOffEndsTheNoteSoundingThere)
{
    // The capture callback may run on a thread of the services, so the bytes are collected and
    // read under this mutex.
    std::mutex mutex;
    std::vector<std::uint8_t> atThePort;
    OtherProgram other;
    midi::EndpointRef port = 0;
    ASSERT_EQ (midi::destinationCreate (other.client, "synth", [&] (const midi::PacketList& list, void*)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (std::size_t i = 0; i < list.size(); ++i)
            atThePort.insert (atThePort.end(), list[i].bytes.begin(), list[i].bytes.end());
    }, &port), midi::status::ok);

    // MIDI 1.0 makes the captured bytes plain three-byte messages, so the note-off can be compared
    // byte for byte.
    processor.setMidiV2On (0);
    // Mode 1 ("All") sends to every destination, including the capture port made above.
    processor.setMidiSendTarget (1, {}); // All
    processor.midi_send_cmd (0xB0, 0, 120, 0, 0.0f, -1);
    processor.timerCallback(); // the transport opens on the message thread
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer toHost;
    // Note 60, velocity 100, sent in the next block to both roads, so the note is sounding on
    // each.
    processor.midi_send_cmd (0x90, 0, 60, 100, -1.0f, -1);
    processor.processBlock (audio, toHost);
    // Delivers queued packets before the capture is read or the next step runs.
    midi::flush();

    // SEND : EXT off must end the sounding note at the ports right away: the last three bytes
    // captured are note-off 60, velocity 0.
    click (*panel.sendExtToggle);
    midi::flush();
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ASSERT_GE (atThePort.size(), 3u);
        EXPECT_EQ (std::vector<std::uint8_t> (atThePort.end() - 3, atThePort.end()), (std::vector<std::uint8_t> { 0x80, 60, 0 }));
    }

    // SEND : DAW off queues the note-off for the host's output; the next block must carry that
    // note-off and nothing else.
    click (*panel.sendToDawToggle);
    toHost.clear();
    processor.processBlock (audio, toHost);
    std::vector<std::vector<std::uint8_t>> got;
    // Each MidiBuffer entry exposes its raw bytes, copied here for comparison.
    for (const auto m : toHost)
        got.emplace_back (m.data, m.data + m.numBytes);
    EXPECT_EQ (got, (std::vector<std::vector<std::uint8_t>> { { 0x80, 60, 0 } }));
}

// The close button does not hide the panel itself; it asks the host, which records exactly this
// panel.
TEST_F (MidiSettingsFixture, TheCloseButtonAsksTheHost)
{
    click (*panel.closeButton);
    ASSERT_EQ (host.hidden.size(), 1u);
    EXPECT_EQ (host.hidden[0], &panel);
}

// The label joins the build's version string with the build's date and time stamps, and MIDI-CI
// must report the same version.
TEST_F (MidiSettingsFixture, TheVersionLabelTellsTheProductVersionAndBuildTime)
{
    // The project's version, as the build passes it, and the stamp the build wrote.
    const juce::String version (TARVELO_VERSION_STRING);
    EXPECT_EQ (version.toStdString(), buildinfo::versionText());
    EXPECT_EQ (panel.versionLabel->getText(),
               "version " + version + " - " + buildinfo::buildDate() + " - " + buildinfo::buildTime());

    // The stamp reads "Nov  2 2025" and "10:46:13": month, day padded with a space, year; two digits
    // each for the time.
    const juce::String date (buildinfo::buildDate()), time (buildinfo::buildTime());
    // The checks below fix the stamp's shape: 11 characters for the date, 8 for the time, with
    // spaces and colons at fixed positions.
    ASSERT_EQ (date.length(), 11) << date;
    EXPECT_TRUE (juce::StringArray ({ "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" })
                     .contains (date.substring (0, 3))) << date;
    EXPECT_TRUE (date[3] == ' ' && date[6] == ' ') << date;
    EXPECT_TRUE (date[4] == ' ' || juce::CharacterFunctions::isDigit (date[4])) << date;
    EXPECT_TRUE (juce::CharacterFunctions::isDigit (date[5])) << date;
    EXPECT_TRUE (date.substring (7).containsOnly ("0123456789")) << date;
    EXPECT_GE (date.substring (7).getIntValue(), 2024) << date;
    ASSERT_EQ (time.length(), 8) << time;
    EXPECT_TRUE (time.containsOnly ("0123456789:") && time[2] == ':' && time[5] == ':') << time;

    // MIDI-CI tells the same version.
    processor.createMidiCtrl();
    auto transport = processor.midiWrapper.acquire();
    EXPECT_EQ (transport->mDeviceVersionText, version.toStdString());
    // Packs major, minor and patch into one integer a byte apart; each part below 256 keeps its
    // own byte.
    EXPECT_EQ (transport->mDeviceVersion, (TARVELO_VERSION_MAJOR << 16) | (TARVELO_VERSION_MINOR << 8) | TARVELO_VERSION_PATCH);
}

TEST_F (MidiSettingsFixture, LabelFontsShrinkWithThePanel)
{
    // The scale's captions are 12 points high.
    struct Case { int w, h; float fourteen, caption; };
    // At 1400 × 960 the fonts reach 14 and 12 points, their full sizes; smaller panels give the
    // smaller heights listed.
    for (const auto& c : { Case { 350, 240, 7.5f, 6.5f }, Case { 700, 300, 9.25f, 8.0f }, Case { 1400, 960, 14.0f, 12.0f } })
    {
        panel.setSize (c.w, c.h);
        EXPECT_FLOAT_EQ (panel.midiInChanLabel->getFont().getHeight(), c.fourteen) << c.w;
        EXPECT_FLOAT_EQ (panel.intervalLabels[0]->getFont().getHeight(), c.caption) << c.w;
    }

    panel.setSize (700, 480);
    // Layout positions at the default 700 × 480 size.
    EXPECT_EQ (panel.versionLabel->getBounds(), juce::Rectangle<int> (416, 458, 262, 18));
    EXPECT_EQ (panel.sendToCombo->getBounds(), juce::Rectangle<int> (56, 130, 156, 27));
    EXPECT_EQ (panel.userScaleToggles[12]->getBounds(), juce::Rectangle<int> (480, 404, 32, 32));
}

TEST_F (MidiSettingsFixture, DraggingStopsAtTheTopLeft)
{
    // The parent is set large, so only the left and top edges can stop the drag.
    host.setSize (1182, 886); // the editor it floats in
    panel.setTopLeftPosition (45, 60);
    // The panel moves by the mouse's offset from its down point (second argument). From (45, 60)
    // an offset of −90 each way would go negative and stops at (0, 0).
    panel.mouseDrag (uitest::mouseEvent (panel, { 10.0f, 10.0f }, { 100.0f, 100.0f }));
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (0, 0));
    panel.mouseUp (uitest::mouseEvent (panel, { 10.0f, 10.0f }, { 100.0f, 100.0f }));
    // After the release the drag starts over from (0, 0): 130 − 100 and 120 − 100 give (30, 20).
    panel.mouseDrag (uitest::mouseEvent (panel, { 130.0f, 120.0f }, { 100.0f, 100.0f }));
    EXPECT_EQ (panel.getPosition(), juce::Point<int> (30, 20));
}

// Renders the panel and checks colours of the rendered toggles instead of their toggle states,
// then writes the image out.
TEST_F (MidiSettingsFixture, Snapshot)
{
    OtherProgram other;
    other.addDestination ("Synth A", 1234);
    processor.createMidiCtrl();
    // A listed destination so the TO box in the image has an entry.
    processor.midiWrapper.acquire()->get_dest_endpoints();
    processor.setParameterValue (kUserScale, 5.0f);
    panel.update_UI();

    // The user scale 5 lights UNISON and MAJ 2ND (bits 0 and 2) and nothing else of the scale; the
    // sends are on.
    const auto image = pictures::render (panel);
    const auto toggle = [&] (juce::Component& c) { return pictures::colourAt (image, panel, c); };
    for (int bit = 0; bit < 13; ++bit)
    {
        const auto colour = toggle (*panel.userScaleToggles[(size_t) bit]);
        if (bit == 0 || bit == 2)
        {
            EXPECT_TRUE (pictures::leads (colour, pictures::Hue::blue)) << bit;
            // Toggle 1 is off, so each lit toggle must also be brighter than it.
            EXPECT_TRUE (pictures::brighter (colour, toggle (*panel.userScaleToggles[1]))) << bit;
        }
        else
        {
            EXPECT_FALSE (pictures::leads (colour, pictures::Hue::blue)) << bit;
        }
    }
    // SEND : EXT is on by default and must look lit; RT START/STOP is off and must not.
    EXPECT_TRUE (pictures::leads (toggle (*panel.sendExtToggle), pictures::Hue::blue));
    EXPECT_FALSE (pictures::leads (toggle (*panel.rtStartStopToggle), pictures::Hue::blue));
    EXPECT_TRUE (pictures::writePng (image, "midi_settings.png"));
}

// bindChoice captures the entries as shown. Calling the result with an id picks the entry shown
// under that id, even after the box has been refilled.
TEST_F (MidiSettingsFixture, TheToListChoosesTheDestinationItShowed)
{
    // While the list is open, ports come and go and the box is refilled: the choice is the entry
    // that was shown, whatever its position now.
    const struct { const char* name; bool addFirst; bool removeSecond; } cases[] = {
        { "a port listed before it appears", true, false },
        { "a port listed before it goes", false, true },
    };

    for (const auto& c : cases)
    {
        OtherProgram other;
        // Endpoints 20 and 30 make "Port B" id 5 and "Port C" id 6.
        const auto first = other.addDestination ("Port B", 20);
        other.addDestination ("Port C", 30);
        processor.createMidiCtrl();
        auto refill = [&]
        {
            processor.midiWrapper.acquire()->get_dest_endpoints();
            panel.update_UI();
        };
        refill();
        ASSERT_EQ (entries (*panel.sendToCombo)[6], "Port C") << c.name;

        const auto choice = panel.sendToCombo->bindChoice();
        ASSERT_TRUE (choice) << c.name;

        // After the refill, adding endpoint 10 shifts "Port C" to id 7, and disposing of "Port B"
        // shifts it to id 5; either way id 6 no longer names it in the box.
        if (c.addFirst)
            other.addDestination ("Port A", 10);
        if (c.removeSecond)
            midi::endpointDispose (first);
        refill();

        // Chooses by the id that was shown, and must still land on "Port C" in destination mode.
        choice (6);
        EXPECT_EQ (processor.midiSendMode.load(), AdvancedPanel1::sendModeDestination) << c.name;
        EXPECT_EQ (processor.getMidiSendDestName(), "Port C") << c.name;
        EXPECT_EQ (panel.sendToCombo->getText(), "Port C") << c.name;

        // Resets the target and removes the transport, so the next case starts with none and its
        // own destinations.
        processor.setMidiSendTarget (1, {});
        processor.destroyMidiCtrl();
    }
}

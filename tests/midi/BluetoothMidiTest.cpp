/*
 * Checks how setBluetoothMidiAdvertiser creates and releases the global advertiser CBdel, and what
 * it asks of the Bluetooth backend. A RecordingBackend installed through ScopedBackend answers
 * state() from a field and records each service, advertisement, stop, activation and disconnect. A
 * test changes that state, announces it with announceStateChange and lets settle() deliver it
 * before checking. Switching off is checked at once, with no settle() first.
 */
#include "midi/BluetoothMidi.h"
#include "platform/Log.h"
#include "common/MessagePump.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

namespace ble = platform::ble;
using MIDI_WRAPPER::CBdel;
using MIDI_WRAPPER::setBluetoothMidiAdvertiser;

namespace
{

using testpump::settle;

// Every call returns 0 and only appends to or counts in the fields below, which the tests read
// back.
class RecordingBackend final : public ble::Backend
{
public:
    // Starts powered off, so switching on alone must add no service and start no advertising.
    ble::ManagerState currentState = ble::ManagerState::poweredOff;
    std::vector<ble::Service> added, removed;
    std::vector<ble::AdvertisementData> advertised;
    int stops = 0, activations = 0;
    std::vector<std::string> disconnects;

    ble::ManagerState state() override { return currentState; }
    int addService (const ble::Service& s) override { added.push_back (s); return 0; }
    int removeService (const ble::Service& s) override { removed.push_back (s); return 0; }
    int startAdvertising (const ble::AdvertisementData& d) override { advertised.push_back (d); return 0; }
    int stopAdvertising() override { ++stops; return 0; }
    int midiActivateAllConnections() override { ++activations; return 0; }
    int midiDisconnect (const std::string& uuid) override { disconnects.push_back (uuid); return 0; }
};

TEST (BluetoothMidi, WithoutBluetoothNothingIsAdvertised)
{
    platform::log::CaptureSink sink;
    setBluetoothMidiAdvertiser (true);
    ASSERT_NE (CBdel, nullptr);
    EXPECT_TRUE (settle());

    EXPECT_EQ (sink.count ("peripheralManager state 2"), 1); // unsupported
    EXPECT_EQ (sink.count ("powered on"), 0);
    EXPECT_FALSE (CBdel->myService.has_value());

    setBluetoothMidiAdvertiser (true); // restarting does nothing without a service
    setBluetoothMidiAdvertiser (false);
    EXPECT_EQ (CBdel, nullptr);
    setBluetoothMidiAdvertiser (false); // off without an advertiser: nothing
}

TEST (BluetoothMidi, AdvertisesOnceBluetoothIsOnAndRestartsWithoutASecondService)
{
    RecordingBackend backend;
    ble::ScopedBackend scope (backend);

    setBluetoothMidiAdvertiser (true);
    EXPECT_TRUE (settle());
    EXPECT_TRUE (backend.added.empty()); // powered off: nothing yet
    EXPECT_TRUE (backend.advertised.empty());

    // The new state reaches the advertiser only once it is announced and settle() has run the
    // pump. The service, one advertisement and one activation follow from that.
    backend.currentState = ble::ManagerState::poweredOn;
    ble::announceStateChange();
    EXPECT_TRUE (settle());

    ASSERT_EQ (backend.added.size(), 1u);
    const auto& service = backend.added[0];
    EXPECT_EQ (service.uuid, "03B80E5A-EDE8-4B33-A751-6CE34EC4C700");
    EXPECT_TRUE (service.primary);
    ASSERT_EQ (service.characteristics.size(), 1u);
    EXPECT_EQ (service.characteristics[0].uuid, "7772E5DB-3868-4112-A1A9-F2669D106BF3");
    EXPECT_TRUE (service.characteristics[0].notify);
    EXPECT_TRUE (service.characteristics[0].readable);
    ASSERT_EQ (backend.advertised.size(), 1u);
    EXPECT_EQ (backend.advertised[0].localName, "Tarvelo BT");
    EXPECT_EQ (backend.advertised[0].serviceUuids, std::vector<std::string> { service.uuid });
    EXPECT_EQ (backend.activations, 1); // after advertising started

    // Switching on again with a service in place restarts advertising: the counts go from one
    // service and one advertisement to one service and two advertisements.
    setBluetoothMidiAdvertiser (true);
    EXPECT_TRUE (settle());
    EXPECT_EQ (backend.added.size(), 1u);
    EXPECT_EQ (backend.advertised.size(), 2u);

    // Switching off works without the pump. By the next line the global is null, the service's
    // uuid has been disconnected, advertising has stopped once and the service has been removed
    // once.
    setBluetoothMidiAdvertiser (false);
    EXPECT_EQ (CBdel, nullptr);
    EXPECT_EQ (backend.disconnects, std::vector<std::string> { service.uuid });
    EXPECT_EQ (backend.stops, 1);
    EXPECT_EQ (backend.removed.size(), 1u);
    EXPECT_TRUE (settle()); // nothing is delivered to the released advertiser
}

} // namespace

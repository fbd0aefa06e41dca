#pragma once

#include "platform/BluetoothLE.h"

#include <memory>
#include <optional>
#include <string>

namespace MIDI_WRAPPER
{

// Makes the computer visible as a Bluetooth LE MIDI peripheral, so that a Bluetooth MIDI central can
// connect through the system's Bluetooth MIDI driver and then shows up as an ordinary source and
// destination. No control of this build switches it on; where Bluetooth LE is unavailable (here,
// always) the layer reports it and nothing is advertised. Message thread only.
class CBManagerDelegate final : public platform::ble::PeripheralManagerDelegate
{
public:
    // Creates the peripheral manager; advertising starts once the manager reports powered on.
    CBManagerDelegate();
    ~CBManagerDelegate() override;

    void peripheralManagerDidUpdateState (platform::ble::PeripheralManager& manager) override;
    void startAddvertising();
    void peripheralManagerDidStartAdvertising (platform::ble::PeripheralManager& manager, int error) override;
    void centralDidSubscribe (platform::ble::PeripheralManager&, const platform::ble::Characteristic&) override;
    void centralDidUnsubscribe (platform::ble::PeripheralManager&, const platform::ble::Characteristic&) override;
    void didReceiveReadRequest (platform::ble::PeripheralManager&, const platform::ble::Characteristic&) override;
    void disconnect();

    // The MIDI service and its MIDI I/O characteristic, as the MIDI over Bluetooth LE standard
    // publishes them.
    std::string bt_Midi_UUID;
    std::optional<platform::ble::Service> myService;
    std::unique_ptr<platform::ble::PeripheralManager> myPeripheralManager;
    platform::ble::Characteristic transferCharacteristic;
};

// The process's one advertiser, empty while Bluetooth MIDI is off (message thread).
extern std::unique_ptr<CBManagerDelegate> CBdel;

// On: creates the advertiser, or restarts advertising when it exists. Off: disconnects and releases
// it. (Message thread.)
void setBluetoothMidiAdvertiser (bool on);

} // namespace MIDI_WRAPPER

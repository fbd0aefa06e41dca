/*
 * Advertises a Bluetooth MIDI service through the platform's BLE peripheral manager and withdraws
 * it again. setBluetoothMidiAdvertiser keeps one delegate in CBdel: turning on creates it, or
 * restarts advertising if it already exists, and turning off disconnects and destroys it. The
 * delegate's constructor builds the manager with a reference to the delegate itself. When the
 * manager reports it is powered on, the delegate builds the service with its one characteristic,
 * adds it and starts advertising. Once advertising starts, all driver connections are activated.
 */
#include "midi/BluetoothMidi.h"

#include "platform/Log.h"

namespace MIDI_WRAPPER
{

namespace ble = platform::ble;

namespace
{
constexpr const char* midiServiceUuid = "03B80E5A-EDE8-4B33-A751-6CE34EC4C700";
constexpr const char* midiIoCharacteristicUuid = "7772E5DB-3868-4112-A1A9-F2669D106BF3";
} // namespace

std::unique_ptr<CBManagerDelegate> CBdel;

CBManagerDelegate::CBManagerDelegate()
{
    myPeripheralManager = std::make_unique<ble::PeripheralManager> (*this);
}

CBManagerDelegate::~CBManagerDelegate() = default;

void CBManagerDelegate::peripheralManagerDidUpdateState (ble::PeripheralManager& manager)
{
    platform::log::notice ("peripheralManager state %d", (int) manager.state());

    // Any state other than powered on returns before the service is built, so nothing is added or
    // advertised yet.
    if (manager.state() != ble::ManagerState::poweredOn)
        return;

    platform::log::notice ("self.peripheralManager powered on.");
    bt_Midi_UUID = midiServiceUuid;
    transferCharacteristic = { midiIoCharacteristicUuid, true, true };
    myService = ble::Service { bt_Midi_UUID, true, { transferCharacteristic } };
    manager.addService (*myService);
    startAddvertising();
}

void CBManagerDelegate::startAddvertising()
{
    // Without a built service there is nothing to advertise; the power-on callback will start
    // advertising later.
    if (myPeripheralManager == nullptr || ! myService.has_value())
        return;

    myPeripheralManager->startAdvertising ({ { myService->uuid }, "Tarvelo BT" });
}

void CBManagerDelegate::peripheralManagerDidStartAdvertising (ble::PeripheralManager&, int)
{
    ble::midiDriverActivateAllConnections();
}

void CBManagerDelegate::centralDidSubscribe (ble::PeripheralManager&, const ble::Characteristic&)
{
    platform::log::notice ("Tarvelo : Central subscribed to characteristic");
}

void CBManagerDelegate::centralDidUnsubscribe (ble::PeripheralManager&, const ble::Characteristic&)
{
    platform::log::notice ("Tarvelo : Central unsubscribed from characteristic");
}

void CBManagerDelegate::didReceiveReadRequest (ble::PeripheralManager&, const ble::Characteristic&)
{
    platform::log::notice ("Tarvelo : didReceiveReadRequest"); // read requests are not answered
}

void CBManagerDelegate::disconnect()
{
    if (! myService.has_value() || myPeripheralManager == nullptr)
        return;

    // Undoes the power-on steps: driver connections go first, then advertising, then the service.
    ble::midiDriverDisconnect (myService->uuid);
    myPeripheralManager->stopAdvertising();
    myPeripheralManager->removeService (*myService);
}

void setBluetoothMidiAdvertiser (bool on)
{
    if (on)
    {
        // A second "on" reuses the existing delegate and only restarts advertising.
        if (CBdel == nullptr)
            CBdel = std::make_unique<CBManagerDelegate>();
        else
            CBdel->startAddvertising();

        return;
    }

    if (CBdel != nullptr)
    {
        CBdel->disconnect();
        // The delegate holds its manager in a unique_ptr, so this also destroys the manager.
        CBdel.reset();
    }
}

} // namespace MIDI_WRAPPER

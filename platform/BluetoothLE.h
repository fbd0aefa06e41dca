#pragma once

#include <memory>
#include <string>
#include <vector>

// Bluetooth LE peripheral role and the Bluetooth MIDI driver. This system has no Bluetooth MIDI
// driver: the default backend reports the manager as unsupported and does nothing, so code written
// against this layer compiles and runs everywhere. Tests install a backend of their own.
//
// Managers are created, used and destroyed on the message thread; their delegate hears about state
// changes and advertising there, later (never from inside the call that caused it).
namespace platform::ble
{

enum class ManagerState
{
    unknown,
    resetting,
    unsupported,
    unauthorized,
    poweredOff,
    poweredOn
};

inline constexpr int errorUnavailable = -1;

struct Characteristic
{
    std::string uuid;
    bool notify = false;
    bool readable = false;
};

struct Service
{
    std::string uuid;
    bool primary = true;
    std::vector<Characteristic> characteristics;
};

struct AdvertisementData
{
    std::vector<std::string> serviceUuids;
    std::string localName;
};

class PeripheralManager;

class PeripheralManagerDelegate
{
public:
    virtual ~PeripheralManagerDelegate() = default;
    virtual void peripheralManagerDidUpdateState (PeripheralManager& manager) = 0;
    virtual void peripheralManagerDidStartAdvertising (PeripheralManager&, int /*error*/) {}
    virtual void centralDidSubscribe (PeripheralManager&, const Characteristic&) {}
    virtual void centralDidUnsubscribe (PeripheralManager&, const Characteristic&) {}
    virtual void didReceiveReadRequest (PeripheralManager&, const Characteristic&) {}
};

// What the system offers.
class Backend
{
public:
    virtual ~Backend() = default;
    virtual ManagerState state() = 0;
    virtual int addService (const Service& service) = 0;
    virtual int removeService (const Service& service) = 0;
    virtual int startAdvertising (const AdvertisementData& data) = 0;
    virtual int stopAdvertising() = 0;
    virtual int midiActivateAllConnections() = 0;
    virtual int midiDisconnect (const std::string& serviceUuid) = 0;
};

class PeripheralManager
{
public:
    // The delegate hears the manager's first state on the message thread.
    explicit PeripheralManager (PeripheralManagerDelegate& delegate);
    ~PeripheralManager();
    PeripheralManager (const PeripheralManager&) = delete;
    PeripheralManager& operator= (const PeripheralManager&) = delete;

    ManagerState state() const;
    void addService (const Service& service);
    void removeService (const Service& service);
    // The delegate hears the outcome (0 or an error) on the message thread.
    void startAdvertising (const AdvertisementData& data);
    void stopAdvertising();

    // Delivers the current state to the delegate on the message thread.
    void announceState();

private:
    PeripheralManagerDelegate& delegate;
    std::shared_ptr<bool> alive; // read and written on the message thread only
};

int midiDriverActivateAllConnections();
int midiDriverDisconnect (const std::string& serviceUuid);

// Makes `replacement` the backend while it exists (tests).
class ScopedBackend
{
public:
    explicit ScopedBackend (Backend& replacement);
    ~ScopedBackend();
    ScopedBackend (const ScopedBackend&) = delete;
    ScopedBackend& operator= (const ScopedBackend&) = delete;

private:
    Backend* previous;
};

// Tells every live manager's delegate its state again, as the system does when Bluetooth is
// switched on or off (message thread).
void announceStateChange();

} // namespace platform::ble

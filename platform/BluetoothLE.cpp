/*
 * Sends every PeripheralManager call and both MIDI driver functions through one replaceable
 * Backend pointer, which defaults to a backend that reports unsupported and returns
 * errorUnavailable. Each manager adds itself to a process-wide list when constructed and removes
 * itself when destroyed, so announceStateChange reaches only live managers. Delegate callbacks are
 * posted to the message thread and carry a shared alive flag that the destructor clears, so a
 * callback posted before destruction is dropped.
 */
#include "platform/BluetoothLE.h"

#include "platform/Threads.h"

#include <algorithm>

namespace platform::ble
{
namespace
{

class UnavailableBackend final : public Backend
{
public:
    ManagerState state() override { return ManagerState::unsupported; }
    int addService (const Service&) override { return errorUnavailable; }
    int removeService (const Service&) override { return errorUnavailable; }
    int startAdvertising (const AdvertisementData&) override { return errorUnavailable; }
    int stopAdvertising() override { return errorUnavailable; }
    int midiActivateAllConnections() override { return errorUnavailable; }
    int midiDisconnect (const std::string&) override { return errorUnavailable; }
};

UnavailableBackend unavailable;
// Read on every call rather than cached per manager, so a ScopedBackend also takes effect for
// managers built before it.
Backend* currentBackend = &unavailable; // message thread

// Message thread. Never destroyed: an advertiser left on is released during static destruction.
std::vector<PeripheralManager*>& liveManagers()
{
    static auto* managers = new std::vector<PeripheralManager*>();
    return *managers;
}

Backend& backend()
{
    return *currentBackend;
}

} // namespace

PeripheralManager::PeripheralManager (PeripheralManagerDelegate& d)
    : delegate (d), alive (std::make_shared<bool> (true))
{
    liveManagers().push_back (this);
    // Posted, not called, so the delegate is never entered from inside this constructor.
    announceState();
}

PeripheralManager::~PeripheralManager()
{
    *alive = false;
    auto& managers = liveManagers();
    managers.erase (std::remove (managers.begin(), managers.end(), this), managers.end());
}

ManagerState PeripheralManager::state() const
{
    return backend().state();
}

void PeripheralManager::addService (const Service& service)
{
    backend().addService (service);
}

void PeripheralManager::removeService (const Service& service)
{
    backend().removeService (service);
}

void PeripheralManager::startAdvertising (const AdvertisementData& data)
{
    const int result = backend().startAdvertising (data);
    // The backend's result is captured by value and delivered only after startAdvertising has
    // returned.
    runOnMessageThread ([this, token = alive, result]
    {
        if (*token)
            delegate.peripheralManagerDidStartAdvertising (*this, result);
    });
}

void PeripheralManager::stopAdvertising()
{
    backend().stopAdvertising();
}

void PeripheralManager::announceState()
{
    runOnMessageThread ([this, token = alive]
    {
        if (*token)
            delegate.peripheralManagerDidUpdateState (*this);
    });
}

int midiDriverActivateAllConnections()
{
    return backend().midiActivateAllConnections();
}

int midiDriverDisconnect (const std::string& serviceUuid)
{
    return backend().midiDisconnect (serviceUuid);
}

// Each scope restores the pointer it found, so nested scopes must be destroyed in reverse order of
// creation.
ScopedBackend::ScopedBackend (Backend& replacement) : previous (currentBackend)
{
    currentBackend = &replacement;
}

ScopedBackend::~ScopedBackend()
{
    currentBackend = previous;
}

void announceStateChange()
{
    // Each manager posts its own callback, so delegates hear the state later, not inside this
    // loop.
    for (auto* manager : liveManagers())
        manager->announceState();
}

} // namespace platform::ble

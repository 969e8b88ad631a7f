// The device table handed out by GetDevices: a list of seven entries (channel
// codes 2..7, then the pool), each a list of device records. Everything is
// allocated on the process heap because the program links in nodes of its
// own and frees nodes it unlinks, with no lock, while the library runs. So
// every walk here is bounded and checks for null links, and a record is only
// read when it is one this store allocated.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "SimConfig.h"
#include "TalonixApi.h"

namespace talonix_sim {

class DeviceTableStore {
public:
    DeviceTableStore() = default;
    DeviceTableStore(const DeviceTableStore&) = delete;
    DeviceTableStore& operator=(const DeviceTableStore&) = delete;
    ~DeviceTableStore() { destroy(); }

    // Builds the seven empty entries. False when the heap is exhausted.
    bool create();
    // Frees every node reachable from the table (the program's too) and
    // every record this store allocated.
    void destroy();

    TalonixList* table() const { return root_; }

    // Allocates a record for `device` and appends it to its entry.
    bool add(const SimDevice& device);

    // Steering while the program runs, by device name: a device vanishes
    // (its nodes are unlinked from every entry; the record and the nodes
    // stay allocated until destroy(), since the program may hold them), or
    // its battery level or connected state changes. False when no device
    // of this name was ever added.
    bool vanish(const std::wstring& name);
    bool setBattery(const std::wstring& name, uint8_t level);
    bool setConnected(const std::wstring& name, bool connected);

    // Describes the devices listed in `entry` right now: their names, or
    // the element's address when it is not one of our records.
    void describeEntry(int entry, std::vector<std::wstring>& out) const;

    // True when `record` is one of ours and is listed in some entry.
    bool listed(const TalonixDeviceRecord* record) const;

    static std::wstring nameOf(const TalonixDeviceRecord* record);

private:
    TalonixList* entryList(int entry) const;
    std::vector<TalonixDeviceRecord*> recordsNamed(const std::wstring& name) const;

    TalonixList* root_ = nullptr;
    std::unordered_set<const void*> ownRecords_;  // every record allocated here
    std::vector<void*> unlinked_;                 // nodes of vanished devices, freed by destroy()
};

}  // namespace talonix_sim

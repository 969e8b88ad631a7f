// Reads the device library's table (GetDevices) into the program's own
// data. The table lives in the library's memory and is treated as
// untrusted: null links, lying counts and cycles end the walk instead of
// crashing or looping, and whatever could be read is still returned.
#pragma once

#include <string>
#include <vector>

#include "TalonixApi.h"

struct DeviceEntry {
    TalonixDeviceRecord* record;  // what the library wants back (TestDevice, moving the node)
    unsigned battery;
    bool connected;
    std::wstring name;  // at most 256 UTF-16 units
};

struct DeviceTableView {
    // Always six lists: channel codes 2, 3, 4, 5, 6, 7 in that order (a
    // damaged table leaves the missing ones empty).
    std::vector<std::vector<DeviceEntry>> channels;
    std::vector<DeviceEntry> pool;  // devices offered for binding (the seventh entry)
    // False for a null or damaged table: not exactly seven entries, a null
    // link or element, a list that does not come back to its sentinel, or a
    // count that disagrees with the links. The library may be linking in a
    // device while the program reads, so a false here is worth a retry.
    bool valid = false;
};

DeviceTableView readDeviceTable(const TalonixList* table);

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

// The program's edits of the library's table (one channel's device list),
// made under the caller's lock while the library may read the table.

// Entry `index` (0..5 the named channels, 6 the pool) of the table, or null
// when the table is damaged or has no such entry.
TalonixList* deviceTableEntry(const TalonixList* table, int index);
// Whether `entry` lists a device of this name (case-sensitive).
bool entryHoldsName(const TalonixList* entry, const std::wstring& name);
// The first device record of this name in the whole table, entries in order.
TalonixDeviceRecord* findDeviceByName(const TalonixList* table, const std::wstring& name);
// The record of device `position` of `entry`, or null.
TalonixDeviceRecord* deviceAt(const TalonixList* entry, int position);
// Appends a node for `record` at the end of `entry` (a node from the process
// heap, as the library's own). False when the heap is exhausted.
bool appendDeviceNode(TalonixList* entry, TalonixDeviceRecord* record);
// Unlinks every node of `entry` that refers to `record`; returns how many.
// The nodes are not freed: the library may be walking them on another
// thread, and a few bytes per removal are cheaper than a crash.
int unlinkDeviceNodes(TalonixList* entry, const TalonixDeviceRecord* record);
// The name a device record carries, at most 256 UTF-16 units.
std::wstring deviceName(const TalonixDeviceRecord* record);

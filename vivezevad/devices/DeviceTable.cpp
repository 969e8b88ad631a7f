/*
 * Walks and edits the device library's table: seven entries, each a list of device records, every
 * list circular through a sentinel node. walkList bounds each walk by the stated count and by
 * kMaxNodes, so cycles and wrong counts end it. The readers build views from what it reaches, and
 * the editors splice nodes while the library may be reading.
 */
#include "DeviceTable.h"

#include <windows.h>

#include <algorithm>

namespace {

constexpr uint32_t kMaxNodes = 4096;  // far beyond any real rig
constexpr size_t kMaxNameUnits = 256;
constexpr size_t kEntryCount = 7;
constexpr size_t kChannelCount = 6;

// Visits the elements of one list: at most min(count, kMaxNodes) of them,
// stopping at the sentinel or a null link. Returns false when the links and
// the count disagree or a link is null.
template <typename F>
bool walkList(const TalonixList* list, F&& visit) {
    if (!list || !list->sentinel) return false;
    const TalonixListNode* sentinel = list->sentinel;
    const uint32_t limit = std::min(list->count, kMaxNodes);
    const TalonixListNode* node = sentinel->next;
    uint32_t seen = 0;
    while (node && node != sentinel && seen < limit) {
        visit(node->element);
        ++seen;
        node = node->next;
    }
    // Example: a count of 3 with five linked nodes stops after three with node not yet back at the
    // sentinel, giving false. A null link ends the loop with node null, also giving false.
    return node == sentinel && seen == list->count;
}

bool readDevices(const TalonixList* list, std::vector<DeviceEntry>& out) {
    bool intact = true;
    bool linksIntact = walkList(list, [&](void* element) {
        auto* record = static_cast<TalonixDeviceRecord*>(element);
        if (!record) {
            intact = false;
            return;
        }
        // Battery, connection and name are copied now; only the record pointer still refers to the
        // library's memory.
        out.push_back(DeviceEntry{record, record->battery, record->connected != 0, deviceName(record)});
    });
    return intact && linksIntact;
}

}  // namespace

std::wstring deviceName(const TalonixDeviceRecord* record) {
    size_t length = 0;
    while (length < kMaxNameUnits && record->name[length] != L'\0') ++length;
    return std::wstring(record->name, length);
}

DeviceTableView readDeviceTable(const TalonixList* table) {
    DeviceTableView view;
    view.channels.resize(kChannelCount);
    std::vector<const TalonixList*> entries;
    bool intact = walkList(table, [&](void* element) {
        if (entries.size() < kEntryCount) entries.push_back(static_cast<const TalonixList*>(element));
    });
    // A walk over more than seven entries kept only the first seven, so the stated count is
    // checked as well.
    intact = intact && entries.size() == kEntryCount && table->count == kEntryCount;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::vector<DeviceEntry>& devices = i < kChannelCount ? view.channels[i] : view.pool;
        if (!readDevices(entries[i], devices)) intact = false;
    }
    view.valid = intact;
    return view;
}

TalonixList* deviceTableEntry(const TalonixList* table, int index) {
    if (index < 0) return nullptr;
    TalonixList* found = nullptr;
    int position = 0;
    walkList(table, [&](void* element) {
        // position counts every element visited, so index 6 is the seventh entry. A walk cut short
        // by damage still returns an entry it reached before the damage.
        if (position++ == index) found = static_cast<TalonixList*>(element);
    });
    return found;
}

bool entryHoldsName(const TalonixList* entry, const std::wstring& name) {
    bool holds = false;
    walkList(entry, [&](void* element) {
        if (element && deviceName(static_cast<TalonixDeviceRecord*>(element)) == name) holds = true;
    });
    return holds;
}

TalonixDeviceRecord* findDeviceByName(const TalonixList* table, const std::wstring& name) {
    TalonixDeviceRecord* found = nullptr;
    walkList(table, [&](void* entry) {
        walkList(static_cast<const TalonixList*>(entry), [&](void* element) {
            auto* record = static_cast<TalonixDeviceRecord*>(element);
            // The !found test keeps the first match, entries and devices in order, although the
            // walk continues to the end.
            if (!found && record && deviceName(record) == name) found = record;
        });
    });
    return found;
}

TalonixDeviceRecord* deviceAt(const TalonixList* entry, int position) {
    TalonixDeviceRecord* found = nullptr;
    int index = 0;
    walkList(entry, [&](void* element) {
        if (index++ == position) found = static_cast<TalonixDeviceRecord*>(element);
    });
    return found;
}

bool appendDeviceNode(TalonixList* entry, TalonixDeviceRecord* record) {
    if (!entry || !entry->sentinel || !entry->sentinel->prev) return false;
    auto* node = static_cast<TalonixListNode*>(HeapAlloc(GetProcessHeap(), 0, sizeof(TalonixListNode)));
    if (!node) return false;
    TalonixListNode* sentinel = entry->sentinel;
    node->element = record;
    // The node is filled in completely before the old last node links to it, so a reader walking
    // forwards never meets a half-set node. The count rises last.
    node->next = sentinel;
    node->prev = sentinel->prev;
    sentinel->prev->next = node;  // readers walking forwards see the node complete
    sentinel->prev = node;
    ++entry->count;
    return true;
}

int unlinkDeviceNodes(TalonixList* entry, const TalonixDeviceRecord* record) {
    if (!entry || !entry->sentinel) return 0;
    TalonixListNode* sentinel = entry->sentinel;
    TalonixListNode* node = sentinel->next;
    int removed = 0;
    for (uint32_t seen = 0; node && node != sentinel && seen < kMaxNodes; ++seen) {
        // next is read before unlinking. The removed node keeps its own links, so a reader
        // standing on it can still step onwards.
        TalonixListNode* next = node->next;
        if (node->element == record && node->prev && next) {
            node->prev->next = next;
            next->prev = node->prev;
            // This guard stops a count of zero from wrapping round when the links hold more nodes
            // than the count says.
            if (entry->count > 0) --entry->count;
            ++removed;
        }
        node = next;
    }
    return removed;
}

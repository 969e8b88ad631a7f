/*
 * Builds and alters device tables as circular doubly linked lists with sentinel nodes on the
 * process heap. A root list holds kEntryCount entry lists, and each entry list holds device
 * records. Records made by add are tracked in ownRecords_. Lookups by name go through that set, so
 * setBattery, setConnected and vanish reach every record sharing a name. vanish unlinks nodes but
 * keeps them in unlinked_. destroy collects every reachable block into one set and frees each
 * once, then frees records and unlinked nodes. All traversal goes through walk, capped at kMaxWalk
 * nodes.
 */
#include "DeviceTableStore.h"

#include <windows.h>

#include <cstring>
#include <unordered_set>

#include "CallLog.h"

namespace talonix_sim {
namespace {

// No real rig has more than a handful of devices; a walk that goes on past
// this many nodes is following a damaged list.
constexpr unsigned kMaxWalk = 4096;
// nameOf stops here even when no terminator is found.
constexpr size_t kMaxNameUnits = 256;
// A record is this header plus its name. "Pad" needs 4 units with its zero, so kRecordHeader + 8
// bytes.
constexpr size_t kRecordHeader = offsetof(TalonixDeviceRecord, name);

template <typename T>
T* heapAllocate(size_t bytes = sizeof(T)) {
    // Flags 0: the memory is not zeroed and failure returns null, so callers check and set each
    // field.
    return static_cast<T*>(HeapAlloc(GetProcessHeap(), 0, bytes));
}

void heapFree(void* p) {
    if (p) HeapFree(GetProcessHeap(), 0, p);
}

TalonixList* newList() {
    auto* list = heapAllocate<TalonixList>();
    auto* sentinel = heapAllocate<TalonixListNode>();
    // Frees whichever of the two allocations succeeded.
    if (!list || !sentinel) {
        heapFree(list);
        heapFree(sentinel);
        return nullptr;
    }
    // An empty list is a sentinel linked to itself both ways.
    sentinel->next = sentinel;
    sentinel->prev = sentinel;
    sentinel->element = nullptr;
    list->sentinel = sentinel;
    list->count = 0;
    return list;
}

// Appends the way the program does: new node before the sentinel.
bool append(TalonixList* list, void* element) {
    auto* node = heapAllocate<TalonixListNode>();
    if (!node) return false;
    TalonixListNode* sentinel = list->sentinel;
    node->element = element;
    node->next = sentinel;
    node->prev = sentinel->prev;
    // With list [A], sentinel.prev is A. A new node N gets prev A and next sentinel; then A.next
    // and sentinel.prev become N.
    sentinel->prev->next = node;
    sentinel->prev = node;
    ++list->count;
    return true;
}

// Calls f(node) for the nodes of `list` in order, at most kMaxWalk of them.
template <typename F>
void walk(const TalonixList* list, F&& f) {
    if (!list || !list->sentinel) return;
    const TalonixListNode* sentinel = list->sentinel;
    TalonixListNode* node = sentinel->next;
    // The loop stops at the sentinel, at a null link, or after kMaxWalk nodes.
    for (unsigned n = 0; n < kMaxWalk && node && node != sentinel; ++n) {
        // next is read before f runs, so f may unlink the node, as vanish does.
        TalonixListNode* next = node->next;
        f(node);
        node = next;
    }
}

// Collects the nodes of `list` (not the sentinel) into `nodes`.
void collectNodes(const TalonixList* list, std::unordered_set<void*>& nodes) {
    walk(list, [&](TalonixListNode* node) { nodes.insert(node); });
}

}  // namespace

bool DeviceTableStore::create() {
    // create always starts from an empty store.
    destroy();
    root_ = newList();
    if (!root_) return false;
    for (int i = 0; i < kEntryCount; ++i) {
        TalonixList* entry = newList();
        if (!entry || !append(root_, entry)) {
            // A list not yet appended to root is invisible to destroy, so it is freed here.
            if (entry) {
                heapFree(entry->sentinel);
                heapFree(entry);
            }
            destroy();
            return false;
        }
    }
    return true;
}

void DeviceTableStore::destroy() {
    if (root_) {
        // Gather first and free once: a node the program linked into two
        // lists must not be freed twice.
        std::unordered_set<void*> blocks;
        std::vector<TalonixList*> entries;
        walk(root_, [&](TalonixListNode* node) {
            blocks.insert(node);
            // Root elements are the entry lists, whose own nodes and sentinels are gathered next.
            if (auto* entry = static_cast<TalonixList*>(node->element)) entries.push_back(entry);
        });
        for (TalonixList* entry : entries) {
            collectNodes(entry, blocks);
            blocks.insert(entry->sentinel);
            blocks.insert(entry);
        }
        blocks.insert(root_->sentinel);
        blocks.insert(root_);
        for (void* block : blocks) heapFree(block);
        root_ = nullptr;
    }
    // Record blocks are not reachable as nodes, so they are freed from the owned set.
    for (const void* record : ownRecords_) heapFree(const_cast<void*>(record));
    ownRecords_.clear();
    // Unlinked nodes are off every list, so only this vector reaches them.
    for (void* node : unlinked_) heapFree(node);
    unlinked_.clear();
}

std::vector<TalonixDeviceRecord*> DeviceTableStore::recordsNamed(const std::wstring& name) const {
    std::vector<TalonixDeviceRecord*> found;
    // Linear scan over every owned record. Several records may share one name.
    for (const void* record : ownRecords_)
        if (nameOf(static_cast<const TalonixDeviceRecord*>(record)) == name)
            found.push_back(static_cast<TalonixDeviceRecord*>(const_cast<void*>(record)));
    return found;
}

bool DeviceTableStore::vanish(const std::wstring& name) {
    std::vector<TalonixDeviceRecord*> records = recordsNamed(name);
    if (records.empty()) return false;
    std::unordered_set<const void*> gone(records.begin(), records.end());
    for (int entry = 0; entry < kEntryCount; ++entry) {
        TalonixList* list = entryList(entry);
        walk(list, [&](TalonixListNode* node) {
            // Nodes with a null neighbour are left in place.
            if (!gone.count(node->element) || !node->prev || !node->next) return;
            node->prev->next = node->next;
            node->next->prev = node->prev;
            // count is kept from going below zero.
            if (list->count > 0) --list->count;
            // The node leaves the list but stays allocated until destroy.
            unlinked_.push_back(node);
        });
    }
    return true;
}

bool DeviceTableStore::setBattery(const std::wstring& name, uint8_t level) {
    std::vector<TalonixDeviceRecord*> records = recordsNamed(name);
    for (TalonixDeviceRecord* record : records) record->battery = level;
    return !records.empty();
}

bool DeviceTableStore::setConnected(const std::wstring& name, bool connected) {
    std::vector<TalonixDeviceRecord*> records = recordsNamed(name);
    for (TalonixDeviceRecord* record : records) record->connected = connected ? 1 : 0;
    return !records.empty();
}

TalonixList* DeviceTableStore::entryList(int entry) const {
    TalonixList* found = nullptr;
    int index = 0;
    // Position counts from 0. A negative or too-large entry gives null, which add rejects.
    walk(root_, [&](TalonixListNode* node) {
        if (index++ == entry) found = static_cast<TalonixList*>(node->element);
    });
    return found;
}

bool DeviceTableStore::add(const SimDevice& device) {
    TalonixList* list = entryList(device.entry);
    if (!list || !list->sentinel) return false;
    // units includes the terminating zero.
    size_t units = device.name.size() + 1;
    auto* record = heapAllocate<TalonixDeviceRecord>(kRecordHeader + units * sizeof(wchar_t));
    if (!record) return false;
    std::memcpy(record->reserved, "TSIM", sizeof record->reserved);
    record->battery = device.battery;
    record->connected = device.connected ? 1 : 0;
    std::memcpy(record->name, device.name.c_str(), units * sizeof(wchar_t));
    try {
        // Registered before linking, so destroy frees it even if append fails.
        ownRecords_.insert(record);
    } catch (...) {
        heapFree(record);
        throw;
    }
    // A false return here leaves the record owned but in no list.
    return append(list, record);  // on failure the record is still freed by destroy()
}

void DeviceTableStore::describeEntry(int entry, std::vector<std::wstring>& out) const {
    walk(entryList(entry), [&](TalonixListNode* node) {
        // Elements that are not our records are shown by address.
        if (ownRecords_.count(node->element))
            out.push_back(nameOf(static_cast<const TalonixDeviceRecord*>(node->element)));
        else
            out.push_back(utf8ToWide(formatPointer(node->element)));
    });
}

bool DeviceTableStore::listed(const TalonixDeviceRecord* record) const {
    // Only records made by add can count as listed.
    if (!record || !ownRecords_.count(record)) return false;
    bool found = false;
    // Searches every entry list, not just the one the record was added to.
    walk(root_, [&](TalonixListNode* entryNode) {
        walk(static_cast<const TalonixList*>(entryNode->element), [&](TalonixListNode* node) {
            if (node->element == record) found = true;
        });
    });
    return found;
}

std::wstring DeviceTableStore::nameOf(const TalonixDeviceRecord* record) {
    size_t length = 0;
    while (length < kMaxNameUnits && record->name[length] != L'\0') ++length;
    return std::wstring(record->name, length);
}

}  // namespace talonix_sim

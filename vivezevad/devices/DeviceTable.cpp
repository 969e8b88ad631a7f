#include "DeviceTable.h"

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
    return node == sentinel && seen == list->count;
}

std::wstring boundedName(const TalonixDeviceRecord* record) {
    size_t length = 0;
    while (length < kMaxNameUnits && record->name[length] != L'\0') ++length;
    return std::wstring(record->name, length);
}

bool readDevices(const TalonixList* list, std::vector<DeviceEntry>& out) {
    bool intact = true;
    bool linksIntact = walkList(list, [&](void* element) {
        auto* record = static_cast<TalonixDeviceRecord*>(element);
        if (!record) {
            intact = false;
            return;
        }
        out.push_back(DeviceEntry{record, record->battery, record->connected != 0, boundedName(record)});
    });
    return intact && linksIntact;
}

}  // namespace

DeviceTableView readDeviceTable(const TalonixList* table) {
    DeviceTableView view;
    view.channels.resize(kChannelCount);
    std::vector<const TalonixList*> entries;
    bool intact = walkList(table, [&](void* element) {
        if (entries.size() < kEntryCount) entries.push_back(static_cast<const TalonixList*>(element));
    });
    intact = intact && entries.size() == kEntryCount && table->count == kEntryCount;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::vector<DeviceEntry>& devices = i < kChannelCount ? view.channels[i] : view.pool;
        if (!readDevices(entries[i], devices)) intact = false;
    }
    view.valid = intact;
    return view;
}

#include "OrphanedFreeze.h"

#include <cstring>

namespace freeze {
namespace {

bool sameRecord(const KnucklesFixSettings& a, const KnucklesFixSettings& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

KnucklesFixSettings withoutFreeze(KnucklesFixSettings record) {
    record.freeze = 0;
    return record;
}

}  // namespace

bool OrphanedFreeze::needsCompanionCheck(const KnucklesFixSettings& published) const {
    if (published.freeze == 0) return false;
    return !(orphaned && sameRecord(published, orphanedRecord));
}

KnucklesFixSettings OrphanedFreeze::apply(const KnucklesFixSettings& published, bool companionRuns) {
    if (orphaned && sameRecord(published, orphanedRecord)) return withoutFreeze(published);
    orphaned = false;
    if (published.freeze == 0 || companionRuns) return published;
    orphaned = true;
    orphanedRecord = published;
    return withoutFreeze(published);
}

}  // namespace freeze

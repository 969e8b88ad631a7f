/*
 * Remembers one record. apply marks it orphaned when a freeze arrives while the companion no
 * longer runs, and any later record that differs clears the mark. needsCompanionCheck reads the
 * same state.
 */
#include "OrphanedFreeze.h"

#include <cstring>

namespace freeze {
namespace {

bool sameRecord(const KnucklesFixSettings& a, const KnucklesFixSettings& b) {
    // Whole records are compared byte for byte, so a change in any field counts as a new record.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

KnucklesFixSettings withoutFreeze(KnucklesFixSettings record) {
    record.freeze = 0;
    return record;
}

}  // namespace

bool OrphanedFreeze::needsCompanionCheck(const KnucklesFixSettings& published) const {
    if (published.freeze == 0) return false;
    return !(orphaned_ && sameRecord(published, orphanedRecord_));
}

KnucklesFixSettings OrphanedFreeze::apply(const KnucklesFixSettings& published, bool companionRuns) {
    if (orphaned_ && sameRecord(published, orphanedRecord_)) return withoutFreeze(published);
    // Any new record clears the mark before its own freeze is judged.
    orphaned_ = false;
    if (published.freeze == 0 || companionRuns) return published;
    orphaned_ = true;
    orphanedRecord_ = published;
    return withoutFreeze(published);
}

}  // namespace freeze

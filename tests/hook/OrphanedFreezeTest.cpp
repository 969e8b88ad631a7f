/*
 * Checks OrphanedFreeze over sequences of mirror periods. In each period one object is asked
 * whether the published record needs a companion lookup, then applies the record given whether the
 * companion runs. A freeze found with no companion running is released and stays released, without
 * lookups, until the published record changes. Only the freeze flag is ever altered.
 */
#include "OrphanedFreeze.h"

#include <gtest/gtest.h>

#include <vector>

using freeze::OrphanedFreeze;

namespace {

// Records differ only in freeze and accelLimit, and the default 8192 is kept across a test, so
// passing another limit (4096 below) is what makes a record new after a release.
KnucklesFixSettings record(uint8_t freezeFlag, int16_t accelLimit = 8192) {
    KnucklesFixSettings r{};
    r.enabled = 1;
    r.accelLimit = accelLimit;
    r.freeze = freezeFlag;
    return r;
}

// One mirror period: what is published, whether the companion runs, and
// what the library must do.
struct Step {
    const char* what;
    KnucklesFixSettings published;
    bool companionRuns;
    bool checksCompanion;
    uint8_t appliedFreeze;
};

void run(const std::vector<Step>& steps) {
    // One object serves every step, so each step sees the state the previous apply left;
    // reordering steps changes what is expected.
    OrphanedFreeze orphan;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(orphan.needsCompanionCheck(step.published), step.checksCompanion);
        const KnucklesFixSettings applied = orphan.apply(step.published, step.companionRuns);
        EXPECT_EQ(applied.freeze, step.appliedFreeze);
        // Everything but the freeze flag is the companion's, as published.
        EXPECT_EQ(applied.enabled, step.published.enabled);
        EXPECT_EQ(applied.accelLimit, step.published.accelLimit);
    }
}

}  // namespace

TEST(OrphanedFreeze, ALiveCompanionsFreezeHoldsForAsLongAsItIsSet) {
    run({
        {"no freeze: nothing to look at", record(0), true, false, 0},
        {"a kick", record(1), true, true, 1},
        {"a long burst", record(1), true, true, 1},
        {"still", record(1), true, true, 1},
        {"the companion thaws", record(0), true, false, 0},
    });
}

// At "still" the companion runs, yet the freeze stays 0 and no lookup happens: a changed record
// ends the release, the companion's return does not.
TEST(OrphanedFreeze, AFreezeLeftByAnEndedCompanionIsReleasedUntilTheRecordChanges) {
    run({
        {"a kick", record(1), true, true, 1},
        {"the companion is killed", record(1), false, true, 0},
        // No further look while the dead companion's record stays.
        {"its record stays", record(1), false, false, 0},
        {"still", record(1), true, false, 0},
        // A companion started again publishes: its freeze counts again.
        {"a new companion's kick", record(1, 4096), true, true, 1},
        {"it thaws", record(0, 4096), true, false, 0},
        {"and kicks again", record(1, 4096), true, true, 1},
    });
}

TEST(OrphanedFreeze, AFreezeFoundWithoutCompanionAtAllIsNeverApplied) {
    run({
        {"a stale record at the library's start", record(1), false, true, 0},
        {"the companion starts and clears it", record(0), true, false, 0},
        {"and kicks", record(1), true, true, 1},
    });
}

TEST(OrphanedFreeze, ReleasedTellsWhenTheFreezeIsBeingIgnored) {
    OrphanedFreeze orphan;
    EXPECT_FALSE(orphan.released());
    orphan.apply(record(1), false);
    EXPECT_TRUE(orphan.released());
    orphan.apply(record(0), true);
    EXPECT_FALSE(orphan.released());
}

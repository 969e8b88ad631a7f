// The post-kick freeze belongs to the companion: it sets the record's
// freeze flag at a kick and clears it some milliseconds later. A companion
// that ends in between (a crash, Task Manager, a laptop's lid) never clears
// it, and since the library keeps "VEXA_SI_DATA" alive the flag would hold
// the controllers' accelerometer for as long as the VR server runs. This
// decides, from the published record and whether the companion still runs,
// which record the library applies. Free of Win32, so that it is tested
// natively.
#pragma once

#include "shared/KnucklesFixSettings.h"

namespace freeze {

class OrphanedFreeze {
public:
    // Whether `published` asks for a look at the companion: only a freeze
    // not already found orphaned does, so that nothing is looked up while
    // the flag is clear or while a dead companion's record stays as it was.
    bool needsCompanionCheck(const KnucklesFixSettings& published) const;

    // The record to apply. `companionRuns` matters only when
    // needsCompanionCheck(published) is true. A freeze published by a
    // companion that no longer runs is released, and stays released until
    // the record changes (a companion started again publishes its own).
    KnucklesFixSettings apply(const KnucklesFixSettings& published, bool companionRuns);

    // True from the apply that found the freeze orphaned until the record
    // changes.
    bool released() const { return orphaned_; }

private:
    bool orphaned_ = false;
    KnucklesFixSettings orphanedRecord_{};
};

}  // namespace freeze

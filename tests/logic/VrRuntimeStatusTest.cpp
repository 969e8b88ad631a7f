#include <gtest/gtest.h>

#include <vector>

#include "steamvr/VrRuntimeStatus.h"

using vr_runtime::Attempt;
using vr_runtime::AttemptPacer;

namespace {

struct Step {
    enum Kind { Try, Quit, TryNow } kind;
    Attempt outcome;     // for Try
    uint64_t atMs;       // when the step happens
    uint64_t nextDueMs;  // the first moment the next attempt is due
};

struct PacerCase {
    const char* name;
    std::vector<Step> steps;
};

}  // namespace

// When the next attempt to reach the runtime comes: a look every 2 s while
// it or the headset is missing, a failed init again after 1 s, but at most
// one init every 2 s while a runtime that quit is away; a channel switched
// on tries at once.
TEST(AttemptPacerTest, PacesTheAttemptsByWhatTheLastOneFound) {
    const PacerCase cases[] = {
        {"no runtime", {{Step::Try, Attempt::NoRuntime, 0, 2000}, {Step::Try, Attempt::NoRuntime, 2000, 4000}}},
        {"no headset", {{Step::Try, Attempt::NoHeadset, 100, 2100}}},
        {"init fails", {{Step::Try, Attempt::InitFailed, 0, 1000}, {Step::Try, Attempt::InitFailed, 1000, 2000}}},
        {"quit, away, back",
         {{Step::Try, Attempt::Connected, 0, 0},
          {Step::Quit, Attempt::Connected, 500, 2500},
          {Step::Try, Attempt::InitFailed, 2500, 4500},
          {Step::Try, Attempt::InitFailed, 4500, 6500},
          {Step::Try, Attempt::Connected, 6500, 6500},
          {Step::Try, Attempt::InitFailed, 7000, 8000}}},
        {"switched on while waiting",
         {{Step::Try, Attempt::NoHeadset, 0, 2000}, {Step::TryNow, Attempt::NoHeadset, 300, 300}}},
    };
    for (const PacerCase& c : cases) {
        AttemptPacer pacer;
        EXPECT_TRUE(pacer.due(0)) << c.name;
        for (const Step& step : c.steps) {
            if (step.kind == Step::Try) pacer.attempted(step.outcome, step.atMs);
            if (step.kind == Step::Quit) pacer.runtimeQuit(step.atMs);
            if (step.kind == Step::TryNow) pacer.tryNow(step.atMs);
            if (step.nextDueMs > 0) {
                EXPECT_FALSE(pacer.due(step.nextDueMs - 1)) << c.name << " at " << step.atMs;
            }
            EXPECT_TRUE(pacer.due(step.nextDueMs)) << c.name << " at " << step.atMs;
        }
    }
}

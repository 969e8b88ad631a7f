/*
 * Tests three pure decisions behind the native-game pipe. The first is which place in a connection
 * table a new client takes. The second is how long each retry waits, and the third is which status
 * line describes the pipe's state and holder.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "native/PipeAdmission.h"

using namespace native;

namespace {

// One-letter names keep each table of places on one line.
constexpr ConnectionState F = ConnectionState::Free;
constexpr ConnectionState U = ConnectionState::Unauthorised;
constexpr ConnectionState A = ConnectionState::Authorised;

}  // namespace

// The first free place by index wins. With none free, the unauthorised place with the smallest
// number is evicted, wherever it sits. With no unauthorised place, or no places, the slot is -1
// and nothing is evicted.
TEST(PipeAdmission, ANewConnectionTakesAFreePlaceElseTheOldestThatHasNotAuthorised) {
    struct Case {
        const char* what;
        std::vector<ConnectionPlace> places;
        Placement expected;
    };
    const Case cases[] = {
        {"empty table: the first place", {{F, 0}, {F, 0}}, {0, false}},
        {"a free place wins over any eviction", {{U, 1}, {A, 2}, {F, 0}}, {2, false}},
        {"full: the oldest unauthorised, not the first in the table", {{U, 9}, {A, 1}, {U, 4}, {U, 7}}, {2, true}},
        {"an authorised game is never evicted, however old", {{A, 1}, {U, 50}, {A, 2}}, {1, true}},
        {"every place authorised: refused", {{A, 3}, {A, 1}}, {-1, false}},
        {"no places at all", {}, {-1, false}},
    };
    for (const Case& c : cases) {
        const Placement got = placeNewConnection(c.places.data(), static_cast<int>(c.places.size()));
        EXPECT_EQ(got.slot, c.expected.slot) << c.what;
        EXPECT_EQ(got.evicts, c.expected.evicts) << c.what;
    }
}

// Starting from 0, each pause doubles from 250 ms and is capped at 5000 ms, so 4000 is followed by
// 5000 rather than 8000, and 5000 repeats.
TEST(PipeAdmission, RetriesBackOffToTheLongestPauseAndStayThere) {
    std::vector<uint32_t> pauses;
    uint32_t pause = 0;
    for (int i = 0; i < 8; ++i) pauses.push_back(pause = nextRetryMs(pause));
    EXPECT_THAT(pauses, ::testing::ElementsAre(250, 500, 1000, 2000, 4000, 5000, 5000, 5000));
}

// The process number is shown only when nonzero, and the Starting state gives an empty line.
TEST(PipeAdmission, StatusLineTellsTheStateAndTheHolderWhenKnown) {
    EXPECT_EQ(pipeStatusText(PipeState::Ready, 0, 0), L"Native games: ready, 0 connected");
    EXPECT_EQ(pipeStatusText(PipeState::Ready, 3, 0), L"Native games: ready, 3 connected");
    EXPECT_EQ(pipeStatusText(PipeState::HeldByOther, 0, 4242),
              L"Native games: the pipe is held by another program (process 4242)");
    EXPECT_EQ(pipeStatusText(PipeState::HeldByOther, 0, 0), L"Native games: the pipe is held by another program");
    EXPECT_EQ(pipeStatusText(PipeState::Starting, 0, 0), L"");
}

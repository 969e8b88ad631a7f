#include <gmock/gmock.h>

#include "settings/GameBindings.h"

using ::testing::ElementsAre;

// Hand-edited files: every line is kept as it was written, whatever it
// means; only well-formed lines bind, the first line of a game wins.
TEST(GameBindingsTest, KeepsEveryLineAndBindsOnlyWellFormedOnes) {
    const std::string text =
        "steam.app.620\tSniper\r\n"
        "no tab here\r\n"
        "steam.app.1\ttoo\tmany\r\n"
        "\tNoKey\r\n"
        "steam.app.2\t\r\n"
        "\r\n"
        "steam.app.620\tSecond\r\n"
        "system.generated.game.exe\tPKM\n";  // a lone LF from an editor
    GameBindings bindings = GameBindings::parse(text);
    ASSERT_NE(bindings.presetFor("steam.app.620"), nullptr);
    EXPECT_EQ(*bindings.presetFor("steam.app.620"), "Sniper");
    ASSERT_NE(bindings.presetFor("system.generated.game.exe"), nullptr);
    EXPECT_EQ(*bindings.presetFor("system.generated.game.exe"), "PKM");
    for (const char* key : {"steam.app.1", "", "steam.app.2", "no tab here"})
        EXPECT_EQ(bindings.presetFor(key), nullptr) << key;
    EXPECT_THAT(bindings.ignoredLines(), ElementsAre(2, 3, 4, 5, 7));
    EXPECT_EQ(bindings.text(),
              "steam.app.620\tSniper\r\nno tab here\r\nsteam.app.1\ttoo\tmany\r\n\tNoKey\r\nsteam.app.2\t\r\n\r\n"
              "steam.app.620\tSecond\r\nsystem.generated.game.exe\tPKM\r\n");
}

TEST(GameBindingsTest, BindingReplacesTheGamesLineInPlaceOrAppendsOne) {
    GameBindings bindings = GameBindings::parse("\xEF\xBB\xBFsteam.app.1\tA\r\nbroken\r\nsteam.app.2\tB");
    EXPECT_FALSE(bindings.empty());
    bindings.bind("steam.app.1", "C");
    bindings.bind("steam.app.3", "D");
    EXPECT_EQ(bindings.text(), "steam.app.1\tC\r\nbroken\r\nsteam.app.2\tB\r\nsteam.app.3\tD\r\n")
        << "no byte order mark written, the broken line kept";

    GameBindings none = GameBindings::parse("only\r\nbroken lines\r\n");
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(GameBindings::parse("").text(), "");
}

namespace {

struct Scene {
    const char* game;   // "" for none
    const char* bound;  // nullptr: no binding
    bool exists;
    GamePresetSwitch::Kind kind;
    const char* preset;
    bool keepUserFirst;
};

}  // namespace

// A bound game brings its preset, the next bound game its own, and the
// user's own preset (kept when the first bound game came) returns when no
// game is left; games without a binding, a game seen again and a binding
// to a preset that is gone change nothing.
TEST(GamePresetSwitchTest, FollowsTheScenesGames) {
    using Kind = GamePresetSwitch::Kind;
    const Scene scenes[] = {
        {"", nullptr, false, Kind::Nothing, "", false},
        {"steam.app.9", nullptr, false, Kind::Nothing, "", false},
        {"steam.app.1", "A", true, Kind::ApplyBound, "A", true},
        {"steam.app.1", "A", true, Kind::Nothing, "", false},
        {"steam.app.2", "B", true, Kind::ApplyBound, "B", false},
        {"steam.app.9", nullptr, false, Kind::Nothing, "", false},
        {"steam.app.3", "Gone", false, Kind::MissingPreset, "Gone", false},
        {"", nullptr, false, Kind::RestoreUser, "", false},
        {"", nullptr, false, Kind::Nothing, "", false},
        {"steam.app.3", "Gone", false, Kind::MissingPreset, "Gone", false},
        {"", nullptr, false, Kind::Nothing, "", false},
        {"steam.app.2", "B", true, Kind::ApplyBound, "B", true},
    };
    GamePresetSwitch change;
    int step = 0;
    for (const Scene& scene : scenes) {
        const std::string bound = scene.bound ? scene.bound : "";
        const GamePresetSwitch::Step result =
            change.sceneChanged(scene.game, scene.bound ? &bound : nullptr, scene.exists);
        EXPECT_EQ(result.kind, scene.kind) << "step " << step;
        EXPECT_EQ(result.preset, scene.preset) << "step " << step;
        EXPECT_EQ(result.keepUserFirst, scene.keepUserFirst) << "step " << step;
        ++step;
    }
}

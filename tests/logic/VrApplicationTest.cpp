/*
 * Tests three vr_application helpers: the manifest text manifestJson builds for a program path,
 * checked by parsing it back as JSON; folder comparison with sameFolder; and isGameKey, which
 * tells a game's application key from the keys of runtime parts, overlays, helpers and the
 * companion itself.
 */
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "steamvr/VrApplication.h"

using namespace vr_application;

// What the runtime reads: one builtin application, started with the
// companion's argument, flagged as an overlay (the runtime auto-launches
// only those), a name the user sees; any file name survives the JSON.
TEST(VrApplicationTest, ManifestIsJsonTheRuntimeTakes) {
    // The path holds quotes, a backslash and a control character, so it comes back unchanged only
    // if manifestJson escapes each of them.
    const std::string text = manifestJson("Talonix \"Vivezevad\"\\\x01.exe");
    ASSERT_NE(text.rfind("{", 0), std::string::npos) << "no byte order mark";
    const nlohmann::json manifest = nlohmann::json::parse(text);
    EXPECT_EQ(manifest["source"], "builtin");
    ASSERT_EQ(manifest["applications"].size(), 1u);
    const nlohmann::json& app = manifest["applications"][0];
    EXPECT_EQ(app["app_key"], kAppKey);
    EXPECT_EQ(app["launch_type"], "binary");
    EXPECT_EQ(app["binary_path_windows"], "Talonix \"Vivezevad\"\\\x01.exe");
    EXPECT_EQ(app["arguments"], "--vr-runtime");
    EXPECT_EQ(app["is_dashboard_overlay"], true);
    EXPECT_EQ(app["strings"]["en_us"]["name"], "Talonix Vivezevad");
    EXPECT_FALSE(app["strings"]["en_us"]["description"].get<std::string>().empty());
    EXPECT_LT(std::string(kAppKey).size(), 128u);
}

TEST(VrApplicationTest, FoldersCompareAsWindowsDoes) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // A trailing backslash, forward slashes and letter case make no difference; an extra word in
    // the name or another drive does, and an empty path does not match a drive root.
    const Case cases[] = {
        {"C:\\Programs\\Talonix", "C:\\Programs\\Talonix", true},
        {"C:\\Programs\\Talonix\\", "c:/programs/TALONIX", true},
        {"C:\\Programs\\Talonix", "C:\\Programs\\Talonix 2", false},
        {"C:\\Programs\\Talonix", "D:\\Programs\\Talonix", false},
        {"", "C:\\", false},
    };
    for (const Case& c : cases) EXPECT_EQ(sameFolder(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST(VrApplicationTest, OnlyGamesCountAsGames) {
    struct Case {
        const char* key;
        bool game;
    };
    // Steam app keys and keys generated for an executable count as games, except the web helper's;
    // component, system UI, overlay, empty and the companion's own kAppKey do not.
    const Case cases[] = {
        {"steam.app.620", true},
        {"system.generated.mygame.exe", true},
        {"", false},
        {"openvr.component.vrcompositor", false},
        {"system.systemui", false},
        {"steam.overlay.620", false},
        {"system.generated.steamwebhelper.exe", false},
        {kAppKey, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isGameKey(c.key), c.game) << c.key;
}

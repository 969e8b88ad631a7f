// The "KNUCKLES FIX" page's line about the VR driver, end to end: the real
// companion, the real hook library in the VR server emulation (the x86_64
// host), and the VR runtime's files in this Wine prefix's local
// application-data folder. The line is read from the window and the log.

#include <gmock/gmock.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "CompanionProcess.h"
#include "Files.h"
#include "PresetText.h"
#include "ProgramRun.h"
#include "WindowDriver.h"
#include "shared/SharedMemory.h"

namespace {

constexpr int kStatusLine = 1739;
const std::wstring kNotRunning = L"VR driver: not running";
const std::wstring kApplied = L"VR driver: running, settings applied";
const std::wstring kTurnedOff =
    L"VR driver: turned off by the VR runtime. Turn it back on in the VR runtime's settings, under add-ons.";

double nowMs() { return counterMs(counterNow()); }

bool sectionExists(const wchar_t* name) {
    return static_cast<bool>(kit::UniqueHandle(OpenFileMappingW(FILE_MAP_READ, FALSE, name)));
}

// The record the VR driver applies, as the companion would look at it.
bool mirror(KnucklesFixSettings& record) {
    return readExistingSection(kKnucklesFixAppliedSection, &record, sizeof record);
}

// The VR runtime's path registry of this prefix is put aside for the test
// and given back afterwards; a runtime config folder of the test's own.
class DriverStatus : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = L"";
        GetTempPathW(MAX_PATH + 1, temp);
        // A name beyond ASCII: the registry holds it as UTF-8.
        root = std::wstring(temp) + L"talonix-driver-status-J\u00fcrgen-" + std::to_wstring(GetCurrentProcessId());
        removeTree(root);
        CreateDirectoryW(root.c_str(), nullptr);
        configFolder = root + L"\\runtime config";
        CreateDirectoryW(configFolder.c_str(), nullptr);

        wchar_t appData[MAX_PATH] = L"";
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, appData)));
        CreateDirectoryW((std::wstring(appData) + L"\\openvr").c_str(), nullptr);
        registry = std::wstring(appData) + L"\\openvr\\openvrpaths.vrpath";
        hadRegistry = MoveFileExW(registry.c_str(), (registry + L".talonix-test").c_str(), MOVEFILE_REPLACE_EXISTING);
        ASSERT_FALSE(sectionExists(kKnucklesFixAppliedSection)) << "a VR server with the driver runs already";
    }

    void TearDown() override {
        companion.close();
        DeleteFileW(registry.c_str());
        if (hadRegistry) MoveFileExW((registry + L".talonix-test").c_str(), registry.c_str(), 0);
        removeTree(root);
    }

    std::string registryNamingConfig() const {
        return "{\n  \"config\" : [ \"" + jsonPath(configFolder) +
               "\" ],\n  \"external_drivers\" : null,\n  \"jsonid\" : \"vrpathreg\",\n  \"log\" : [ \"" +
               jsonPath(root) + "\\\\logs\" ],\n  \"runtime\" : [ \"" + jsonPath(root) +
               "\\\\runtime\" ],\n  \"version\" : 1\n}\n";
    }
    void writeRegistry(const std::string& text) const { writeFileBytes(registry, text); }
    void writeRuntimeSettings(const std::string& text) const {
        writeFileBytes(configFolder + L"\\steamvr.vrsettings", text);
    }

    std::wstring statusLine() const { return WindowDriver(companion).text(kStatusLine); }
    bool waitForStatus(const std::wstring& text, DWORD timeoutMs = 5000) const {
        return companion.waitFor([&] { return statusLine() == text; }, timeoutMs);
    }

    std::wstring root, configFolder, registry;
    bool hadRegistry = false;
    CompanionProcess companion;
};

}  // namespace

TEST_F(DriverStatus, AVrServerStartedAfterTheCompanionGetsTheUsersSettingsBackWithoutAKick) {
    // The user's settings from the last run: fix on, limit 3 G.
    PresetText last{"last"};
    last.knucklesFixEnabled = 1;
    last.acceleroMaxRaw = 409.6f * 30;
    companion.writeProgramFile(L"Profils.txt", last.line());
    ASSERT_TRUE(companion.start());
    EXPECT_TRUE(waitForStatus(kNotRunning)) << utf8(statusLine());

    // The driver's start writes its own record (fix off, limit 2000) over
    // the companion's.
    ChildProcess host;
    ASSERT_TRUE(host.start(serverHostPath(), L"--root \"" + root + L"\" serve 2500")) << "x86_64 build missing?";
    double driverSeenAt = 0, userSettingsAt = 0;
    for (const double giveUpAt = nowMs() + 15000; nowMs() < giveUpAt && !userSettingsAt; Sleep(2)) {
        KnucklesFixSettings applied{};
        if (!mirror(applied)) continue;
        if (!driverSeenAt) driverSeenAt = nowMs();
        if (applied.enabled == 1 && applied.accelLimit == 12288) userSettingsAt = nowMs();
    }
    ASSERT_GT(driverSeenAt, 0) << host.output();
    ASSERT_GT(userSettingsAt, 0) << "the driver never applied the user's settings\n" << companion.log();
    std::printf("the user's settings applied %.0f ms after the driver's start\n", userSettingsAt - driverSeenAt);
    EXPECT_LT(userSettingsAt - driverSeenAt, 1000.0);
    EXPECT_TRUE(waitForStatus(kApplied)) << utf8(statusLine());

    // The VR server ends: the companion held no handle, so the section went with it.
    EXPECT_EQ(host.finish(20000), 0) << host.output();
    // (A look of the companion's may hold it for a moment, never longer.)
    EXPECT_TRUE(companion.waitFor([] { return !sectionExists(kKnucklesFixAppliedSection); }, 1000));
    EXPECT_TRUE(waitForStatus(kNotRunning)) << utf8(statusLine());

    const std::string log = companion.settledLog(300);
    EXPECT_EQ(countOf(log,
                      "VR driver : it applies the fix off with limit 2000, not the fix on with limit 12288: "
                      "publishing the settings again\n"),
              1u)
        << log;
    EXPECT_EQ(countOf(log, "VR driver : running, settings applied\n"), 1u) << log;
    EXPECT_EQ(countOf(log, "VR driver : not running\n"), 2u) << log;
    EXPECT_LT(log.find("VR driver : not running\n"), log.find("VR driver : running, settings applied\n")) << log;
    EXPECT_TRUE(companion.kickStamps().empty()) << "a kick republished the settings, not the watcher";
}

TEST_F(DriverStatus, ACompanionStartedAfterTheVrServerShowsItsSettingsApplied) {
    ChildProcess host;
    ASSERT_TRUE(host.start(serverHostPath(), L"--root \"" + root + L"\" serve 20000")) << "x86_64 build missing?";
    ASSERT_TRUE(host.waitForOutput("serving", 15000)) << host.output();

    PresetText last{"last"};
    last.knucklesFixEnabled = 1;
    last.acceleroMaxRaw = 409.6f * 30;
    companion.writeProgramFile(L"Profils.txt", last.line());
    ASSERT_TRUE(companion.start());
    EXPECT_TRUE(waitForStatus(kApplied)) << utf8(statusLine()) << companion.log();
    KnucklesFixSettings applied{};
    ASSERT_TRUE(mirror(applied));
    EXPECT_EQ(applied.enabled, 1);
    EXPECT_EQ(applied.accelLimit, 12288);

    // Shown on page 5 only, in the look of the page's labels; a change made
    // there reaches the driver, and the line stays.
    WindowDriver ui(companion);
    // The first page is shown, then the others' controls hidden one after another.
    EXPECT_TRUE(companion.waitFor([&] { return !ui.visible(kStatusLine); }, 5000)) << "shown on page 1";
    ui.commandAndWait(1452);  // show advanced settings
    ui.commandAndWait(1453);  // "KNUCKLES FIX"
    ASSERT_TRUE(ui.visible(kStatusLine));
    Sleep(300);  // painted
    EXPECT_EQ(ui.onScreen(kStatusLine), ui.onScreen(1733)) << "the caption \"Accelero max value (G)\" beside it";
    ui.slide(1242, 40);
    EXPECT_TRUE(companion.waitFor([&] { return mirror(applied) && applied.accelLimit == 16384; }, 3000));
    EXPECT_EQ(statusLine(), kApplied);

    companion.close();
    host.finish(1000);  // ended with the test otherwise
}

TEST_F(DriverStatus, TheRuntimesSettingsThatTurnTheDriverOffAreShownUntilTheyTurnItOnAgain) {
    writeRegistry(registryNamingConfig());
    writeRuntimeSettings(
        R"({ "driver_talonix_hook" : { "enable" : false }, "steamvr" : { "showAdvancedSettings" : true } })");
    ASSERT_TRUE(companion.start());
    EXPECT_TRUE(waitForStatus(kTurnedOff)) << utf8(statusLine());

    // Edited while the companion runs: read again.
    writeRuntimeSettings(R"({ "driver_talonix_hook" : { "enable" : true } })");
    EXPECT_TRUE(waitForStatus(kNotRunning)) << utf8(statusLine());
    writeRuntimeSettings(R"({ "driver_talonix_hook" : { "blocked_by_safe_mode" : true } })");
    EXPECT_TRUE(waitForStatus(kTurnedOff)) << utf8(statusLine());

    const std::string log = companion.settledLog(300);
    const std::string settingsFile = utf8(configFolder + L"\\steamvr.vrsettings");
    EXPECT_EQ(countOf(log,
                      "VR driver : turned off by the VR runtime (\"enable\": false in the section "
                      "driver_talonix_hook of " +
                          settingsFile + ")\n"),
              1u)
        << log;
    EXPECT_EQ(countOf(log,
                      "VR driver : turned off by the VR runtime (\"blocked_by_safe_mode\": true in the section "
                      "driver_talonix_hook of " +
                          settingsFile + ")\n"),
              1u)
        << log;
    EXPECT_EQ(countOf(log, "VR driver : not running\n"), 1u) << log;
}

TEST_F(DriverStatus, MalformedOrMissingRuntimeFilesOnlyMeanNotTurnedOff) {
    const std::string turnedOff = R"({"driver_talonix_hook":{"enable":false}})";
    writeRegistry("{ \"config\" : [ \"C:\\unescaped\" ");
    ASSERT_TRUE(companion.start());
    EXPECT_TRUE(waitForStatus(kNotRunning)) << utf8(statusLine());

    struct Case {
        const char* what;
        std::string registryText;  // empty: no registry file
        std::string settingsText;  // empty: no settings file
    };
    const std::string good = registryNamingConfig();
    const Case cases[] = {
        {"registry cut short", good.substr(0, good.size() / 2), turnedOff},
        {"registry not JSON", "config = C:\\runtime config", turnedOff},
        {"config not a list", "{\"config\":\"" + jsonPath(configFolder) + "\"}", turnedOff},
        {"no registry", "", turnedOff},
        {"no settings file", good, ""},
        {"settings cut short", good, R"({"driver_talonix_hook":{"enable":false)"},
        {"settings of bytes", good, std::string("\xFF\xFE\x00{\x01\x02", 6)},
        {"settings nested beyond reason", good, std::string(200000, '[') + std::string(200000, ']')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Turned off first, so that each case is seen to be read.
        writeRegistry(good);
        writeRuntimeSettings(turnedOff);
        ASSERT_TRUE(waitForStatus(kTurnedOff)) << utf8(statusLine());

        if (c.registryText.empty())
            DeleteFileW(registry.c_str());
        else
            writeRegistry(c.registryText);
        if (c.settingsText.empty())
            DeleteFileW((configFolder + L"\\steamvr.vrsettings").c_str());
        else
            writeRuntimeSettings(c.settingsText);
        EXPECT_TRUE(waitForStatus(kNotRunning)) << utf8(statusLine());
    }
    long exitCode = 0;
    EXPECT_FALSE(companion.waitForExit(0, exitCode)) << "the companion ended";
    EXPECT_TRUE(companionPipeServed());
}

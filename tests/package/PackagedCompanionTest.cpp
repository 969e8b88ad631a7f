// The companion as released: the package's own folder, run as a user runs
// it, serves a native game; and an installation of an earlier release
// updates itself from the files the release publishes on the update server.
#include <gmock/gmock.h>

#include <filesystem>

#include "CompanionProcess.h"
#include "Files.h"
#include "LocalUpdateServer.h"
#include "NativeGameClient.h"
#include "PackagePaths.h"
#include "UpdateFixtures.h"
#include "UserUpdate.h"
#include "WindowDriver.h"

using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

const std::wstring kPipe = L"\\\\.\\pipe\\Talonix_SoftwarePipe";

std::wstring releasedProgram() { return packageFolder() + L"Talonix Vivezevad"; }

std::wstring serverFile(const std::wstring& name) {
    return packageFolder() + L"update-server\\Ardwyn\\Talonix-User-Content\\master\\Talonix Vivezevad\\" + name;
}

// An installation: a copy of the released folder somewhere of its own.
std::wstring installCopy(const std::wstring& tag) {
    const std::wstring folder = newTempFolder(tag);
    std::filesystem::copy(releasedProgram(), folder, std::filesystem::copy_options::recursive);
    return folder;
}

// A native game's kick reaches the (simulated) device.
void expectServesANativeGame(CompanionProcess& companion) {
    NativeGameClient game;
    ASSERT_TRUE(game.connect(kPipe, 5000));
    ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000).has_value());
    ASSERT_TRUE(game.send(NativeGameClient::kickText(200, 8)));
    EXPECT_TRUE(companion.waitFor([&] {
        const auto outputs = companion.outputs();
        return !outputs.empty() && outputs.back() == "KickChannel(200, 0)";
    })) << testing::PrintToString(companion.outputs());
}

}  // namespace

TEST(PackagedCompanion, StartsAsAUserStartsItAndServesANativeGame) {
    const std::wstring folder = installCopy(L"packaged-run");
    {
        CompanionProcess companion(CompanionProcess::defaultConfig, folder);
        ASSERT_TRUE(companion.start()) << companion.log();
        expectServesANativeGame(companion);
        EXPECT_EQ(companion.close(), 0);
    }
    removeTree(folder);
}

TEST(PackagedCompanion, AnEarlierInstallationUpdatesFromTheReleasesServerFiles) {
    const std::string version = readFileBytes(serverFile(L"version"));
    const std::string archive = readFileBytes(serverFile(L"Talonix Vivezevad Application.rar"));
    ASSERT_EQ(version, readFileBytes(releasedProgram() + L"\\Version.txt"));
    ASSERT_FALSE(archive.empty());
    LocalUpdateServer server;
    ASSERT_NO_FATAL_FAILURE(offerUpdate(server, version, archive));

    // An earlier release: its version, a read-me of its own, a picture it
    // did not have yet, and the user's device library.
    const std::wstring folder = installCopy(L"packaged-update");
    writeFileBytesAt(folder + L"\\Version.txt", "0.9\n");
    writeFileBytesAt(folder + L"\\README.txt", "the earlier release's read-me");
    DeleteFileW((folder + L"\\Animation\\Talonix-Anim4.png").c_str());
    writeFileBytesAt(folder + L"\\Talonix_API_x32.dll",
                     readFileBytes(releasedProgram() + L"\\Talonix_API_x32.dll"));  // the same simulator, kept as is
    // The installer's entry belongs to an installation elsewhere: a copy
    // updating itself leaves it alone.
    const wchar_t* const uninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TalonixVivezevad";
    RegDeleteTreeW(HKEY_CURRENT_USER, uninstallKey);
    const std::wstring elsewhere = L"C:\\Elsewhere\\Talonix Vivezevad";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, uninstallKey, L"InstallLocation", REG_SZ, elsewhere.c_str(),
                              static_cast<DWORD>((elsewhere.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, uninstallKey, L"DisplayVersion", REG_SZ, L"0.9", 4 * sizeof(wchar_t)),
              ERROR_SUCCESS);
    {
        CompanionProcess companion(CompanionProcess::defaultConfig, folder);
        WindowDriver boxes{companion};
        long exitCode = 0;
        ASSERT_NO_FATAL_FAILURE(takeOfferedUpdate(companion, boxes, server, exitCode));
        EXPECT_EQ(exitCode, -1);
        EXPECT_THAT(companion.log(), HasSubstr("Web : Update installed successfully\n"));
        EXPECT_THAT(companion.log(), HasSubstr("Web : The installed-programs entry is for C:\\Elsewhere\\Talonix "
                                               "Vivezevad, not this folder : its version is left as it is\n"));
        wchar_t shown[64] = L"";
        DWORD size = sizeof shown;
        EXPECT_EQ(
            RegGetValueW(HKEY_CURRENT_USER, uninstallKey, L"DisplayVersion", RRF_RT_REG_SZ, nullptr, shown, &size),
            ERROR_SUCCESS);
        EXPECT_STREQ(shown, L"0.9");
        RegDeleteTreeW(HKEY_CURRENT_USER, uninstallKey);

        // Every released file is in place, byte for byte.
        for (const auto& [relative, sizeAndCrc] : folderSnapshot(releasedProgram())) {
            if (relative == L"Version.txt" || relative.back() == L'\\') continue;
            EXPECT_EQ(readFileBytes(folder + L"\\" + relative), readFileBytes(releasedProgram() + L"\\" + relative))
                << std::string(relative.begin(), relative.end());
        }
        EXPECT_EQ(readFileBytes(folder + L"\\Version.txt"), "1");
        EXPECT_THAT(server.requests(), Contains(std::string("GET ") + kArchivePath));

        // The next start: the replaced files' leftovers go, no update is
        // offered (the versions are equal) and the new program serves games.
        ASSERT_TRUE(companion.start()) << companion.log();
        EXPECT_EQ(boxes.answerMessageBox(L"Update found online", IDNO, 500), L"");
        expectServesANativeGame(companion);
        EXPECT_EQ(companion.close(), 0);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            EXPECT_NE(entry.path().extension(), ".del") << entry.path().string();
    }
    removeTree(folder);
}

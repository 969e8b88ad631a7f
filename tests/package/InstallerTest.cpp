// The Windows installer, run silently under Wine as a user would run it:
// where the files go, the shortcut, the entry in the installed programs, the
// VR driver in the runtime's drivers folder, upgrades and the uninstaller.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <shlobj.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "CompanionProcess.h"
#include "FakeVrRuntime.h"
#include "Files.h"
#include "LocalUpdateServer.h"
#include "PackagePaths.h"
#include "ProgramRun.h"
#include "UpdateFixtures.h"
#include "UserUpdate.h"
#include "WindowDriver.h"
#include "shared/Win32Kit.h"

namespace {

// The per-user uninstall entry the installer writes; registryString and uninstallEntryExists read
// it, and clearInstall deletes it whole.
const wchar_t* const uninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TalonixVivezevad";

// Gives the path of a known folder, or an empty string when the shell gives none; CoTaskMemFree
// runs either way, and it accepts null.
std::wstring knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    SHGetKnownFolderPath(id, 0, nullptr, &path);
    std::wstring result = path ? path : L"";
    CoTaskMemFree(path);
    return result;
}

// Reads a string value of the uninstall entry. Any failure, such as a missing key, a missing value
// or a value too long for the buffer, gives "<missing>", which tests compare against to assert
// that a value is absent.
std::wstring registryString(const wchar_t* name) {
    wchar_t value[1024] = L"";
    // RegGetValueW takes the buffer size in bytes: 1024 wchar_t make 2048.
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, uninstallKey, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return value;
}

bool uninstallEntryExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, uninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Reads a shortcut through the shell link COM object: loads the .lnk as a file, then asks for its
// target path as stored (SLGP_RAWPATH). Gives an empty string on any failure, and needs COM, which
// SetUp starts.
std::wstring shortcutTarget(const std::wstring& link) {
    std::wstring target;
    IShellLinkW* shell = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shell))))
        return target;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(link.c_str(), STGM_READ))) {
            wchar_t path[MAX_PATH] = L"";
            if (SUCCEEDED(shell->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH))) target = path;
        }
        file->Release();
    }
    shell->Release();
    return target;
}

// A DACL: whether it is protected from what the parent passes on, and each
// entry's trustee (as a SID string), type, flags and rights.
struct FolderAcl {
    // read tells whether a descriptor was obtained at all, so a failed read can be told from a
    // DACL with no entries.
    bool read = false;
    bool isProtected = false;
    struct Entry {
        std::wstring trustee;
        BYTE type;
        BYTE flags;
        ACCESS_MASK rights;
    };
    std::vector<Entry> entries;
};

// Fills a FolderAcl from a security descriptor: the protected bit from its control flags, then one
// Entry per ACE. Each ACE is read through the ACCESS_ALLOWED_ACE layout, with its type byte kept
// so tests can check the type.
FolderAcl aclOf(PSECURITY_DESCRIPTOR descriptor) {
    FolderAcl acl;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!descriptor || !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) ||
        !GetSecurityDescriptorControl(descriptor, &control, &revision))
        return acl;
    acl.read = true;
    acl.isProtected = control & SE_DACL_PROTECTED;
    // A missing DACL (present false or a null pointer) gives no entries while read stays true.
    for (DWORD i = 0; present && dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
        wchar_t* sid = nullptr;
        // A SID that cannot be converted is recorded as "?"; LocalFree then gets null, which it
        // accepts.
        ConvertSidToStringSidW(&ace->SidStart, &sid);
        acl.entries.push_back({sid ? sid : L"?", ace->Header.AceType, ace->Header.AceFlags, ace->Mask});
        LocalFree(sid);
    }
    return acl;
}

// A folder's DACL as the file system gives it back.
FolderAcl folderAcl(const std::wstring& folder) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // GetNamedSecurityInfoW allocates the descriptor and dacl points into it, so only the
    // descriptor is freed, once aclOf has copied the entries out.
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    FolderAcl acl = aclOf(descriptor);
    LocalFree(descriptor);
    return acl;
}

// A DACL given as security-descriptor text.
FolderAcl aclOfText(const std::string& text) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Text that SDDL parsing rejects gives a FolderAcl with read false.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return {};
    FolderAcl acl = aclOf(descriptor);
    LocalFree(descriptor);
    return acl;
}

// Whether this system keeps a folder's DACL as set. Windows does; Wine 8
// takes SetNamedSecurityInfoW without error and keeps nothing (it derives
// every file's DACL from the Unix mode), so there only the descriptor the
// installer set can be checked.
bool fileAclsAreKept(const std::wstring& scratchFolder) {
    // Sets a protected DACL from SDDL text on a scratch folder and reads it back. The folder
    // counts as kept when the protected flag and the number of entries parsed from that same text
    // both come back.
    const std::wstring probe = scratchFolder + L"\\acl-probe";
    CreateDirectoryW(probe.c_str(), nullptr);
    const FolderAcl wanted = aclOfText("D:P(A;OICI;FA;;;SY)");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;OICI;FA;;;SY)", SDDL_REVISION_1, &descriptor, nullptr);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    SetNamedSecurityInfoW(const_cast<wchar_t*>(probe.c_str()), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                          nullptr);
    LocalFree(descriptor);
    const FolderAcl kept = folderAcl(probe);
    RemoveDirectoryW(probe.c_str());
    return kept.isProtected && kept.entries.size() == wanted.entries.size();
}

// The one protected DACL a folder outside the profile gets.
void expectOwnAclOfTheUserSystemAndAdministrators(const FolderAcl& acl, const std::wstring& userSid) {
    // Passes only if the DACL is protected and holds exactly three entries, in this order: the
    // user, SYSTEM (S-1-5-18) and Administrators (S-1-5-32-544). Each must allow full file access
    // and pass it to files and subfolders, carrying no inherited flag itself.
    ASSERT_TRUE(acl.read);
    EXPECT_TRUE(acl.isProtected) << "the folder still takes what C:\\ passes on";
    std::vector<std::wstring> trustees;
    for (const auto& entry : acl.entries) {
        SCOPED_TRACE(utf8(entry.trustee));
        trustees.push_back(entry.trustee);
        EXPECT_EQ(entry.type, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(entry.rights, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
        EXPECT_EQ(entry.flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << "inherited, or not passed on";
    }
    EXPECT_EQ(trustees, (std::vector<std::wstring>{userSid, L"S-1-5-18", L"S-1-5-32-544"}));
}

// Gives the SID string of the user running the tests, taken from the process token, or an empty
// string if the token cannot be opened or its TOKEN_USER does not fit the 512-byte buffer.
std::wstring currentUserSid() {
    kit::UniqueHandle token;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put());
    BYTE buffer[512];
    DWORD size = 0;
    std::wstring text;
    if (token && GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size)) {
        wchar_t* sid = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) text = sid;
        LocalFree(sid);
    }
    return text;
}

// Takes raw file bytes as UTF-16 text; wchar_t is two bytes here, so an odd last byte is dropped,
// and 7 bytes give 3 characters.
std::wstring fromUtf16Bytes(const std::string& bytes) {
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

// The reverse: the text's UTF-16 code units as raw bytes, two per character, ready for writeBytes.
std::string utf16Bytes(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

class Installer : public ::testing::Test {
protected:
    // Starts COM for the shortcut reader and works out the default install folder and shortcut. It
    // saves the user's openvrpaths.vrpath and deletes it, so each test starts with no runtime
    // registered until it writes one; TearDown puts the file back.
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const std::wstring local = knownFolder(FOLDERID_LocalAppData);
        installFolder = local + L"\\Programs\\Talonix Vivezevad";
        shortcut = knownFolder(FOLDERID_Programs) + L"\\Talonix Vivezevad.lnk";
        vrpath = local + L"\\openvr\\openvrpaths.vrpath";
        // Both the content and whether the file existed are kept, so TearDown can tell an empty
        // file from no file.
        savedVrpath = readBytes(vrpath);
        hadVrpath = fileExists(vrpath);
        DeleteFileW(vrpath.c_str());
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id in the name gives each test process its own scratch folder; it is wiped
        // first in case an earlier run left it.
        scratch = std::wstring(temp) + L"talonix-installer-" + std::to_wstring(GetCurrentProcessId());
        removeTree(scratch);
        CreateDirectoryW(scratch.c_str(), nullptr);
        // Each test starts with no install, no shortcut and no uninstall entry, whatever an
        // earlier run left.
        clearInstall();
    }

    void TearDown() override {
        clearInstall();
        removeTree(scratch);
        // Restores the saved vrpath, recreating its folder, or removes whatever vrpath the test
        // wrote.
        if (hadVrpath) {
            CreateDirectoryW((knownFolder(FOLDERID_LocalAppData) + L"\\openvr").c_str(), nullptr);
            writeBytes(vrpath, savedVrpath);
        } else {
            DeleteFileW(vrpath.c_str());
        }
        CoUninitialize();
    }

    void clearInstall() {
        removeTree(installFolder);
        DeleteFileW(shortcut.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, uninstallKey);
    }

    // A VR runtime folder (with a space in its name) registered as the first runtime.
    std::wstring registerRuntime() {
        const std::wstring runtime = scratch + L"\\VR Runtime";
        CreateDirectoryW(runtime.c_str(), nullptr);
        CreateDirectoryW((runtime + L"\\drivers").c_str(), nullptr);
        // Another driver already in the runtime; the uninstall test checks it survives.
        CreateDirectoryW((runtime + L"\\drivers\\lighthouse").c_str(), nullptr);
        // A second runtime, listed after the first, so tests can check that the installer uses
        // only the first entry.
        const std::wstring second = scratch + L"\\Second";
        CreateDirectoryW(second.c_str(), nullptr);
        writeVrpath("{\n  \"config\" : [ \"" + jsonPath(scratch) +
                    "\\\\config\" ],\n  \"external_drivers\" : null,\n"
                    "  \"jsonid\" : \"vrpathreg\",\n  \"runtime\" : [\n    \"" +
                    jsonPath(runtime) + "\",\n    \"" + jsonPath(second) + "\"\n  ],\n  \"version\" : 1\n}\n");
        return runtime;
    }

    void writeVrpath(const std::string& text) {
        CreateDirectoryW((knownFolder(FOLDERID_LocalAppData) + L"\\openvr").c_str(), nullptr);
        writeBytes(vrpath, text);
    }

    // /S runs the installer silently, with any extra options after it; gives the installer's exit
    // code.
    long install(const std::wstring& options = L"") { return runProgram(installerPath(), L"/S " + options).exitCode; }

    // The uninstaller runs from a copy of itself in the temporary folder, so
    // it is done when its entry and its own file are gone.
    long uninstall(const std::wstring& options = L"") {
        const long code = runProgram(installFolder + L"\\Uninstall.exe", L"/S " + options).exitCode;
        // Polls every 50 ms for at most 30 s, then returns anyway, leaving any leftovers to the
        // test's checks.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((uninstallEntryExists() || fileExists(installFolder + L"\\Uninstall.exe")) &&
               std::chrono::steady_clock::now() < giveUp)
            Sleep(50);
        Sleep(200);
        return code;
    }

    std::string installLog() { return readBytes(installFolder + L"\\Install.log"); }
    // The uninstaller writes its log to the temporary folder, which the removal of the install
    // folder does not touch.
    std::string uninstallLog() { return readBytes(tempFolder() + L"Talonix Vivezevad Uninstall.log"); }

    static std::wstring tempFolder() {
        wchar_t temp[MAX_PATH] = L"";
        GetTempPathW(MAX_PATH, temp);
        return temp;
    }

    std::wstring installFolder, shortcut, vrpath, scratch;
    std::string savedVrpath;
    bool hadVrpath = false;
};

// The files every install lays down; the uninstall tests check that each one is gone.
const wchar_t* const programFiles[] = {
    L"Talonix Vivezevad.exe",
    L"openvr_api.dll",
    L"7z.dll",
    L"7z-License.txt",
    L"README.txt",
    L"Version.txt",
    L"Animation\\Talonix-Anim0.png",
    L"Animation\\Talonix-Anim4.png",
    L"Uninstall.exe",
};

// Kept out of programFiles: the installer puts it there only with /SIMULATOR, and tests check when
// it is present or kept.
const wchar_t kDeviceLibrary[] = L"Talonix_API_x32.dll";

}  // namespace

TEST_F(Installer, CleanSilentInstallLaysOutFilesShortcutAndUninstallEntry) {
    ASSERT_EQ(install(), 0);
    for (const wchar_t* file : programFiles) EXPECT_TRUE(fileExists(installFolder + L"\\" + file)) << utf8(file);
    // Without the simulator option the maker's library is the user's to add.
    EXPECT_FALSE(fileExists(installFolder + L"\\" + kDeviceLibrary));
    EXPECT_NE(installLog().find("The device library is missing: copy the maker's Talonix_API_x32.dll into " +
                                utf8(installFolder) + " before starting Talonix Vivezevad"),
              std::string::npos)
        << installLog();
    EXPECT_EQ(readBytes(installFolder + L"\\Talonix Vivezevad.exe"),
              readBytes(packageFolder() + L"Talonix Vivezevad\\Talonix Vivezevad.exe"));
    // Version.txt holds the repository version followed by one newline.
    EXPECT_EQ(readBytes(installFolder + L"\\Version.txt"), utf8(repositoryVersion()) + "\n");

    EXPECT_EQ(shortcutTarget(shortcut), installFolder + L"\\Talonix Vivezevad.exe");

    EXPECT_EQ(registryString(L"DisplayName"), L"Talonix Vivezevad");
    EXPECT_EQ(registryString(L"DisplayVersion"), repositoryVersion());
    EXPECT_EQ(registryString(L"Publisher"), L"Talonix");
    EXPECT_EQ(registryString(L"InstallLocation"), installFolder);
    // The uninstaller path is quoted because the install folder has spaces in it; the quiet form
    // adds /S.
    EXPECT_EQ(registryString(L"UninstallString"), L"\"" + installFolder + L"\\Uninstall.exe\"");
    EXPECT_EQ(registryString(L"QuietUninstallString"), L"\"" + installFolder + L"\\Uninstall.exe\" /S");
    DWORD sizeKb = 0, size = sizeof sizeKb;
    ASSERT_EQ(
        RegGetValueW(HKEY_CURRENT_USER, uninstallKey, L"EstimatedSize", RRF_RT_REG_DWORD, nullptr, &sizeKb, &size),
        ERROR_SUCCESS);
    // EstimatedSize is in KB, so the check is that it lies between the program's own size and 20
    // MB above it; a 3000 KB program allows 3000 to 23479.
    const size_t programKb = readBytes(installFolder + L"\\Talonix Vivezevad.exe").size() / 1024;
    EXPECT_GE(sizeKb, programKb);
    EXPECT_LT(sizeKb, programKb + 20 * 1024);
}

TEST_F(Installer, PutsTheDriverInTheFirstRuntimesDriversFolder) {
    const std::wstring runtime = registerRuntime();
    ASSERT_EQ(install(), 0);
    const std::wstring driver = runtime + L"\\drivers\\talonix_hook";
    for (const wchar_t* file : {L"driver.vrdrivermanifest", L"bin\\win64\\driver_talonix_hook.dll"})
        EXPECT_EQ(readBytes(driver + L"\\" + file), readBytes(packageFolder() + L"driver\\talonix_hook\\" + file))
            << utf8(file);
    // The second runtime listed gets no drivers folder at all.
    EXPECT_FALSE(fileExists(scratch + L"\\Second\\drivers"));
    EXPECT_NE(installLog().find("VR driver installed in " + utf8(driver)), std::string::npos) << installLog();

    // Installed again over a driver that differs (an older one): replaced
    // whole, and the folders it passed through are gone.
    writeBytes(driver + L"\\driver.vrdrivermanifest", "older manifest");
    writeBytes(driver + L"\\stale.txt", "");
    ASSERT_EQ(install(), 0);
    EXPECT_EQ(readBytes(driver + L"\\driver.vrdrivermanifest"),
              readBytes(packageFolder() + L"driver\\talonix_hook\\driver.vrdrivermanifest"));
    EXPECT_FALSE(fileExists(driver + L"\\stale.txt"));
    EXPECT_FALSE(fileExists(driver + L".new"));
    EXPECT_FALSE(fileExists(driver + L".old"));
}

// Without a usable runtime the program is installed all the same, and the
// log says why the driver is not.
struct NoDriverCase {
    const char* name;
    const char* vrpath;  // nullptr: no openvrpaths.vrpath at all
    const char* reason;
};

// Lets gtest name a case in failure messages by its name field rather than its bytes.
void PrintTo(const NoDriverCase& c, std::ostream* out) { *out << c.name; }

class InstallerWithoutRuntime : public Installer, public ::testing::WithParamInterface<NoDriverCase> {};

TEST_P(InstallerWithoutRuntime, InstallsTheProgramAndSaysWhyNotTheDriver) {
    const NoDriverCase& c = GetParam();
    // With no vrpath given nothing is written, and SetUp has already deleted the user's file.
    if (c.vrpath) writeVrpath(c.vrpath);
    ASSERT_EQ(install(), 0);
    EXPECT_TRUE(fileExists(installFolder + L"\\Talonix Vivezevad.exe"));
    EXPECT_TRUE(uninstallEntryExists());
    const std::string log = installLog();
    EXPECT_NE(log.find(std::string("VR driver not installed: ") + c.reason), std::string::npos) << log;
    // No driver folder is recorded in the uninstall entry when no driver was installed.
    EXPECT_EQ(registryString(L"TalonixDriverFolder"), L"<missing>");
}

// Each reason is matched as the start of the log's explanation: the missing-folder text goes on to
// name the vrpath. Invalid JSON, an empty runtime list and no runtime key all give the same
// reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerWithoutRuntime,
    ::testing::Values(NoDriverCase{"NoVrpath", nullptr, "no VR runtime is registered for this user"},
                      NoDriverCase{"MissingFolder", "{ \"runtime\" : [ \"C:\\\\No\\\\Such Runtime\" ] }",
                                   "the VR runtime folder C:\\No\\Such Runtime (named in"},
                      NoDriverCase{"EmptyRuntimeList", "{ \"runtime\" : [ ], \"version\" : 1 }",
                                   "no VR runtime is named in"},
                      NoDriverCase{"NoRuntimeKey", "{ \"config\" : [ \"C:\\\\cfg\" ] }", "no VR runtime is named in"},
                      NoDriverCase{"NotJson", "garbage", "no VR runtime is named in"}),
    [](const ::testing::TestParamInfo<NoDriverCase>& info) { return std::string(info.param.name); });

TEST_F(Installer, SaysSoWhenTheDriversFolderTakesNoFiles) {
    // A file where the driver's folder would go: nothing can be written there.
    const std::wstring runtime = registerRuntime();
    writeBytes(runtime + L"\\drivers\\talonix_hook", "in the way");
    ASSERT_EQ(install(), 0);
    EXPECT_TRUE(fileExists(installFolder + L"\\Talonix Vivezevad.exe"));
    EXPECT_NE(installLog().find("VR driver not installed: the folder " + utf8(runtime) +
                                "\\drivers\\talonix_hook is not writable"),
              std::string::npos)
        << installLog();
    // The file in the way is left exactly as it was.
    EXPECT_EQ(readBytes(runtime + L"\\drivers\\talonix_hook"), "in the way");
    EXPECT_EQ(registryString(L"TalonixDriverFolder"), L"<missing>");
}

TEST_F(Installer, NoDriverOptionLeavesTheRuntimeAlone) {
    const std::wstring runtime = registerRuntime();
    ASSERT_EQ(install(L"/NODRIVER"), 0);
    EXPECT_TRUE(fileExists(installFolder + L"\\Talonix Vivezevad.exe"));
    // With /NODRIVER not even the driver's folder is created in the runtime.
    EXPECT_FALSE(fileExists(runtime + L"\\drivers\\talonix_hook"));
}

TEST_F(Installer, UpgradeKeepsPresetsChannelsAndTheDeviceLibraryInPlace) {
    ASSERT_EQ(install(), 0);
    const std::string presets = "last 1 2 3\r\nsniper 4 5 6\r\n";
    const std::string channels = "Butt_unit | Bolt_unit | | | | |\r\n";
    writeBytes(installFolder + L"\\Profils.txt", presets);
    writeBytes(installFolder + L"\\Channels.txt", channels);
    // What an older release and a user with real devices leave behind.
    writeBytes(installFolder + L"\\Version.txt", "0.9.0\n");
    writeBytes(installFolder + L"\\Talonix Vivezevad.exe", "older program");
    writeBytes(installFolder + L"\\Talonix_API_x32.dll", "the maker's library");

    // Even asked for the simulator, the installer leaves the maker's library.
    ASSERT_EQ(install(L"/SIMULATOR"), 0);
    EXPECT_NE(installLog().find("Simulated devices not installed: " + utf8(installFolder) +
                                "\\Talonix_API_x32.dll is already there"),
              std::string::npos)
        << installLog();
    // A library is in place, so the missing-library notice does not appear.
    EXPECT_EQ(installLog().find("The device library is missing"), std::string::npos) << installLog();
    EXPECT_EQ(readBytes(installFolder + L"\\Profils.txt"), presets);
    EXPECT_EQ(readBytes(installFolder + L"\\Channels.txt"), channels);
    EXPECT_EQ(readBytes(installFolder + L"\\Version.txt"), utf8(repositoryVersion()) + "\n");
    EXPECT_EQ(readBytes(installFolder + L"\\Talonix Vivezevad.exe"),
              readBytes(packageFolder() + L"Talonix Vivezevad\\Talonix Vivezevad.exe"));
    EXPECT_EQ(readBytes(installFolder + L"\\Talonix_API_x32.dll"), "the maker's library");
}

TEST_F(Installer, UninstallRemovesWhatWasAddedAndKeepsPresets) {
    const std::wstring runtime = registerRuntime();
    // Another driver's manifest, to check that the uninstall removes only its own driver.
    writeBytes(runtime + L"\\drivers\\lighthouse\\driver.vrdrivermanifest", "{}");
    ASSERT_EQ(install(), 0);
    ASSERT_TRUE(fileExists(runtime + L"\\drivers\\talonix_hook\\bin\\win64\\driver_talonix_hook.dll"));
    writeBytes(installFolder + L"\\Profils.txt", "last 1\r\n");
    writeBytes(installFolder + L"\\Channels.txt", "| | | | | |\r\n");
    // What an online update leaves until the next start.
    writeBytes(installFolder + L"\\Talonix Vivezevad.exe.del", "replaced program");
    writeBytes(installFolder + L"\\Animation\\Talonix-Anim0.png.del", "replaced picture");
    // ToDelete.txt is removed like the .del files; Settings.txt, like the presets, must stay.
    writeBytes(installFolder + L"\\ToDelete.txt", "the list\n");
    writeBytes(installFolder + L"\\Settings.txt", "minimise_to_tray = 1\r\n");
    // "Start with Windows" was on, and Task Manager had its say.
    const wchar_t* const run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const wchar_t* const approved = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
    const std::wstring command = L"\"" + installFolder + L"\\Talonix Vivezevad.exe\" --minimised";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, run, L"Talonix Vivezevad", REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    // Only the presence of this StartupApproved value matters to the check, not its bytes.
    const BYTE disabled[12] = {0x03};
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, approved, L"Talonix Vivezevad", REG_BINARY, disabled, sizeof disabled),
              ERROR_SUCCESS);

    EXPECT_EQ(uninstall(), 0);
    // The uninstall must remove both the Run value and its StartupApproved value.
    for (const wchar_t* key : {run, approved})
        EXPECT_NE(RegGetValueW(HKEY_CURRENT_USER, key, L"Talonix Vivezevad", RRF_RT_ANY, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS)
            << utf8(key);
    EXPECT_EQ(readBytes(installFolder + L"\\Settings.txt"), "minimise_to_tray = 1\r\n") << "the user's, as the presets";
    // The .del file in the Animation folder goes along with that folder, checked below.
    for (const wchar_t* file : {L"Talonix Vivezevad.exe.del", L"ToDelete.txt"})
        EXPECT_FALSE(fileExists(installFolder + L"\\" + file)) << utf8(file);
    for (const wchar_t* file : programFiles) EXPECT_FALSE(fileExists(installFolder + L"\\" + file)) << utf8(file);
    EXPECT_FALSE(fileExists(installFolder + L"\\Animation"));
    EXPECT_FALSE(fileExists(installFolder + L"\\Install.log"));
    EXPECT_FALSE(fileExists(shortcut));
    EXPECT_FALSE(uninstallEntryExists());
    EXPECT_FALSE(fileExists(runtime + L"\\drivers\\talonix_hook"));
    // The other driver's manifest is left alone.
    EXPECT_TRUE(fileExists(runtime + L"\\drivers\\lighthouse\\driver.vrdrivermanifest"));
    EXPECT_EQ(readBytes(installFolder + L"\\Profils.txt"), "last 1\r\n");
    EXPECT_EQ(readBytes(installFolder + L"\\Channels.txt"), "| | | | | |\r\n");
    EXPECT_NE(uninstallLog().find("VR driver removed from " + utf8(runtime) + "\\drivers\\talonix_hook"),
              std::string::npos)
        << uninstallLog();
}

// The program registered itself with the VR runtime: the uninstaller has it
// remove that registration (the runtime would list a program that is gone).
TEST_F(Installer, UninstallRemovesTheProgramsVrRuntimeRegistration) {
    ASSERT_EQ(install(L"/SIMULATOR"), 0);  // a device library, so that the program starts
    fake_vr::FakeVrRuntime runtime;        // the uninstaller and the program it calls inherit it
    writeBytes(installFolder + L"\\Talonix Vivezevad.vrmanifest", "{}");
    runtime.registerApplication("talonix.vivezevad", utf8(installFolder) + "\\Talonix Vivezevad.vrmanifest", true);

    EXPECT_EQ(uninstall(), 0);
    // After the uninstall the fake's record for the program's key shows 0.
    EXPECT_EQ(runtime.application("talonix.vivezevad").used, 0);
    EXPECT_FALSE(fileExists(installFolder + L"\\Talonix Vivezevad.vrmanifest"));
    EXPECT_NE(uninstallLog().find("VR runtime registration removed"), std::string::npos) << uninstallLog();
}

TEST_F(Installer, TheSimulatorIsAnOptionThatStaysChosenAndGoesWithTheUninstall) {
    const std::wstring library = installFolder + L"\\" + kDeviceLibrary;
    ASSERT_EQ(install(L"/SIMULATOR"), 0);
    EXPECT_EQ(readBytes(library), readBytes(packageFolder() + L"Talonix Vivezevad\\Talonix_API_x32.dll"));
    EXPECT_NE(installLog().find("Simulated devices installed"), std::string::npos) << installLog();

    // The next release's installer, run without the option, updates it.
    writeBytes(library, "the previous release's simulator");
    ASSERT_EQ(install(), 0);
    EXPECT_EQ(readBytes(library), readBytes(packageFolder() + L"Talonix Vivezevad\\Talonix_API_x32.dll"));

    EXPECT_EQ(uninstall(), 0);
    EXPECT_FALSE(fileExists(library));
}

TEST_F(Installer, UninstallKeepsTheMakersDeviceLibraryAndSaysSo) {
    ASSERT_EQ(install(), 0);
    writeBytes(installFolder + L"\\Talonix_API_x32.dll", "the maker's library");
    // Even with /REMOVEPRESETS the maker's library stays, and the log names it.
    EXPECT_EQ(uninstall(L"/REMOVEPRESETS"), 0);
    EXPECT_EQ(readBytes(installFolder + L"\\Talonix_API_x32.dll"), "the maker's library");
    EXPECT_FALSE(fileExists(installFolder + L"\\Talonix Vivezevad.exe"));
    EXPECT_NE(uninstallLog().find("Kept " + utf8(installFolder) + "\\Talonix_API_x32.dll"), std::string::npos)
        << uninstallLog();
}

// An install over a running companion closes it the way a user does, so
// that it saves "last" before its files are replaced.
TEST_F(Installer, ARunningCompanionIsAskedToCloseFirst) {
    ASSERT_EQ(install(L"/SIMULATOR"), 0);
    CompanionProcess companion(CompanionProcess::defaultConfig, installFolder);
    ASSERT_TRUE(companion.start()) << companion.log();
    // Profils.txt is deleted while the companion runs, so a new one containing "last " shows that
    // the companion saved before it exited.
    DeleteFileW((installFolder + L"\\Profils.txt").c_str());

    ASSERT_EQ(install(), 0);
    long exitCode = 0;
    ASSERT_TRUE(companion.waitForExit(0, exitCode)) << "the companion still runs";
    EXPECT_EQ(exitCode, 0);
    // Had the companion been killed instead of closed, this file would not be back.
    EXPECT_NE(readBytes(installFolder + L"\\Profils.txt").find("last "), std::string::npos);
    EXPECT_NE(installLog().find("Closing the running Talonix Vivezevad"), std::string::npos) << installLog();
    EXPECT_EQ(readBytes(installFolder + L"\\Talonix Vivezevad.exe"),
              readBytes(packageFolder() + L"Talonix Vivezevad\\Talonix Vivezevad.exe"));
}

// A companion that does not close (here: one that holds its one-per-session
// mark and has no window to close) stops the installation before it
// changes anything.
TEST_F(Installer, StopsWithoutChangesWhenTheCompanionDoesNotClose) {
    // Holding the companion's named mutex makes the installer believe a companion is running, yet
    // there is no window to close. The handle lives until the test ends, so the installer gives up
    // with exit code 2.
    const kit::UniqueHandle running(CreateMutexW(nullptr, FALSE, L"Local\\TalonixVivezevad.Companion"));
    ASSERT_TRUE(running);
    EXPECT_EQ(install(), 2);
    EXPECT_FALSE(fileExists(installFolder + L"\\Talonix Vivezevad.exe"));
    EXPECT_FALSE(uninstallEntryExists());
    EXPECT_NE(installLog().find("Installation stopped: Talonix Vivezevad is running and did not close"),
              std::string::npos)
        << installLog();
}

// While the VR server has the driver loaded, neither the installer nor the
// uninstaller touches it; both say so.
TEST_F(Installer, ADriverTheVrServerHasLoadedIsLeftWhole) {
    const std::wstring runtime = registerRuntime();
    const std::wstring driver = runtime + L"\\drivers\\talonix_hook";
    ASSERT_EQ(install(), 0);
    writeBytes(driver + L"\\driver.vrdrivermanifest", "older manifest");

    ChildProcess server;
    // A VR server host serving the registered runtime folder; the test waits for it to print
    // "serving" before installing again.
    ASSERT_TRUE(server.start(serverHostPath(), L"--root \"" + runtime + L"\" --installed serve 120000"))
        << "x86_64 build missing?";
    ASSERT_TRUE(server.waitForOutput("serving", 20000)) << server.output();

    ASSERT_EQ(install(), 0);
    // Left whole: the older manifest stays, and the DLL still matches the package only because the
    // first install put it there.
    EXPECT_EQ(readBytes(driver + L"\\driver.vrdrivermanifest"), "older manifest");
    EXPECT_EQ(readBytes(driver + L"\\bin\\win64\\driver_talonix_hook.dll"),
              readBytes(packageFolder() + L"driver\\talonix_hook\\bin\\win64\\driver_talonix_hook.dll"));
    EXPECT_FALSE(fileExists(driver + L".new"));
    EXPECT_FALSE(fileExists(driver + L".old"));
    EXPECT_NE(installLog().find("VR driver left as it is in " + utf8(driver) +
                                ": the VR runtime is running and has it loaded"),
              std::string::npos)
        << installLog();
    // The driver folder is still recorded in the uninstall entry, though the driver was left as it
    // was.
    EXPECT_EQ(registryString(L"TalonixDriverFolder"), driver);

    EXPECT_EQ(uninstall(), 0);
    EXPECT_FALSE(uninstallEntryExists());
    EXPECT_FALSE(fileExists(installFolder + L"\\Talonix Vivezevad.exe"));
    // The uninstall also leaves the loaded driver in place, and says so in its log.
    EXPECT_EQ(readBytes(driver + L"\\driver.vrdrivermanifest"), "older manifest");
    EXPECT_NE(uninstallLog().find("VR driver left in " + utf8(driver)), std::string::npos) << uninstallLog();
}

TEST_F(Installer, UninstallAskedToRemovePresetsLeavesNothing) {
    ASSERT_EQ(install(), 0);
    writeBytes(installFolder + L"\\Profils.txt", "last 1\r\n");
    writeBytes(installFolder + L"\\Channels.txt", "| | | | | |\r\n");
    EXPECT_EQ(uninstall(L"/REMOVEPRESETS"), 0);
    EXPECT_FALSE(uninstallEntryExists());
}

// Another account must not plant a DLL beside the program: a folder outside
// the profile gets exactly the user, SYSTEM and Administrators, nothing
// inherited (such as "Authenticated Users: Modify" from C:\).
TEST_F(Installer, AFolderOutsideTheProfileGetsAProtectedAclOfTheUserSystemAndAdministrators) {
    // A folder directly under C:, outside the profile and unique to this process; /D= chooses it,
    // and /NODRIVER keeps the runtime out of the test.
    installFolder = L"C:\\Talonix Protected " + std::to_wstring(GetCurrentProcessId());
    removeTree(installFolder);
    ASSERT_EQ(install(L"/NODRIVER /D=" + installFolder), 0);
    ASSERT_TRUE(fileExists(installFolder + L"\\Talonix Vivezevad.exe"));

    // The descriptor the installer set, as its log states it.
    const std::string log = installLog();
    const std::string said = utf8(installFolder) +
                             " is outside your profile: only you, SYSTEM and Administrators may change it (no "
                             "inherited permissions: ";
    const size_t at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log;
    const size_t end = log.find(")\r\n", at);
    ASSERT_NE(end, std::string::npos) << log;
    // The SDDL text is cut from the log between the fixed sentence and the first ")\r\n". Inside
    // the descriptor no ")" is followed by CRLF, so that match is the parenthesis closing the
    // sentence.
    const std::string descriptor = log.substr(at + said.size(), end - at - said.size());
    expectOwnAclOfTheUserSystemAndAdministrators(aclOfText(descriptor), currentUserSid());
    // And the folder's own, where the system keeps what was set.
    if (fileAclsAreKept(scratch))
        expectOwnAclOfTheUserSystemAndAdministrators(folderAcl(installFolder), currentUserSid());
    else
        std::printf("note: this system keeps no file ACLs (Wine): the folder's own DACL is not read back\n");

    EXPECT_EQ(uninstall(), 0);
    EXPECT_FALSE(fileExists(installFolder + L"\\Talonix Vivezevad.exe"));
}

// A folder other programs' files are in already is not locked down.
TEST_F(Installer, AFolderThatAlreadyHeldOtherFilesKeepsItsPermissionsAndSaysSo) {
    installFolder = L"C:\\Talonix Shared " + std::to_wstring(GetCurrentProcessId());
    removeTree(installFolder);
    // The folder already exists and holds another program's file before the install runs.
    CreateDirectoryW(installFolder.c_str(), nullptr);
    writeBytes(installFolder + L"\\Other Program.exe", "another program");
    ASSERT_EQ(install(L"/NODRIVER /D=" + installFolder), 0);
    EXPECT_NE(installLog().find(utf8(installFolder) + " already held other files: its permissions stay as they are"),
              std::string::npos)
        << installLog();
    EXPECT_EQ(installLog().find("outside your profile: only you"), std::string::npos) << installLog();
    // Its DACL is not made protected.
    EXPECT_FALSE(folderAcl(installFolder).isProtected);

    EXPECT_EQ(uninstall(), 0);
    // The uninstall removes only the installation's files; the other program's file is still
    // there.
    EXPECT_EQ(readBytes(installFolder + L"\\Other Program.exe"), "another program");
}

TEST_F(Installer, TheDefaultFolderInsideTheProfileKeepsWhatItInherits) {
    ASSERT_EQ(install(L"/NODRIVER"), 0);
    const FolderAcl acl = folderAcl(installFolder);
    ASSERT_TRUE(acl.read);
    // The default folder in the profile is not protected, and keeps what its parent passes on.
    EXPECT_FALSE(acl.isProtected);
    EXPECT_NE(installLog().find(utf8(installFolder) + " is inside your profile: it keeps the permissions it inherits"),
              std::string::npos)
        << installLog();
}

// An online update that adds files: the installed-programs entry shows its
// version, and the uninstaller removes what it added, and nothing that the
// list names outside the install folder.
TEST_F(Installer, UninstallRemovesWhatOnlineUpdatesAddedAndTheEntryFollowsTheUpdatesVersion) {
    ASSERT_EQ(install(L"/NODRIVER /SIMULATOR"), 0);
    // Version.txt is set to 0.9 so that the offered 7.5 is newer.
    writeBytes(installFolder + L"\\Version.txt", "0.9\n");
    LocalUpdateServer server;
    // The local server offers version 7.5 as an archive with two new files, one of them in nested
    // folders.
    ASSERT_NO_FATAL_FAILURE(offerUpdate(
        server, "7.5\n", rar5Archive({{"Extra Notes.txt", "notes"}, {"Plugins/Deeper/Extra.dll", "a plug-in"}})));
    {
        CompanionProcess companion(CompanionProcess::defaultConfig, installFolder);
        WindowDriver boxes{companion};
        long exitCode = 0;
        // The companion fetches and applies the update, with its dialogs answered through
        // WindowDriver.
        ASSERT_NO_FATAL_FAILURE(takeOfferedUpdate(companion, boxes, server, exitCode));
        EXPECT_NE(companion.log().find("Web : The installed-programs entry now shows version 7.5\n"), std::string::npos)
            << companion.log();
    }
    ASSERT_EQ(readBytes(installFolder + L"\\Plugins\\Deeper\\Extra.dll"), "a plug-in");
    EXPECT_EQ(registryString(L"DisplayVersion"), L"7.5");
    // The list of added files is UTF-16 text with CRLF line ends, and each path is written
    // relative to the install folder with backslashes.
    EXPECT_EQ(fromUtf16Bytes(readBytes(installFolder + L"\\UpdateAdded.txt")),
              L"Extra Notes.txt\r\nPlugins\\Deeper\\Extra.dll\r\n");

    // Lines someone added that reach out of the install folder: a file
    // beside it, by a relative and by its full path, and a wildcard.
    const std::wstring besideName = L"outside-" + std::to_wstring(GetCurrentProcessId()) + L".dll";
    // The install folder's parent plus a new name, such as ...\Programs\outside-1234.dll for
    // process 1234: a file right beside the installation.
    const std::wstring outside = installFolder.substr(0, installFolder.find_last_of(L'\\') + 1) + besideName;
    const std::wstring climbing = L"..\\" + besideName;
    writeBytes(outside, "not the installation's");
    const std::wstring listed = fromUtf16Bytes(readBytes(installFolder + L"\\UpdateAdded.txt"));
    // Three lines are appended to the list: one climbing out with "..", the same file by its full
    // path, and "*".
    writeBytes(installFolder + L"\\UpdateAdded.txt", utf16Bytes(listed + climbing + L"\r\n" + outside + L"\r\n*\r\n"));
    writeBytes(installFolder + L"\\Profils.txt", "last 1\r\n");

    EXPECT_EQ(uninstall(), 0);
    for (const wchar_t* gone : {L"Extra Notes.txt", L"Plugins", L"UpdateAdded.txt"})
        EXPECT_FALSE(fileExists(installFolder + L"\\" + gone)) << utf8(gone);
    // The file beside the installation survives all three lines; the test then deletes it itself.
    EXPECT_EQ(readBytes(outside), "not the installation's");
    DeleteFileW(outside.c_str());
    EXPECT_EQ(readBytes(installFolder + L"\\Profils.txt"), "last 1\r\n");
    EXPECT_NE(uninstallLog().find("Removed " + utf8(installFolder) +
                                  "\\Plugins\\Deeper\\Extra.dll (added by an online update)"),
              std::string::npos)
        << uninstallLog();
    // The log names the ".." line the uninstaller refused.
    EXPECT_NE(uninstallLog().find("Not removing " + utf8(climbing)), std::string::npos) << uninstallLog();
}

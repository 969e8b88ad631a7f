// The online update end to end: the real companion from dist/, started as a
// user starts it, against a local HTTPS update server; its message boxes
// answered as a user answers them.
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

#include "CompanionProcess.h"
#include "Files.h"
#include "LocalUpdateServer.h"
#include "NativeGameClient.h"
#include "UpdateFixtures.h"
#include "WindowDriver.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Snapshot = std::vector<std::pair<std::wstring, std::string>>;

constexpr wchar_t kQuestion[] = L"An update was found online, do you want to install it now ?";
constexpr wchar_t kUncompressingError[] =
    L"The application hasn't been able to install the update because of uncompressing error.";

// The program answers a native game: it started and works.
void expectServingNativeGames() {
    NativeGameClient game;
    ASSERT_TRUE(game.connect(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 5000));
    EXPECT_TRUE(game.handshake(acceptedHandshakeToken(), 5000).has_value());
}

class OnlineUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << "the local update server did not start";
        companion.setUpdateServer(server.baseUrl(), server.caFile(), server.signingKeyHex());
        companion.writeProgramFile(L"Version.txt", "1.2");
        writeFileBytesAt(program(L"sub\\b.txt"), "old b");
    }

    std::wstring program(const std::wstring& relative) const { return companion.programFolder() + relative; }
    std::string log() const { return companion.settledLog(); }

    // The update: a new program (the installed one with a few bytes more), a
    // file replacing one in a sub-folder, and a file in a folder the
    // installation lacks.
    std::string newProgram() const { return readFileBytes(program(L"Talonix Vivezevad.exe")) + "new build"; }
    std::string updateArchive() const {
        return rar5Archive({{"Talonix Vivezevad.exe", newProgram()},
                            {"sub/b.txt", "new b"},
                            {"extra", "", true},
                            {"extra/new.txt", "brand new"}});
    }

    // Runs a start whose update the user accepts and which then fails with
    // the "Update error" box; returns the box's text.
    std::wstring failingUpdate() {
        EXPECT_TRUE(companion.launch());
        EXPECT_EQ(boxes.answerMessageBox(L"Update found online", IDYES, 15000), kQuestion);
        return boxes.answerMessageBox(L"Update error", IDOK, 60000);
    }
    // A failed or declined update leaves the program as it was, and working.
    void expectUnchangedAndWorking(const Snapshot& before) {
        ASSERT_TRUE(companion.waitUntilRunning());
        EXPECT_EQ(folderSnapshot(companion.programFolder()), before);
        expectServingNativeGames();
        EXPECT_EQ(companion.close(), 0);
    }

    LocalUpdateServer server;
    CompanionProcess companion;
    WindowDriver boxes{companion};
};

}  // namespace

// Which versions lead to the question, and what the log says of them. The
// user answers No: nothing is downloaded and the program starts as it was.
struct VersionCase {
    const char* name;
    const char* local;   // "Version.txt", or none
    const char* online;  // the server's version text, or none: no server there
    const char* versionsLine;
    const char* decision;
    bool asks;
};

class VersionDecision : public OnlineUpdate, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionDecision, AsksOnlyForANewerOrAnUnknownInstalledVersion) {
    const VersionCase& c = GetParam();
    if (c.local) {
        companion.writeProgramFile(L"Version.txt", c.local);
    } else {
        DeleteFileW(program(L"Version.txt").c_str());
    }
    if (c.online) {
        server.serveVersion(c.online);
    } else {
        companion.setUpdateServer("https://localhost:1");  // no server listening there
    }
    server.serveArchive(rar5Archive({{"sub/b.txt", "new b"}}));
    const Snapshot before = folderSnapshot(companion.programFolder());

    ASSERT_TRUE(companion.launch());
    if (c.asks) {
        EXPECT_EQ(boxes.answerMessageBox(L"Update found online", IDNO, 15000), kQuestion);
    }
    ASSERT_TRUE(companion.waitUntilRunning()) << "a question nobody answers holds up the start";
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr(c.versionsLine));
    EXPECT_THAT(text, HasSubstr(c.decision));
    if (c.asks) {
        EXPECT_THAT(text, HasSubstr("Web : Won't install the update now\n"));
    }
    EXPECT_EQ(folderSnapshot(companion.programFolder()), before);
    expectServingNativeGames();
    EXPECT_EQ(companion.close(), 0);
    for (const std::string& request : server.requests()) EXPECT_THAT(request, Not(HasSubstr(".rar")));
}

INSTANTIATE_TEST_SUITE_P(
    OnlineUpdate, VersionDecision,
    ::testing::Values(VersionCase{"Newer", "1.2", "1.3", "local : 1.200000 ; online : 1.300000\n",
                                  "Web : A new software version is available online : need to update\n", true},
                      VersionCase{"Older", "1.3", "1.2", "local : 1.300000 ; online : 1.200000\n",
                                  "Web : Online software version is older : no need to update\n", false},
                      VersionCase{"Equal", "1.3", "1.3", "local : 1.300000 ; online : 1.300000\n",
                                  "Web : Local software version is the latest : no need to update\n", false},
                      VersionCase{"UnknownLocal", nullptr, "1.3", "local : 0.000000 ; online : 1.300000\n",
                                  "Web : Can't read current software version\n", true},
                      VersionCase{"OnlineWithALineBreak", "1.2", "1.4\n", "local : 1.200000 ; online : 1.400000\n",
                                  "Web : A new software version is available online : need to update\n", true},
                      VersionCase{"ServerUnreachable", "1.2", nullptr, "local : 1.200000 ; online : 0.000000\n",
                                  "Web : Can't read last software version\n", false}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

// An error page is never read as a version.
TEST_F(OnlineUpdate, AnErrorPageIsNoVersion) {
    server.serveVersion("9.9", {.status = 503});
    ASSERT_TRUE(companion.start());
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("local : 1.200000 ; online : 0.000000\n"));
    EXPECT_THAT(text, HasSubstr("HTTP status 503"));
    EXPECT_THAT(text, HasSubstr("Web : Can't read last software version\n"));
    EXPECT_EQ(companion.close(), 0);
}

// The program believes only a server whose certificate it can verify.
TEST_F(OnlineUpdate, AServerThatCannotProveItselfIsNotAsked) {
    server.serveVersion("1.3");
    companion.setUpdateServer(server.baseUrl(), server.otherCaFile());
    ASSERT_TRUE(companion.start());
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("local : 1.200000 ; online : 0.000000\n"));
    EXPECT_THAT(text, HasSubstr("Web : Can't read last software version\n"));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(companion.close(), 0);
}

// A server that takes the connection and never answers does not hold the
// start up for long: the check gives up after its connect timeout.
TEST_F(OnlineUpdate, ASilentServerDoesNotKeepTheProgramFromStarting) {
    companion.setUpdateServer(server.silentUrl(), server.caFile());
    ASSERT_TRUE(companion.start());
    EXPECT_THAT(log(), HasSubstr("Web : Can't read last software version\n"));
    expectServingNativeGames();
    EXPECT_EQ(companion.close(), 0);
}

// Yes: the update is downloaded (its progress in the log), installed over
// the running program, recorded, and the program ends with -1. The next
// start is the new program, which deletes what the update moved aside.
TEST_F(OnlineUpdate, AnAcceptedUpdateIsInstalledAndTheNextStartTidiesUp) {
    server.serveVersion("1.3\n");
    const std::string newBuild = newProgram();
    server.serveArchive(updateArchive());
    ASSERT_TRUE(companion.launch());
    EXPECT_EQ(boxes.answerMessageBox(L"Update found online", IDYES, 15000), kQuestion);
    EXPECT_EQ(boxes.answerMessageBox(L"Update installed", IDOK, 60000), L"Your application is up to date.");
    long exitCode = 0;
    ASSERT_TRUE(companion.waitForExit(15000, exitCode));
    EXPECT_EQ(exitCode, -1);

    EXPECT_TRUE(readFileBytes(program(L"Talonix Vivezevad.exe")) == newBuild) << "the new program is in place";
    EXPECT_EQ(readFileBytes(program(L"sub\\b.txt")), "new b");
    EXPECT_EQ(readFileBytes(program(L"sub\\b.txt.del")), "old b");
    EXPECT_EQ(readFileBytes(program(L"extra\\new.txt")), "brand new");
    EXPECT_TRUE(pathExists(program(L"Talonix Vivezevad.exe.del")));
    EXPECT_EQ(readFileBytes(program(L"Version.txt")), "1.3");
    EXPECT_FALSE(pathExists(program(L"update.rar")));
    EXPECT_FALSE(pathExists(program(L"update")));
    // The program is replaced last.
    EXPECT_EQ(readFileBytes(program(L"ToDelete.txt")),
              utf8(program(L"sub\\b.txt.del")) + "\n" + utf8(program(L"Talonix Vivezevad.exe.del")) + "\n");
    EXPECT_FALSE(pathExists(program(L"UpdateJournal.txt"))) << "committed and removed";
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("Web : Will try to install the update\n"));
    EXPECT_THAT(text, HasSubstr("Web : Downloading the update : 100 % ("));
    EXPECT_LE(countOf(text, "Web : Downloading the update : "), 10u) << "a line a tenth, not one a block";
    EXPECT_THAT(text, HasSubstr("Web : Successfully renamed " + utf8(program(L"sub\\b.txt")) + " to " +
                                utf8(program(L"sub\\b.txt.del")) + " for mark to delete\n"));
    EXPECT_THAT(text, HasSubstr("Web : Update installed successfully\n"));
    EXPECT_THAT(text, HasSubstr("Web : Update identifier updated successfully\n"));
    EXPECT_THAT(text, HasSubstr("Web : The update's signature verifies with the test key\n"));
    EXPECT_THAT(text, HasSubstr("Web : Update committed\n"));

    ASSERT_TRUE(companion.start());  // the same copy again, as the user starts it after the update
    EXPECT_THAT(log(), HasSubstr("Web : Local software version is the latest : no need to update\n"));
    EXPECT_FALSE(pathExists(program(L"Talonix Vivezevad.exe.del")));
    EXPECT_FALSE(pathExists(program(L"sub\\b.txt.del")));
    EXPECT_FALSE(pathExists(program(L"ToDelete.txt")));
    expectServingNativeGames();
    EXPECT_EQ(companion.close(), 0);
}

// A damaged, cut-short, foreign or hostile archive stops the update before
// any installed file is touched: the "uncompressing error" box, and the
// program starts as it was.
struct BrokenArchive {
    const char* name;
    std::string bytes;
};

class BrokenUpdate : public OnlineUpdate, public ::testing::WithParamInterface<BrokenArchive> {};

TEST_P(BrokenUpdate, ChangesNothingInstalled) {
    server.serveVersion("1.3");
    server.serveArchive(GetParam().bytes);
    const Snapshot before = folderSnapshot(companion.programFolder());

    EXPECT_EQ(failingUpdate(), kUncompressingError);
    ASSERT_TRUE(companion.waitUntilRunning());
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("Web : Bit Exception during update uncompressing : "));
    EXPECT_THAT(text, HasSubstr("Web : Update failed to update\n"));
    EXPECT_THAT(text, Not(HasSubstr("renamed")));
    EXPECT_EQ(folderSnapshot(companion.programFolder()), before);
    EXPECT_FALSE(pathExists(companion.folder() + L"evil.txt"));
    EXPECT_FALSE(pathExists(L"C:\\evil.txt"));
    expectServingNativeGames();
    EXPECT_EQ(companion.close(), 0);
}

const std::string kWholeArchive = rar5Archive({{"sub/b.txt", "new b"}, {"c.bin", std::string(100000, 'c')}});

INSTANTIATE_TEST_SUITE_P(
    OnlineUpdate, BrokenUpdate,
    ::testing::Values(
        BrokenArchive{"FailingItsCrc", rar5ArchiveWithBadData({{"sub/b.txt", "new b"}, {"c.txt", "new c"}}, "c.txt")},
        BrokenArchive{"Empty", ""}, BrokenArchive{"Zip", emptyZip()},
        BrokenArchive{"CutShort", kWholeArchive.substr(0, kWholeArchive.size() / 2)},
        BrokenArchive{"ClimbingWithSlash", rar5Archive({{"sub/b.txt", "new b"}, {"../evil.txt", "evil"}})},
        BrokenArchive{"ClimbingWithBackslash", rar5Archive({{"sub/b.txt", "new b"}, {"..\\evil.txt", "evil"}})},
        BrokenArchive{"AbsolutePath", rar5Archive({{"sub/b.txt", "new b"}, {"/evil.txt", "evil"}})},
        BrokenArchive{"DrivePath", rar5Archive({{"sub/b.txt", "new b"}, {"C:/evil.txt", "evil"}})}),
    [](const ::testing::TestParamInfo<BrokenArchive>& info) { return std::string(info.param.name); });

TEST_F(OnlineUpdate, WithoutSevenZipTheUpdateEndsInTheUnknownErrorBox) {
    server.serveVersion("1.3");
    server.serveArchive(updateArchive());
    DeleteFileW(program(L"7z.dll").c_str());
    const Snapshot before = folderSnapshot(companion.programFolder());
    EXPECT_EQ(failingUpdate(), L"The application hasn't been able to install the update because of unknow error.");
    expectUnchangedAndWorking(before);
    EXPECT_THAT(log(), HasSubstr("Failed to load the 7-Zip library"));
}

// A download that fails (here: no archive on the server) is the network
// error; the error page is not handed to the extraction.
TEST_F(OnlineUpdate, AFailedDownloadIsTheNetworkError) {
    server.serveVersion("1.3");
    const Snapshot before = folderSnapshot(companion.programFolder());
    EXPECT_EQ(failingUpdate(), L"The application hasn't been able to install the update because of network error.");
    expectUnchangedAndWorking(before);
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("Web : Update download failed : the server answered with HTTP status 404\n"));
    EXPECT_THAT(text, Not(HasSubstr("uncompressing")));
}

// The files are in place when "Version.txt" cannot be written: the user is
// told, and the program goes on (the next start offers the update again).
TEST_F(OnlineUpdate, AnUnwritableVersionFileIsReportedAndTheProgramGoesOn) {
    server.serveVersion("1.3");
    server.serveArchive(updateArchive());
    DeleteFileW(program(L"Version.txt").c_str());
    CreateDirectoryW(program(L"Version.txt").c_str(), nullptr);  // no file can be written by that name
    EXPECT_EQ(failingUpdate(), L"The application installed the update but the update identifier failed to update.");
    ASSERT_TRUE(companion.waitUntilRunning());
    EXPECT_EQ(readFileBytes(program(L"sub\\b.txt")), "new b");
    EXPECT_THAT(log(), HasSubstr("Web : Update identifier failed to update\n"));
    expectServingNativeGames();
    EXPECT_EQ(companion.close(), 0);
}

// Nothing is installed from an archive whose signature, published beside
// it, does not verify with the key the program trusts: whoever controls the
// server does not control the installations.
struct SignatureCase {
    const char* name;
    std::function<void(LocalUpdateServer&, const std::string& archive)> publish;
    const char* logged;
    bool trustsTheServersKey = true;
};

class UnsignedUpdate : public OnlineUpdate, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(UnsignedUpdate, IsRefusedBeforeAnythingIsExtracted) {
    const SignatureCase& c = GetParam();
    server.serveVersion("1.3");
    const std::string archive = updateArchive();
    server.serveArchive(archive);
    c.publish(server, archive);
    if (!c.trustsTheServersKey) companion.setUpdateServer(server.baseUrl(), server.caFile());
    const Snapshot before = folderSnapshot(companion.programFolder());

    EXPECT_EQ(failingUpdate(),
              L"The application hasn't been able to install the update because its signature is not valid.");
    expectUnchangedAndWorking(before);
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr(c.logged));
    EXPECT_THAT(text, Not(HasSubstr("renamed")));
    EXPECT_THAT(text, Not(HasSubstr("Update installed successfully")));
}

INSTANTIATE_TEST_SUITE_P(
    OnlineUpdate, UnsignedUpdate,
    ::testing::Values(
        SignatureCase{"NoSignature",
                      [](LocalUpdateServer& s, const std::string&) { s.serveSignature("", {.status = 404}); },
                      "could not be downloaded : the server answered with HTTP status 404"},
        SignatureCase{"SignatureOfAnotherArchive",
                      [](LocalUpdateServer& s, const std::string& archive) {
                          s.serveSignature(archive + "tampered", {.signBody = true});
                      },
                      "Web : The update's signature does not verify : the signature was not made with a trusted key"},
        SignatureCase{"SignatureCutShort",
                      [](LocalUpdateServer& s, const std::string& archive) {
                          s.serveSignature(archive, {.signBody = true, .cutTo = 40});
                      },
                      "Web : The update's signature does not verify : the signature is not an ECDSA signature"},
        SignatureCase{"NotASignature",
                      [](LocalUpdateServer& s, const std::string&) { s.serveSignature(std::string(72, 'x')); },
                      "Web : The update's signature does not verify : the signature is not an ECDSA signature"},
        SignatureCase{"NoTrustedKey", [](LocalUpdateServer&, const std::string&) {},
                      "Web : This build has no key to check an update's signature with : no update is installed\n",
                      false}),
    [](const ::testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

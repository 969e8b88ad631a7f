// An installation ended abruptly (the process killed, as by a power cut)
// after each of its steps in turn: the next start must leave the old
// version or the new one whole, never a mix, and a later update must work.
#include <gmock/gmock.h>

#include <map>

#include "Files.h"
#include "ProgramRun.h"
#include "UpdateFixtures.h"
#include "update/OnlineUpdater.h"

using ::testing::IsEmpty;

namespace {

using Snapshot = std::vector<std::pair<std::wstring, std::string>>;
using Layout = std::map<std::wstring, std::string>;

constexpr long kEndedAbruptly = 99;

const Layout kOldVersion = {{L"Talonix Vivezevad.exe", "old program"},
                            {L"openvr_api.dll", "old vr client"},
                            {L"sub\\b.txt", "old b"},
                            {L"Profils.txt", "presets"},
                            {L"Version.txt", "1.2"}};
std::string utf16Text(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// The new version lists the file it added, for the uninstaller.
const Layout kNewVersion = {{L"Talonix Vivezevad.exe", "new program"},
                            {L"openvr_api.dll", "new vr client"},
                            {L"sub\\b.txt", "new b"},
                            {L"extra\\deeper\\new.txt", "brand new"},
                            {L"Profils.txt", "presets"},
                            {L"Version.txt", "1.3"},
                            {L"UpdateAdded.txt", utf16Text(L"extra\\deeper\\new.txt\r\n")}};

class UpdateInterruption : public ::testing::Test {
protected:
    void TearDown() override { removeTree(root); }

    void layOut(const std::wstring& folder, const Layout& files) const {
        removeTree(folder);
        for (const auto& [name, bytes] : files) writeFileBytesAt(folder + L"\\" + name, bytes);
        ASSERT_TRUE(CopyFileW((thisProgramFolder() + L"7z.dll").c_str(), (folder + L"\\7z.dll").c_str(), FALSE));
    }
    Snapshot snapshotOf(const Layout& files) {
        layOut(root + L"\\expected", files);
        return folderSnapshot(root + L"\\expected");
    }
    void downloadUpdate() const {
        writeFileBytesAt(install + L"\\update.rar", rar5Archive({{"Talonix Vivezevad.exe", "new program"},
                                                                 {"openvr_api.dll", "new vr client"},
                                                                 {"sub/b.txt", "new b"},
                                                                 {"extra/deeper/new.txt", "brand new"}}));
    }
    // Installs the downloaded update, ended right after step `stopAfter` (0: never).
    long installEndingAfter(int stopAfter) const {
        const ProgramRun run = runProgram(thisProgramFolder() + L"update-interrupt-helper.exe",
                                          L"\"" + install + L"\" 1.3 " + std::to_wstring(stopAfter));
        EXPECT_EQ(run.output.find("box "), std::string::npos) << run.output;
        return run.exitCode;
    }
    // The next start of the program: everything before its version check.
    void startAgain() {
        OnlineUpdater next{install, "https://localhost:1", [] {},
                           [this](const wchar_t* text, const wchar_t*, UINT) {
                               boxes.push_back(text);
                               return IDNO;
                           }};
        next.checkForUpdate();
    }

    const std::wstring root = newTempFolder(L"interrupted");
    const std::wstring install = root + L"\\Talonix Vivezevad";
    std::vector<std::wstring> boxes;
};

}  // namespace

TEST_F(UpdateInterruption, AfterAnyStepTheNextStartLeavesOneWholeVersionAndUpdatesAgain) {
    const Snapshot oldVersion = snapshotOf(kOldVersion);
    const Snapshot newVersion = snapshotOf(kNewVersion);
    std::vector<Snapshot> afterRestart;
    for (int step = 1;; ++step) {
        ASSERT_LT(step, 40) << "the installation never ended by itself";
        layOut(install, kOldVersion);
        downloadUpdate();
        const long exitCode = installEndingAfter(step);
        if (exitCode == 0) break;  // fewer steps than that: installed whole
        ASSERT_EQ(exitCode, kEndedAbruptly) << "step " << step;

        startAgain();
        afterRestart.push_back(folderSnapshot(install));

        downloadUpdate();
        EXPECT_EQ(installEndingAfter(0), 0) << "the update after step " << step;
        startAgain();
        EXPECT_EQ(folderSnapshot(install), newVersion) << "the update after step " << step;
    }
    // Steps: the journal, two renames per replaced file and one per new file
    // (the program last), "Version.txt", the commit. Until the program is in
    // place the old version comes back; from then on the new one is finished.
    const size_t steps = 1 + 2 * 3 + 1 + 1 + 1;
    ASSERT_EQ(afterRestart.size(), steps);
    const size_t programPlaced = steps - 2;
    for (size_t step = 1; step <= steps; ++step)
        EXPECT_EQ(afterRestart[step - 1], step < programPlaced ? oldVersion : newVersion) << "step " << step;
    EXPECT_THAT(boxes, IsEmpty());
}

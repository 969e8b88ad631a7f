// The installation's steps on real folders, in this process: what the
// end-to-end runs cannot stage.
#include <gmock/gmock.h>

#include "Files.h"
#include "ProgramRun.h"
#include "UpdateFixtures.h"
#include "update/OnlineUpdater.h"
#include "update/UpdateInstallation.h"
#include "shared/Win32Kit.h"

using ::testing::IsEmpty;

namespace {

using Snapshot = std::vector<std::pair<std::wstring, std::string>>;

class UpdateInstallation : public ::testing::Test {
protected:
    void TearDown() override { removeTree(root); }

    std::wstring at(const std::wstring& relative) const { return install + L"\\" + relative; }

    const std::wstring root = newTempFolder(L"install");
    // Install folders have spaces in their names.
    const std::wstring install = root + L"\\Talonix Vivezevad";
    update::UpdateInstallation installation{install};
    std::vector<std::wstring> boxes;  // "title: text" of every box shown
    OnlineUpdater updater{install, "https://localhost:1", [] {},
                          [this](const wchar_t* text, const wchar_t* title, UINT) {
                              boxes.push_back(std::wstring(title) + L": " + text);
                              return IDOK;
                          }};
};

}  // namespace

// "ToDelete.txt" holds one full path a line; the next start deletes those
// ".del" files of this installation, and nothing else a line may name.
TEST_F(UpdateInstallation, TheNextStartDeletesTheListedOldFilesAndOnlyThose) {
    writeFileBytesAt(at(L"Talonix Vivezevad.exe.del"), "old program");
    writeFileBytesAt(at(L"sub dir\\b.txt.del"), "old b");
    writeFileBytesAt(at(L"Profils.txt"), "presets");
    writeFileBytesAt(root + L"\\outside.del", "not ours");
    writeFileBytesAt(at(L"ToDelete.txt"),
                     utf8(at(L"Talonix Vivezevad.exe.del")) + "\n" + utf8(at(L"sub dir\\b.txt.del")) + "\r\n" +
                         utf8(at(L"already gone.dll.del")) + "\n" + utf8(at(L"Profils.txt")) + "\n" +
                         utf8(root + L"\\outside.del") + "\n" + utf8(at(L"..\\outside.del")) + "\n");

    installation.deletePendingFiles();

    EXPECT_FALSE(pathExists(at(L"Talonix Vivezevad.exe.del")));
    EXPECT_FALSE(pathExists(at(L"sub dir\\b.txt.del")));
    EXPECT_FALSE(pathExists(at(L"ToDelete.txt")));
    EXPECT_EQ(readFileBytes(at(L"Profils.txt")), "presets");
    EXPECT_TRUE(pathExists(root + L"\\outside.del"));
}

// Windows takes "/" as a separator too: a line that climbs out of the
// install folder with "/../" (or a mix of both) is refused like one with
// "\..\", while a plain "/" inside the folder is only a separator.
TEST_F(UpdateInstallation, ListedPathsThatClimbOutWithEitherSeparatorAreRefused) {
    writeFileBytesAt(root + L"\\outside.del", "not ours");
    writeFileBytesAt(at(L"sub dir\\c.txt.del"), "old c");
    const std::wstring climbing[] = {L"sub/../../outside.del", L"sub\\../../outside.del", L"sub/..\\..\\outside.del",
                                     L"../outside.del", L"sub dir/../../outside.del"};
    std::string list;
    for (const std::wstring& line : climbing) list += utf8(at(line)) + "\n";
    list += utf8(at(L"sub dir/c.txt.del")) + "\n";
    writeFileBytesAt(at(L"ToDelete.txt"), list);

    installation.deletePendingFiles();

    EXPECT_TRUE(pathExists(root + L"\\outside.del"));
    EXPECT_FALSE(pathExists(at(L"sub dir\\c.txt.del")));
    EXPECT_FALSE(pathExists(at(L"ToDelete.txt")));
}

TEST_F(UpdateInstallation, AnOldFileStillInUseStaysListedForTheStartAfter) {
    writeFileBytesAt(at(L"a.dll.del"), "old a");
    writeFileBytesAt(at(L"b.dll.del"), "old b");
    writeFileBytesAt(at(L"ToDelete.txt"), utf8(at(L"a.dll.del")) + "\n" + utf8(at(L"b.dll.del")) + "\n");
    kit::UniqueHandle inUse(
        CreateFileW(at(L"b.dll.del").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(inUse);

    installation.deletePendingFiles();
    inUse.reset();

    EXPECT_FALSE(pathExists(at(L"a.dll.del")));
    EXPECT_TRUE(pathExists(at(L"b.dll.del")));
    EXPECT_EQ(readFileBytes(at(L"ToDelete.txt")), utf8(at(L"b.dll.del")) + "\n");
}

// The old file was already moved aside when its successor cannot take its
// place: that file and every one replaced before it come back, new folders
// go, and "ToDelete.txt" is as it was.
TEST_F(UpdateInstallation, AFileThatCannotBePutInPlaceTakesTheWholeInstallationBack) {
    writeFileBytesAt(at(L"a.dll"), "old a");
    writeFileBytesAt(at(L"b.txt"), "old b");
    writeFileBytesAt(at(L"ToDelete.txt"), "earlier line\n");
    const Snapshot before = folderSnapshot(install);
    writeFileBytesAt(at(L"update\\a.dll"), "new a");
    writeFileBytesAt(at(L"update\\b.txt"), "new b");
    writeFileBytesAt(at(L"update\\extra\\new.txt"), "new file");
    // Held without delete sharing: it cannot be moved.
    kit::UniqueHandle held(
        CreateFileW(at(L"update\\b.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);

    const update::UpdateResult result = installation.installExtractedFiles();
    held.reset();

    EXPECT_EQ(result.outcome, update::UpdateOutcome::notReplaced);
    removeTree(at(L"update"));
    EXPECT_EQ(folderSnapshot(install), before);
}

// A folder left by an update that stopped half-way is not installed with
// the next one.
TEST_F(UpdateInstallation, ALeftoverExtractionFolderIsClearedBeforeExtracting) {
    writeFileBytesAt(at(L"a.txt"), "old a");
    ASSERT_TRUE(CopyFileW((thisProgramFolder() + L"7z.dll").c_str(), at(L"7z.dll").c_str(), FALSE));
    writeFileBytesAt(at(L"update\\stale.txt"), "from a failed update");
    writeFileBytesAt(at(L"update.rar"), rar5Archive({{"a.txt", "new a"}, {"sub/b.txt", "new b"}}));

    const update::UpdateResult result = installation.installArchive();

    EXPECT_TRUE(result.ok()) << result.problem;

    EXPECT_EQ(readFileBytes(at(L"a.txt")), "new a");
    EXPECT_EQ(readFileBytes(at(L"sub\\b.txt")), "new b");
    EXPECT_FALSE(pathExists(at(L"stale.txt")));
    EXPECT_FALSE(pathExists(at(L"update")));
    EXPECT_FALSE(pathExists(at(L"update.rar")));
    EXPECT_EQ(readFileBytes(at(L"ToDelete.txt")), utf8(at(L"a.txt.del")) + "\n");
}

// Steps report how they ended instead of telling the user: a broken
// archive, an extraction without its library, and a "Version.txt" that
// cannot be written, each as its outcome, with nothing installed over.
TEST_F(UpdateInstallation, ABrokenArchiveIsNotExtractedAndTouchesNothing) {
    writeFileBytesAt(at(L"a.txt"), "old a");
    ASSERT_TRUE(CopyFileW((thisProgramFolder() + L"7z.dll").c_str(), at(L"7z.dll").c_str(), FALSE));
    writeFileBytesAt(at(L"ToDelete.txt"), "earlier line\n");
    const Snapshot before = folderSnapshot(install);
    writeFileBytesAt(at(L"update.rar"), "not an archive");

    const update::UpdateResult result = installation.installDownloadedUpdate(1.3f);

    EXPECT_EQ(result.outcome, update::UpdateOutcome::notExtracted);
    EXPECT_FALSE(result.problem.empty());
    EXPECT_EQ(folderSnapshot(install), before);
}

TEST_F(UpdateInstallation, AnExtractionWithoutItsLibraryFailsUnexpectedlyAndTouchesNothing) {
    writeFileBytesAt(at(L"a.txt"), "old a");
    const Snapshot before = folderSnapshot(install);
    writeFileBytesAt(at(L"update.rar"), rar5Archive({{"a.txt", "new a"}}));

    const update::UpdateResult result = installation.installDownloadedUpdate(1.3f);

    EXPECT_EQ(result.outcome, update::UpdateOutcome::failedUnexpectedly);
    EXPECT_FALSE(result.problem.empty());
    EXPECT_EQ(folderSnapshot(install), before);
}

TEST_F(UpdateInstallation, AnUnwritableVersionLeavesTheFilesInPlaceAndTheJournalUncommitted) {
    writeFileBytesAt(at(L"a.txt"), "old a");
    ASSERT_TRUE(CopyFileW((thisProgramFolder() + L"7z.dll").c_str(), at(L"7z.dll").c_str(), FALSE));
    ASSERT_TRUE(CreateDirectoryW(at(L"Version.txt").c_str(), nullptr));  // no file can be written by that name
    writeFileBytesAt(at(L"update.rar"), rar5Archive({{"a.txt", "new a"}}));

    const update::UpdateResult result = installation.installDownloadedUpdate(1.3f);

    EXPECT_EQ(result.outcome, update::UpdateOutcome::versionNotWritten);
    EXPECT_EQ(readFileBytes(at(L"a.txt")), "new a");
    EXPECT_TRUE(pathExists(at(L"UpdateJournal.txt")));
}

// An installation interrupted once every file was in place is finished at
// the next start; when its version cannot be written either, the recovery
// says so (for the box) and the start goes on.
TEST_F(UpdateInstallation, FinishingAnInterruptedUpdateReportsAnUnwritableVersion) {
    writeFileBytesAt(at(L"a.dll"), "new a");
    writeFileBytesAt(at(L"a.dll.del"), "old a");
    ASSERT_TRUE(CreateDirectoryW(at(L"Version.txt").c_str(), nullptr));
    update::Journal journal;
    journal.version = 1.3f;
    journal.entries = {{update::JournalStep::replace, "a.dll"}};
    journal.planned = true;
    writeFileBytesAt(at(L"UpdateJournal.txt"), update::journalText(journal));

    const update::UpdateResult result = installation.recoverInterruptedUpdate();

    EXPECT_EQ(result.outcome, update::UpdateOutcome::versionNotWritten);
    EXPECT_EQ(readFileBytes(at(L"a.dll")), "new a");
    EXPECT_FALSE(pathExists(at(L"UpdateJournal.txt")));
}

// The decision's box for each way a step ends: the user is told of every
// failure but an interrupted installation that could not be undone.
TEST(UpdateFailureBox, EachFailedOutcomeHasItsText) {
    using update::UpdateOutcome;
    const std::pair<UpdateOutcome, const wchar_t*> cases[] = {
        {UpdateOutcome::done, nullptr},
        {UpdateOutcome::unrecovered, nullptr},
        {UpdateOutcome::networkError,
         L"The application hasn't been able to install the update because of network error."},
        {UpdateOutcome::notSigned,
         L"The application hasn't been able to install the update because its signature is not valid."},
        {UpdateOutcome::notExtracted,
         L"The application hasn't been able to install the update because of uncompressing error."},
        {UpdateOutcome::notReplaced,
         L"The application hasn't been able to install the update because of file replacement error."},
        {UpdateOutcome::versionNotWritten,
         L"The application installed the update but the update identifier failed to update."},
        {UpdateOutcome::failedUnexpectedly,
         L"The application hasn't been able to install the update because of unknow error."},
    };
    for (const auto& [outcome, text] : cases) {
        const wchar_t* shown = update::failureBoxText(outcome);
        if (!text)
            EXPECT_EQ(shown, nullptr) << static_cast<int>(outcome);
        else
            EXPECT_STREQ(shown, text) << static_cast<int>(outcome);
    }
}

// A journal that cannot be read as one leaves the recovery nothing to go
// by: no file is deleted or installed over it until someone removes it.
TEST_F(UpdateInstallation, AJournalThatIsNotOneKeepsTheOldFilesAndStopsTheStartsUpdate) {
    writeFileBytesAt(at(L"a.dll"), "new a");
    writeFileBytesAt(at(L"a.dll.del"), "old a");
    writeFileBytesAt(at(L"ToDelete.txt"), utf8(at(L"a.dll.del")) + "\n");
    writeFileBytesAt(at(L"UpdateJournal.txt"), "Talonix update journal 1\nreplace ..\\..\\elsewhere.dll\nplanned\n");
    const Snapshot before = folderSnapshot(install);

    updater.checkForUpdate();

    EXPECT_EQ(folderSnapshot(install), before);
    EXPECT_THAT(boxes, IsEmpty());
}

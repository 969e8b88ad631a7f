// talonix-update-archive: the archive it makes from a folder installs that
// folder, as 7-Zip reads it.
#include <gmock/gmock.h>

#include <bit7z/bit7z.hpp>

#include "Files.h"
#include "ProgramRun.h"
#include "UpdateFixtures.h"

using ::testing::HasSubstr;

namespace {

// Looked up in the test program's own folder, as 7z.dll is below.
const std::wstring kTool = L"talonix-update-archive.exe";

// Google Test makes a new fixture for each test, so each test runs in its own temporary folder,
// which TearDown removes.
class UpdateArchiveTool : public ::testing::Test {
protected:
    void TearDown() override { removeTree(folder); }
    // Runs the tool with the given command line and returns its exit code and output.
    ProgramRun tool(const std::wstring& arguments) const { return runProgram(thisProgramFolder() + kTool, arguments); }

    const std::wstring folder = newTempFolder(L"archive-tool");
};

}  // namespace

// The expected count is three files (the program, b.txt and the empty empty.bin) and three folders
// (sub, sub\deeper and the empty folder); the empty ones make the snapshot comparison check that
// they survive too.
TEST_F(UpdateArchiveTool, MirrorsTheFolderInAnArchive7ZipExtractsWhole) {
    const std::wstring release = folder + L"\\release";
    writeFileBytesAt(release + L"\\Talonix Vivezevad.exe", std::string(200000, 'p'));
    writeFileBytesAt(release + L"\\sub\\b.txt", "new b\r\n");
    writeFileBytesAt(release + L"\\sub\\deeper\\empty.bin", "");
    CreateDirectoryW((release + L"\\empty folder").c_str(), nullptr);
    const std::wstring archive = folder + L"\\update.rar";

    const ProgramRun made = tool(L"\"" + archive + L"\" \"" + release + L"\"");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_THAT(made.output, HasSubstr("3 files, 3 folders"));

    // Extracting with 7-Zip's library as RAR5 and comparing snapshots (relative paths, sizes and
    // CRC-32s) checks the archive with a reader other than the tool.
    bit7z::Bit7zLibrary library(thisProgramFolder() + L"7z.dll");
    bit7z::BitExtractor(library, bit7z::BitFormat::Rar5).extract(archive, folder + L"\\installed");
    EXPECT_EQ(folderSnapshot(folder + L"\\installed"), folderSnapshot(release));
}

// A release folder holds the simulated device library; the user's is the
// maker's, and an update leaves it alone unless asked.
TEST_F(UpdateArchiveTool, LeavesTheDeviceLibraryOutUnlessAsked) {
    const std::wstring release = folder + L"\\release";
    writeFileBytesAt(release + L"\\Talonix Vivezevad.exe", "program");
    writeFileBytesAt(release + L"\\Talonix_API_x32.dll", "simulator");
    bit7z::Bit7zLibrary library(thisProgramFolder() + L"7z.dll");
    bit7z::BitExtractor extractor(library, bit7z::BitFormat::Rar5);

    const ProgramRun plain = tool(L"\"" + folder + L"\\plain.rar\" \"" + release + L"\"");
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_THAT(plain.output, HasSubstr("leaving out Talonix_API_x32.dll"));
    // Without the flag the archive holds only the program, so exactly one item.
    const auto plainItems = extractor.items(folder + L"\\plain.rar");
    ASSERT_EQ(plainItems.size(), 1u);
    EXPECT_EQ(plainItems[0].path, L"Talonix Vivezevad.exe");

    const ProgramRun asked = tool(L"--include-device-library \"" + folder + L"\\asked.rar\" \"" + release + L"\"");
    ASSERT_EQ(asked.exitCode, 0) << asked.output;
    // With --include-device-library both files are in the archive.
    EXPECT_EQ(extractor.items(folder + L"\\asked.rar").size(), 2u);
}

TEST_F(UpdateArchiveTool, ExplainsItselfAndRefusesMistakes) {
    const ProgramRun help = tool(L"--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.output, HasSubstr("Usage: talonix-update-archive [--include-device-library] ARCHIVE FOLDER"));
    EXPECT_THAT(help.output, HasSubstr("Talonix%20Vivezevad%20Application.rar"));

    // Exit code 2 marks a wrong command line (a missing operand or an unknown option); 1 marks a
    // failure with well-formed arguments, such as a missing folder or an archive placed inside the
    // folder.
    EXPECT_EQ(tool(L"only-one-operand").exitCode, 2);
    EXPECT_EQ(tool(L"--frobnicate a b").exitCode, 2);
    EXPECT_EQ(tool(L"\"" + folder + L"\\out.rar\" \"" + folder + L"\\missing\"").exitCode, 1);
    writeFileBytesAt(folder + L"\\release\\a.txt", "a");
    const ProgramRun inside = tool(L"\"" + folder + L"\\release\\update.rar\" \"" + folder + L"\\release\"");
    EXPECT_EQ(inside.exitCode, 1);
    EXPECT_THAT(inside.output, HasSubstr("must not be written inside FOLDER"));
    // The refused archive is not left behind, not even in part.
    EXPECT_FALSE(pathExists(folder + L"\\release\\update.rar"));
}

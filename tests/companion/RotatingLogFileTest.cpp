#include <gmock/gmock.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/RotatingLogFile.h"

namespace {

std::string contentOf(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) return "<none>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class RotatingLogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = L"";
        GetTempPathW(MAX_PATH + 1, temp);
        root = std::wstring(temp) + L"talonix-logs-" + std::to_wstring(GetCurrentProcessId());
        std::filesystem::remove_all(root);
        folder = root + L"\\Logs";
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::wstring root, folder;
};

}  // namespace

// Every run starts a new file; the last five runs are kept whole, newest
// first, and the folder (and its parent) is made on the way.
TEST_F(RotatingLogFileTest, EachRunStartsANewFileAndTheLastFiveAreKeptWhole) {
    for (int run = 1; run <= 7; ++run) {
        RotatingLogFile log(folder, L"Vivezevad");
        ASSERT_TRUE(log.open()) << run;
        log.write("run " + std::to_string(run) + " line 1\n");
        log.write("run " + std::to_string(run) + " line 2\n");
    }
    RotatingLogFile names(folder, L"Vivezevad");
    EXPECT_EQ(names.fileName(0), folder + L"\\Vivezevad.log");
    EXPECT_EQ(names.fileName(3), folder + L"\\Vivezevad.3.log");
    for (int generation = 0; generation < 5; ++generation) {
        const int run = 7 - generation;
        EXPECT_EQ(contentOf(names.fileName(generation)),
                  "run " + std::to_string(run) + " line 1\nrun " + std::to_string(run) + " line 2\n");
    }
    EXPECT_EQ(contentOf(names.fileName(5)), "<none>");
}

// A run that writes more than a file's size goes on in a new file: no line
// is split or lost, and no file passes the size.
TEST_F(RotatingLogFileTest, AFullFileGoesOnInTheNextWithoutSplittingALine) {
    RotatingLogFile log(folder, L"Vivezevad", {100, 3});
    ASSERT_TRUE(log.open());
    const std::string line = "0123456789012345678901234567890123456789\n";  // 41 bytes
    for (int i = 0; i < 5; ++i) log.write(line);
    EXPECT_EQ(contentOf(log.fileName(0)), line);
    EXPECT_EQ(contentOf(log.fileName(1)), line + line);
    EXPECT_EQ(contentOf(log.fileName(2)), line + line);
    EXPECT_EQ(contentOf(log.fileName(3)), "<none>");
}

TEST_F(RotatingLogFileTest, AFolderThatCannotBeMadeIsReportedAndWritesDoNothing) {
    std::filesystem::create_directories(root);
    std::ofstream(std::filesystem::path(folder)) << "a file where the folder should be";
    RotatingLogFile log(folder, L"Vivezevad");
    EXPECT_FALSE(log.open());
    log.write("nowhere\n");
    EXPECT_EQ(contentOf(folder), "a file where the folder should be");
}

/*
 * Tests how an update's added files are listed for the uninstaller. addedFiles takes a journal's
 * add steps in order, and mergeAddedFiles joins them to the listed text as CRLF lines, each path
 * once.
 */
#include <gtest/gtest.h>

#include "update/AddedFilesText.h"

using update::Journal;
using update::JournalStep;

TEST(AddedFilesText, AJournalsAddedFilesAreItsAddStepsInOrder) {
    Journal plan;
    plan.entries = {{JournalStep::folder, "extra"},
                    {JournalStep::add, "extra\\new file.txt"},
                    {JournalStep::replace, "README.txt"},
                    {JournalStep::add, "Animation\\Talonix-Anim5.png"},
                    {JournalStep::replace, "Talonix Vivezevad.exe"}};
    // The folder step and both replace steps are left out, even the folder the first added file
    // lies in.
    EXPECT_EQ(update::addedFiles(plan),
              (std::vector<std::string>{"extra\\new file.txt", "Animation\\Talonix-Anim5.png"}));
}

TEST(AddedFilesText, MergingKeepsEachPathOnceInTheOrderFirstAdded) {
    struct Case {
        const char* name;
        std::string listed;
        std::vector<std::string> added;
        std::string expected;
    };
    const Case cases[] = {
        {"a first list", "", {"a.txt", "sub\\b.dll"}, "a.txt\r\nsub\\b.dll\r\n"},
        {"appended after what is listed", "a.txt\r\n", {"c.txt"}, "a.txt\r\nc.txt\r\n"},
        {"a path already listed stays once", "a.txt\r\nb.txt\r\n", {"b.txt", "a.txt"}, "a.txt\r\nb.txt\r\n"},
        {"LF line ends and a last line without one", "a.txt\nb.txt", {}, "a.txt\r\nb.txt\r\n"},
        {"nothing added, nothing listed", "", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(update::mergeAddedFiles(c.listed, c.added), c.expected) << c.name;
}

// The uninstaller deletes what the list names: nothing outside the install
// folder, and no wildcard, may survive a merge, whoever edited the file.
TEST(AddedFilesText, LinesThatCouldNameAnythingOutsideTheInstallFolderAreDropped) {
    // These are parent steps, drive and UNC roots, rooted paths with either slash, wildcards, a
    // lone dot, a dot segment and an empty segment from a doubled backslash.
    for (const char* line : {"..\\outside.dll", "sub\\..\\..\\outside.dll", "../outside.dll", "C:\\Windows\\x.dll",
                             "\\\\server\\share\\x.dll", "\\x.dll", "/x.dll", "*", "Animation\\*.png", "a?.txt", ".",
                             "sub\\.\\x.dll", "sub\\\\x.dll"}) {
        // Each bad line is both listed and added, so it must be dropped from either source,
        // leaving only kept.txt.
        EXPECT_EQ(update::mergeAddedFiles(std::string(line) + "\r\nkept.txt\r\n", {line}), "kept.txt\r\n") << line;
    }
}

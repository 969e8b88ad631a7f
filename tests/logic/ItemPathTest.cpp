/*
 * Checks safeRelativePath, which turns an archive item's name into a path relative to an output
 * folder, or gives no value. The first test pairs accepted names with the backslash form they come
 * back in. The second lists names for which no value may come back at all.
 */
#include <gtest/gtest.h>

#include <bit7z/itempath.hpp>

using bit7z::safeRelativePath;

// Forward slashes come back as backslashes, and a trailing separator is dropped, so "dir\\" gives
// "dir".
TEST(ItemPath, PlainPathsComeBackWithBackslashes) {
    struct Case {
        const wchar_t* item;
        const wchar_t* relative;
    };
    const Case cases[] = {
        {L"a.txt", L"a.txt"},
        {L"sub\\b.txt", L"sub\\b.txt"},
        {L"sub/deeper/c.bin", L"sub\\deeper\\c.bin"},
        {L"dir\\", L"dir"},
        {L"Talonix Vivezevad.exe", L"Talonix Vivezevad.exe"},
        {L"..name", L"..name"},  // dots inside a name climb nowhere
        {L"a..b\\c", L"a..b\\c"},
        {L"CONSOLE.txt", L"CONSOLE.txt"},
        {L"\u00e9t\u00e9\\\u65e5\u672c.txt", L"\u00e9t\u00e9\\\u65e5\u672c.txt"},
    };
    for (const Case& c : cases) {
        const auto relative = safeRelativePath(c.item);
        // ASSERT rather than EXPECT, since the next line dereferences the optional.
        ASSERT_TRUE(relative.has_value()) << testing::PrintToString(std::wstring(c.item));
        EXPECT_EQ(*relative, c.relative);
    }
}

// Every way an item could land outside the output folder, or somewhere
// Windows would not write what the name says.
TEST(ItemPath, RefusesWhatWouldLeaveTheFolderOrNameSomethingElse) {
    const wchar_t* refused[] = {
        L"",
        L"..\\evil.txt",
        L"../evil.txt",
        L"..",
        L"sub\\..\\..\\evil.txt",
        L"sub/../../evil.txt",
        L"x\\..\\..\\bs.txt",
        L"\\abs.txt",
        L"/abs.txt",
        L"\\\\server\\share\\x.txt",
        L"C:\\drive.txt",
        L"C:drive.txt",
        L"c:/drive.txt",
        L"file.txt:stream",
        L"sub\\.\\a.txt",
        L"sub\\\\a.txt",
        L".. \\evil.txt",
        L"...\\evil.txt",
        L"trailing.\\a.txt",
        L"name ",
        L"a\\b?.txt",
        L"a*.txt",
        L"a<b.txt",
        L"tab\there.txt",
        L"NUL",
        L"sub\\con.txt",
        L"COM1.log",
        L"lpt9",
    };
    // Covers empty names, climbing with "..", rooted, UNC and drive paths, streams, "." or empty
    // parts, trailing dots or spaces, wildcard and control characters, and device names even with
    // an extension.
    for (const wchar_t* item : refused)
        EXPECT_FALSE(safeRelativePath(item).has_value()) << testing::PrintToString(std::wstring(item));
}

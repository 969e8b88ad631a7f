// The program's folder at any length: the forms its files are reached by.
#include <gmock/gmock.h>

#include "common/SystemText.h"

TEST(ProgramFolder, FoldersThatCouldHoldAPathOfMaxPathTakeTheExtendedLengthForm) {
    const std::wstring longName(200, L'x');
    struct Case {
        std::wstring folder, expected;
    };
    const Case cases[] = {
        {L"C:\\Games\\Talonix", L"C:\\Games\\Talonix"},  // short: as it is
        {L"C:\\" + longName, L"\\\\?\\C:\\" + longName},
        {L"C:/" + longName + L"/sub", L"\\\\?\\C:\\" + longName + L"\\sub"},  // "/" is not taken in that form
        {L"\\\\server\\share\\" + longName, L"\\\\?\\UNC\\server\\share\\" + longName},
        {L"\\\\?\\C:\\" + longName, L"\\\\?\\C:\\" + longName},  // already in that form
        {L"relative\\" + longName, L"relative\\" + longName},    // no extended form exists
    };
    for (const Case& c : cases) EXPECT_EQ(extendedLengthFolder(c.folder), c.expected);
}

// Finding the drivers folder and the drivers' names.

#include "DriverPaths.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace drivers;

TEST(DriversFolder, CutBeforeTheLastPlaceOfTheName) {
    struct Case {
        const wchar_t* directory;
        const wchar_t* name;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {L"\\VR\\drivers\\example\\bin\\win64\\", L"example", L"\\VR\\drivers\\"},
        // The last occurrence wins.
        {L"\\example\\drivers\\example\\bin\\win64\\", L"example", L"\\example\\drivers\\"},
        {L"\\VR\\drivers\\talonix_hook\\bin\\win64\\", L"talonix_hook", L"\\VR\\drivers\\"},
        // Name nowhere in the path: the library's own folder is listed.
        {L"\\Tools\\bin\\win64\\", L"example", L"\\Tools\\bin\\win64\\"},
        // Name longer than the directory: unchanged.
        {L"\\a\\", L"example", L"\\a\\"},
        {L"\\example", L"example", L"\\"},
        {L"example\\", L"example", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(driversFolder(c.directory, c.name), c.folder) << c.directory;
}

// The own name is whatever follows "driver_", and is empty when nothing does. A library entry
// gives the text between an exact, case-sensitive "driver_" prefix and its first dot, so
// "driver_foo.old.dll" and "driver_foo.dll" both give "foo". An entry without the prefix gives an
// empty name.
TEST(DriverNames, OwnNameAndLibraryEntries) {
    EXPECT_EQ(ownDriverName(L"driver_talonix_hook"), L"talonix_hook");
    EXPECT_EQ(ownDriverName(L"driver_"), L"");

    struct Case {
        const wchar_t* entry;
        const wchar_t* name;
    };
    const Case cases[] = {
        {L"driver_foo.dll", L"foo"},
        {L"driver_foo.old.dll", L"foo"},  // both reduce to foo
        {L"driver_lighthouse.dll", L"lighthouse"},
        {L"driver_bar", L"bar"},
        {L"helper.dll", L""},
        {L"Driver_foo.dll", L""},  // the prefix is compared exactly
        {L".driver_foo.dll", L""},
        {L"driver", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(driverNameFromLibraryEntry(c.entry), c.name) << c.entry;
}

// Only a top-level object whose "external_drivers" is an array made wholly of strings yields
// folders. A string value, a number inside the array, a missing key, a top-level array, cut-off
// text or empty text all give an empty list.
TEST(ExternalDriverFolders, ArrayOfStringsOnly) {
    struct Case {
        const char* document;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {R"({"jsonid":"vrpathreg","version":1,"external_drivers":["C:\\Tools\\a","D:\\b"]})",
         {"C:\\Tools\\a", "D:\\b"}},
        {R"({"external_drivers":[]})", {}},
        {R"({"runtime":["C:\\VR"]})", {}},
        {R"({"external_drivers":"C:\\a"})", {}},
        {R"({"external_drivers":["C:\\a", 5]})", {}},
        {R"(["external_drivers"])", {}},
        {R"({"external_drivers":["C:\\a")", {}},
        {"", {}},
        {R"({"external_drivers":["C:\\Users\\J\u00fcrgen\\drv"]})", {"C:\\Users\\J\xc3\xbcrgen\\drv"}},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.document);
        EXPECT_EQ(externalDriverFolders(in), c.folders) << c.document;
    }
}

// A driver's section is "driver_" plus its name. The driver counts as off when the runtime text
// has "enable" false or "blocked_by_safe_mode" true, or when the defaults have "enable" false and
// the runtime text does not set "enable" true. Only JSON booleans count, and malformed or empty
// texts turn nothing off.
TEST(TurnedOff, TheRuntimesSectionOrTheDriversDefaultsTurnADriverOff) {
    struct Case {
        const char* runtime;
        const char* defaults;
        bool off;
    };
    const Case cases[] = {
        {R"({"driver_sample": {"enable": false}})", "", true},
        {R"({"driver_sample": {"blocked_by_safe_mode": true}})", "", true},
        {R"({"driver_sample": {"blocked_by_safe_mode": false, "enable": true}})", "", false},
        {"", R"({"driver_sample": {"enable": false}})", true},
        // The user's own "enable" wins over the driver's default.
        {R"({"driver_sample": {"enable": true}})", R"({"driver_sample": {"enable": false}})", false},
        // Another driver's section, strings and numbers for booleans, no
        // section at all, malformed texts: not turned off.
        {R"({"driver_other": {"enable": false}})", "", false},
        {R"({"driver_sample": {"enable": "false"}})", R"({"driver_sample": {"enable": 0}})", false},
        {R"({"driver_sample": false})", R"([1, 2])", false},
        {"{ not json", "{", false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(turnedOff(L"sample", c.runtime, c.defaults), c.off) << c.runtime << " | " << c.defaults;
}

// Only a string first element of the "config" array is returned. An empty array, a number first, a
// string in place of the array, a top-level array, non-JSON text or empty text all give an empty
// string.
TEST(FirstConfigFolder, TheFirstStringOfTheConfigArray) {
    EXPECT_EQ(firstConfigFolder(R"({"config": ["C:\\VR\\config", "D:\\other"]})"), "C:\\VR\\config");
    for (const char* text :
         {R"({"config": []})", R"({"config": [3]})", R"({"config": "C:\\VR"})", "[]", "nonsense", ""})
        EXPECT_EQ(firstConfigFolder(text), "") << text;
}

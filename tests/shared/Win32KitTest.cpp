// The kit's owners give back exactly what they own, once, without touching
// the caller's last error; its text conversions say what they lose.
#include "shared/Win32Kit.h"

#include <gtest/gtest.h>

namespace {

bool isOpen(HANDLE handle) {
    DWORD flags = 0;
    // GetHandleInformation succeeds only for a handle open in this process, which tells a closed
    // handle from an open one.
    return GetHandleInformation(handle, &flags) != FALSE;
}

// An unnamed manual-reset event serves as a real handle for these tests.
HANDLE newEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

TEST(UniqueHandle, ClosesOnceWhateverPathItsHandleTakes) {
    HANDLE raw = newEvent();
    { const kit::UniqueHandle owner(raw); }
    EXPECT_FALSE(isOpen(raw)) << "closed at the end of its scope";

    kit::UniqueHandle first(newEvent());
    HANDLE moved = first.get();
    kit::UniqueHandle second(std::move(first));
    // A moved-from owner tests false.
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), moved);
    first = std::move(second);  // a move-assignment closes nothing it does not own
    // moved is open and owned by first again.
    EXPECT_TRUE(isOpen(moved));

    // release hands the handle out, so the later reset on the now-empty owner closes nothing.
    HANDLE kept = first.release();
    first.reset();
    EXPECT_TRUE(isOpen(kept)) << "a released handle is the caller's";
    CloseHandle(kept);
}

TEST(UniqueHandle, NullAndInvalidAreBothNoHandle) {
    // Both null and INVALID_HANDLE_VALUE count as empty, and closing an empty owner returns true.
    for (HANDLE none : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        kit::UniqueHandle owner(none);
        EXPECT_FALSE(owner);
        EXPECT_TRUE(owner.close()) << "nothing to close is no failure";
    }
    EXPECT_FALSE(kit::UniqueFindHandle());
}

TEST(UniqueHandle, ACloseNeverChangesTheLastErrorAndReportsItsOwnResult) {
    kit::UniqueHandle owner(newEvent());
    HANDLE next = newEvent();
    // The last error is set before reset, which closes the old handle; it must still read the same
    // afterwards.
    SetLastError(ERROR_FILE_NOT_FOUND);
    owner.reset(next);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(owner.close());
    EXPECT_FALSE(owner);

    // A value that names nothing: its close fails, and says so.
    kit::UniqueHandle bogus(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FF0)));
    EXPECT_FALSE(bogus.close());
}

TEST(UniqueFindHandle, EndsTheSearch) {
    wchar_t windows[MAX_PATH] = L"";
    GetWindowsDirectoryW(windows, MAX_PATH);
    WIN32_FIND_DATAW entry;
    // The listing of the Windows folder always has a first entry, so the search opens.
    kit::UniqueFindHandle search(FindFirstFileW((std::wstring(windows) + L"\\*").c_str(), &entry));
    ASSERT_TRUE(search);
    HANDLE raw = search.get();
    EXPECT_TRUE(search.close());
    // FindNextFileW fails on the handle once close has ended the search.
    EXPECT_FALSE(FindNextFileW(raw, &entry)) << "the search handle is gone";
}

TEST(TextConversions, EachNamedByItsCodePage) {
    const std::string utf8 = "A\xC3\xA9\xCE\xA9\xF0\x9F\x8E\xAF";  // A é Ω and a character beyond the BMP
    const std::wstring wide = kit::wideFromUtf8(utf8);
    // The character beyond the BMP becomes a UTF-16 surrogate pair.
    EXPECT_EQ(wide, std::wstring(L"A\u00E9\u03A9") + L"\xD83C\xDFAF");
    EXPECT_EQ(kit::utf8FromWide(wide), utf8);

    const std::string broken = "ok\xC3";  // cut inside a character
    // The lenient conversion replaces the cut sequence with U+FFFD, while the strict one returns
    // an empty string.
    EXPECT_EQ(kit::wideFromUtf8(broken), L"ok\uFFFD");
    EXPECT_EQ(kit::wideFromStrictUtf8(broken), L"");
    // Latin-1 maps each byte to the code point of the same value.
    EXPECT_EQ(kit::wideFromLatin1("\xE9\xFF"), L"\u00E9\u00FF");
    EXPECT_EQ(kit::wideFromUtf8(""), L"");
}

TEST(TextConversions, TheAnsiPageSaysWhatItCannotHold) {
    struct Case {
        const wchar_t* text;
        bool lossy;
    };
    const UINT page = GetACP();
    for (const Case& c : {Case{L"plain", false}, Case{L"\u03A9mega", true}, Case{L"\u0101", true}}) {
        // lossy starts as the opposite of the expected answer, so the test sees the function set
        // it.
        bool lossy = !c.lossy;
        const std::string bytes = kit::ansiFromWide(c.text, &lossy);
        // On a UTF-8 ANSI page nothing is lost, so no expectation applies there.
        if (page == CP_UTF8) continue;  // every character has a place
        EXPECT_EQ(lossy, c.lossy) << "code page " << page << ", text " << testing::PrintToString(std::wstring(c.text));
        if (!c.lossy) {
            // The round trip is checked only for text the page can hold.
            EXPECT_EQ(kit::wideFromAnsi(bytes), c.text);
        }
    }
}

}  // namespace

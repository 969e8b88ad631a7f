/*
 * Tests the per-user start-with-Windows switch against the real HKEY_CURRENT_USER registry: the
 * Run value that set() writes, the Task Manager approval value that can override it, and state(),
 * which reads both back. It also checks the two pure helpers. One decides whether a Run command
 * starts a given program, and the other decides whether an approval blob means enabled. TearDown
 * deletes both values after every test.
 */
#include <gmock/gmock.h>
#include <windows.h>

#include "common/StartWithWindows.h"

namespace sww = start_with_windows;

namespace {

// The user's Run entry and Task Manager's switch for it, as the test found
// them, given back afterwards.
class StartWithWindowsTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Both values are deleted whether or not the test created them. A value that is already
        // gone only makes the call return an error, and the result is ignored.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, sww::kRunKey, sww::kValueName);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, sww::kApprovedKey, sww::kValueName);
    }
    static void setApproval(BYTE first) {
        // Only the first byte is set and the other eleven stay zero. The tests vary only this byte
        // to move between enabled and disabled.
        BYTE data[12] = {first};
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, sww::kApprovedKey, sww::kValueName, REG_BINARY, data, sizeof data),
                  ERROR_SUCCESS);
    }
    static std::wstring runValue() {
        wchar_t text[600] = L"";
        // RegGetValueW takes the buffer size in bytes, so this is sizeof the array and not its
        // 600-character count.
        DWORD size = sizeof text;
        if (RegGetValueW(HKEY_CURRENT_USER, sww::kRunKey, sww::kValueName, RRF_RT_REG_SZ, nullptr, text, &size) !=
            ERROR_SUCCESS)
            return L"<none>";
        return text;
    }

    const std::wstring program = L"C:\\Program Files\\Talonix Vivezevad\\Talonix Vivezevad.exe";
};

}  // namespace

TEST_F(StartWithWindowsTest, TheSwitchReadsBackWhatWindowsWillDo) {
    EXPECT_EQ(sww::state(program), sww::State::Off);
    ASSERT_TRUE(sww::set(true, program));
    // The path is written in quotes so that the spaces in it do not split the command, and
    // --minimised follows.
    EXPECT_EQ(runValue(), L"\"" + program + L"\" --minimised");
    EXPECT_EQ(sww::state(program), sww::State::On);

    setApproval(0x03);  // Task Manager: "Disabled"
    EXPECT_EQ(sww::state(program), sww::State::DisabledInTaskManager);
    setApproval(0x02);
    EXPECT_EQ(sww::state(program), sww::State::On);

    setApproval(0x03);
    // With the approval still at the disabled byte, set(true) must also override it, because
    // state() reads On again straight afterwards.
    ASSERT_TRUE(sww::set(true, program));  // the user turns it on again here
    EXPECT_EQ(sww::state(program), sww::State::On);

    // A Run entry for the same file name in another folder does not count as this program's entry.
    EXPECT_EQ(sww::state(L"D:\\Elsewhere\\Talonix Vivezevad.exe"), sww::State::Off) << "another copy's entry";
    ASSERT_TRUE(sww::set(false, program));
    EXPECT_EQ(runValue(), L"<none>");
    EXPECT_EQ(sww::state(program), sww::State::Off);
    EXPECT_TRUE(sww::set(false, program)) << "nothing to remove is no failure";
}

TEST(StartWithWindowsCommand, RecognisesThisProgramInARunCommand) {
    const std::wstring program = L"C:\\Apps\\Talonix Vivezevad.exe";
    const struct {
        const wchar_t* command;
        bool ours;
    } cases[] = {
        {L"\"C:\\Apps\\Talonix Vivezevad.exe\" --minimised", true},
        {L"\"c:\\apps\\TALONIX VIVEZEVAD.EXE\"", true},
        {L"C:\\Apps\\Talonix Vivezevad.exe --minimised", true},
        {L"C:\\Apps\\Talonix Vivezevad.exe", true},
        {L"C:\\Apps\\Talonix Vivezevad.exe2", false},
        {L"\"C:\\Apps\\Other.exe\" \"C:\\Apps\\Talonix Vivezevad.exe\"", false},
        {L"\"C:\\Apps\\Talonix Vivezevad.exe", false},
        {L"", false},
    };
    // The cases show the rules. Case is ignored and quotes are optional, and arguments may follow.
    // The path must be the first token and must end at a space or at the end of the string ("exe2"
    // fails), and an unclosed quote fails.
    for (const auto& c : cases) EXPECT_EQ(sww::commandStarts(c.command, program), c.ours) << c.command;
    const uint8_t enabled[] = {0x02, 0, 0}, disabled[] = {0x03, 0, 0};
    // With no approval value present the entry counts as approved. If a value exists but has zero
    // length, the entry is not approved.
    EXPECT_TRUE(sww::approvedByTaskManager(nullptr, 0, false));
    EXPECT_TRUE(sww::approvedByTaskManager(enabled, 3, true));
    EXPECT_FALSE(sww::approvedByTaskManager(disabled, 3, true));
    EXPECT_FALSE(sww::approvedByTaskManager(enabled, 0, true));
}

// The "CHANNELS BINDING" page through the window, with the simulated
// devices: boxes per column, bindings changed through the "Add output"
// lists and "Remove", "Identify", the page buttons, "Channels.txt", and
// devices that change or vanish while the program runs (steering file).
#include <gmock/gmock.h>

#include "CompanionProcess.h"
#include "NativeGameClient.h"
#include "SimTestSupport.h"
#include "WindowDriver.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int kLabel = 193, kRemove = 194, kIdentify = 195, kNameButton = 192, kSteamVR = 196, kNative = 197,
              kAddList = 426, kSave = 1451;

const std::string kRig =
    "research_interval_ms 0\n"
    "battery 87\n"
    "steer steer.txt\n"
    "device 2 90 1 Butt unit\n"
    "device 2 80 1 Second butt\n"
    "device pool 55 1 Recoil one 7X\n"
    "device pool 30 0 Spare unit\n"
    "device 7 40 1 Vest unit\n";

struct Found {
    int id, x, y;
    HWND window;
};

BOOL CALLBACK findAt(HWND child, LPARAM param) {
    auto* found = reinterpret_cast<Found*>(param);
    if (GetDlgCtrlID(child) != found->id) return TRUE;
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    if (r.left == found->x && (found->y < 0 || r.top == found->y)) {
        found->window = child;
        return FALSE;
    }
    return TRUE;
}

class ChannelsPage : public ::testing::Test {
protected:
    explicit ChannelsPage(const std::string& rig = kRig) : companion(rig) {}

    void showPage() {
        ui.commandAndWait(1452);
        ui.commandAndWait(144);
        ASSERT_TRUE(companion.waitFor([&] { return ui.visible(kSave); }, 5000));
    }
    // A page-4 control by its column (and device slot), at the design size.
    HWND control(int id, int column, int slot = -1) const {
        const int x0 = 190 * column;
        Found found{id, 0, -1, nullptr};
        switch (id) {
            case kLabel:
                found.x = x0 + 15, found.y = 272 + 65 * slot;
                break;
            case kRemove:
                found.x = x0 + 100, found.y = 272 + 65 * slot + 49;
                break;
            case kIdentify:
                found.x = x0 + 15, found.y = 272 + 65 * slot + 49;
                break;
            default:
                found.x = x0 + 20;
                break;
        }
        EnumChildWindows(companion.window(), findAt, reinterpret_cast<LPARAM>(&found));
        return found.window;
    }
    bool boxShown(int column, int slot) const { return IsWindowVisible(control(kLabel, column, slot)) != FALSE; }
    std::wstring boxText(int column, int slot) const {
        wchar_t text[256] = L"";
        GetWindowTextW(control(kLabel, column, slot), text, 256);
        return text;
    }
    void click(int id, int column, int slot = -1) const {
        HWND button = control(id, column, slot);
        DWORD_PTR result = 0;
        SendMessageTimeoutW(companion.window(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                            reinterpret_cast<LPARAM>(button), SMTO_BLOCK, 10000, &result);
    }
    // Picks `name` in column `column`'s "Add output" list as a user does.
    void add(int column, const std::wstring& name) const {
        HWND list = control(kAddList, column);
        LRESULT row = SendMessageW(list, CB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>(name.c_str()));
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
        DWORD_PTR result = 0;
        SendMessageTimeoutW(companion.window(), WM_COMMAND, MAKEWPARAM(kAddList, CBN_SELCHANGE),
                            reinterpret_cast<LPARAM>(list), SMTO_BLOCK, 10000, &result);
    }
    // The first refresh comes about 10 s after start-up.
    bool waitForBoxes(int column, int slot, bool shown = true) const {
        return companion.waitFor([&] { return boxShown(column, slot) == shown; }, 15000);
    }
    bool called(const std::string& call) const {
        for (const std::string& line : companion.calls())
            if (line == call) return true;
        return false;
    }

    CompanionProcess companion;
    WindowDriver ui{companion};
};

}  // namespace

TEST_F(ChannelsPage, BindingsChangeThroughTheListsAndTheBoxes) {
    ASSERT_TRUE(companion.start());
    showPage();
    // Before the first refresh: no boxes, and a selection does nothing.
    EXPECT_FALSE(boxShown(0, 0));
    add(2, L"Add output");
    ASSERT_TRUE(waitForBoxes(0, 1));
    EXPECT_EQ(boxText(0, 0), L"Butt unit\nBattery : 90\nConnected");
    EXPECT_EQ(boxText(0, 1), L"Second butt\nBattery : 80\nConnected");
    EXPECT_FALSE(boxShown(0, 2));
    EXPECT_TRUE(boxShown(5, 0));
    EXPECT_FALSE(boxShown(2, 0));
    EXPECT_EQ(ui.itemCount(kAddList), 3) << "\"Add output\" and the two devices of the pool";

    // A device in two channels; the 13-character name breaks after 11.
    add(2, L"Recoil one 7X");
    add(0, L"Recoil one 7X");
    ASSERT_TRUE(companion.waitFor([&] { return boxShown(2, 0) && boxShown(0, 2); }, 3000));
    EXPECT_EQ(boxText(2, 0), L"Recoil one \nX\nBattery : 55\nConnected");
    // The same device twice, quickly: once.
    add(3, L"Spare unit");
    add(3, L"Spare unit");
    ASSERT_TRUE(waitForBoxes(3, 0));
    Sleep(400);
    EXPECT_FALSE(boxShown(3, 1));
    EXPECT_EQ(boxText(3, 0), L"Spare unit\nBattery : 30\nPaired");

    // The added device gets its channel's kicks from a native game.
    ui.pick(126, 3);  // "Pistol 1" targeted
    NativeGameClient game;
    ASSERT_TRUE(game.connect(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 5000));
    ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
    ASSERT_TRUE(game.send(NativeGameClient::kickText(200, 5)));
    ASSERT_TRUE(companion.waitFor([&] { return called("KickChannel(200, 4) -> [Recoil one 7X]"); }, 3000));

    // Removed from one channel, kept in the other.
    click(kRemove, 2, 0);
    ASSERT_TRUE(waitForBoxes(2, 0, false));
    EXPECT_TRUE(companion.waitForLog("Channel : Recoil one 7X removed from channel 2\n"));
    Sleep(400);
    EXPECT_TRUE(boxShown(0, 2));

    click(kIdentify, 0, 0);
    EXPECT_TRUE(companion.waitFor([&] { return called("TestDevice(\"Butt unit\")"); }, 3000));
    click(kNameButton, 1);
    EXPECT_TRUE(companion.waitFor([&] { return called("RumbleChannel(204, 1.0, 3) -> []"); }, 3000));

    click(kSave, 2);  // "Save channels order" (found by its place under column 2)
    EXPECT_EQ(companion.readProgramFile(L"Channels.txt"),
              "Butt_unit Second_butt Recoil_one_7X |  |  | Spare_unit |  | Vest_unit");
    EXPECT_TRUE(companion.waitForLog("Files : Save device Recoil_one_7X in channel 0\n"));

    // "Native Games" in the "Vest" column: page 3 with "Vest" targeted.
    click(kNative, 5);
    ASSERT_TRUE(companion.waitFor([&] { return ui.visible(122) && !ui.visible(kSave); }, 3000));
    EXPECT_EQ(ui.selection(126), 6);
    ui.commandAndWait(144);
    click(kSteamVR, 0);
    ASSERT_TRUE(companion.waitFor([&] { return ui.visible(114); }, 3000));
    EXPECT_EQ(ui.selection(126), 1);
    EXPECT_EQ(companion.close(), 0);
}

class CrowdedChannelsPage : public ChannelsPage {
protected:
    CrowdedChannelsPage()
        : ChannelsPage(
              "research_interval_ms 0\nsteer steer.txt\n"
              "device 3 91 1 D1\ndevice 3 92 1 D2\ndevice 3 93 1 D3\ndevice 3 94 1 D4\n"
              "device 3 95 1 D5\ndevice 3 96 1 D6\ndevice 3 97 1 D7\n"
              "device 4 50 1 \xCE\xA9mega unit\n"
              "device 5 60 1 " +
              std::string(200, 'N') + "\n") {}
};

TEST_F(CrowdedChannelsPage, FiveOfSevenShownAndChangesWhileRunningAreHarmless) {
    ASSERT_TRUE(companion.start());
    showPage();
    ASSERT_TRUE(waitForBoxes(1, 4));
    EXPECT_EQ(boxText(1, 4), L"D5\nBattery : 95\nConnected");
    // The fifth box and its buttons lie inside the window, above the
    // switches along its bottom.
    RECT client{}, autoResearch{};
    GetClientRect(companion.window(), &client);
    GetWindowRect(ui.control(129), &autoResearch);
    MapWindowPoints(HWND_DESKTOP, companion.window(), reinterpret_cast<POINT*>(&autoResearch), 2);
    for (int id : {kLabel, kRemove, kIdentify}) {
        RECT r{};
        GetWindowRect(control(id, 1, 4), &r);
        MapWindowPoints(HWND_DESKTOP, companion.window(), reinterpret_cast<POINT*>(&r), 2);
        EXPECT_LE(r.bottom, client.bottom) << id;
        EXPECT_LE(r.bottom, autoResearch.top) << id;
    }
    EXPECT_EQ(boxText(3, 0).size(), 199u) << "a 200-character name is cut to fit the box";
    EXPECT_EQ(boxText(3, 0).substr(0, 13), std::wstring(11, L'N') + L"\n" + L"N");

    // D1 vanishes: its box still shows it until the next refresh; its
    // buttons reach nothing (not D2, now first in the channel).
    companion.steer("vanish D1");
    companion.steer("battery 7 D2");
    companion.steer("connected 0 D2");
    ASSERT_TRUE(companion.waitFor(
        [&] {
            return readText(companion.folder() + L"calls.log").find("# steer: connected 0 D2") != std::string::npos;
        },
        3000));
    click(kRemove, 1, 0);
    click(kIdentify, 1, 0);
    EXPECT_TRUE(companion.waitForLog("Channels : Remove: the device of box 0 is no longer in channel number 1\n"));
    EXPECT_TRUE(companion.waitForLog("Channels : Identify: the device of box 0 is no longer in channel number 1\n"));
    EXPECT_THAT(companion.settledLog(), Not(HasSubstr("removed from channel")));
    // The next refresh shows the channel as it now is.
    ASSERT_TRUE(companion.waitFor(
        [&] { return boxText(1, 0) == L"D2\nBattery : 7\nPaired" && boxText(1, 4) == L"D6\nBattery : 96\nConnected"; },
        15000))
        << testing::PrintToString(boxText(1, 0)) << " " << testing::PrintToString(boxText(1, 4));

    // "Channels.txt": names beyond Latin-1 keep their low 8 bits, and say so.
    click(kSave, 2);
    EXPECT_EQ(companion.readProgramFile(L"Channels.txt"),
              " | D2 D3 D4 D5 D6 D7 | \xA9mega_unit | " + std::string(200, 'N') + " |  | ");
    EXPECT_TRUE(companion.waitForLog("beyond Latin-1"));

    // A "Channels.txt" that cannot be written (held by another program; a
    // read-only attribute does not stop root under Wine) is left as it is,
    // and the log says so.
    const std::wstring file = companion.programFolder() + L"Channels.txt";
    kit::UniqueHandle held(
        CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    companion.steer("vanish D3");
    click(kSave, 2);
    EXPECT_TRUE(companion.waitForLog("\"Channels.txt\" could not be written"));
    held.reset();
    EXPECT_THAT(companion.readProgramFile(L"Channels.txt"), HasSubstr("D3"));
    EXPECT_EQ(companion.close(), 0);
}

// "Save channels order" replaces the file whole: when the new content cannot
// be completed (here its temporary file cannot be made, as on a full disk)
// the old binding stays byte for byte, and the log says so.
TEST_F(ChannelsPage, AWriteThatCannotCompleteLeavesTheOldFile) {
    const std::string old = "Butt_unit |  |  |  |  | Vest_unit";
    companion.writeProgramFile(L"Channels.txt", old);
    ASSERT_TRUE(companion.start());
    showPage();
    const std::wstring temp =
        companion.programFolder() + L"Channels.txt." + std::to_wstring(GetProcessId(companion.process())) + L".tmp";
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    ASSERT_TRUE(waitForBoxes(0, 1));  // the first refresh fills the lists
    add(2, L"Recoil one 7X");
    ASSERT_TRUE(waitForBoxes(2, 0));
    click(kSave, 2);
    EXPECT_TRUE(companion.waitForLog("Files : \"Channels.txt\" could not be written"));
    EXPECT_EQ(companion.readProgramFile(L"Channels.txt"), old);

    RemoveDirectoryW(temp.c_str());
    click(kSave, 2);
    const std::string saved = "Butt_unit Second_butt |  | Recoil_one_7X |  |  | Vest_unit";
    EXPECT_TRUE(companion.waitFor([&] { return companion.readProgramFile(L"Channels.txt") == saved; }, 3000));
    EXPECT_EQ(GetFileAttributesW(temp.c_str()), INVALID_FILE_ATTRIBUTES) << "no temporary file is left";
    EXPECT_EQ(companion.close(), 0);
}

// Any program may post to the window: the page's refresh notice carries
// nothing, so a forged one with a made-up pointer is harmless, and the
// refreshes go on.
TEST_F(ChannelsPage, ForgedRefreshNoticesAreHarmless) {
    ASSERT_TRUE(companion.start());
    showPage();
    constexpr UINT kChannelSnapshotMessage = WM_APP + 1;
    for (LPARAM forged : {LPARAM(0x10), LPARAM(-64)})  // in pages no process has
        PostMessageW(companion.window(), kChannelSnapshotMessage, 0, forged);
    ASSERT_TRUE(waitForBoxes(0, 1));
    for (LPARAM forged : {LPARAM(0x10), LPARAM(-64)})
        PostMessageW(companion.window(), kChannelSnapshotMessage, 0, forged);
    add(2, L"Recoil one 7X");
    ASSERT_TRUE(waitForBoxes(2, 0));
    EXPECT_EQ(boxText(2, 0), L"Recoil one \nX\nBattery : 55\nConnected");
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeProcess(companion.process(), &exitCode) && exitCode == STILL_ACTIVE);
    EXPECT_EQ(companion.close(), 0);
}

// The window's notices name their kind in wParam; a kind no service posts is
// refused with a line, and the real ones go on arriving.
TEST_F(ChannelsPage, NoticesOfUnknownKindAreRefused) {
    ASSERT_TRUE(companion.start());
    showPage();
    constexpr UINT kNoticeMessage = WM_APP + 1;
    for (WPARAM forged : {WPARAM(6), WPARAM(-1)}) PostMessageW(companion.window(), kNoticeMessage, forged, 0);
    EXPECT_TRUE(companion.waitForLog("Window : a notice of unknown kind 6 refused\n"));
    EXPECT_TRUE(companion.waitForLog("Window : a notice of unknown kind 4294967295 refused\n"));
    ASSERT_TRUE(waitForBoxes(0, 1));
    add(2, L"Recoil one 7X");
    ASSERT_TRUE(waitForBoxes(2, 0));
    EXPECT_EQ(companion.close(), 0);
}

// The main window's pages, tab bar and advanced settings, driven from
// outside by control ids as a user's clicks arrive.
#include <gmock/gmock.h>

#include "CompanionProcess.h"
#include "NativeGameClient.h"
#include "WindowDriver.h"

namespace {

constexpr COLORREF kGreen = RGB(6, 184, 89), kDarkGreen = RGB(43, 70, 58);

class MainWindowPages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(companion.start());
        // The window is shown, then its first page without the advanced
        // controls (hidden one after another: wait for all of them).
        ASSERT_TRUE(waitUntil([&] {
            for (int id : {144, 1453, 190, 1911, 173, 126})
                if (visible(id)) return false;
            return visible(136);
        })) << "advanced-only controls still shown at start";
    }

    HWND control(int id) const { return ui.control(id); }
    bool visible(int id) const { return ui.visible(id); }
    void command(int id, int code = BN_CLICKED) const { ui.command(id, code); }
    COLORREF onScreen(int id) const { return ui.onScreen(id); }
    bool waitUntil(const std::function<bool()>& pred) const { return companion.waitFor(pred, 5000); }

    CompanionProcess companion;
    WindowDriver ui{companion};
};

}  // namespace

TEST_F(MainWindowPages, AdvancedTabsComeAndGoAndTheirPagesFallBackToPageOne) {
    for (int id : {136, 137, 138, 1452, 129, 112}) EXPECT_TRUE(visible(id)) << id;
    ASSERT_TRUE(waitUntil([&] { return onScreen(136) == kGreen; })) << "page 1 is current";

    command(144);  // the channels tab is hidden: page 1 stays
    Sleep(200);
    EXPECT_EQ(onScreen(136), kGreen);

    command(1452);
    ASSERT_TRUE(waitUntil([&] {
        return visible(144) && visible(1453) && visible(190) && visible(1911) && visible(173) && visible(126);
    }));
    command(144);
    ASSERT_TRUE(waitUntil([&] { return onScreen(144) == kGreen && onScreen(136) == kDarkGreen; }));

    command(1452);  // off while on page 4: back to page 1
    ASSERT_TRUE(waitUntil([&] { return !visible(144) && !visible(1453) && !visible(126) && onScreen(136) == kGreen; }))
        << visible(144) << visible(1453) << visible(126) << " " << std::hex << onScreen(136);
    command(1452);  // on again: page 1 is kept
    ASSERT_TRUE(waitUntil([&] { return visible(144); }));
    // The tabs are repainted a moment after they show again.
    EXPECT_TRUE(waitUntil([&] { return onScreen(136) == kGreen && onScreen(144) == kDarkGreen; }))
        << std::hex << onScreen(136) << " " << onScreen(144);
    command(137);
    ASSERT_TRUE(waitUntil([&] { return onScreen(137) == kGreen && onScreen(136) == kDarkGreen; }));
    EXPECT_EQ(companion.close(), 0);
}

// The selector designates the targeted channel while advanced settings are
// shown; hiding them targets "All" again, and showing them its selection.
TEST_F(MainWindowPages, TheTargetedChannelFollowsTheSelectorWhileAdvancedIsShown) {
    NativeGameClient game;
    ASSERT_TRUE(game.connect(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 5000));
    ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
    auto kickReaches = [&](int power) {
        size_t before = companion.outputs().size();
        EXPECT_TRUE(game.send(NativeGameClient::kickText(power, 5)));  // target byte 5: channel code 4 only
        Sleep(300);
        std::vector<std::string> all = companion.outputs();
        return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
    };
    EXPECT_THAT(kickReaches(10), ::testing::ElementsAre("KickChannel(10, 0)")) << "\"All\" targeted at start";

    command(1452);
    ASSERT_TRUE(waitUntil([&] { return visible(126); }));
    SendMessageW(control(126), CB_SETCURSEL, 3, 0);  // "Pistol 1", channel code 4
    command(126, CBN_SELCHANGE);
    Sleep(200);
    EXPECT_THAT(kickReaches(11), ::testing::ElementsAre("KickChannel(11, 4)"));

    command(1452);
    Sleep(200);
    EXPECT_THAT(kickReaches(12), ::testing::ElementsAre("KickChannel(12, 0)"));
    EXPECT_EQ(SendMessageW(control(126), CB_GETCURSEL, 0, 0), 3) << "the selector keeps its index";
    command(1452);
    Sleep(200);
    EXPECT_THAT(kickReaches(13), ::testing::ElementsAre("KickChannel(13, 4)"));
    EXPECT_EQ(companion.close(), 0);
}

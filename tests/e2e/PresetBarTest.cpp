// The preset bar through the window: selection, saving and deleting with
// their message boxes, checked against "Profils.txt" and against what the
// program then does (a native kick of 200 shows the "All" channel's kick
// multiplier, which each preset sets differently).
#include <gmock/gmock.h>

#include "CompanionProcess.h"
#include "NativeGameClient.h"
#include "PresetText.h"
#include "WindowDriver.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int kSelector = 125, kSave = 127, kDelete = 128;

PresetText presetWithKickCoef(const std::string& name, int coef) {
    PresetText preset{name};
    preset.channels[6].nativeKickPowerCoef = coef;
    return preset;
}

class PresetBar : public ::testing::Test {
protected:
    void SetUp() override {
        // "last" in the middle of the file: the selector leaves it out.
        companion.writeProgramFile(L"Profils.txt", presetWithKickCoef("alpha", 50).line() + "\n" +
                                                       presetWithKickCoef("last", 100).line() + "\n" +
                                                       presetWithKickCoef("beta", 150).line() + "\n" +
                                                       presetWithKickCoef("gamma", 80).line() + "\n");
        ASSERT_TRUE(companion.start());
        ASSERT_TRUE(game.connect(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 5000));
        ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
    }

    // The power a native kick of 200 arrives with now.
    int kickOf200() {
        size_t before = companion.outputs().size();
        EXPECT_TRUE(game.send(NativeGameClient::kickText(200, 1)));
        if (!companion.waitForOutputs(before + 1)) return -1;
        unsigned power = 0;
        sscanf(companion.outputs()[before].c_str(), "KickChannel(%u", &power);
        return static_cast<int>(power);
    }
    void pick(int item) { ui.pick(kSelector, item); }
    std::vector<std::wstring> items() const {
        std::vector<std::wstring> out;
        for (int i = 0; i < ui.itemCount(kSelector); ++i) out.push_back(ui.itemText(kSelector, i));
        return out;
    }
    std::string file() const { return companion.readProgramFile(L"Profils.txt"); }
    void saveAs(const std::wstring& name) {
        pick(static_cast<int>(items().size()) - 1);  // "<new>": nothing selected
        ui.setText(kSelector, name);
        ui.commandAndWait(kSave);
    }

    CompanionProcess companion;
    WindowDriver ui{companion};
    NativeGameClient game;
};

}  // namespace

TEST_F(PresetBar, StartsOnLastAndEachItemAppliesItsOwnValues) {
    EXPECT_THAT(items(), ::testing::ElementsAre(L"alpha", L"beta", L"gamma", L"<new>"));
    EXPECT_EQ(ui.selection(kSelector), -1) << "\"last\" is applied, never an item";
    EXPECT_EQ(kickOf200(), 200);
    pick(1);
    EXPECT_EQ(kickOf200(), 255) << "beta: 200 x 150 %, limited";
    pick(0);
    EXPECT_EQ(kickOf200(), 100);
    pick(3);  // "<new>" applies nothing and leaves an empty, unselected field
    EXPECT_EQ(ui.selection(kSelector), -1);
    EXPECT_EQ(kickOf200(), 100);
}

TEST_F(PresetBar, NewNamesAreSavedWithUnderscoresAndSelectBackTheirValues) {
    pick(0);  // alpha's values
    saveAs(L"my first preset");
    pick(1);  // beta's
    saveAs(L"second");
    EXPECT_THAT(items(), ::testing::ElementsAre(L"alpha", L"beta", L"gamma", L"my_first_preset", L"second", L"<new>"));
    EXPECT_EQ(ui.selection(kSelector), 4) << "the saved item is selected";
    EXPECT_THAT(file(), HasSubstr("\nmy_first_preset "));
    EXPECT_THAT(file(), HasSubstr("\nsecond "));
    pick(3);
    EXPECT_EQ(kickOf200(), 100);
    pick(4);
    EXPECT_EQ(kickOf200(), 255);

    // Saving over a selected item rewrites its line in place.
    pick(2);  // gamma, 80 %
    pick(3);  // my_first_preset: 50 %
    ui.commandAndWait(kSave);
    EXPECT_EQ(ui.itemCount(kSelector), 6);
}

TEST_F(PresetBar, EmptyAndReservedNamesOnlyShowTheErrorBox) {
    const std::string before = file();
    struct Case {
        std::wstring name, message;
    };
    const Case cases[] = {
        {L"", L"Error : the preset name is empty. Please write a preset name."},
        {L"default", L"Error : the preset name is reserved. Please write another preset name."},
        {L"last", L"Error : the preset name is reserved. Please write another preset name."},
    };
    for (const Case& c : cases) {
        pick(3);
        ui.setText(kSelector, c.name);
        ui.command(kSave);
        EXPECT_EQ(ui.answerMessageBox(L"Preset creation error", IDOK), c.message);
    }
    EXPECT_EQ(file(), before);
    EXPECT_EQ(ui.itemCount(kSelector), 4);
}

TEST_F(PresetBar, DeletingAsksFirstAndLaterItemsKeepTheirValues) {
    const std::string before = file();
    pick(3);  // nothing selected
    ui.setText(kSelector, L"beta");
    ui.command(kDelete);
    EXPECT_EQ(ui.answerMessageBox(L"Preset deletion error", IDOK),
              L"Error : this preset name isn't saved. You can't delete it.");

    pick(1);
    ui.command(kDelete);
    EXPECT_EQ(ui.answerMessageBox(L"Delete confirmation", IDNO), L"Are you sure you want to delete this preset ?");
    EXPECT_EQ(file(), before);
    EXPECT_EQ(ui.itemCount(kSelector), 4);

    ui.command(kDelete);
    EXPECT_EQ(ui.answerMessageBox(L"Delete confirmation", IDYES), L"Are you sure you want to delete this preset ?");
    ASSERT_TRUE(companion.waitFor([&] { return ui.itemCount(kSelector) == 3; }));
    EXPECT_THAT(items(), ::testing::ElementsAre(L"alpha", L"gamma", L"<new>"));
    EXPECT_THAT(file(), Not(HasSubstr("beta ")));
    EXPECT_THAT(file(), HasSubstr("gamma "));
    pick(1);
    EXPECT_EQ(kickOf200(), 160) << "gamma keeps its own values";
}

// Names the edit field takes but the file cannot: a long name is kept to its
// first 29 characters, blanks become underscores, a character without a
// place in the file's code page is refused with an error box.
TEST_F(PresetBar, LongNamesAreCutAndUnsavableCharactersRefused) {
    saveAs(L"abcdefghijklmnopqrstuvwxyz0123456789");
    EXPECT_EQ(ui.itemText(kSelector, 3), L"abcdefghijklmnopqrstuvwxyz012");
    EXPECT_THAT(file(), HasSubstr("\nabcdefghijklmnopqrstuvwxyz012 "));

    saveAs(L"Pr\u00E9s\tet");
    EXPECT_EQ(ui.itemText(kSelector, 4), L"Pr\u00E9s_et");
    EXPECT_THAT(file(), HasSubstr("\nPr\xE9s_et "));

    const std::string before = file();
    pick(ui.itemCount(kSelector) - 1);
    ui.setText(kSelector, L"snow\u2603man");
    ui.command(kSave);
    EXPECT_EQ(ui.answerMessageBox(L"Preset creation error", IDOK),
              L"Error : the preset name has characters that can't be saved. Please write another preset name.");
    EXPECT_EQ(file(), before);
    EXPECT_EQ(ui.itemCount(kSelector), 6);

    // Both come back after a restart, with their own values.
    EXPECT_EQ(companion.close(), 0);
    CompanionProcess again;
    again.writeProgramFile(L"Profils.txt", file());
    ASSERT_TRUE(again.start());
    WindowDriver second(again);
    EXPECT_EQ(second.itemText(kSelector, 3), L"abcdefghijklmnopqrstuvwxyz012");
    EXPECT_EQ(second.itemText(kSelector, 4), L"Pr\u00E9s_et");
    EXPECT_EQ(again.close(), 0);
}

namespace {
// The names of the file's lines, in order.
std::vector<std::string> lineNames(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        names.push_back(line.substr(0, line.find(' ')));
        start = end + 1;
    }
    return names;
}
}  // namespace

// A typed name that already names a preset saves over that preset, its line
// and its item, whatever is selected: a name never gets a second line.
TEST_F(PresetBar, SavingATakenNameReplacesThatPresetInsteadOfAddingOne) {
    pick(0);          // alpha's values, 50 %
    saveAs(L"beta");  // with "<new>": beta's line and item take them
    EXPECT_THAT(items(), ::testing::ElementsAre(L"alpha", L"beta", L"gamma", L"<new>"));
    EXPECT_EQ(ui.selection(kSelector), 1);
    EXPECT_THAT(lineNames(file()), ::testing::ElementsAre("alpha", "last", "beta", "gamma"));
    pick(2);
    pick(1);
    EXPECT_EQ(kickOf200(), 100) << "beta now holds alpha's values";

    pick(2);  // gamma selected, 80 %, saved under alpha's name
    ui.setText(kSelector, L"alpha");
    ui.commandAndWait(kSave);
    EXPECT_THAT(items(), ::testing::ElementsAre(L"alpha", L"beta", L"gamma", L"<new>"));
    EXPECT_EQ(ui.selection(kSelector), 0);
    EXPECT_THAT(lineNames(file()), ::testing::ElementsAre("alpha", "last", "beta", "gamma"));
    pick(1);
    pick(0);
    EXPECT_EQ(kickOf200(), 160) << "alpha now holds gamma's values";
    pick(2);
    EXPECT_EQ(kickOf200(), 160) << "gamma keeps its own";
}

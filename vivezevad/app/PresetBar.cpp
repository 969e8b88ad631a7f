#include "PresetBar.h"

#include <optional>
#include <string>

#include "../common/Log.h"
#include "../common/SystemText.h"
#include "../settings/GamesFile.h"
#include "../settings/PresetFile.h"
#include "../settings/Presets.h"
#include "../steamvr/SteamVRInterface.h"
#include "../ui/UiControl.h"
#include "MainWindow.h"
#include "shared/Win32Kit.h"

namespace {

constexpr int kNameChars = 29;  // what the selector's edit field gives at most
// Preset names are kept in the ANSI code page, as "Profils.txt" holds them
// (kit::ansiFromWide tells when a character has no place in it).

HWND selector(HWND window) { return GetDlgItem(window, kIdPresetSelector); }

// Spaces become underscores; so do tabs and the other blanks a pasted name
// may bring, which would split the name in the presets file.
void blanksToUnderscores(std::wstring& name) {
    for (wchar_t& c : name)
        if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f') c = L'_';
}

std::wstring editText(HWND window) {
    wchar_t text[kNameChars + 1] = L"";
    GetWindowTextW(selector(window), text, kNameChars + 1);
    return text;
}

int selectedItem(HWND window) { return static_cast<int>(SendMessageW(selector(window), CB_GETCURSEL, 0, 0)); }

// The place in the preset list of the selector's item (the list may hold
// "last" anywhere, which the selector leaves out); -1 for none.
int listIndexOfItem(int item) {
    const Preset* preset = presetOfSelectorEntry(presets, item);
    return preset ? static_cast<int>(preset - presets.data()) : -1;
}

void error(const wchar_t* text, const wchar_t* title) { MessageBoxW(nullptr, text, title, MB_OK | MB_ICONERROR); }

// The games' presets: what the user had before the first bound game, to
// bring back when no game is left (the state itself, unsaved changes too).
struct UserPreset {
    Preset state;
    std::wstring shown;  // the selector's text
};
GamePresetSwitch gameSwitch;
std::optional<UserPreset> userPreset;
VrApplications::Game shownGame;

const Preset* presetNamed(const std::string& name) {
    for (const Preset& preset : presets)
        if (preset.name() == name) return &preset;
    return nullptr;
}

// The selector shows `shown`: its entry when there is one, else as text.
void showInSelector(HWND window, const std::wstring& shown) {
    const LRESULT entry = SendMessageW(selector(window), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(shown.c_str()));
    SendMessageW(selector(window), CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
    if (entry < 0) SetWindowTextW(selector(window), shown.c_str());
}

void applyBoundPreset(HWND window, const Preset& preset, bool keepUserFirst) {
    if (keepUserFirst) {
        const std::wstring shown = editText(window);
        userPreset = UserPreset{capturePreset(kit::ansiFromWide(shown)), shown};
    }
    applyPreset(preset);
    showInSelector(window, kit::wideFromAnsi(preset.name()));
    MainWindow::of(window)->presetApplied();
    logLine("Games : %s is in the scene: preset %s applied\n", shownGame.name.c_str(), preset.name().c_str());
}

void restoreUserPreset(HWND window) {
    if (!userPreset) return;
    applyPreset(userPreset->state);
    showInSelector(window, userPreset->shown);
    MainWindow::of(window)->presetApplied();
    logLine("Games : no game in the scene any more: preset %s back\n", userPreset->state.name().c_str());
    userPreset.reset();
}

}  // namespace

void showSceneGame(HWND window) {
    shownGame = steamVRInterface().sceneGame();
    HWND button = GetDlgItem(window, kIdUseForGame);
    if (!shownGame.key.empty()) SetWindowTextW(button, (L"Use this preset for " + fromUtf8(shownGame.name)).c_str());
    if (UiControl* control = UiControl::find(button)) control->setSuppressed(shownGame.key.empty());
    const std::string* bound = shownGame.key.empty() ? nullptr : gameBindings().presetFor(shownGame.key);
    const std::string boundName = bound ? kit::ansiFromWide(fromUtf8(*bound)) : std::string();
    const Preset* preset = bound ? presetNamed(boundName) : nullptr;
    const GamePresetSwitch::Step step = gameSwitch.sceneChanged(shownGame.key, bound, preset != nullptr);
    switch (step.kind) {
        case GamePresetSwitch::Kind::ApplyBound:
            applyBoundPreset(window, *preset, step.keepUserFirst);
            break;
        case GamePresetSwitch::Kind::MissingPreset:
            logLine("Games : %s is bound to the preset %s, which does not exist any more: nothing applied\n",
                    shownGame.name.c_str(), boundName.c_str());
            break;
        case GamePresetSwitch::Kind::RestoreUser:
            restoreUserPreset(window);
            break;
        case GamePresetSwitch::Kind::Nothing:
            break;
    }
}

void useSelectedPresetForGame(HWND window) {
    const Preset* preset = presetOfSelectorEntry(presets, selectedItem(window));
    if (shownGame.key.empty()) return;  // the game ended as the user clicked
    if (!preset || preset->name() == kLastPresetName) {
        error(L"Error : select a saved preset to use for this game.", L"Game preset error");
        return;
    }
    if (!bindGame(shownGame.key, toUtf8(kit::wideFromAnsi(preset->name())))) {
        error(L"Error : the game could not be bound to this preset (see the log).", L"Game preset error");
        return;
    }
    steamVRInterface().setFollowGames(true);
}

void fillPresetSelector(HWND combo) {
    for (const std::string& entry : presetSelectorEntries(presets)) {
        std::wstring name = kit::wideFromAnsi(entry).substr(0, kNameChars);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
}

void showStartupPreset(HWND window) {
    StartupPresetChoice choice = chooseStartupPreset(presets);
    if (choice.selectedEntry >= 0) {
        SendMessageW(selector(window), CB_SETCURSEL, static_cast<WPARAM>(choice.selectedEntry), 0);
    } else if (!choice.editText.empty()) {
        SendMessageW(selector(window), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        SetWindowTextW(selector(window), kit::wideFromAnsi(choice.editText).c_str());
    }
}

void selectPreset(HWND window, int item) {
    SendMessageW(selector(window), CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    const Preset* preset = presetOfSelectorEntry(presets, item);
    if (!preset) {  // "<new>": an empty field for a new name
        SendMessageW(selector(window), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        return;
    }
    applyPreset(*preset);
    MainWindow::of(window)->presetApplied();
}

void savePreset(HWND window) {
    const int item = selectedItem(window);
    std::wstring shown = editText(window);
    blanksToUnderscores(shown);
    SetWindowTextW(selector(window), shown.c_str());
    bool lossy = false;
    const std::string name = kit::ansiFromWide(shown, &lossy);
    if (lossy) {
        error(L"Error : the preset name has characters that can't be saved. Please write another preset name.",
              L"Preset creation error");
        return;
    }
    if (name.empty()) {
        error(L"Error : the preset name is empty. Please write a preset name.", L"Preset creation error");
        return;
    }
    if (name == kDefaultPresetName || name == kLastPresetName) {
        error(L"Error : the preset name is reserved. Please write another preset name.", L"Preset creation error");
        return;
    }
    Preset snapshot = capturePreset(name);
    // A name already in the list is saved over that preset, whatever is
    // selected: a name is never on two lines.
    const int listIndex = presetIndexToSave(presets, listIndexOfItem(item), name);
    int saved = selectorEntryOfPreset(presets, listIndex);
    if (listIndex < 0 || saved < 0) {
        saved = static_cast<int>(SendMessageW(selector(window), CB_GETCOUNT, 0, 0)) - 1;  // just before "<new>"
        SendMessageW(selector(window), CB_INSERTSTRING, static_cast<WPARAM>(saved),
                     reinterpret_cast<LPARAM>(shown.c_str()));
        presets.push_back(snapshot);
        appendPresetLine(snapshot);
    } else {
        // The line of the preset the item held, even when its name was
        // edited: the new name has no line yet.
        const std::string previous = presets[static_cast<size_t>(listIndex)].name();
        SendMessageW(selector(window), CB_DELETESTRING, static_cast<WPARAM>(saved), 0);
        SendMessageW(selector(window), CB_INSERTSTRING, static_cast<WPARAM>(saved),
                     reinterpret_cast<LPARAM>(shown.c_str()));
        presets[static_cast<size_t>(listIndex)] = snapshot;
        replacePresetLine(previous, snapshot);
    }
    SendMessageW(selector(window), CB_SETCURSEL, static_cast<WPARAM>(saved), 0);
}

void deletePreset(HWND window) {
    if (kit::ansiFromWide(editText(window)) == kDefaultPresetName) {
        error(L"Error : this preset is reserved. You can't delete it.", L"Preset deletion error");
        return;
    }
    const int item = selectedItem(window);
    const int listIndex = listIndexOfItem(item);
    if (item < 0 || listIndex < 0) {
        error(L"Error : this preset name isn't saved. You can't delete it.", L"Preset deletion error");
        return;
    }
    if (MessageBoxW(nullptr, L"Are you sure you want to delete this preset ?", L"Delete confirmation", MB_YESNO) !=
        IDYES)
        return;
    replacePresetLine(presets[static_cast<size_t>(listIndex)].name(), std::nullopt);
    SendMessageW(selector(window), CB_DELETESTRING, static_cast<WPARAM>(item), 0);
    presets.erase(presets.begin() + listIndex);
}

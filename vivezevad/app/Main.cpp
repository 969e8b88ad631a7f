// The companion's entry point: start-up in a fixed order, then the message
// loop. The process never leaves through the end of the loop in normal use:
// it ends in exitVivezevad.
#include <windows.h>
// after windows.h, whose types it uses
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "../animation/Animator.h"
#include "../common/CrashHandler.h"
#include "../common/Listener.h"
#include "../common/Log.h"
#include "../common/StartWithWindows.h"
#include "../common/SystemText.h"
#include "../devices/DeviceLibrary.h"
#include "../devices/OutputChannel.h"
#include "../native/NativeGamesRedirection.h"
#include "../native/NativePipeStatus.h"
#include "../native/VestOutput.h"
#include "../report/DiagnosticsReport.h"
#include "../settings/GamesFile.h"
#include "../settings/PresetFile.h"
#include "../settings/ProgramSettingsFile.h"
#include "../settings/StartValues.h"
#include "../steamvr/DriverStatusWatcher.h"
#include "../steamvr/SteamDriverInterface.h"
#include "../steamvr/SteamVRInterface.h"
#include "../steamvr/VrApplication.h"
#include "../steamvr/VrApplications.h"
#include "../update/OnlineUpdater.h"
#include "CrashNotice.h"
#include "Demos.h"
#include "MainWindow.h"
#include "Pictures.h"
#include "TrayIcon.h"
#include "Vivezevad.h"
#include "WindowNotice.h"
#include "resource.h"
#include "shared/CompanionPresence.h"
#include "shared/Win32Kit.h"

namespace {

// The vest's audio output: built, tested, and off until vests driven by
// sound reach users.
constexpr bool vestOutputEnabled = false;

HWND consoleWindow = nullptr;
HICON mainIcon = nullptr;

constexpr COLORREF kWindowBackground = RGB(176, 196, 222);

// "Profils.txt", "Channels.txt" and the other files live next to the
// program, however it was started (shortcut, autostart, another program).
// A folder too long to be a working directory (MAX_PATH - 2 characters at
// most) is named for the files instead, which are then reached by full
// paths. It is never offered as one: Wine's handling of such a request
// ruins the process's memory.
void enterProgramFolder() {
    const std::wstring folder = programFolder();
    if (folder.empty()) return;
    if (folder.size() + 2 > MAX_PATH || !SetCurrentDirectoryW(folder.c_str())) keepProgramFilesIn(folder);
}

void openHiddenConsole() {
    AllocConsole();
    FILE* stream = nullptr;
    stream = freopen("conin$", "r", stdin);
    stream = freopen("conout$", "w", stdout);
    stream = freopen("conout$", "w", stderr);
    (void)stream;
    attachLogConsole();
    consoleWindow = GetConsoleWindow();
    // The console window belongs to the console host process: ask it to
    // hide without waiting for it (under Wine a waiting ShowWindow holds
    // up the start by two seconds while the host finishes its window).
    ShowWindowAsync(consoleWindow, SW_HIDE);
}

void registerMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindow::procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = mainIcon;
    windowClass.hIconSm = mainIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = CreateSolidBrush(kWindowBackground);
    windowClass.lpszClassName = windowClassName;
    RegisterClassExW(&windowClass);  // a failure shows when the window is created
}

void routeSharedMemoryMessagesToLog(const char* text) { logLine("%s", text); }

// Who hears what: every service's listener is set here, and nowhere else.

// What an output causes besides the device's own recoil, in the order the
// device library tells it (on the thread of the output):
// - a kick about to be sent starts the knuckles fix's post-kick freeze
//   (told only while deviceLibrary().notifyKnucklesFix is set), so that
//   the controllers hold still before the recoil shakes them;
// - then, once the device library has each kick and rumble, the kick
//   animation moves (once it exists and draws; see Animator).
class OutputEffects final : public Listener<const DeviceOutput&> {
public:
    void heard(const DeviceOutput& output) override {
        const auto power = static_cast<uint8_t>(output.power);
        switch (output.kind) {
            case DeviceOutput::Kind::KickComing:
                steamDriverInterface().onKick(power);
                break;
            case DeviceOutput::Kind::Kicked:
                Animator::outputKicked(power);
                break;
            case DeviceOutput::Kind::Rumbled:
                Animator::outputRumbled(power, output.durationSeconds);
                break;
        }
    }
};

// Services telling services; set before any output or switch can happen.
void wireServices() {
    // Channels switching VR vibrations on or off tell the runtime client.
    static FunctionListener<bool> hapticsSwitch([](bool on) { steamVRInterface().setHapticsListening(on); });
    backwardCompatibilityChanges().setListener(&hapticsSwitch);
    static OutputEffects outputEffects;
    deviceLibrary().outputs().setListener(&outputEffects);
}

// The services' news the main window shows, each posted to it as a notice.
// Set once the window exists and before its pages are built: listening
// first, then showing, so that a change in between arrives as a notice.
void wireWindowNotices(HWND window) {
    static NoticePoster driverStatusNotice(window, Notice::DriverStatus);
    driverStatusWatcher().changes().setListener(&driverStatusNotice);
    static NoticePoster nativePipeStatusNotice(window, Notice::NativePipeStatus);
    nativePipeStatus().changes().setListener(&nativePipeStatusNotice);
    static NoticePoster vrRuntimeStatusNotice(window, Notice::VrRuntimeStatus);
    steamVRInterface().statusChanges().setListener(&vrRuntimeStatusNotice);
    static NoticePoster sceneGameNotice(window, Notice::SceneGame);
    steamVRInterface().gameChanges().setListener(&sceneGameNotice);
    static NoticePoster reportStatusNotice(window, Notice::ReportStatus);
    diagnosticsReport().changes().setListener(&reportStatusNotice);
}

// The argument the VR runtime starts the program with (its application manifest).
constexpr wchar_t kVrRuntimeArgument[] = L"--vr-runtime";

// How this run was started: by a user, by Windows at log-on (minimised), or
// by the VR runtime (minimised, and never in front of a user in a headset).
struct StartArguments {
    bool minimised = false;
    bool byVrRuntime = false;
    bool removeVrRegistration = false;  // the uninstaller's call: nothing else is done
};

StartArguments startArguments() {
    StartArguments arguments;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words) return arguments;
    for (int i = 1; i < count; ++i) {
        const std::wstring word = words[i];
        if (word == start_with_windows::kMinimisedArgument) arguments.minimised = true;
        if (word == kVrRuntimeArgument) arguments.byVrRuntime = arguments.minimised = true;
        if (word == vr_application::kRemoveRegistrationArgument) arguments.removeVrRegistration = true;
    }
    LocalFree(words);
    return arguments;
}

// One companion per session: a second start brings the running one's window
// to the front (from the tray too) and leaves, instead of serving the pipe
// and writing "last" twice; one started by the VR runtime leaves quietly.
// The mutex is held until the process ends; the VR driver looks at it to
// know that a companion runs.
bool anotherCompanionRuns(const StartArguments& arguments) {
    kit::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, kCompanionInstanceMutex));
    if (!mutex || GetLastError() != ERROR_ALREADY_EXISTS) {
        mutex.release();  // ours: held until the process ends
        return false;
    }
    if (!arguments.byVrRuntime) {
        wchar_t className[100] = L"";
        LoadStringW(GetModuleHandleW(nullptr), IDC_MAIN_WINDOW_CLASS, className, 100);
        // The running one may still be creating its window.
        for (int waited = 0; waited < 50; ++waited) {
            if (HWND running = FindWindowW(className, nullptr)) {
                DWORD runningProcess = 0;
                GetWindowThreadProcessId(running, &runningProcess);
                // Ours to give: this start came from the user, the running one may take the foreground.
                AllowSetForegroundWindow(runningProcess);
                PostMessageW(running, showRunningWindowMessage(), 0, 0);
                break;
            }
            Sleep(100);
        }
    }
    return true;
}

// A crash leaves a report in "Crashes"; the start after one says where.
// Each channel's "Maximum power" from "Settings.txt", before any output.
void applyPowerCaps() {
    const PowerCaps& caps = programSettings().settings().maximumPower;
    for (size_t slot = 0; slot < caps.size(); ++slot) {
        OutputChannel& channel = outputChannel(static_cast<int>(slot));
        channel.setMaximumPower(caps[slot]);
        if (channel.maximumPower != 255)
            logLineW(L"Channels : %ls : maximum power %d\n", slotChannelName(static_cast<int>(slot)),
                     static_cast<int>(channel.maximumPower));
    }
}

void startCrashReports() {
    const std::wstring folder = companionCrashFolder();
    findCrashToTell(folder);
    CrashHandlerSetup setup{folder, L"Talonix Vivezevad", L"" TALONIX_PROGRAM_VERSION};
    setup.writeLineNow = writeLogLineNow;
    setup.flushLog = flushLog;
    if (!installCrashHandler(setup))
        logLineW(L"Crash : no crash reports in %ls (error %lu)\n", folder.c_str(), GetLastError());
}

}  // namespace

void shutdownServices() {
    if (SteamVRInterface* client = existingSteamVRInterface()) client->shutdownRuntime();
    if (OnlineUpdater* updater = existingOnlineUpdater()) updater->release();
    if (NativeGamesRedirection* server = existingNativeGamesRedirection()) server->close();
    stopDemoLoops();
    if (DeviceLibrary* library = existingDeviceLibrary()) {
        library->refuseOutputs();  // no demo rumble outlives the program
        library->stopAll();
    }
    if (DriverStatusWatcher* watcher = existingDriverStatusWatcher()) watcher->stop();
    if (SteamDriverInterface* publisher = existingSteamDriverInterface()) publisher->stop();
}

void exitVivezevad(int exitCode) {
    removeTrayIcon();
    Animator::shutdown();
    if (vestOutputEnabled) releaseVestOutput();
    shutdownServices();
    flushLog();  // the lines of the way out too
    ExitProcess(static_cast<UINT>(exitCode));
}

// The uninstaller's call, beside a running companion or none: no window, no
// console, no update check; the log file only when one is named.
static int removeRegistrationAndLeave() {
    enterProgramFolder();
    openLogFile();
    const int result = removeVrRegistration();
    flushLog();
    return result;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    const StartArguments arguments = startArguments();
    if (arguments.removeVrRegistration) return removeRegistrationAndLeave();
    if (anotherCompanionRuns(arguments)) return 0;
    enterProgramFolder();
    // The kick animation decodes its frames with the imaging component.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    openHiddenConsole();
    openLogFile();
    openDiskLog();
    startCrashReports();
    setSharedMemoryPrinter(routeSharedMemoryMessagesToLog);

    // The version check, and an update the user accepts, run here, before
    // anything else starts; an installed update ends the process with -1.
    new OnlineUpdater([] { exitVivezevad(-1); });  // kept until the process ends
    presets = loadPresets();
    programSettings().load();
    loadGameBindings();
    createOutputChannels(false, true);
    applyPowerCaps();
    deviceLibrary();
    applyStartValuesToAllChannels();
    steamVRInterface();
    steamDriverInterface();
    driverStatusWatcher();
    wireServices();

    LoadStringW(instance, IDS_APP_TITLE, titleText, 100);
    LoadStringW(instance, IDC_MAIN_WINDOW_CLASS, windowClassName, 100);
    loadPictures(instance);
    mainIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_MAIN_ICON));
    registerMainWindowClass(instance);
    registerAnimationWindowClass(instance, mainIcon);
    INITCOMMONCONTROLSEX commonControls{sizeof commonControls, ICC_BAR_CLASSES};  // the sliders' class
    InitCommonControlsEx(&commonControls);

    // Started minimised: without a taskbar button when the user keeps the program in the tray.
    if (arguments.minimised) showCommand = programSettings().settings().minimiseToTray ? SW_HIDE : SW_SHOWMINNOACTIVE;
    MainWindow* const mainWindow = MainWindow::create(instance);
    if (!mainWindow) {
        flushLog();
        return 0;
    }
    wireWindowNotices(mainWindow->handle());
    mainWindow->build(showCommand);
    // Native games are served once the window has applied "last": a game
    // connecting at start-up waits a moment for the pipe rather than have
    // its first kicks carried out with the start values.
    nativeGamesRedirection();
    // Registration with the runtime, its auto-launch flag and the games'
    // presets: from the preset the window applied on.
    steamVRInterface().setFollowGames(!gameBindings().empty());
    steamVRInterface().startApplicationWork();
    addTrayIcon(mainWindow->handle(), mainIcon);
    // The vest's output keeps where to find the window for the life of the process.
    static HWND vestWindow = mainWindow->handle();
    if (vestOutputEnabled) startVestOutput(&vestWindow);

    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDA_MAIN_ACCELERATORS));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        if (TranslateAcceleratorW(message.hwnd, accelerators, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

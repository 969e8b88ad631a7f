/*
 * Runs page 4's channel bindings: the single manager starts a detached research thread that
 * rereads the device library's table every ten seconds, or soon after an edit, copies it into a
 * snapshot and posts a notice to the main window. The main thread takes that snapshot and fills
 * each column's "Add output" list and its five device boxes. Box clicks find their device again in
 * the table under tableLock_ before removing or identifying it, and adding a device edits the same
 * table and asks for an early refresh. The cap sliders set each output channel's maximum power and
 * write it to the settings when a move ends; "Save channels order" writes the library's current
 * binding to "Channels.txt".
 */
#include "ChannelManager.h"

#include <commctrl.h>

#include <string>

#include "../common/FileReplace.h"
#include "../common/Log.h"
#include "../common/SystemText.h"
#include "../devices/ChannelText.h"
#include "../devices/DeviceLibrary.h"
#include "../devices/OutputChannel.h"
#include "../settings/ProgramSettingsFile.h"
#include "../ui/Palette.h"
#include "../ui/UiControl.h"
#include "ControlIds.h"
#include "WindowNotice.h"
#include "shared/Win32Kit.h"

namespace {

// Six columns of five boxes each, matching Box boxes_[6][5]; loops over the boxes use these
// bounds, not columns_.size().
constexpr int kColumnCount = 6;
constexpr int kBoxCount = 5;
// "Maximum power" per column: a caption, the value, and a slider under them
// (ids: the slider's and the value's are the column's own).
constexpr PageSet kChannelPage = onPages({4});
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE | SS_OWNERDRAW;
constexpr DWORD kSlider = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_HORZ | TBS_NOTICKS;
constexpr DWORD kCombo = WS_CHILD | WS_VISIBLE | CBS_DROPDOWN | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL;

// Under the "Add output" list: the cap's caption and value, then its slider.
constexpr int kCapTop = 234, kCapLabelHeight = 16, kCapSliderHeight = 16;

// Device boxes: five must fit between the cap slider and the switches and
// preset bar along the bottom of the window, so the rows are closer than
// the boxes are tall on other pages: a three-line label with its two
// buttons under it.
constexpr int kBoxTop = 272, kBoxPitch = 65, kLabelHeight = 48, kButtonGap = 1, kButtonHeight = 14;

// Indexed by column: column k shows kColumnNames[k] and logs cap changes under that name.
constexpr const wchar_t* kColumnNames[kColumnCount] = {L"Rifle Butt", L"Rifle Bolt", L"Pistol 1",
                                                       L"Pistol 2",   L"Other",      L"Vest"};

constexpr wchar_t kChannelsFileName[] = L"Channels.txt";

constexpr DWORD kWaitSteps = 100, kWaitStepMs = 100;  // a refresh every 10 s, or within 0.1 s when asked

// Whether the list has an item equal to `name` in every unit (the list's
// own search ignores case).
bool listHolds(HWND list, const std::wstring& name) {
    // Compares by length first, so only items exactly as long as `name` are read into a buffer.
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        if (SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) != static_cast<LRESULT>(name.size()))
            continue;
        // One extra unit for the terminator CB_GETLBTEXT writes; the comparison below looks only
        // at the first name.size() units.
        std::wstring item(name.size() + 1, L'\0');
        SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
        if (item.compare(0, name.size(), name) == 0) return true;
    }
    return false;
}

}  // namespace

// Row 0, "Add output", as the list's text, not marked as a selection.
void showAddOutput(HWND list) {
    // Selecting row 0 puts "Add output" into the edit field; the edit selection with start -1 then
    // removes the highlight.
    SendMessageW(list, CB_SETCURSEL, 0, 0);
    SendMessageW(list, CB_SETEDITSEL, 0, MAKELPARAM(-1, 0));
}

// The research thread keeps using `this` for as long as it runs, so the manager is never
// destroyed.
ChannelManager& channelManager() {
    static ChannelManager* const manager = new ChannelManager();  // lives until the process ends
    return *manager;
}

ChannelManager::ChannelManager() {
    // The research loop starts here, with the constructor, and never ends.
    if (!kit::startDetachedThread(researchMain, this)) logLine("Channels : the research thread could not start\n");
}

DWORD WINAPI ChannelManager::researchMain(void* self) {
    static_cast<ChannelManager*>(self)->research();
    return 0;
}

// Each pass waits up to kWaitSteps × kWaitStepMs = 100 × 100 ms = 10 s. A request sets
// refreshNow_, and the exchange clears it, so one request causes one early read within about 100
// ms.
void ChannelManager::research() {
    for (;;) {
        for (DWORD step = 0; step < kWaitSteps; ++step) {
            if (InterlockedExchange(&refreshNow_, 0)) break;
            Sleep(kWaitStepMs);
        }
        std::unique_ptr<ChannelSnapshot> snapshot = readSnapshot();
        {
            // A snapshot the window has not taken yet is replaced: only the
            // latest is worth showing.
            kit::ExclusiveLock lock(snapshotLock_);
            waitingSnapshot_ = std::move(snapshot);
        }
        // The notice carries nothing; the main thread collects the snapshot with takeSnapshot.
        postNotice(parent_, Notice::ChannelSnapshot);
    }
}

// Moving out leaves waitingSnapshot_ empty, so a second notice for the same read returns null.
std::unique_ptr<ChannelSnapshot> ChannelManager::takeSnapshot() {
    kit::ExclusiveLock lock(snapshotLock_);
    return std::move(waitingSnapshot_);
}

// Holds tableLock_ while table_ is replaced, so box clicks and additions never act on a table that
// is being swapped.
std::unique_ptr<ChannelSnapshot> ChannelManager::readSnapshot() {
    auto snapshot = std::make_unique<ChannelSnapshot>();
    // All six lists exist even when the table has fewer channels, so showSnapshot can index every
    // column; a column without an entry stays empty and its boxes are hidden.
    snapshot->channels.resize(kColumnCount);
    kit::ExclusiveLock lock(tableLock_);
    table_ = deviceLibrary().devices();
    logLine("Channels : Got the devices\n");
    DeviceTableView view = readDeviceTable(table_);
    for (const DeviceEntry& device : view.pool) snapshot->pool.push_back(device.name);
    for (int n = 0; n < kColumnCount; ++n) {
        if (!deviceTableEntry(table_, n)) continue;
        logLine("Channels : Reading channel number %d\n", n);
        const std::vector<DeviceEntry>& devices = view.channels[static_cast<size_t>(n)];
        // At most kBoxCount devices per channel are kept; a sixth device in a channel gets no box.
        for (size_t i = 0; i < devices.size() && i < kBoxCount; ++i) {
            logLineW(L"Channels : Read %ls in channel number %d\n", devices[i].name.c_str(), n);
            snapshot->channels[static_cast<size_t>(n)].push_back(
                {devices[i].name, devices[i].battery, devices[i].connected, devices[i].record});
        }
    }
    return snapshot;
}

void ChannelManager::buildChannelPage(HWND parentWindow, HINSTANCE instance, int designWidth, int designHeight) {
    for (int k = 0; k < kColumnCount; ++k) {
        // Columns are 190 units apart: column 3 starts at x 570, so its controls sit at 590.
        const int x0 = 190 * k;
        Column column;
        // Column k drives channel code k + 2 (2 to 7); columnSelectorIndex turns this into k + 1.
        column.channelCode = k + 2;
        UiControl::create({kIdChannelNameButton, L"BUTTON", kColumnNames[k], kButton, x0 + 20, 130, 150, 20,
                           kChannelPage, -10, -10, 160, 25, 20},
                          designWidth, designHeight, parentWindow, instance, nullptr, &column.nameButton);
        UiControl::create({kIdAddOutputList, L"ComboBox", L"", kCombo, x0 + 20, 210, 150, 1000, kChannelPage},
                          designWidth, designHeight, parentWindow, instance, nullptr, &column.addList);
        SendMessageW(column.addList, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(L"Add output"));
        showAddOutput(column.addList);
        UiControl::create({kIdChannelSteamVRPage, L"BUTTON", L"SteamVR Compatibility", kButton, x0 + 20, 160, 150, 20,
                           kChannelPage, 0, 0, 151, 21, 0},
                          designWidth, designHeight, parentWindow, instance, nullptr, &column.steamVRButton);
        UiControl::create({kIdChannelNativePage, L"BUTTON", L"Native Games", kButton, x0 + 20, 185, 150, 20,
                           kChannelPage, 0, 0, 151, 21, 0},
                          designWidth, designHeight, parentWindow, instance, nullptr, &column.nativeButton);
        // Pushed before buildPowerCap, which looks the column up in columns_ and stores the slider
        // and value handles there; the local copy holds only the buttons and list.
        columns_.push_back(column);
        buildPowerCap(k, parentWindow, instance, designWidth, designHeight);
        for (int j = 0; j < kBoxCount; ++j) {
            // Box j starts at 272 + 65·j; for j = 4 that is 532. Its buttons sit at 532 + 48 + 1 =
            // 581 and end at 595, leaving 2 units before the next pitch.
            const int top = kBoxTop + kBoxPitch * j;
            const int buttons = top + kLabelHeight + kButtonGap;
            Box& box = boxes_[k][j];
            box.label = &UiControl::create({kIdDeviceBox, L"STATIC", L"", kStatic, x0 + 15, top, 155, kLabelHeight,
                                            kChannelPage, -5, -5, 160, kLabelHeight, 30, false, true},
                                           designWidth, designHeight, parentWindow, instance);
            box.remove =
                &UiControl::create({kIdRemoveDevice, L"BUTTON", L"Remove", kButton, x0 + 100, buttons, 70,
                                    kButtonHeight, kChannelPage, -5, -5, 75, kButtonHeight + 5, 25, false, true},
                                   designWidth, designHeight, parentWindow, instance);
            box.identify =
                &UiControl::create({kIdIdentifyDevice, L"BUTTON", L"Identify", kButton, x0 + 15, buttons, 70,
                                    kButtonHeight, kChannelPage, -5, -5, 75, kButtonHeight + 5, 25, false, true},
                                   designWidth, designHeight, parentWindow, instance);
        }
    }
    // Five device boxes under the cap sliders reach down to the switches
    // along the bottom: the button sits beside the targeted-channel selector.
    UiControl::create({kIdSaveChannelsOrder, L"BUTTON", L"Save channels order", kButton, 560, 683, 150, 20,
                       kChannelPage, -10, -10, 160, 25, 20},
                      designWidth, designHeight, parentWindow, instance, nullptr, &saveButton_);
    // Set last; the research thread reads parent_ when it posts its notice.
    parent_ = parentWindow;
}

void ChannelManager::buildPowerCap(int k, HWND parentWindow, HINSTANCE instance, int designWidth, int designHeight) {
    const int x0 = 190 * k;
    Column& column = columns_[static_cast<size_t>(k)];
    // The caption row sits at y 234 and the slider at 250. The slider ends at 266, six units above
    // the first box at 272.
    UiControl::create({kIdPowerCapCaption, L"STATIC", L"Maximum power", kStatic, x0 + 20, kCapTop, 110, kCapLabelHeight,
                       kChannelPage},
                      designWidth, designHeight, parentWindow, instance);
    UiControl::create(
        {kIdPowerCapValueBase + k, L"STATIC", L"", kStatic, x0 + 130, kCapTop, 40, kCapLabelHeight, kChannelPage},
        designWidth, designHeight, parentWindow, instance, nullptr, &column.capValue);
    UiControl::create({kIdPowerCapSliderBase + k, TRACKBAR_CLASSW, L"Maximum power", kSlider, x0 + 20,
                       kCapTop + kCapLabelHeight, 150, kCapSliderHeight, kChannelPage},
                      designWidth, designHeight, parentWindow, instance, nullptr, &column.capSlider);
    // The range is 0 to 255, so the slider's position and the shown value are the channel's cap
    // directly; page keys move it by 16.
    SendMessageW(column.capSlider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 255));
    SendMessageW(column.capSlider, TBM_SETPAGESIZE, 0, 16);
    // Starts from the output channel's current cap, not from the settings file.
    showPowerCap(k, outputChannel(k).maximumPower);
}

// Used only at build time; later moves update the value text in onPowerCapMoved.
void ChannelManager::showPowerCap(int k, int32_t cap) const {
    const Column& column = columns_[static_cast<size_t>(k)];
    SendMessageW(column.capSlider, TBM_SETPOS, TRUE, cap);
    SetWindowTextW(column.capValue, std::to_wstring(cap).c_str());
}

bool ChannelManager::onPowerCapMoved(HWND slider, int code) {
    int k = 0;
    while (k < static_cast<int>(columns_.size()) && columns_[static_cast<size_t>(k)].capSlider != slider) ++k;
    if (k == static_cast<int>(columns_.size())) return false;
    OutputChannel& channel = outputChannel(k);
    channel.setMaximumPower(static_cast<int32_t>(SendMessageW(slider, TBM_GETPOS, 0, 0)));
    // The value shown and saved is the cap the channel holds after setMaximumPower, not the raw
    // slider position.
    const int32_t cap = channel.maximumPower;
    SetWindowTextW(columns_[static_cast<size_t>(k)].capValue, std::to_wstring(cap).c_str());
    // A drag writes the file once, where it ends.
    ProgramSettings settings = programSettings().settings();
    // A drag sends TB_THUMBTRACK at each step, which changes the cap but writes nothing. The
    // closing notification writes once, and a second closing notification finds the same value and
    // returns early.
    if (code == TB_THUMBTRACK || settings.maximumPower[static_cast<size_t>(k)] == cap) return true;
    settings.maximumPower[static_cast<size_t>(k)] = cap;
    logLineW(L"Channels : %ls : maximum power %d\n", kColumnNames[k], static_cast<int>(cap));
    programSettings().change(settings);
    return true;
}

// Passes each slider its current position with no redraw requested; the positions themselves stay
// as they are.
void ChannelManager::refreshPowerCapSliders() const {
    for (const Column& column : columns_)
        SendMessageW(column.capSlider, TBM_SETPOS, FALSE, SendMessageW(column.capSlider, TBM_GETPOS, 0, 0));
}

void ChannelManager::showSnapshot(const ChannelSnapshot& snapshot) {
    // Names are only added, never removed, so a device that leaves the pool stays in the lists.
    for (const Column& column : columns_) {
        for (const std::wstring& name : snapshot.pool)
            if (!listHolds(column.addList, name))
                SendMessageW(column.addList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    for (int n = 0; n < kColumnCount; ++n) {
        const std::vector<ChannelSnapshot::Device>& devices = snapshot.channels[static_cast<size_t>(n)];
        for (int i = 0; i < kBoxCount; ++i) {
            Box& box = boxes_[n][i];
            // Boxes exist only once the page has been built.
            if (!box.label) continue;
            if (i < static_cast<int>(devices.size())) {
                const ChannelSnapshot::Device& device = devices[static_cast<size_t>(i)];
                // The record is kept only to be compared later by deviceOfBox; it is never
                // dereferenced.
                box.shown = device.record;
                box.label->setText(deviceBoxText(device.name, device.battery, device.connected));
                box.label->setSuppressed(false);
                box.remove->setSuppressed(false);
                box.identify->setSuppressed(false);
            } else {
                box.shown = nullptr;
                box.label->setSuppressed(true);
                box.remove->setSuppressed(true);
                box.identify->setSuppressed(true);
            }
        }
    }
}

// Searches all 30 boxes for the clicked button; `remove` picks whether the Remove or the Identify
// buttons are compared.
bool ChannelManager::findBox(HWND button, bool remove, int& column, int& slot) const {
    for (int n = 0; n < kColumnCount; ++n)
        for (int j = 0; j < kBoxCount; ++j) {
            const UiControl* control = remove ? boxes_[n][j].remove : boxes_[n][j].identify;
            if (control && control->getWindow() == button) {
                column = n;
                slot = j;
                return true;
            }
        }
    return false;
}

void ChannelManager::addDevice(HWND combo, const std::wstring& name) {
    // Holds the table lock, so the research thread cannot replace table_ while the node is
    // appended.
    kit::ExclusiveLock lock(tableLock_);
    if (!table_) return;  // before the first refresh
    int n = -1;
    for (size_t k = 0; k < columns_.size(); ++k)
        if (columns_[k].addList == combo) n = static_cast<int>(k);
    if (n < 0) return;
    TalonixList* entry = deviceTableEntry(table_, n);
    // A column with no entry in the table, or a name already bound to this channel, is left
    // unchanged.
    if (!entry || entryHoldsName(entry, name)) return;
    TalonixDeviceRecord* device = findDeviceByName(table_, name);
    if (!device) return;
    if (!appendDeviceNode(entry, device)) {
        logLine("Channels : no memory to add a device\n");
        return;
    }
    // Asks the research thread for a fresh read, which normally brings the new box in within about
    // 100 ms.
    InterlockedExchange(&refreshNow_, 1);
}

// The box acts on the device it shows, found again in its channel: the
// table may have changed since (a device gone, or moved up a place), and a
// click must never reach another device.
TalonixDeviceRecord* ChannelManager::deviceOfBox(int n, int j, const char* action) {
    const TalonixDeviceRecord* shown = boxes_[n][j].shown;
    TalonixList* entry = table_ && shown ? deviceTableEntry(table_, n) : nullptr;
    // Walks the channel's devices until deviceAt returns null; a null table_ or an empty box skips
    // the walk and goes straight to the refusal log.
    for (int i = 0; entry; ++i) {
        TalonixDeviceRecord* device = deviceAt(entry, i);
        if (!device) break;
        if (device == shown) return device;
    }
    logLine("Channels : %s: the device of box %d is no longer in channel number %d\n", action, j, n);
    return nullptr;
}

void ChannelManager::removeDevice(HWND clicked) {
    int n = 0, j = 0;
    if (!findBox(clicked, true, n, j)) return;
    {
        // The lock covers only the table edit; the box is hidden afterwards, outside it.
        kit::ExclusiveLock lock(tableLock_);
        TalonixDeviceRecord* device = deviceOfBox(n, j, "Remove");
        if (!device) return;
        logLineW(L"Channel : %ls removed from channel %d\n", deviceName(device).c_str(), n);
        unlinkDeviceNodes(deviceTableEntry(table_, n), device);
    }
    // Hidden at once rather than at the next read, so a second click on the same box finds
    // nothing.
    boxes_[n][j].shown = nullptr;
    boxes_[n][j].label->setSuppressed(true);
    boxes_[n][j].remove->setSuppressed(true);
    boxes_[n][j].identify->setSuppressed(true);
    InterlockedExchange(&refreshNow_, 1);
}

void ChannelManager::identifyDevice(HWND clicked) {
    int n = 0, j = 0;
    if (!findBox(clicked, false, n, j)) return;
    // Held across testDevice, so the record cannot be replaced while the library uses it.
    kit::ExclusiveLock lock(tableLock_);
    if (TalonixDeviceRecord* device = deviceOfBox(n, j, "Identify")) deviceLibrary().testDevice(device);
}

void ChannelManager::identifyChannel(HWND clicked) {
    for (const Column& column : columns_)
        if (column.nameButton == clicked) deviceLibrary().rumble(204, 1.0f, column.channelCode);
}

int ChannelManager::columnSelectorIndex(HWND clicked) const {
    for (const Column& column : columns_)
        if (column.steamVRButton == clicked || column.nativeButton == clicked) return column.channelCode - 1;
    return 0;
}

void ChannelManager::saveChannelsOrder() {
    std::vector<std::vector<std::wstring>> channels;
    {
        kit::ExclusiveLock lock(tableLock_);
        // Reads the library's current table, not table_ from the last refresh, so the file holds
        // the binding as it is now.
        TalonixList* current = deviceLibrary().devices();
        DeviceTableView view = readDeviceTable(current);
        // Stops at the first channel the table lacks, so the file may list fewer than six
        // channels.
        for (int n = 0; n < kColumnCount && deviceTableEntry(current, n); ++n) {
            channels.emplace_back();
            for (const DeviceEntry& device : view.channels[static_cast<size_t>(n)])
                channels.back().push_back(device.name);
        }
    }
    bool lossy = false;
    const std::string line = channelsOrderLine(channels, &lossy);
    // Replaced whole: a crash mid-write leaves the old binding.
    if (replaceFileWhole(programFilePath(kChannelsFileName), line) != FileReplaceResult::Replaced) {
        logLine("Files : \"Channels.txt\" could not be written (error %lu); the old file is kept\n", GetLastError());
        return;
    }
    for (size_t n = 0; n < channels.size(); ++n)
        for (const std::wstring& name : channels[n])
            logLine("Files : Save device %s in channel %d\n", channelsFileName(name).c_str(), static_cast<int>(n));
    if (lossy)
        logLine("Files : some device names have characters beyond Latin-1; \"Channels.txt\" holds their low 8 bits\n");
}

bool ChannelManager::drawControl(const DRAWITEMSTRUCT& item) const {
    const int id = static_cast<int>(item.CtlID);
    const SIZE size = windowSize();
    switch (id) {
        case kIdPowerCapCaption:
        // One value label per column, Base+0 to Base+5, all drawn like the caption.
        case kIdPowerCapValueBase + 0:
        case kIdPowerCapValueBase + 1:
        case kIdPowerCapValueBase + 2:
        case kIdPowerCapValueBase + 3:
        case kIdPowerCapValueBase + 4:
        case kIdPowerCapValueBase + 5:
            drawText(size.cx, size.cy, item.hwndItem, paletteBrush(PaletteColour::LightGrey), false, false,
                     paletteColour(PaletteColour::Black));
            return true;
        case kIdDeviceBox:
            // Device boxes use the same colours as the cap labels, but with the other text flag
            // set for their multi-line label.
            drawText(size.cx, size.cy, item.hwndItem, paletteBrush(PaletteColour::LightGrey), false, true,
                     paletteColour(PaletteColour::Black));
            return true;
        case kIdChannelNameButton:
        case kIdRemoveDevice:
        case kIdIdentifyDevice:
        case kIdChannelSteamVRPage:
        case kIdChannelNativePage:
        case kIdSaveChannelsOrder:
            drawButton(size.cx, size.cy, item.hwndItem, item.itemAction, item.itemState, false, false, false, false);
            return true;
        default:
            // Unknown ids return false so another page's handler can draw them.
            return false;
    }
}

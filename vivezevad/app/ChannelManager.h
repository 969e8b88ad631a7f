// Page 4, "CHANNELS BINDING": which device is on which channel. One column
// per named channel with its "Add output" list, its "Maximum power" slider,
// up to five device boxes with "Remove" and "Identify", and "Save channels
// order" ("Channels.txt").
//
// A research thread reads the device library's table every 10 s, or within
// 100 ms of a binding change, and hands a copy to the main thread, which
// alone touches the controls. Bindings are edits of the library's own table,
// made under the manager's lock.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "../devices/DeviceTable.h"

class UiControl;

struct ChannelSnapshot {
    struct Device {
        std::wstring name;
        unsigned battery;
        bool connected;
        const TalonixDeviceRecord* record;  // compared, never read: it may be gone by then
    };
    std::vector<std::vector<Device>> channels;  // six lists, column order
    std::vector<std::wstring> pool;             // devices offered in "Add output"
};

class ChannelManager {
public:
    // Creates the six columns and "Save channels order" (page 4).
    void buildChannelPage(HWND parent, HINSTANCE instance, int designWidth, int designHeight);

    void addDevice(HWND combo, const std::wstring& name);  // 426
    void removeDevice(HWND clicked);                       // 194
    void identifyDevice(HWND clicked);                     // 195
    void identifyChannel(HWND clicked);                    // 192
    // The targeted-channel selector index of the column owning a
    // "SteamVR Compatibility" or "Native Games" button; 0 for none.
    int columnSelectorIndex(HWND clicked) const;
    void saveChannelsOrder();  // 1451
    // WM_HSCROLL from a column's "Maximum power" slider (`code`: the
    // trackbar's notification): the cap holds at once, and is written to
    // "Settings.txt" when the move ends. False for any other slider.
    bool onPowerCapMoved(HWND slider, int code);
    // Paint: the cap sliders set to their own positions again, as the
    // other pages' sliders are.
    void refreshPowerCapSliders() const;

    // Main thread, on Notice::ChannelSnapshot (which carries nothing: any
    // program can post to the window): the snapshot the research thread read last, if it has not
    // been taken yet (null otherwise: a repeated or forged notice).
    std::unique_ptr<ChannelSnapshot> takeSnapshot();
    // Main thread: shows what the research thread read.
    void showSnapshot(const ChannelSnapshot& snapshot);
    // The device library's table read now, under the manager's lock (the
    // diagnostics report's summary: it may not wait for the next research).
    std::unique_ptr<ChannelSnapshot> readDevicesNow() { return readSnapshot(); }
    // WM_DRAWITEM for a page-4 control; false for any other.
    bool drawControl(const DRAWITEMSTRUCT& item) const;

private:
    friend ChannelManager& channelManager();
    ChannelManager();
    static DWORD WINAPI researchMain(void* self);
    void research();
    std::unique_ptr<ChannelSnapshot> readSnapshot();
    bool findBox(HWND button, bool remove, int& column, int& slot) const;
    void buildPowerCap(int k, HWND parentWindow, HINSTANCE instance, int designWidth, int designHeight);
    void showPowerCap(int k, int32_t cap) const;

    struct Column {
        HWND addList = nullptr;
        HWND nameButton = nullptr;
        HWND steamVRButton = nullptr;
        HWND nativeButton = nullptr;
        HWND capSlider = nullptr;
        HWND capValue = nullptr;
        int32_t channelCode = 0;
    };
    struct Box {
        UiControl* label = nullptr;
        UiControl* remove = nullptr;
        UiControl* identify = nullptr;
        const TalonixDeviceRecord* shown = nullptr;  // the device the box shows
    };
    // Under the lock: the device box (n, j) shows, if it is still in
    // channel n; else null, and the refusal is logged.
    TalonixDeviceRecord* deviceOfBox(int n, int j, const char* action);

    TalonixList* table_ = nullptr;  // from the last refresh; none before it
    HWND saveButton_ = nullptr;
    HWND parent_ = nullptr;
    Box boxes_[6][5];
    std::vector<Column> columns_;
    volatile LONG refreshNow_ = 0;
    SRWLOCK tableLock_ = SRWLOCK_INIT;
    SRWLOCK snapshotLock_ = SRWLOCK_INIT;
    std::unique_ptr<ChannelSnapshot> waitingSnapshot_;  // under snapshotLock_
};

ChannelManager& channelManager();
// Shows "Add output" again in a column's list.
void showAddOutput(HWND list);

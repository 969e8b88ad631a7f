// The online update. At start-up, before the main window exists, the
// updater compares the installed version ("Version.txt") with the version
// text on the update server and, when the user agrees, downloads the update
// archive, has it installed over the running program (UpdateInstallation)
// and ends the process so that the user starts the new version. Every step
// writes a "Web : " line to the log and returns how it ended; the decision
// tells the user what they must know, in message boxes without an owner.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "UpdateInstallation.h"
#include "UpdateTransfer.h"

class OnlineUpdater {
public:
    // Shows a message box (text, title, MB_* type) and returns the button.
    using ShowBox = std::function<int(const wchar_t* text, const wchar_t* title, UINT type)>;

    // The start-up's updater: the program's own folder and update server;
    // runs the whole check (and an accepted update) before it returns. After
    // installing an update it calls `exitCallback`, which ends the process.
    explicit OnlineUpdater(std::function<void()> exitCallback_);
    // An updater for `installDir` and the server at `serverBase` that runs
    // nothing by itself: tests run its check.
    OnlineUpdater(std::wstring installDir, std::string serverBase, std::function<void()> exitCallback_, ShowBox showBox,
                  std::string caFile = "");
    ~OnlineUpdater();
    OnlineUpdater(const OnlineUpdater&) = delete;
    OnlineUpdater& operator=(const OnlineUpdater&) = delete;

    // The check itself, as the start-up's constructor runs it: first the
    // recovery of an interrupted installation, then the version check and,
    // when the user agrees, the update.
    void checkForUpdate();
    // Frees the transfer handle (at exit).
    void release();

private:
    float fetchOnlineVersion();
    void decide(float local, float online);
    update::UpdateResult downloadAndInstall(float onlineVersion);
    update::UpdateResult download();
    update::UpdateResult checkSignature();
    // Tells the user of a failed step: its box, after the unforeseen
    // failure's log line and the download's removal.
    void tellFailure(const update::UpdateResult& result) const;

    update::UpdateInstallation installation_;
    std::unique_ptr<update::UpdateTransfer> transfer_;  // the transfer handle
    std::string versionUrl_;
    std::string archiveUrl_;
    std::string caFile_;
    std::function<void()> exitCallback_;
    ShowBox showBox_;
};

// The start-up's updater once its constructor has begun (for the way out),
// or none.
OnlineUpdater* existingOnlineUpdater();

/*
 * Runs the start-up update check. The start-up constructor registers itself, then checkForUpdate
 * recovers an interrupted install, deletes pending files, creates the transfer and compares the
 * installed version with the server's. When the user agrees, it downloads the archive, checks its
 * signature and hands it to UpdateInstallation. Each failing step returns an UpdateResult that
 * tellFailure turns into a message box, and exceptions stop at checkForUpdate. After a successful
 * install, the exit callback ends the process.
 */
#include "OnlineUpdater.h"
#include "shared/Win32Kit.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "../common/Log.h"
#include "../common/SystemText.h"
#include "UpdateServer.h"
#include "UpdateSignature.h"
#include "VersionText.h"

namespace {

// Set by the start-up constructor and cleared by the destructor only while it still holds that
// same object.
std::atomic<OnlineUpdater*> startupUpdater{nullptr};

constexpr wchar_t kErrorTitle[] = L"Update error";
// The archive's signature: a DER signature of about 72 bytes.
constexpr update::TransferLimits kSignatureLimits{3000, 10000, 0, 4096};

int showMessageBox(const wchar_t* text, const wchar_t* title, UINT type) {
    return MessageBoxW(nullptr, text, title, type);  // no owner: the main window does not exist yet
}

// Prints the download's progress about every tenth of it (every MiB when
// the server announces no size), not once per received block.
class ProgressLines {
public:
    void operator()(uint64_t received, uint64_t total) {
        if (total > 0) {
            // Integer tenths: 550 of 1000 bytes gives 5, logged as 50 %, and later blocks within
            // the same tenth return early.
            const int tenth = static_cast<int>(received * 10 / total);
            // lastTenth_ starts at 0, so nothing is printed before the first full tenth.
            if (tenth <= lastTenth_) return;
            lastTenth_ = tenth;
            logLine("Web : Downloading the update : %d %% (%llu of %llu bytes)\n", tenth * 10,
                    static_cast<unsigned long long>(received), static_cast<unsigned long long>(total));
        } else if (received >= nextMark_) {
            // With no known size, the first call at 0 bytes sets the mark to 1 MiB without
            // printing; a call at 1.2 MiB prints and moves the mark to 2.2 MiB.
            nextMark_ = received + kUnknownSizeStep;
            if (received > 0)
                logLine("Web : Downloading the update : %llu bytes\n", static_cast<unsigned long long>(received));
        }
    }

private:
    static constexpr uint64_t kUnknownSizeStep = 1 << 20;
    int lastTenth_ = 0;
    uint64_t nextMark_ = 0;
};

}  // namespace

OnlineUpdater* existingOnlineUpdater() { return startupUpdater.load(); }

OnlineUpdater::OnlineUpdater(std::function<void()> exit)
    : OnlineUpdater(programFolder(), update::updateServerBase(), std::move(exit), showMessageBox,
                    update::updateCaFile()) {
    startupUpdater = this;  // the way out releases the handle, even when called from inside the check
    // The whole check, including an accepted update and its exit callback, runs inside this
    // constructor.
    checkForUpdate();
}

OnlineUpdater::OnlineUpdater(std::wstring folder, std::string serverBase, std::function<void()> exit, ShowBox show,
                             std::string ca)
    : installation_(folder),
      versionUrl_(serverBase + update::kVersionPath),
      archiveUrl_(serverBase + update::kArchivePath),
      caFile_(std::move(ca)),
      exitCallback_(std::move(exit)),
      showBox_(std::move(show)) {}

OnlineUpdater::~OnlineUpdater() {
    OnlineUpdater* self = this;
    // On a mismatch, compare_exchange_strong writes the current value into self, and that value is
    // discarded, so another updater's registration stays.
    startupUpdater.compare_exchange_strong(self, nullptr);
}

void OnlineUpdater::release() {
    if (transfer_) transfer_->release();
}

void OnlineUpdater::checkForUpdate() {
    try {
        // Before anything else: an installation that a crash ended half-way
        // is undone or finished, and until that is done no file is deleted
        // and no update installed over it.
        const update::UpdateResult recovery = installation_.recoverInterruptedUpdate();
        // An unrecovered install ends the check at once, with no box, no deletion and no online
        // check.
        if (recovery.outcome == update::UpdateOutcome::unrecovered) return;
        // Any other failed recovery is shown to the user, but the check goes on.
        if (!recovery.ok()) tellFailure(recovery);
        installation_.deletePendingFiles();
        transfer_ = std::make_unique<update::UpdateTransfer>(caFile_);
        // An invalid transfer is only logged; fetchOnlineVersion then returns 0, and decide stops
        // there.
        if (!transfer_->valid()) logLine("Web : The transfer library could not be initialised\n");
        const float local = installation_.installedVersion();
        const float online = fetchOnlineVersion();
        logLine("local : %f ; online : %f\n", local, online);
        decide(local, online);
    } catch (const std::exception& e) {
        // The exception's text becomes the problem; any other throw gives an empty problem, which
        // tellFailure does not log.
        tellFailure({update::UpdateOutcome::failedUnexpectedly, e.what()});
    } catch (...) {
        tellFailure({update::UpdateOutcome::failedUnexpectedly, ""});
    }
}

void OnlineUpdater::decide(float local, float online) {
    // 0 means an unread version. An unread online version ends the check, an unread local one
    // still offers the update, and otherwise only a strictly greater online version does.
    if (online == 0) {
        logLine("Web : Can't read last software version\n");
        return;
    }
    if (local == 0) {
        logLine("Web : Can't read current software version\n");
    } else if (online == local) {
        logLine("Web : Local software version is the latest : no need to update\n");
        return;
    } else if (online > local) {
        logLine("Web : A new software version is available online : need to update\n");
    } else {
        logLine("Web : Online software version is older : no need to update\n");
        return;
    }
    // Any answer but Yes, including closing the box, declines the update.
    if (showBox_(L"An update was found online, do you want to install it now ?", L"Update found online",
                 MB_YESNO | MB_ICONQUESTION) != IDYES) {
        logLine("Web : Won't install the update now\n");
        return;
    }
    logLine("Web : Will try to install the update\n");
    const update::UpdateResult result = downloadAndInstall(online);
    if (!result.ok()) {
        tellFailure(result);
        return;
    }
    showBox_(L"Your application is up to date.", L"Update installed", MB_OK | MB_ICONINFORMATION);
    // Reached only after a full install and a written version file.
    exitCallback_();
}

float OnlineUpdater::fetchOnlineVersion() {
    // Returning 0 here makes decide treat the online version as unreadable.
    if (!transfer_ || !transfer_->valid()) return 0;
    std::string text;
    const update::TransferResult result = transfer_->fetchText(versionUrl_, update::kVersionLimits, text);
    if (!result.ok) {
        logLine("Web : Version check of %s failed : %s\n", versionUrl_.c_str(), result.problem.c_str());
        return 0;
    }
    return update::versionFromText(text);
}

update::UpdateResult OnlineUpdater::downloadAndInstall(float onlineVersion) {
    update::UpdateResult result = download();
    if (!result.ok()) return result;
    result = checkSignature();
    // A failed download has already removed its file; a failed signature removes it here, before
    // anything is extracted.
    if (!result.ok()) {
        installation_.discardDownload();
        return result;
    }
    return installation_.installDownloadedUpdate(onlineVersion);
}

update::UpdateResult OnlineUpdater::download() {
    if (!transfer_ || !transfer_->valid())
        return {update::UpdateOutcome::networkError, "the transfer library could not be initialised"};
    const std::wstring archive = installation_.archivePath();
    // Opened without sharing and truncated, so an archive left by an earlier attempt is
    // overwritten.
    kit::UniqueHandle file(
        CreateFileW(archive.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return {update::UpdateOutcome::failedUnexpectedly,
                "the update archive cannot be created in the install folder (error " + std::to_string(GetLastError()) +
                    ")"};
    logLine("Web : Downloading the update from %s\n", archiveUrl_.c_str());
    ProgressLines progress;
    const update::TransferResult result =
        transfer_->download(archiveUrl_, file.get(), update::kArchiveLimits,
                            [&](uint64_t received, uint64_t total) { progress(received, total); });
    // Closed before a failed download's discardDownload tries to delete it and before the
    // signature check reads it.
    file.reset();
    if (!result.ok) {
        logLine("Web : Update download failed : %s\n", result.problem.c_str());
        installation_.discardDownload();
        return {update::UpdateOutcome::networkError, result.problem};
    }
    logLine("Web : Downloaded the update : %llu bytes\n", static_cast<unsigned long long>(result.bytes));
    return {};
}

// Nothing of the archive is extracted before its signature, published
// beside it, verifies with a trusted key.
update::UpdateResult OnlineUpdater::checkSignature() {
    const update::TrustedKeys trusted = update::trustedUpdateKeys();
    // With no trusted keys, every update is refused as notSigned.
    if (trusted.keys.empty()) {
        logLine("Web : This build has no key to check an update's signature with : no update is installed\n");
        return {update::UpdateOutcome::notSigned, "no key to check the signature with"};
    }
    const std::string url = archiveUrl_ + update::kSignatureSuffix;
    std::string signature;
    const update::TransferResult fetched = transfer_->fetchText(url, kSignatureLimits, signature);
    if (!fetched.ok) {
        logLine("Web : The update's signature %s could not be downloaded : %s\n", url.c_str(), fetched.problem.c_str());
        return {update::UpdateOutcome::notSigned, fetched.problem};
    }
    std::string problem;
    // Checks the archive on the disk against the downloaded signature with the trusted keys;
    // problem receives the reason on failure.
    if (!update::verifyUpdateSignature(installation_.archivePath(), signature, trusted.keys, problem)) {
        logLine("Web : The update's signature does not verify : %s\n", problem.c_str());
        return {update::UpdateOutcome::notSigned, problem};
    }
    logLine("Web : The update's signature verifies with the %s key\n", trusted.releaseBuild ? "release" : "test");
    return {};
}

void OnlineUpdater::tellFailure(const update::UpdateResult& result) const {
    // Only unexpected failures remove the download here; the network and signature paths have
    // already removed it themselves.
    if (result.outcome == update::UpdateOutcome::failedUnexpectedly) {
        if (!result.problem.empty()) logLine("Web : Update error : %s\n", result.problem.c_str());
        installation_.discardDownload();
    }
    // When failureBoxText returns null for an outcome, no box is shown.
    if (const wchar_t* text = update::failureBoxText(result.outcome)) showBox_(text, kErrorTitle, MB_OK | MB_ICONERROR);
}

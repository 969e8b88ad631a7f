#include "OnlineUpdater.h"
#include "shared/Win32Kit.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "../common/Log.h"
#include "../common/SystemText.h"
#include "UpdateServer.h"
#include "UpdateSignature.h"
#include "VersionText.h"

namespace {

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
            const int tenth = static_cast<int>(received * 10 / total);
            if (tenth <= lastTenth_) return;
            lastTenth_ = tenth;
            logLine("Web : Downloading the update : %d %% (%llu of %llu bytes)\n", tenth * 10,
                    static_cast<unsigned long long>(received), static_cast<unsigned long long>(total));
        } else if (received >= nextMark_) {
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

OnlineUpdater* existingOnlineUpdater() {
    return startupUpdater.load();
}

OnlineUpdater::OnlineUpdater(std::function<void()> exit)
    : OnlineUpdater(programFolder(), update::updateServerBase(), std::move(exit), showMessageBox,
                    update::updateCaFile()) {
    startupUpdater = this;  // the way out releases the handle, even when called from inside the check
    checkForUpdate();
}

OnlineUpdater::OnlineUpdater(std::wstring folder, std::string serverBase, std::function<void()> exit, ShowBox show,
                             std::string ca)
    : versionUrl(serverBase + update::kVersionPath),
      installDir(extendedLengthFolder(folder)),
      archiveUrl(serverBase + update::kArchivePath),
      caFile(std::move(ca)),
      exitCallback(std::move(exit)),
      showBox(std::move(show)) {}

OnlineUpdater::~OnlineUpdater() {
    OnlineUpdater* self = this;
    startupUpdater.compare_exchange_strong(self, nullptr);
}

void OnlineUpdater::release() {
    if (transfer) transfer->release();
}

void OnlineUpdater::checkForUpdate() {
    try {
        // Before anything else: an installation that a crash ended half-way
        // is undone or finished, and until that is done no file is deleted
        // and no update installed over it.
        if (!recoverInterruptedUpdate()) return;
        deletePendingFiles();
        transfer = std::make_unique<update::UpdateTransfer>(caFile);
        if (!transfer->valid()) logLine("Web : The transfer library could not be initialised\n");
        const float local = readLocalVersion();
        const float online = fetchOnlineVersion();
        logLine("local : %f ; online : %f\n", local, online);
        decide(local, online);
    } catch (const std::exception& e) {
        logLine("Web : Update error : %s\n", e.what());
        failUnexpectedly();
    } catch (...) {
        failUnexpectedly();
    }
}

void OnlineUpdater::decide(float local, float online) {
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
    if (showBox(L"An update was found online, do you want to install it now ?", L"Update found online",
                MB_YESNO | MB_ICONQUESTION) != IDYES) {
        logLine("Web : Won't install the update now\n");
        return;
    }
    logLine("Web : Will try to install the update\n");
    if (!downloadAndInstall(online)) return;  // the error was shown
    showBox(L"Your application is up to date.", L"Update installed", MB_OK | MB_ICONINFORMATION);
    exitCallback();
}

float OnlineUpdater::readLocalVersion() const {
    FILE* file = _wfopen(pathOf(versionName).c_str(), L"r");
    if (!file) return 0;
    char word[64] = "";
    const int read = fscanf(file, "%63s", word);
    fclose(file);
    return read == 1 ? update::versionFromText(word) : 0;
}

float OnlineUpdater::fetchOnlineVersion() {
    if (!transfer || !transfer->valid()) return 0;
    std::string text;
    const update::TransferResult result = transfer->fetchText(versionUrl, update::kVersionLimits, text);
    if (!result.ok) {
        logLine("Web : Version check of %s failed : %s\n", versionUrl.c_str(), result.problem.c_str());
        return 0;
    }
    return update::versionFromText(text);
}

bool OnlineUpdater::downloadAndInstall(float onlineVersion) {
    if (!transfer || !transfer->valid()) {
        showError(L"The application hasn't been able to install the update because of network error.");
        return false;
    }
    const std::wstring archive = pathOf(archiveName);
    kit::UniqueHandle file(
        CreateFileW(archive.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        throw std::runtime_error("the update archive cannot be created in the install folder (error " +
                                 std::to_string(GetLastError()) + ")");
    logLine("Web : Downloading the update from %s\n", archiveUrl.c_str());
    ProgressLines progress;
    const update::TransferResult result = transfer->download(
        archiveUrl, file.get(), update::kArchiveLimits,
        [&](uint64_t received, uint64_t total) { progress(received, total); });
    file.reset();
    if (!result.ok) {
        logLine("Web : Update download failed : %s\n", result.problem.c_str());
        discardDownload();
        showError(L"The application hasn't been able to install the update because of network error.");
        return false;
    }
    logLine("Web : Downloaded the update : %llu bytes\n", static_cast<unsigned long long>(result.bytes));
    if (!archiveIsSigned()) {
        discardDownload();
        showError(L"The application hasn't been able to install the update because its signature is not valid.");
        return false;
    }
    return installDownloadedUpdate(onlineVersion);
}

// Nothing of the archive is extracted before its signature, published
// beside it, verifies with a trusted key.
bool OnlineUpdater::archiveIsSigned() {
    const update::TrustedKeys trusted = update::trustedUpdateKeys();
    if (trusted.keys.empty()) {
        logLine("Web : This build has no key to check an update's signature with : no update is installed\n");
        return false;
    }
    const std::string url = archiveUrl + update::kSignatureSuffix;
    std::string signature;
    const update::TransferResult fetched = transfer->fetchText(url, kSignatureLimits, signature);
    if (!fetched.ok) {
        logLine("Web : The update's signature %s could not be downloaded : %s\n", url.c_str(), fetched.problem.c_str());
        return false;
    }
    std::string problem;
    if (!update::verifyUpdateSignature(pathOf(archiveName), signature, trusted.keys, problem)) {
        logLine("Web : The update's signature does not verify : %s\n", problem.c_str());
        return false;
    }
    logLine("Web : The update's signature verifies with the %s key\n", trusted.releaseBuild ? "release" : "test");
    return true;
}

void OnlineUpdater::failUnexpectedly() const {
    discardDownload();
    showError(L"The application hasn't been able to install the update because of unknow error.");
}

void OnlineUpdater::showError(const wchar_t* text) const {
    showBox(text, kErrorTitle, MB_OK | MB_ICONERROR);
}

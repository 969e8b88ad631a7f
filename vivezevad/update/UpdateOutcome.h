// How a step of the online update ended: an outcome, for the decision that
// tells the user, and a problem text, for the log. The steps write their own
// log lines; only the decision shows message boxes.
#pragma once

#include <string>

namespace update {

enum class UpdateOutcome {
    done,
    networkError,        // the transfer failed: nothing was downloaded
    notSigned,           // the archive's signature is missing or does not verify
    notExtracted,        // the archive could not be extracted: no installed file was touched
    notReplaced,         // a file could not be put in place: every replaced file is back
    versionNotWritten,   // the files are in place, "Version.txt" is not
    failedUnexpectedly,  // an unforeseen failure (the problem, when known, is logged as an update error)
    unrecovered,         // an interrupted installation is left that could not be undone: no update may follow
};

struct UpdateResult {
    UpdateOutcome outcome = UpdateOutcome::done;
    std::string problem;  // what went wrong, for the log
    bool ok() const { return outcome == UpdateOutcome::done; }
};

// The text of the "Update error" box for an outcome; none for those the
// user is not told of.
inline const wchar_t* failureBoxText(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::networkError:
            return L"The application hasn't been able to install the update because of network error.";
        case UpdateOutcome::notSigned:
            return L"The application hasn't been able to install the update because its signature is not valid.";
        case UpdateOutcome::notExtracted:
            return L"The application hasn't been able to install the update because of uncompressing error.";
        case UpdateOutcome::notReplaced:
            return L"The application hasn't been able to install the update because of file replacement error.";
        case UpdateOutcome::versionNotWritten:
            return L"The application installed the update but the update identifier failed to update.";
        case UpdateOutcome::failedUnexpectedly:
            return L"The application hasn't been able to install the update because of unknow error.";
        case UpdateOutcome::done:
        case UpdateOutcome::unrecovered:
            break;
    }
    return nullptr;
}

}  // namespace update

/*
 * Reads item properties from an opened in-archive and implements the extract callback that writes
 * each item under the output folder. For each item the library calls GetStream, writes through the
 * returned stream, then calls SetOperationResult. The callback keeps the one file being written in
 * file_, with its item path, target and time. When the result comes, it closes that file and
 * either keeps it with its modification time or deletes it. A file still open when the next
 * GetStream or failures() comes is recorded as not extracted.
 */
#include "ExtractCallback.h"

#include <filesystem>
#include <utility>

#include "bit7z/bitexception.hpp"
#include "bit7z/itempath.hpp"

namespace bit7z::detail {

std::wstring itemPath(abi::IInArchive& archive, abi::UInt32 index) {
    abi::Property value;
    // A failed read or a non-string value gives an empty path, which safeRelativePath refuses.
    if (archive.GetProperty(index, abi::kpidPath, value.put()) != S_OK || value.get().vt != VT_BSTR ||
        !value.get().bstrVal)
        return L"";
    return value.get().bstrVal;
}

bool itemIsDirectory(abi::IInArchive& archive, abi::UInt32 index) {
    abi::Property value;
    return archive.GetProperty(index, abi::kpidIsDir, value.put()) == S_OK && value.get().vt == VT_BOOL &&
           value.get().boolVal != VARIANT_FALSE;
}

abi::UInt64 itemSize(abi::IInArchive& archive, abi::UInt32 index) {
    abi::Property value;
    if (archive.GetProperty(index, abi::kpidSize, value.put()) != S_OK) return 0;
    // Depending on the format, sizes come as 64-bit or 32-bit values; any other type reads as 0.
    switch (value.get().vt) {
        case VT_UI8:
            return value.get().uhVal.QuadPart;
        case VT_UI4:
            return value.get().ulVal;
        default:
            return 0;
    }
}

bool itemTime(abi::IInArchive& archive, abi::UInt32 index, FILETIME& time) {
    abi::Property value;
    if (archive.GetProperty(index, abi::kpidMTime, value.put()) != S_OK || value.get().vt != VT_FILETIME) return false;
    time = value.get().filetime;
    return true;
}

ExtractCallback::ExtractCallback(abi::IInArchive& archive, std::wstring outDir)
    : archive_(archive), outDir_(std::move(outDir)) {}

ExtractCallback::~ExtractCallback() { closeCurrent(false); }

bool ExtractCallback::answers(REFIID iid) const {
    return iid == IID_IUnknown || iid == abi::IID_IProgress || iid == abi::IID_IArchiveExtractCallback;
}

HRESULT __stdcall ExtractCallback::GetStream(abi::UInt32 index, abi::ISequentialOutStream** out, abi::Int32 askMode) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Any item still open from the previous call is finished as failed before a new one starts.
    abandonOpenItem();
    // Test and skip modes get a null stream, so no file is created for them.
    if (askMode != abi::kExtract) return S_OK;

    const std::wstring path = itemPath(archive_, index);
    const std::optional<std::wstring> relative = safeRelativePath(path);
    if (!relative) {
        // Checked before the extraction began; refused here all the same.
        failures_.push_back({path, make_error_code(ArchiveError::UnsafeItemPath)});
        // E_ABORT stops the whole extraction, not only this item.
        return E_ABORT;
    }
    const std::filesystem::path target = std::filesystem::path(outDir_) / *relative;
    std::error_code error;
    if (itemIsDirectory(archive_, index)) {
        std::filesystem::create_directories(target, error);
        if (error) failures_.push_back({path, error});
        return error ? E_ABORT : S_OK;
    }
    std::filesystem::create_directories(target.parent_path(), error);
    // With no sharing, nothing else can open the file while it is written; CREATE_ALWAYS replaces
    // a file of the same name.
    kit::UniqueHandle file(
        CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const HRESULT reason = HRESULT_FROM_WIN32(GetLastError());
        failures_.push_back({path, hresultError(reason)});
        return reason;
    }
    file_ = std::move(file);
    path_ = path;
    // The target is kept so closeCurrent can delete the file if the item fails.
    target_ = target.wstring();
    hasTime_ = itemTime(archive_, index, modified_);
    *out = new FileOutStream(file_.get());
    return S_OK;
}

HRESULT __stdcall ExtractCallback::SetOperationResult(abi::Int32 result) {
    if (result != abi::kOK) {
        // A nonzero library result is taken directly as an ArchiveError value.
        failures_.push_back({path_, make_error_code(static_cast<ArchiveError>(result))});
        closeCurrent(false);
    } else {
        closeCurrent(true);
    }
    return S_OK;
}

const std::vector<ItemFailure>& ExtractCallback::failures() {
    abandonOpenItem();
    return failures_;
}

// A file still open when the next item comes, or when the extraction ends,
// never got its result: it counts as failed.
void ExtractCallback::abandonOpenItem() {
    if (!file_) return;
    failures_.push_back({path_, make_error_code(ArchiveError::ItemNotExtracted)});
    closeCurrent(false);
}

// Closes the file being written; one that is not kept (its item failed, or
// no result came) is deleted.
void ExtractCallback::closeCurrent(bool keep) {
    if (!file_) return;
    // The time is set through the still-open handle. An item with no time keeps the time at which
    // it was written.
    if (keep && hasTime_) SetFileTime(file_.get(), nullptr, nullptr, &modified_);
    file_.reset();
    if (!keep) DeleteFileW(target_.c_str());
}

}  // namespace bit7z::detail

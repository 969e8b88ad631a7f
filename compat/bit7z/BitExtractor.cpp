/*
 * Lists and extracts the items of an archive through the library's in-archive handler. OpenArchive
 * creates the handler for the extractor's format, opens the file at offset 0 only and checks the
 * archive's error flags; it closes the handler when it goes out of scope. extract checks every
 * item path before anything is written, then lets ExtractCallback write all items. It reports the
 * first item failure ahead of the overall result, and the error flags are read again after
 * extraction.
 */
#include "bit7z/bitextractor.hpp"

#include <filesystem>

#include "ArchiveStreams.h"
#include "ExtractCallback.h"
#include "bit7z/bitexception.hpp"
#include "bit7z/itempath.hpp"

namespace bit7z {

namespace {

std::string utf8(const std::wstring& text) {
    // The first call, with no buffer, measures the UTF-8 length. A result of 0, from empty input
    // or a failure, gives an empty string. The text only quotes item paths in exception messages.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The most telling of the archive's error flags.
ArchiveError errorOfFlags(abi::UInt32 flags) {
    // The flags are tested in this order, so a value with several bits reports the first match.
    // For example, 0x420 (unexpected end plus a CRC error) gives UnexpectedEnd.
    if (flags & abi::kIsNotArcFlag) return ArchiveError::NotAnArchive;
    if (flags & abi::kUnexpectedEndFlag) return ArchiveError::UnexpectedEnd;
    if (flags & abi::kCrcErrorFlag) return ArchiveError::CrcError;
    if (flags & abi::kDataErrorFlag) return ArchiveError::DataError;
    if (flags & abi::kUnsupportedMethodFlag) return ArchiveError::UnsupportedMethod;
    if (flags & abi::kDataAfterEndFlag) return ArchiveError::DataAfterEnd;
    // The headers-error bit, or any bit not tested above, maps here.
    return ArchiveError::HeadersError;
}

// A damaged archive may still open, even with no item at all: only its
// error flags tell.
void checkErrorFlags(abi::IInArchive& archive) {
    abi::Property flags;
    // A missing flags property, or one of another type, counts as no damage.
    if (archive.GetArchiveProperty(abi::kpidErrorFlags, flags.put()) != S_OK || flags.get().vt != VT_UI4) return;
    if (flags.get().ulVal == 0) return;
    char text[64];
    snprintf(text, sizeof text, "The archive is damaged (error flags 0x%lX)",
             static_cast<unsigned long>(flags.get().ulVal));
    throw BitException(text, make_error_code(errorOfFlags(flags.get().ulVal)));
}

// An archive opened by the library, closed when it goes.
class OpenArchive {
public:
    OpenArchive(const Bit7zLibrary& library, const BitInFormat& format, const std::wstring& path) {
        const HRESULT created = library.createObject(abi::formatClassId(format.value()), abi::IID_IInArchive,
                                                     reinterpret_cast<void**>(archive_.put()));
        if (created != S_OK || !archive_.get())
            throw BitException("The 7-Zip library cannot read this format", hresultError(created));
        abi::ComPtr<abi::IInStream> stream(new detail::FileInStream(path));
        abi::ComPtr<abi::IArchiveOpenCallback> callback(new detail::OpenCallback);
        // At its start only: a file with something else in front is no update archive.
        const abi::UInt64 startOnly = 0;
        const HRESULT opened = archive_->Open(stream.get(), &startOnly, callback.get());
        if (opened == S_FALSE)  // passes SUCCEEDED(), yet means "not an archive"
            throw BitException("Not an archive of this format", make_error_code(ArchiveError::NotAnArchive));
        if (opened != S_OK) throw BitException("The archive cannot be opened", hresultError(opened));
        // open_ is set only after a successful Open, so the destructor never closes a handler that
        // was not opened.
        open_ = true;
        try {
            checkErrorFlags(*archive_.get());
        } catch (...) {
            archive_->Close();  // no destructor runs for an object whose constructor throws
            throw;
        }
    }
    ~OpenArchive() {
        if (open_) archive_->Close();
    }
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;

    abi::IInArchive& operator*() const { return *archive_.get(); }
    abi::UInt32 itemCount() const {
        abi::UInt32 count = 0;
        const HRESULT hr = archive_->GetNumberOfItems(&count);
        // A throw here still runs the OpenArchive destructor in the caller, which closes the
        // archive.
        if (hr != S_OK) throw BitException("The archive's items cannot be counted", hresultError(hr));
        return count;
    }

private:
    abi::ComPtr<abi::IInArchive> archive_;
    bool open_ = false;
};

}  // namespace

std::vector<BitArchiveItem> BitExtractor::items(const std::wstring& archivePath) const {
    OpenArchive archive(library_, format_, archivePath);
    std::vector<BitArchiveItem> items;
    const abi::UInt32 count = archive.itemCount();
    for (abi::UInt32 i = 0; i < count; ++i) {
        BitArchiveItem item;
        item.path = detail::itemPath(*archive, i);
        item.isDirectory = detail::itemIsDirectory(*archive, i);
        item.size = detail::itemSize(*archive, i);
        FILETIME time;
        if (detail::itemTime(*archive, i, time)) item.modified = time;
        items.push_back(std::move(item));
    }
    return items;
}

void BitExtractor::extract(const std::wstring& archivePath, const std::wstring& outDir) const {
    OpenArchive archive(library_, format_, archivePath);
    const abi::UInt32 count = archive.itemCount();
    for (abi::UInt32 i = 0; i < count; ++i) {
        // All paths are checked before the output folder is created, so a single refused path
        // leaves nothing written.
        const std::wstring path = detail::itemPath(*archive, i);
        if (!safeRelativePath(path))
            throw BitException("Refused item path \"" + utf8(path) + "\"",
                               make_error_code(ArchiveError::UnsafeItemPath));
    }
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (error) throw BitException("Cannot create the output folder", error);

    abi::ComPtr<detail::ExtractCallback> callback(new detail::ExtractCallback(*archive, outDir));
    // A null index list with an all-bits-set count asks for every item; a testMode of 0 writes the
    // data rather than only testing it.
    const HRESULT extracted = (*archive).Extract(nullptr, static_cast<abi::UInt32>(-1), 0, callback.get());
    // failures() also records a file the library left without a result. The first failure is
    // reported because it names the item, which the overall HRESULT does not.
    const std::vector<detail::ItemFailure>& failures = callback->failures();
    if (!failures.empty())
        throw BitException("Item \"" + utf8(failures.front().path) + "\" failed", failures.front().code);
    if (extracted != S_OK) throw BitException("The extraction failed", hresultError(extracted));
    // The flags are checked again because some damage is only found while decompressing.
    checkErrorFlags(*archive);
}

}  // namespace bit7z

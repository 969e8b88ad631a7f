/*
 * Writes a new archive from items held in memory. compressTo asks the library for an out-archive
 * handler of the writer's format and creates the output file. It then passes the file stream and
 * an UpdateCallback to UpdateItems. The callback answers each item's properties from the writer's
 * list, hands out a MemoryInStream over the item's bytes, and forwards progress to the writer's
 * callback. The streams and the callback hold references to the writer's items and progress
 * function, so the writer must outlive the UpdateItems call.
 */
#include "bit7z/bitarchivewriter.hpp"

#include <oleauto.h>

#include <cstring>

#include "ArchiveStreams.h"
#include "bit7z/bitexception.hpp"

namespace bit7z {

namespace {

// One item's bytes, read by the library (possibly on a thread of its own).
class MemoryInStream final : public detail::ComObject<abi::ISequentialInStream> {
public:
    explicit MemoryInStream(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    HRESULT __stdcall Read(void* data, abi::UInt32 size, abi::UInt32* processed) override {
        // position_ never passes the end, so left is what remains. With 10 bytes, position 8 and a
        // request of 4, the stream copies 2; the next call reports 0 processed with S_OK, which
        // marks the end of the data.
        const size_t left = bytes_.size() - position_;
        const size_t count = size < left ? size : left;
        if (count) std::memcpy(data, bytes_.data() + position_, count);
        position_ += count;
        if (processed) *processed = static_cast<abi::UInt32>(count);
        return S_OK;
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_IUnknown || iid == abi::IID_ISequentialInStream; }
    const std::vector<uint8_t>& bytes_;  // owned by the writer, which outlives the writing
    size_t position_ = 0;
};

// The archive's file: the zip writer seeks back to fill in its headers.
class SeekableFileOutStream final : public detail::ComObject<abi::IOutStream> {
public:
    explicit SeekableFileOutStream(HANDLE file) : file_(file) {}
    HRESULT __stdcall Write(const void* data, abi::UInt32 size, abi::UInt32* processed) override {
        DWORD written = 0;
        const BOOL ok = WriteFile(file_, data, size, &written, nullptr);
        if (processed) *processed = written;
        return ok ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }
    HRESULT __stdcall Seek(abi::Int64 offset, abi::UInt32 origin, abi::UInt64* newPosition) override {
        return detail::seekFile(file_, offset, origin, newPosition);
    }
    HRESULT __stdcall SetSize(abi::UInt64 newSize) override {
        LARGE_INTEGER here{}, size{};
        // The current position is saved because SetEndOfFile cuts or extends the file at the file
        // pointer; the pointer is moved to newSize for that, then put back where the writer left
        // it.
        if (!SetFilePointerEx(file_, LARGE_INTEGER{}, &here, FILE_CURRENT)) return HRESULT_FROM_WIN32(GetLastError());
        size.QuadPart = static_cast<LONGLONG>(newSize);
        const bool ok = SetFilePointerEx(file_, size, nullptr, FILE_BEGIN) && SetEndOfFile(file_);
        // The error is read before the restoring SetFilePointerEx, which could replace it.
        const DWORD reason = GetLastError();
        SetFilePointerEx(file_, here, nullptr, FILE_BEGIN);
        return ok ? S_OK : HRESULT_FROM_WIN32(reason);
    }

private:
    bool answers(REFIID iid) const override {
        return iid == IID_IUnknown || iid == abi::IID_ISequentialOutStream || iid == abi::IID_IOutStream;
    }
    HANDLE file_;  // owned by compressTo
};

// Every item is new: its properties and bytes come from the writer's list.
class UpdateCallback final : public detail::ComObject<abi::IArchiveUpdateCallback> {
public:
    UpdateCallback(const std::vector<BitArchiveWriter::Item>& items, const BitArchiveWriter::ProgressCallback& progress)
        : items_(items), progress_(progress) {}

    HRESULT __stdcall SetTotal(abi::UInt64 total) override {
        total_ = total;
        return S_OK;
    }
    HRESULT __stdcall SetCompleted(const abi::UInt64* done) override {
        // total_ is atomic, so reading it here is well defined even if SetTotal ran on another
        // thread.
        if (done && progress_) progress_(*done, total_.load());
        return S_OK;
    }
    HRESULT __stdcall GetUpdateItemInfo(abi::UInt32 index, abi::Int32* newData, abi::Int32* newProperties,
                                        abi::UInt32* indexInArchive) override {
        if (index >= items_.size()) return E_INVALIDARG;
        // Every item is flagged as new data and new properties; an indexInArchive with all bits
        // set ties it to no older archive's item.
        if (newData) *newData = 1;
        if (newProperties) *newProperties = 1;
        if (indexInArchive) *indexInArchive = static_cast<abi::UInt32>(-1);
        return S_OK;
    }
    HRESULT __stdcall GetProperty(abi::UInt32 index, PROPID id, PROPVARIANT* value) override {
        if (index >= items_.size() || !value) return E_INVALIDARG;
        const BitArchiveWriter::Item& item = items_[index];
        // This leaves the value VT_EMPTY, which the default case returns unchanged for any
        // property not supplied.
        PropVariantInit(value);
        switch (id) {
            case abi::kpidPath:
                value->vt = VT_BSTR;
                // The caller owns the returned PROPVARIANT and frees the BSTR. A failed allocation
                // is reported rather than returning a null string.
                value->bstrVal = SysAllocStringLen(item.name.data(), static_cast<UINT>(item.name.size()));
                return value->bstrVal ? S_OK : E_OUTOFMEMORY;
            case abi::kpidIsDir:
                value->vt = VT_BOOL;
                // The writer only holds file contents, so no item is a directory.
                value->boolVal = VARIANT_FALSE;
                return S_OK;
            case abi::kpidSize:
                value->vt = VT_UI8;
                value->uhVal.QuadPart = item.bytes.size();
                return S_OK;
            case abi::kpidAttrib:
                value->vt = VT_UI4;
                value->ulVal = FILE_ATTRIBUTE_ARCHIVE;
                return S_OK;
            case abi::kpidMTime:
                value->vt = VT_FILETIME;
                value->filetime = item.modified;
                return S_OK;
            default:
                return S_OK;  // VT_EMPTY: not given
        }
    }
    HRESULT __stdcall GetStream(abi::UInt32 index, abi::ISequentialInStream** in) override {
        if (!in) return E_POINTER;
        *in = nullptr;
        if (index >= items_.size()) return E_INVALIDARG;
        *in = new MemoryInStream(items_[index].bytes);  // its one reference goes to the library
        return S_OK;
    }
    HRESULT __stdcall SetOperationResult(abi::Int32) override { return S_OK; }

private:
    bool answers(REFIID iid) const override {
        return iid == IID_IUnknown || iid == abi::IID_IProgress || iid == abi::IID_IArchiveUpdateCallback;
    }
    const std::vector<BitArchiveWriter::Item>& items_;
    const BitArchiveWriter::ProgressCallback& progress_;
    std::atomic<abi::UInt64> total_{0};
};

}  // namespace

void BitArchiveWriter::addFile(std::vector<uint8_t> bytes, const std::wstring& name, const FILETIME& modified) {
    items_.push_back(Item{name, std::move(bytes), modified});
}

void BitArchiveWriter::compressTo(const std::wstring& outFile) const {
    abi::ComPtr<abi::IOutArchive> archive;
    // put() lets the library store its new reference in archive. A failing result or a null
    // pointer means this library cannot write the chosen format.
    const HRESULT created = library_.createObject(abi::formatClassId(format_.value()), abi::IID_IOutArchive,
                                                  reinterpret_cast<void**>(archive.put()));
    if (created != S_OK || !archive.get())
        throw BitException("The 7-Zip library cannot write this format", hresultError(created));
    // With no sharing, nothing else can open the file while it is written; CREATE_ALWAYS replaces
    // any existing file.
    kit::UniqueHandle file(CreateFileW(outFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw BitException("Cannot create the archive", hresultError(HRESULT_FROM_WIN32(GetLastError())));
    // The inner block drops this function's references to the stream and callback before the file
    // is flushed and closed.
    HRESULT written;
    {
        abi::ComPtr<abi::IOutStream> stream(new SeekableFileOutStream(file.get()));
        abi::ComPtr<abi::IArchiveUpdateCallback> callback(new UpdateCallback(items_, progress_));
        // The item count is narrowed to the library's 32-bit item index type.
        written = archive->UpdateItems(stream.get(), static_cast<abi::UInt32>(items_.size()), callback.get());
    }
    // The archive is whole on the disk before anyone renames or sends it.
    const bool flushed = written == S_OK && FlushFileBuffers(file.get());
    // The error is captured right after the flush. When writing failed, the flush is skipped and
    // this value goes unused.
    const DWORD flushError = GetLastError();
    // The handle is closed before either throw, and a write error is reported ahead of a flush
    // error.
    file.reset();
    if (written != S_OK) throw BitException("The archive could not be written", hresultError(written));
    if (!flushed) throw BitException("The archive could not be flushed", hresultError(HRESULT_FROM_WIN32(flushError)));
}

}  // namespace bit7z

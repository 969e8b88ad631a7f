/*
 * Gives 7-Zip Win32 file handles to read an archive from and write items to. Read and Write pass
 * straight to ReadFile and WriteFile, and both Seeks go through seekFile. Each failure becomes an
 * HRESULT built from GetLastError. Each class's answers lists the interface ids that ComObject's
 * QueryInterface accepts.
 */
#include "ArchiveStreams.h"

#include "bit7z/bitexception.hpp"

namespace bit7z::detail {

HRESULT seekFile(HANDLE file, abi::Int64 offset, abi::UInt32 origin, abi::UInt64* newPosition) {
    // Origins 0..2 pass straight through as FILE_BEGIN, FILE_CURRENT and FILE_END, so anything
    // above FILE_END is refused before the handle is touched.
    if (origin > FILE_END) return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(file, distance, &position, origin)) return HRESULT_FROM_WIN32(GetLastError());
    if (newPosition) *newPosition = static_cast<abi::UInt64>(position.QuadPart);
    return S_OK;
}

FileInStream::FileInStream(const std::wstring& path)
    : file_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                        nullptr)) {
    if (!file_) throw BitException("Cannot open the archive", hresultError(HRESULT_FROM_WIN32(GetLastError())));
}

FileInStream::~FileInStream() = default;

// IInStream builds on ISequentialInStream, so a caller asking for either id gets this same object.
bool FileInStream::answers(REFIID iid) const {
    return iid == IID_IUnknown || iid == abi::IID_ISequentialInStream || iid == abi::IID_IInStream;
}

HRESULT __stdcall FileInStream::Read(void* data, abi::UInt32 size, abi::UInt32* processed) {
    DWORD read = 0;
    const BOOL ok = ReadFile(file_.get(), data, size, &read, nullptr);
    // The byte count is reported even when ReadFile fails, so a caller sees how much arrived
    // before the error.
    if (processed) *processed = read;
    return ok ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT __stdcall FileInStream::Seek(abi::Int64 offset, abi::UInt32 origin, abi::UInt64* newPosition) {
    return seekFile(file_.get(), offset, origin, newPosition);
}

bool FileOutStream::answers(REFIID iid) const { return iid == IID_IUnknown || iid == abi::IID_ISequentialOutStream; }

HRESULT __stdcall FileOutStream::Write(const void* data, abi::UInt32 size, abi::UInt32* processed) {
    DWORD written = 0;
    const BOOL ok = WriteFile(file_, data, size, &written, nullptr);
    // As with Read, a short or failed write still reports the bytes that did get out.
    if (processed) *processed = written;
    return ok ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

bool OpenCallback::answers(REFIID iid) const { return iid == IID_IUnknown || iid == abi::IID_IArchiveOpenCallback; }

}  // namespace bit7z::detail

// The streams 7-Zip reads an archive from and writes items to, over Win32
// file handles, and the small COM plumbing the objects we hand it share.
#pragma once

#include <atomic>
#include <string>

#include "SevenZipAbi.h"
#include "shared/Win32Kit.h"

namespace bit7z::detail {

// Reference counting and QueryInterface for an object that implements one
// interface (and its bases: answers() names the ids it takes). Objects start
// with one reference, owned by whoever made them.
template <typename Interface>
class ComObject : public Interface {
public:
    ULONG __stdcall AddRef() override { return ++references_; }
    ULONG __stdcall Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT __stdcall QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!answers(iid)) return E_NOINTERFACE;
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }

protected:
    virtual ~ComObject() = default;
    virtual bool answers(REFIID iid) const = 0;

private:
    std::atomic<ULONG> references_{1};
};

// Moves `file`'s pointer as IInStream::Seek and IOutStream::Seek ask (origin:
// FILE_BEGIN, FILE_CURRENT or FILE_END) and tells where it now is.
HRESULT seekFile(HANDLE file, abi::Int64 offset, abi::UInt32 origin, abi::UInt64* newPosition);

class FileInStream final : public ComObject<abi::IInStream> {
public:
    // Opens `path` for reading; throws BitException when it cannot.
    explicit FileInStream(const std::wstring& path);
    HRESULT __stdcall Read(void* data, abi::UInt32 size, abi::UInt32* processed) override;
    HRESULT __stdcall Seek(abi::Int64 offset, abi::UInt32 origin, abi::UInt64* newPosition) override;

private:
    ~FileInStream() override;
    bool answers(REFIID iid) const override;
    kit::UniqueHandle file_;
};

class FileOutStream final : public ComObject<abi::ISequentialOutStream> {
public:
    explicit FileOutStream(HANDLE file) : file_(file) {}
    HRESULT __stdcall Write(const void* data, abi::UInt32 size, abi::UInt32* processed) override;

private:
    bool answers(REFIID iid) const override;
    HANDLE file_;  // owned by the extract callback
};

class OpenCallback final : public ComObject<abi::IArchiveOpenCallback> {
public:
    HRESULT __stdcall SetTotal(const abi::UInt64*, const abi::UInt64*) override { return S_OK; }
    HRESULT __stdcall SetCompleted(const abi::UInt64*, const abi::UInt64*) override { return S_OK; }

private:
    bool answers(REFIID iid) const override;
};

}  // namespace bit7z::detail

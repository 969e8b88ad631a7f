// The 7-Zip library's COM interfaces that extraction and archive writing use, declared from
// their documented binary layout: one vtable pointer, IUnknown's three slots,
// then each interface's methods in order; every method __stdcall, returning
// an HRESULT. No virtual destructor: it would add a slot the library lacks.
#pragma once

#include <windows.h>
// after windows.h: IUnknown, PROPVARIANT
#include <objbase.h>
#include <propidl.h>

#include <cstdint>

namespace bit7z::abi {

using UInt32 = uint32_t;
using Int32 = int32_t;
using UInt64 = uint64_t;
using Int64 = int64_t;

// Every 7-Zip id is {23170F69-40C1-278A-xxxx-xxxxxxxxxxxx}.
constexpr GUID interfaceId(uint8_t group, uint8_t subId) {
    return GUID{0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, group, 0x00, subId, 0x00, 0x00}};
}
constexpr GUID formatClassId(uint8_t format) {
    return GUID{0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, format, 0x00, 0x00}};
}

inline constexpr GUID IID_IProgress = interfaceId(0x00, 0x05);
inline constexpr GUID IID_ISequentialInStream = interfaceId(0x03, 0x01);
inline constexpr GUID IID_ISequentialOutStream = interfaceId(0x03, 0x02);
inline constexpr GUID IID_IInStream = interfaceId(0x03, 0x03);
inline constexpr GUID IID_IOutStream = interfaceId(0x03, 0x04);
inline constexpr GUID IID_IArchiveOpenCallback = interfaceId(0x06, 0x10);
inline constexpr GUID IID_IArchiveExtractCallback = interfaceId(0x06, 0x20);
inline constexpr GUID IID_IInArchive = interfaceId(0x06, 0x60);
inline constexpr GUID IID_IArchiveUpdateCallback = interfaceId(0x06, 0x80);
inline constexpr GUID IID_IOutArchive = interfaceId(0x06, 0xA0);

// Property ids.
enum : PROPID {
    kpidPath = 3,
    kpidIsDir = 6,
    kpidSize = 7,
    kpidAttrib = 9,
    kpidMTime = 12,
    kpidEncrypted = 15,
    kpidErrorFlags = 71,
};

enum AskMode : Int32 { kExtract = 0, kTest = 1, kSkip = 2 };
enum OperationResult : Int32 { kOK = 0 };

// kpidErrorFlags bits.
enum : UInt32 {
    kIsNotArcFlag = 0x1,
    kHeadersErrorFlag = 0x2,
    kUnexpectedEndFlag = 0x20,
    kDataAfterEndFlag = 0x40,
    kUnsupportedMethodFlag = 0x80,
    kDataErrorFlag = 0x200,
    kCrcErrorFlag = 0x400,
};

struct ISequentialInStream : IUnknown {
    virtual HRESULT __stdcall Read(void* data, UInt32 size, UInt32* processed) = 0;
};

struct IInStream : ISequentialInStream {
    virtual HRESULT __stdcall Seek(Int64 offset, UInt32 origin, UInt64* newPosition) = 0;
};

struct ISequentialOutStream : IUnknown {
    virtual HRESULT __stdcall Write(const void* data, UInt32 size, UInt32* processed) = 0;
};

struct IOutStream : ISequentialOutStream {
    virtual HRESULT __stdcall Seek(Int64 offset, UInt32 origin, UInt64* newPosition) = 0;
    virtual HRESULT __stdcall SetSize(UInt64 newSize) = 0;
};

struct IArchiveOpenCallback : IUnknown {
    virtual HRESULT __stdcall SetTotal(const UInt64* files, const UInt64* bytes) = 0;
    virtual HRESULT __stdcall SetCompleted(const UInt64* files, const UInt64* bytes) = 0;
};

struct IProgress : IUnknown {
    virtual HRESULT __stdcall SetTotal(UInt64 total) = 0;
    virtual HRESULT __stdcall SetCompleted(const UInt64* completed) = 0;
};

struct IArchiveExtractCallback : IProgress {
    virtual HRESULT __stdcall GetStream(UInt32 index, ISequentialOutStream** out, Int32 askMode) = 0;
    virtual HRESULT __stdcall PrepareOperation(Int32 askMode) = 0;
    virtual HRESULT __stdcall SetOperationResult(Int32 result) = 0;
};

struct IInArchive : IUnknown {
    virtual HRESULT __stdcall Open(IInStream* stream, const UInt64* maxCheckStartPosition,
                                   IArchiveOpenCallback* callback) = 0;
    virtual HRESULT __stdcall Close() = 0;
    virtual HRESULT __stdcall GetNumberOfItems(UInt32* count) = 0;
    virtual HRESULT __stdcall GetProperty(UInt32 index, PROPID id, PROPVARIANT* value) = 0;
    virtual HRESULT __stdcall Extract(const UInt32* indices, UInt32 count, Int32 testMode,
                                      IArchiveExtractCallback* callback) = 0;
    virtual HRESULT __stdcall GetArchiveProperty(PROPID id, PROPVARIANT* value) = 0;
    virtual HRESULT __stdcall GetNumberOfProperties(UInt32* count) = 0;
    virtual HRESULT __stdcall GetPropertyInfo(UInt32 index, BSTR* name, PROPID* id, VARTYPE* type) = 0;
    virtual HRESULT __stdcall GetNumberOfArchiveProperties(UInt32* count) = 0;
    virtual HRESULT __stdcall GetArchivePropertyInfo(UInt32 index, BSTR* name, PROPID* id, VARTYPE* type) = 0;
};

// What a new archive is made of: for each item, whether it brings new data
// and properties (or keeps an old archive's item at `indexInArchive`), its
// properties and its data. Writing an archive asks for each in turn.
struct IArchiveUpdateCallback : IProgress {
    virtual HRESULT __stdcall GetUpdateItemInfo(UInt32 index, Int32* newData, Int32* newProperties,
                                                UInt32* indexInArchive) = 0;
    virtual HRESULT __stdcall GetProperty(UInt32 index, PROPID id, PROPVARIANT* value) = 0;
    virtual HRESULT __stdcall GetStream(UInt32 index, ISequentialInStream** in) = 0;
    virtual HRESULT __stdcall SetOperationResult(Int32 result) = 0;
};

struct IOutArchive : IUnknown {
    virtual HRESULT __stdcall UpdateItems(ISequentialOutStream* out, UInt32 count,
                                          IArchiveUpdateCallback* callback) = 0;
    virtual HRESULT __stdcall GetFileTimeType(UInt32* type) = 0;
};

// An interface pointer that holds one reference.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(Interface* adopted) : pointer_(adopted) {}  // takes over its reference
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    // For an out parameter: releases what was held.
    Interface** put() {
        reset();
        return &pointer_;
    }
    void reset() {
        if (pointer_) pointer_->Release();
        pointer_ = nullptr;
    }

private:
    Interface* pointer_ = nullptr;
};

// A PROPVARIANT that frees what the library put into it.
class Property {
public:
    Property() { PropVariantInit(&value_); }
    ~Property() { PropVariantClear(&value_); }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    PROPVARIANT* put() {
        PropVariantClear(&value_);
        return &value_;
    }
    const PROPVARIANT& get() const { return value_; }

private:
    PROPVARIANT value_;
};

}  // namespace bit7z::abi

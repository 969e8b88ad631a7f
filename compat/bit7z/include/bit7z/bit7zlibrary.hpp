// The 7-Zip library (7z.dll), loaded for as long as the object lives.
#pragma once

#include <windows.h>

#include <string>

namespace bit7z {

class Bit7zLibrary {
public:
    // `path` is the library's file; a path with a folder loads exactly that
    // file (its own dependencies are then searched for beside it first).
    // Throws BitException when it cannot be loaded or has no CreateObject.
    explicit Bit7zLibrary(const std::wstring& path = L"7z.dll");
    ~Bit7zLibrary();
    Bit7zLibrary(const Bit7zLibrary&) = delete;
    Bit7zLibrary& operator=(const Bit7zLibrary&) = delete;

    // The library's CreateObject: a new object of class `classId` with
    // interface `interfaceId`, one reference owned by the caller.
    HRESULT createObject(const GUID& classId, const GUID& interfaceId, void** object) const;

private:
    using CreateObjectFunction = HRESULT(WINAPI*)(const GUID*, const GUID*, void**);
    HMODULE module_ = nullptr;
    CreateObjectFunction createObject_ = nullptr;
};

}  // namespace bit7z

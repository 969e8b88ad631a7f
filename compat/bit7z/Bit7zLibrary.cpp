/*
 * Loads the 7-Zip library module and keeps its CreateObject export, which the readers and writers
 * use to get archive handlers by class and interface id. The module stays loaded until this object
 * is destroyed.
 */
#include "bit7z/bit7zlibrary.hpp"

#include "bit7z/bitexception.hpp"

namespace bit7z {

Bit7zLibrary::Bit7zLibrary(const std::wstring& path) {
    const bool hasFolder = path.find_first_of(L"\\/") != std::wstring::npos;
    // When the path contains a slash or backslash, the altered search order resolves the library's
    // own dependencies from the library's folder rather than the program's.
    module_ = LoadLibraryExW(path.c_str(), nullptr, hasFolder ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    if (!module_)
        throw BitException("Failed to load the 7-Zip library", hresultError(HRESULT_FROM_WIN32(GetLastError())));
    createObject_ =
        reinterpret_cast<CreateObjectFunction>(reinterpret_cast<void*>(GetProcAddress(module_, "CreateObject")));
    if (!createObject_) {
        // The error is read before FreeLibrary, which could overwrite it.
        const DWORD reason = GetLastError();
        FreeLibrary(module_);
        throw BitException("The 7-Zip library has no CreateObject", hresultError(HRESULT_FROM_WIN32(reason)));
    }
}

Bit7zLibrary::~Bit7zLibrary() { FreeLibrary(module_); }

HRESULT Bit7zLibrary::createObject(const GUID& classId, const GUID& interfaceId, void** object) const {
    return createObject_(&classId, &interfaceId, object);
}

}  // namespace bit7z

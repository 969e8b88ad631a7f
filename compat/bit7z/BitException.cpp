/*
 * Gives archive errors and HRESULTs their own std::error_category, so each BitException carries a
 * std::error_code with a readable message. ArchiveError values are worded from a fixed table.
 * HRESULTs are worded by the system and followed by their hex code. nativeCode turns a code back
 * into an HRESULT for callers that need one.
 */
#include "bit7z/bitexception.hpp"

#include <windows.h>

#include <cstdio>

namespace bit7z {

namespace {

class ArchiveCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "archive"; }
    std::string message(int value) const override {
        // ArchiveError values also come straight from the library's per-item results. A value
        // matching no case falls through to the numbered message below.
        switch (static_cast<ArchiveError>(value)) {
            case ArchiveError::UnsupportedMethod:
                return "unsupported compression method";
            case ArchiveError::DataError:
                return "data error (damaged or cut short)";
            case ArchiveError::CrcError:
                return "CRC error: the data fail their checksum";
            case ArchiveError::Unavailable:
                return "data unavailable";
            case ArchiveError::UnexpectedEnd:
                return "unexpected end of the archive (truncated)";
            case ArchiveError::DataAfterEnd:
                return "data after the end of the archive";
            case ArchiveError::NotAnArchive:
                return "not an archive of this format";
            case ArchiveError::HeadersError:
                return "damaged headers";
            case ArchiveError::WrongPassword:
                return "encrypted: wrong or no password";
            case ArchiveError::UnsafeItemPath:
                return "an item's path leads outside the output folder";
            case ArchiveError::ItemNotExtracted:
                return "an item was not extracted";
        }
        return "archive error " + std::to_string(value);
    }
};

class HresultCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "HRESULT"; }
    std::string message(int value) const override {
        char text[512] = "";
        const HRESULT hresult = value;
        // The system words its own errors by their plain code.
        const DWORD lookup =
            HRESULT_FACILITY(hresult) == FACILITY_WIN32 ? HRESULT_CODE(hresult) : static_cast<DWORD>(hresult);
        // FormatMessageA returns 0 when the system has no text. Trailing newlines and spaces are
        // trimmed so the code can follow on the same line.
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, lookup, 0, text,
                                 sizeof text, nullptr);
        while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = '\0';
        char code[32];
        // The result reads like "Access is denied. (0x80070005)", or "error 0x80004005" when no
        // text was found.
        snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(value));
        return n > 0 ? std::string(text) + " (" + code + ")" : std::string("error ") + code;
    }
};

}  // namespace

const std::error_category& archiveCategory() {
    // Each category is a single function-local static built on first use. Error categories compare
    // by address, so one instance per category keeps comparisons between codes working.
    static const ArchiveCategory category;
    return category;
}

const std::error_category& hresultCategory() {
    static const HresultCategory category;
    return category;
}

std::error_code make_error_code(ArchiveError error) { return {static_cast<int>(error), archiveCategory()}; }

std::error_code hresultError(long hresult) { return {static_cast<int>(hresult), hresultCategory()}; }

long BitException::nativeCode() const {
    // Codes of any other category, such as ArchiveError or filesystem errors, report E_FAIL.
    return code().category() == hresultCategory() ? code().value() : static_cast<long>(E_FAIL);
}

}  // namespace bit7z

// The one exception of the archive layer. Its code() is either an HRESULT
// (hresultCategory: a failure the 7-Zip library or the system returned) or
// one of the ArchiveError values below (archiveCategory: what the library
// said of the archive or of an item, or a path this layer refused).
#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace bit7z {

enum class ArchiveError {
    // An item's extraction result, as the 7-Zip library reports it.
    UnsupportedMethod = 1,
    DataError = 2,
    CrcError = 3,
    Unavailable = 4,
    UnexpectedEnd = 5,
    DataAfterEnd = 6,
    NotAnArchive = 7,
    HeadersError = 8,
    WrongPassword = 9,
    // Ours.
    UnsafeItemPath = 100,     // an item would land outside the output folder
    ItemNotExtracted = 101,   // the library skipped an item without a result
};

const std::error_category& archiveCategory();
const std::error_category& hresultCategory();
std::error_code make_error_code(ArchiveError error);
std::error_code hresultError(long hresult);

class BitException : public std::system_error {
public:
    BitException(const std::string& message, std::error_code code) : std::system_error(code, message) {}
    // The code as an HRESULT: itself for an HRESULT, E_FAIL (0x80004005) otherwise.
    long nativeCode() const;
};

}  // namespace bit7z

namespace std {
template <>
struct is_error_code_enum<bit7z::ArchiveError> : true_type {};
}  // namespace std

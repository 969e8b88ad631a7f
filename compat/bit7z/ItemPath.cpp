/*
 * Turns an archive item's path into a relative Windows path that stays under the output folder, or
 * refuses it. Each part between separators must be non-empty and must not end in a dot or space.
 * It also must not contain a control or reserved character, or name a device. Accepted parts are
 * rejoined with backslashes.
 */
#include "bit7z/itempath.hpp"

#include <cwctype>

namespace bit7z {

namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool forbiddenCharacter(wchar_t c) {
    if (c < 0x20) return true;
    switch (c) {
        case L'<':
        case L'>':
        case L'"':
        case L'|':
        case L'?':
        case L'*':
        case L':':
            return true;
        default:
            return false;
    }
}

bool sameLetters(std::wstring_view text, std::wstring_view upperCase) {
    if (text.size() != upperCase.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (static_cast<wchar_t>(std::towupper(text[i])) != upperCase[i]) return false;
    return true;
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 name devices, with any extension.
bool namesDevice(std::wstring_view part) {
    // Only the text before the first dot is compared, so "nul.txt" and "Com1.log" are refused as
    // well.
    const std::wstring_view base = part.substr(0, part.find(L'.'));
    for (std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL"})
        if (sameLetters(base, device)) return true;
    return base.size() == 4 && (sameLetters(base.substr(0, 3), L"COM") || sameLetters(base.substr(0, 3), L"LPT")) &&
           base[3] >= L'1' && base[3] <= L'9';
}

bool acceptablePart(std::wstring_view part) {
    if (part.empty()) return false;
    const wchar_t last = part.back();
    if (last == L'.' || last == L' ') return false;  // also ".", ".." and ".. "
    for (wchar_t c : part)
        if (forbiddenCharacter(c)) return false;
    return !namesDevice(part);
}

}  // namespace

std::optional<std::wstring> safeRelativePath(std::wstring_view itemPath) {
    // A leading separator would make a rooted path. Drive letters are caught by ':' being a
    // forbidden character.
    if (itemPath.empty() || isSeparator(itemPath.front())) return std::nullopt;
    // A directory item may come with a trailing separator.
    if (isSeparator(itemPath.back())) itemPath.remove_suffix(1);
    std::wstring out;
    size_t start = 0;
    // The <= lets the text after the last separator be checked too. "a/b/" becomes "a\b", while
    // "a//b" yields an empty part and is refused.
    while (start <= itemPath.size()) {
        size_t end = start;
        while (end < itemPath.size() && !isSeparator(itemPath[end])) ++end;
        const std::wstring_view part = itemPath.substr(start, end - start);
        if (!acceptablePart(part)) return std::nullopt;
        if (!out.empty()) out += L'\\';
        out += part;
        start = end + 1;
    }
    return out;
}

}  // namespace bit7z

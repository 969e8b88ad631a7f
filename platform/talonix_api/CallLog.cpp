/*
 * Writes the simulator's call log. Every line passes through write, which adds CRLF and issues one
 * WriteFile. call prefixes a QueryPerformanceCounter tick and note prefixes "# ". The header
 * records the counter frequency, so a tick divided by it gives seconds.
 */
#include "CallLog.h"

#include <cmath>
#include <cstdio>

namespace talonix_sim {

void CallLog::open(const std::wstring& path) {
    file_.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // If the file did not open, write drops this header like every other line.
    write("# Talonix_API_x32 simulator call log; qpc-frequency " + std::to_string(qpcFrequency()));
}

void CallLog::write(std::string_view line) {
    if (!file_) return;
    std::string text;
    text.reserve(line.size() + 2);
    text.append(line);
    text.append("\r\n");
    DWORD written = 0;
    WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void CallLog::call(int64_t qpc, std::string_view text) {
    if (!file_) return;
    std::string line = std::to_string(qpc);
    line += ' ';
    line += text;
    write(line);
}

void CallLog::note(std::string_view text) {
    if (!file_) return;
    std::string line = "# ";
    line += text;
    write(line);
}

int64_t qpcNow() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t qpcFrequency() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

std::string formatSeconds(float seconds) {
    // Spelled out: the C runtime's spelling of these differs between builds.
    if (std::isnan(seconds)) return "nan";
    // Values reaching snprintf are finite.
    if (std::isinf(seconds)) return seconds < 0 ? "-inf" : "inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(seconds));
    std::string out = text;
    // 2 prints as "2" and becomes "2.0". 1234567 prints as "1.23457e+06" and is left alone because
    // it contains 'e'.
    if (out.find_first_of(".eni") == std::string::npos) out += ".0";
    return out;
}

std::string formatPointer(const void* pointer) {
    char text[32];
    // At least eight hex digits are printed; wider pointers print in full.
    std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

}  // namespace talonix_sim

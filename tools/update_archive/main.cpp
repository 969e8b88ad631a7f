// talonix-update-archive: makes the update archive that the companion
// downloads and installs, from a folder laid out like the install folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Rar5Writer.h"

namespace fs = std::filesystem;

namespace {

// The doubled %% are printf escapes that print as a single %.
void printHelp() {
    std::printf(
        "Usage: talonix-update-archive [--include-device-library] ARCHIVE FOLDER\n"
        "\n"
        "Writes ARCHIVE, a RAR5 archive with stored (uncompressed) entries that mirror FOLDER:\n"
        "every file and sub-folder in it, named by its path relative to FOLDER, with its\n"
        "modification time and a CRC-32 of its data. Lay FOLDER out like the install folder\n"
        "(\"Talonix Vivezevad.exe\" at its top); each file of the archive replaces the installed\n"
        "file at the same relative path, and files new to the install are added.\n"
        "\n"
        "Publish the archive on the update server as\n"
        "  /Ardwyn/Talonix-User-Content/master/Talonix%%20Vivezevad/Talonix%%20Vivezevad%%20Application.rar\n"
        "and the new version number (for example \"1.3\") as the text of\n"
        "  /Ardwyn/Talonix-User-Content/master/Talonix%%20Vivezevad/version\n"
        "\n"
        "The device library Talonix_API_x32.dll at the top of FOLDER is left out: the one in place\n"
        "at the user's is the maker's (a release folder holds the simulator), and an update must\n"
        "not replace it.\n"
        "\n"
        "Options:\n"
        "  --include-device-library   put Talonix_API_x32.dll in the archive all the same\n"
        "  --help                     this text\n"
        "\n"
        "Exit status: 0 when the archive was written, 1 when it could not be, 2 for a usage error.\n");
}

// One path found under FOLDER, relative to it, and whether it is a folder.
struct Entry {
    fs::path relative;
    bool directory;
};

// An entry's name in the archive: "/" between the parts.
std::string utf8Name(const fs::path& relative) {
    // generic form uses "/" whatever the platform; the char8_t bytes are copied unchanged into a
    // plain string.
    const std::u8string text = relative.generic_u8string();
    return std::string(text.begin(), text.end());
}

// A path in a message, as the system writes it.
std::string shown(const fs::path& path) {
    // Native separators, so messages match the paths the user typed.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The file clock is first converted to the system clock. Times before the Unix epoch, or past what
// 32 bits hold, give nullopt, and the entry is then written without a time.
std::optional<uint32_t> unixSeconds(fs::file_time_type when) {
    using namespace std::chrono;
    const auto seconds = duration_cast<std::chrono::seconds>(file_clock::to_sys(when).time_since_epoch()).count();
    if (seconds < 0 || seconds > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<uint32_t>(seconds);
}

constexpr char kDeviceLibrary[] = "Talonix_API_x32.dll";

// The device library is matched on the whole relative path, so only a file of that name at
// FOLDER's top is left out. Errors from the iterator propagate as filesystem_error to the catch in
// makeArchive. is_directory and is_regular_file follow symbolic links, so a link to a file is
// archived as a file.
std::vector<Entry> collect(const fs::path& folder, bool includeDeviceLibrary) {
    std::vector<Entry> entries;
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(folder)) {
        const fs::path relative = fs::relative(item.path(), folder);
        if (!includeDeviceLibrary && relative == kDeviceLibrary) {
            std::fprintf(stderr, "talonix-update-archive: leaving out %s: the user's device library stays\n",
                         kDeviceLibrary);
            continue;
        }
        if (item.is_directory()) {
            entries.push_back({relative, true});
        } else if (item.is_regular_file()) {
            entries.push_back({relative, false});
        } else {
            std::fprintf(stderr, "talonix-update-archive: skipping %s (not a file or folder)\n",
                         shown(relative).c_str());
        }
    }
    // Sorted, so that the same folder always gives the same archive.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.relative < b.relative; });
    return entries;
}

// The whole file is held in memory while its entry is written.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + shown(file));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns 0 when the archive was written and 1 otherwise, matching the exit status in the help
// text.
int makeArchive(const fs::path& archive, const fs::path& folder, bool includeDeviceLibrary) {
    if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "talonix-update-archive: %s is not a folder\n", shown(folder).c_str());
        return 1;
    }
    const fs::path absoluteArchive = fs::absolute(archive).lexically_normal();
    const fs::path absoluteFolder = fs::absolute(folder).lexically_normal();
    // The check is lexical. With folder /r/out, the archive /r/out/u.rar gives "u.rar" and is
    // refused, while /r/u.rar gives "../u.rar" and is accepted. The folder itself gives "." and is
    // refused. An empty result, when no relative path exists, is accepted.
    const fs::path archiveInFolder = absoluteArchive.lexically_relative(absoluteFolder);
    if (!archiveInFolder.empty() && *archiveInFolder.begin() != "..") {
        std::fprintf(stderr, "talonix-update-archive: the archive must not be written inside FOLDER\n");
        return 1;
    }
    // Any existing archive is truncated before a single entry has been read.
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "talonix-update-archive: cannot create %s\n", shown(archive).c_str());
        return 1;
    }
    size_t files = 0, folders = 0;
    try {
        // Constructed inside the try because the constructor already writes and can throw.
        rar5::Rar5Writer writer(out);
        for (const Entry& entry : collect(folder, includeDeviceLibrary)) {
            const fs::path path = folder / entry.relative;
            const auto mtime = unixSeconds(fs::last_write_time(path));
            if (entry.directory) {
                writer.addDirectory(utf8Name(entry.relative), mtime);
                ++folders;
            } else {
                writer.addFile(utf8Name(entry.relative), readAll(path), mtime);
                ++files;
            }
        }
        // close comes before the check, so failures while flushing buffered bytes are also caught.
        writer.finish();
        out.close();
        if (!out) throw std::runtime_error("writing " + shown(archive) + " failed");
        std::printf("talonix-update-archive: wrote %s: %zu files, %zu folders, %llu bytes\n", shown(archive).c_str(),
                    files, folders, static_cast<unsigned long long>(writer.bytesWritten()));
        return 0;
    } catch (const std::exception& e) {
        out.close();
        // The error_code overload keeps a failed removal from throwing out of the handler.
        std::error_code ignored;
        fs::remove(archive, ignored);
        std::fprintf(stderr, "talonix-update-archive: %s\n", e.what());
        return 1;
    }
}

// A template so the same parsing serves narrow and wide arguments.
template <typename Char>
int run(int argc, Char** argv) {
    std::vector<fs::path> operands;
    bool includeDeviceLibrary = false;
    for (int i = 1; i < argc; ++i) {
        const fs::path argument(argv[i]);
        // Arguments are handled in order: --help returns at once, even after operands, unless an
        // unknown option comes first.
        if (argument == "--help" || argument == "-h") {
            printHelp();
            return 0;
        }
        if (argument == "--include-device-library") {
            includeDeviceLibrary = true;
            continue;
        }
        // A lone "-" counts as an operand; any longer argument starting with "-" is an unknown
        // option.
        if (argument.native().size() > 1 && argument.native()[0] == '-') {
            std::fprintf(stderr, "talonix-update-archive: unknown option %s (see --help)\n", shown(argument).c_str());
            return 2;
        }
        operands.push_back(argument);
    }
    // The first operand is ARCHIVE and the second FOLDER.
    if (operands.size() != 2) {
        std::fprintf(stderr,
                     "Usage: talonix-update-archive [--include-device-library] ARCHIVE FOLDER   (see --help)\n");
        return 2;
    }
    return makeArchive(operands[0], operands[1], includeDeviceLibrary);
}

}  // namespace

#ifdef _WIN32
// wmain receives the arguments as UTF-16, so fs::path keeps names that the narrow code page cannot
// express.
int wmain(int argc, wchar_t** argv) { return run(argc, argv); }
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif

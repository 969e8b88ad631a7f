/*
 * Starts the tests' update server as a Unix Python process through Wine, then drives it only
 * through files in a scratch folder. It reads the ports the server writes, writes body files and a
 * routes file for the server to serve from, and reads back the signing key and the request log. On
 * any failure the constructor returns early and leaves the lifeline socket invalid, so running()
 * reports false and the URLs carry port 0. Each serve call writes a fresh body file before it
 * rewrites the whole routes file, so a route never names a file that is not there yet.
 */
#include "LocalUpdateServer.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Files.h"
#include "shared/Win32Kit.h"

namespace {

// Z: is the root of the Unix file system in every Wine prefix.
std::string unixPath(const std::wstring& windowsPath) {
    // Drops the two-character drive prefix and turns each backslash into a slash, so "Z:\tmp\x"
    // becomes "/tmp/x"; each wide character is narrowed by a plain cast.
    std::string out;
    for (size_t i = 2; i < windowsPath.size(); ++i)
        out += windowsPath[i] == L'\\' ? '/' : static_cast<char>(windowsPath[i]);
    return out;
}

std::string readAll(const std::wstring& path) {
    // A file that is missing or not yet written gives an empty string, which the port poll below
    // reads as no ports yet.
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeAll(const std::wstring& path, const std::string& bytes) {
    // Truncates any earlier content; the folder must already exist.
    std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

LocalUpdateServer::LocalUpdateServer() {
    state_ = hostScratchFolder(L"talonix-update-server");
    CreateDirectoryW(state_.c_str(), nullptr);
    // Wine starts a Unix program when given one; it hands back no process
    // handle, hence the lifeline below.
    std::wstring program = L"Z:" + widen(TALONIX_PYTHON);
    // Turns the Unix path of the interpreter into a Windows path under Z:, so CreateProcessW can
    // find it.
    for (wchar_t& c : program)
        if (c == L'/') c = L'\\';
    // The script's argument is the scratch folder as a Unix path, the form a Unix program opens.
    std::wstring command =
        L"\"" + program + L"\" \"" + widen(TALONIX_UPDATE_SERVER_SCRIPT) + L"\" \"" + widen(unixPath(state_)) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return;
    // For a Unix program Wine leaves hProcess null and hThread holding a
    // value that is not ours to close (it may be another object's handle).
    if (info.hProcess) {
        const kit::UniqueHandle process(info.hProcess), thread(info.hThread);
    }

    int controlPort = 0;
    // Polls the ports file every 50 ms, up to 400 times (about 20 seconds), until a control port
    // shows up; each pass rereads the whole file and keeps the last value seen for each name.
    for (int waited = 0; waited < 400 && controlPort == 0; ++waited) {  // making the certificates takes a moment
        Sleep(50);
        std::istringstream ports(readAll(state_ + L"\\ports"));
        std::string name;
        int port = 0;
        while (ports >> name >> port) {
            if (name == "https") httpsPort_ = port;
            if (name == "silent") silentPort_ = port;
            if (name == "control") controlPort = port;
        }
    }
    // Without a control port there is nothing to attach the lifeline to, so lifeline_ stays
    // invalid and running() is false.
    if (controlPort == 0) return;
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET lifeline = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(controlPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect also leaves lifeline_ invalid; the socket is closed here because nothing
    // else holds it.
    if (connect(lifeline, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(lifeline);
        return;
    }
    lifeline_ = lifeline;
}

LocalUpdateServer::~LocalUpdateServer() {
    if (lifeline_ != INVALID_SOCKET) closesocket(lifeline_);  // the server ends and removes its folder
}

std::string LocalUpdateServer::baseUrl() const { return "https://localhost:" + std::to_string(httpsPort_); }

std::string LocalUpdateServer::silentUrl() const { return "https://localhost:" + std::to_string(silentPort_); }

std::wstring LocalUpdateServer::caFile() const { return state_ + L"\\ca.pem"; }

std::wstring LocalUpdateServer::otherCaFile() const { return state_ + L"\\other-ca.pem"; }

void LocalUpdateServer::serve(const std::string& path, const std::string& body, const Answer& answer) {
    const std::string file = "body" + std::to_string(bodies_++);  // a new file: the old one may still be read
    // The body file is written before the routes name it.
    writeAll(state_ + L"\\content\\" + widen(file), body);
    // A path that is already routed has its entry replaced, which keeps one route per path; a new
    // path is appended.
    for (Route& route : routes_) {
        if (route.path == path) {
            route = {path, file, answer};
            writeRoutes();
            return;
        }
    }
    routes_.push_back({path, file, answer});
    writeRoutes();
}

void LocalUpdateServer::serveVersion(const std::string& text, const Answer& answer) {
    serve(kVersionPath, text, answer);
}

void LocalUpdateServer::serveArchive(const std::string& bytes, const Answer& answer) {
    serve(kArchivePath, bytes, answer);
    // The signature route gets the same bytes, but signBody makes the server send their signature
    // instead; its other fields stay at their defaults, so the caller's answer shapes only the
    // archive route.
    Answer signature;
    signature.signBody = true;
    serve(std::string(kArchivePath) + ".sig", bytes, signature);
}

void LocalUpdateServer::serveSignature(const std::string& bytes, const Answer& answer) {
    serve(std::string(kArchivePath) + ".sig", bytes, answer);
}

std::string LocalUpdateServer::signingKeyHex() const {
    // Trailing CR and LF are stripped, so a key file that ends in a newline still yields only the
    // digits.
    std::string hex = readAll(state_ + L"\\signing.hex");
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    return hex;
}

// Written whole, then renamed over the old one: the server never reads half.
void LocalUpdateServer::writeRoutes() const {
    // Builds one object keyed by path, e.g. {"/v": {"file": "body0", "status": 200}}; optional
    // fields appear only when they differ from their defaults (a non-empty location, a stallAfter
    // or cutTo of zero or more, a true flag).
    std::string json = "{";
    for (const Route& route : routes_) {
        // A size over 1 means a route is already written, so a comma goes before the next one.
        if (json.size() > 1) json += ",";
        json += "\"" + route.path + "\": {";
        if (!route.answer.location.empty()) json += "\"location\": \"" + route.answer.location + "\", ";
        json += "\"file\": \"" + route.file + "\", \"status\": " + std::to_string(route.answer.status);
        if (route.answer.stallAfter >= 0) json += ", \"stall_after\": " + std::to_string(route.answer.stallAfter);
        if (route.answer.noLength) json += ", \"no_length\": true";
        if (route.answer.signBody) json += ", \"sign\": true";
        if (route.answer.cutTo >= 0) json += ", \"cut_to\": " + std::to_string(route.answer.cutTo);
        json += "}";
    }
    json += "}";
    writeAll(state_ + L"\\routes.tmp", json);
    // MOVEFILE_REPLACE_EXISTING lets the rename overwrite the routes file left by the previous
    // call.
    MoveFileExW((state_ + L"\\routes.tmp").c_str(), (state_ + L"\\routes.json").c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::vector<std::string> LocalUpdateServer::requests() const {
    std::vector<std::string> lines;
    // Blank lines are skipped; before any request is logged the file may be absent, which gives an
    // empty list.
    std::istringstream log(readAll(state_ + L"\\requests.log"));
    for (std::string line; std::getline(log, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

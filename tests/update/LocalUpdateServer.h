// The tests' update server (update_server.py, run by the system's Python):
// HTTPS on localhost with a certificate of a test CA that it makes at start,
// serving the bodies a test gives it under the paths it names, and signing
// update archives with a test key pair that it also makes at start. It is started
// by the object and ends with it (or with the test program, however that
// ends): it watches a connection the object keeps open.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

// How the server answers a path.
struct ServedAnswer {
    int status = 200;
    long long stallAfter = -1;  // send only this many bytes of the body, then nothing
    bool noLength = false;      // no Content-Length; the connection closes after the body
    std::string location;       // a redirect there instead of the body
    bool signBody = false;      // the body's signature (DER) by the server's signing key instead of the body
    long long cutTo = -1;       // only this many bytes of what would be sent, as the whole answer
};

class LocalUpdateServer {
public:
    using Answer = ServedAnswer;

    LocalUpdateServer();  // starts the server and waits until it serves
    ~LocalUpdateServer();
    LocalUpdateServer(const LocalUpdateServer&) = delete;
    LocalUpdateServer& operator=(const LocalUpdateServer&) = delete;

    bool running() const { return lifeline_ != INVALID_SOCKET; }
    std::string baseUrl() const;  // "https://localhost:PORT"
    // A server that accepts connections and never says a word.
    std::string silentUrl() const;
    std::wstring caFile() const;       // the CA that signed the server's certificate
    std::wstring otherCaFile() const;  // a CA that signed nothing of it

    void serve(const std::string& path, const std::string& body, const Answer& answer);
    void serve(const std::string& path, const std::string& body) { serve(path, body, Answer{}); }
    void serveVersion(const std::string& text, const Answer& answer = {});
    // The archive, and its signature by the server's signing key beside it.
    void serveArchive(const std::string& bytes, const Answer& answer = {});
    // Other bytes in place of the archive's signature.
    void serveSignature(const std::string& bytes, const Answer& answer = {});
    // The public key that signs archives (128 hexadecimal digits: x, then
    // y), as the companion takes it from TALONIX_UPDATE_TEST_KEY.
    std::string signingKeyHex() const;
    // "GET PATH" for every request so far.
    std::vector<std::string> requests() const;

private:
    void writeRoutes() const;

    std::wstring state_;  // the server's folder (a Windows path)
    int httpsPort_ = 0;
    int silentPort_ = 0;
    SOCKET lifeline_ = INVALID_SOCKET;
    struct Route {
        std::string path;
        std::string file;
        Answer answer;
    };
    std::vector<Route> routes_;
    int bodies_ = 0;
};

inline constexpr char kVersionPath[] = "/Ardwyn/Talonix-User-Content/master/Talonix%20Vivezevad/version";
inline constexpr char kArchivePath[] =
    "/Ardwyn/Talonix-User-Content/master/Talonix%20Vivezevad/Talonix%20Vivezevad%20Application.rar";

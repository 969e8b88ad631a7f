// libcurl's transfers for the update, over real HTTPS to a local server.
#include <gmock/gmock.h>

#include "LocalUpdateServer.h"
#include "UpdateFixtures.h"
#include "Files.h"
#include "update/UpdateTransfer.h"
#include "shared/Win32Kit.h"

using ::testing::HasSubstr;
using update::TransferLimits;
using update::TransferResult;
using update::UpdateTransfer;

namespace {

// Keeps only the low byte of each wide character, so the CA file path reaches UpdateTransfer
// unchanged only when it consists of plain ASCII characters.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Small limits make the failing cases end quickly. The fourth field is maxBytes, 100 * 1024 =
// 102400 bytes here; the stall test keeps the first field at 3000 and raises the second to 600000.
constexpr TransferLimits kQuick{3000, 10000, 2, 100 * 1024};

class UpdateTransferTest : public ::testing::Test {
protected:
    // Every test talks to this server, so without it each test would fail for a reason unrelated
    // to what it checks.
    void SetUp() override { ASSERT_TRUE(server.running()) << "the local update server did not start"; }
    void TearDown() override { removeTree(folder); }

    // A fresh UpdateTransfer is built for each call from the CA file passed in, so a test can
    // verify the same server against the right CA or against another one.
    TransferResult fetch(const std::string& url, std::string& text, const std::wstring& ca) {
        UpdateTransfer transfer(narrow(ca));
        return transfer.fetchText(url, kQuick, text);
    }
    // The download goes into a real file, as the updater's does, and is then read back. The handle
    // is opened with no sharing, so it is reset before readFileBytes, which would otherwise be
    // refused access.
    TransferResult download(const std::string& url, std::string& bytes, const TransferLimits& limits = kQuick) {
        UpdateTransfer transfer(narrow(server.caFile()));
        const std::wstring path = folder + L"\\download.bin";
        kit::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        TransferResult result = transfer.download(url, file.get(), limits, nullptr);
        file.reset();
        bytes = readFileBytes(path);
        return result;
    }

    LocalUpdateServer server;
    const std::wstring folder = newTempFolder(L"transfer");
};

}  // namespace

TEST_F(UpdateTransferTest, FetchesTheTextOverHttpsVerifiedWithTheGivenCa) {
    server.serve("/version", "1.4\n");
    std::string text;
    const TransferResult result = fetch(server.baseUrl() + "/version", text, server.caFile());
    EXPECT_TRUE(result.ok) << result.problem;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(text, "1.4\n");
}

TEST_F(UpdateTransferTest, AServerWhoseCertificateDoesNotChainToTheCaIsRefused) {
    server.serve("/version", "1.4\n");
    std::string text;
    const TransferResult result = fetch(server.baseUrl() + "/version", text, server.otherCaFile());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(text, "");
    // Verification fails during the TLS handshake, before any HTTP request is sent, so the server
    // records none.
    EXPECT_TRUE(server.requests().empty()) << "no request reaches an unverified server";
}

// An error page, however it reads, is never the content.
TEST_F(UpdateTransferTest, AnswersOtherThanSuccessAreFailuresWithoutContent) {
    server.serve("/broken", "9.9", {.status = 500});
    server.serve("/gone", "9.9", {.status = 410});
    // A redirect whose target is plain HTTP; the last case below expects it to be refused as an
    // unsupported protocol.
    server.serve("/elsewhere", "", {.status = 302, .location = "http://localhost:1/version"});
    struct Case {
        std::string path;
        const char* problem;
    };
    const Case cases[] = {
        {"/missing", "HTTP status 404"},
        {"/broken", "HTTP status 500"},
        {"/gone", "HTTP status 410"},
        {"/elsewhere", "Unsupported protocol"},  // redirects stay on HTTPS
    };
    for (const Case& c : cases) {
        std::string text;
        const TransferResult result = fetch(server.baseUrl() + c.path, text, server.caFile());
        EXPECT_FALSE(result.ok) << c.path;
        EXPECT_THAT(result.problem, HasSubstr(c.problem)) << c.path;
        EXPECT_EQ(text, "") << c.path;
    }
}

TEST_F(UpdateTransferTest, FollowsAnHttpsRedirectAndRefusesPlainHttp) {
    server.serve("/moved", "", {.status = 301, .location = server.baseUrl() + "/version"});
    server.serve("/version", "1.5");
    std::string text;
    EXPECT_TRUE(fetch(server.baseUrl() + "/moved", text, server.caFile()).ok);
    EXPECT_EQ(text, "1.5");

    const std::string plain = "http" + server.baseUrl().substr(5) + "/version";
    const TransferResult result = fetch(plain, text, server.caFile());
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.problem, HasSubstr("Unsupported protocol"));
}

TEST_F(UpdateTransferTest, DownloadsTheContentByteForByte) {
    const std::string content = rar5Archive({{"a.txt", std::string(50000, 'a')}});
    server.serve("/archive", content);
    std::string bytes;
    const TransferResult result = download(server.baseUrl() + "/archive", bytes);
    EXPECT_TRUE(result.ok) << result.problem;
    EXPECT_EQ(result.bytes, content.size());
    EXPECT_EQ(bytes, content);
}

// Announced or not, content beyond the cap ends the transfer.
TEST_F(UpdateTransferTest, ContentLargerThanTheCapIsRefused) {
    // 102400 + 4096 = 106496 bytes, served once with its length announced and once without. In
    // both cases the transfer must fail, and the file written never grows past the cap.
    const std::string big(kQuick.maxBytes + 4096, 'x');
    server.serve("/announced", big);
    server.serve("/unannounced", big, {.noLength = true});
    for (const char* path : {"/announced", "/unannounced"}) {
        std::string bytes;
        const TransferResult result = download(server.baseUrl() + path, bytes);
        EXPECT_FALSE(result.ok) << path;
        EXPECT_THAT(result.problem, HasSubstr("larger than the limit")) << path;
        EXPECT_LE(bytes.size(), kQuick.maxBytes) << path;
    }
}

// A server that stops sending, or never says a word, is given up on.
TEST_F(UpdateTransferTest, AStalledOrSilentServerIsGivenUp) {
    // The server sends the first 1000 bytes and then stops, so exactly those bytes are expected in
    // the file.
    server.serve("/stalls", std::string(20000, 's'), {.stallAfter = 1000});
    // Total times far beyond the test's own: only the stall and connect limits can end these.
    std::string bytes;
    const TransferResult stalled = download(server.baseUrl() + "/stalls", bytes, {3000, 600000, 2, kQuick.maxBytes});
    EXPECT_FALSE(stalled.ok);
    EXPECT_THAT(stalled.problem, HasSubstr("too slow"));
    EXPECT_EQ(bytes, std::string(1000, 's'));

    UpdateTransfer transfer(narrow(server.caFile()));
    std::string text;
    // Of these limits only the first, 1000 ms, is short enough to end the transfer, and the
    // problem reported names a connection timeout.
    const TransferResult silent = transfer.fetchText(server.silentUrl() + "/version", {1000, 600000, 0, 1024}, text);
    EXPECT_FALSE(silent.ok);
    EXPECT_THAT(silent.problem, HasSubstr("connection timeout"));
}

TEST_F(UpdateTransferTest, NoServerListeningIsAFailure) {
    std::string text;
    // Nothing listens on port 1, so the connection fails before any HTTP answer arrives and the
    // status stays 0.
    const TransferResult result = fetch("https://localhost:1/version", text, server.caFile());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.problem, HasSubstr("connect"));
}

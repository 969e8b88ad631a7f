// The release's update archive is published with its signature: made by
// scripts/package with the releaser's key (here a key pair the test made),
// checked as the companion checks it.
#include <windows.h>

#include <gtest/gtest.h>

#include "PackagePaths.h"
#include "update/UpdateSignature.h"

namespace {

std::wstring signingFolder() {
    std::wstring path = L"Z:" + std::wstring(TALONIX_PACKAGE_SIGNING_DIR,
                                             TALONIX_PACKAGE_SIGNING_DIR + sizeof(TALONIX_PACKAGE_SIGNING_DIR) - 1);
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    return path + L"\\";
}

std::wstring serverArchive() {
    return packageFolder() +
           L"update-server\\Ardwyn\\Talonix-User-Content\\master\\Talonix Vivezevad\\Talonix Vivezevad Application.rar";
}

}  // namespace

TEST(ReleaseSignature, TheUpdateArchiveIsPublishedWithItsSignatureByTheReleasersKey) {
    const auto key = update::publicKeyFromHex(readBytes(signingFolder() + L"test-signing.hex"));
    ASSERT_TRUE(key.has_value()) << "the test's key pair is missing";
    const std::string signature = readBytes(serverArchive() + L".sig");
    ASSERT_FALSE(signature.empty()) << "no signature beside the update archive";

    std::string problem;
    EXPECT_TRUE(update::verifyUpdateSignature(serverArchive(), signature, {*key}, problem)) << problem;

    // The same signature does not vouch for an archive changed by one byte.
    std::string archive = readBytes(serverArchive());
    ASSERT_FALSE(archive.empty());
    archive[archive.size() / 2] ^= 1;
    const std::wstring changed = signingFolder() + L"changed.rar";
    writeBytes(changed, archive);
    EXPECT_FALSE(update::verifyUpdateSignature(changed, signature, {*key}, problem));
    DeleteFileW(changed.c_str());
}

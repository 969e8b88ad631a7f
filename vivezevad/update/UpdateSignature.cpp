/*
 * Checks a downloaded archive against an ECDSA P-256 signature with Windows CNG.
 * verifyUpdateSignature turns the DER signature into its raw form, hashes the file with SHA-256,
 * and then tries each given public key in turn; the first key that verifies ends the search with
 * success. trustedUpdateKeys chooses those keys: the build-time release key when it parses,
 * otherwise an optional key from TALONIX_UPDATE_TEST_KEY. Every failure fills `problem` with a
 * text for the log, and Algorithm closes its provider handle on destruction.
 */
#include "UpdateSignature.h"
#include "shared/Win32Kit.h"

#include <windows.h>
// windows.h first
#include <bcrypt.h>

#include <cstring>

#include "DurableFile.h"
#include "ReleaseKey.h"  // TALONIX_RELEASE_KEY_HEX, generated at build time

namespace update {

namespace {

// NTSTATUS success and informational codes are non-negative, while warnings and errors have the
// high bit set.
constexpr bool succeeded(NTSTATUS status) { return status >= 0; }

std::string statusText(const char* what, NTSTATUS status) {
    char text[96];
    snprintf(text, sizeof text, "%s failed (status 0x%08lx)", what, static_cast<unsigned long>(status));
    return text;
}

class Algorithm {
public:
    // The status is kept for the caller to check before using get(). On failure handle_ stays
    // null, so the destructor skips the close.
    explicit Algorithm(const wchar_t* name) { status_ = BCryptOpenAlgorithmProvider(&handle_, name, nullptr, 0); }
    ~Algorithm() {
        if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }
    NTSTATUS status() const { return status_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
    NTSTATUS status_;
};

// SHA-256 of the file, read in blocks. BCryptCreateHash with a buffer of
// the system's choosing exists on Windows 7; BCryptHash does not.
bool hashFile(const std::wstring& path, uint8_t (&digest)[32], std::string& problem) {
    Algorithm sha256(BCRYPT_SHA256_ALGORITHM);
    // The comma expression records the problem and then returns false.
    if (!succeeded(sha256.status())) return problem = statusText("opening SHA-256", sha256.status()), false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    NTSTATUS status = BCryptCreateHash(sha256.get(), &hash, nullptr, 0, nullptr, 0, 0);
    if (!succeeded(status)) return problem = statusText("creating the hash", status), false;
    const kit::UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    // A file that cannot be opened does not return early, so the hash handle is still destroyed
    // below.
    bool ok = static_cast<bool>(file);
    if (!ok) problem = "the archive cannot be read (error " + std::to_string(GetLastError()) + ")";
    // The 64 KiB buffer is static, which keeps it off the stack.
    static uint8_t block[1 << 16];
    // The loop stops at end of file (ReadFile succeeds with zero bytes read) or when hashing a
    // block fails.
    for (DWORD read = 0; ok && ReadFile(file.get(), block, sizeof block, &read, nullptr) && read > 0;)
        ok = succeeded(status = BCryptHashData(hash, block, read, 0)) ||
             (problem = statusText("hashing", status), false);
    if (ok && !succeeded(status = BCryptFinishHash(hash, digest, sizeof digest, 0)))
        ok = (problem = statusText("finishing the hash", status), false);
    BCryptDestroyHash(hash);
    return ok;
}

bool verifiesWith(BCRYPT_ALG_HANDLE ecdsa, const PublicKey& key, uint8_t (&digest)[32], RawSignature signature) {
    // The CNG public-blob layout: the BCRYPT_ECCKEY_BLOB header with cbKey 32, followed by the X
    // and Y coordinates, 64 bytes in total.
    uint8_t blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
    std::memcpy(blob, &header, sizeof header);
    std::memcpy(blob + sizeof header, key.data(), key.size());
    BCRYPT_KEY_HANDLE handle = nullptr;
    // A key that cannot be imported counts as not verifying, so the caller moves on to the next
    // key.
    if (!succeeded(BCryptImportKeyPair(ecdsa, nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle, blob, sizeof blob, 0)))
        return false;
    const bool verified =
        succeeded(BCryptVerifySignature(handle, nullptr, digest, sizeof digest, signature.data(), 64, 0));
    BCryptDestroyKey(handle);
    return verified;
}

}  // namespace

TrustedKeys trustedUpdateKeys() {
    TrustedKeys trusted;
    // When the release key parses, it is the only key, and the test variable is never read.
    if (const auto release = publicKeyFromHex(TALONIX_RELEASE_KEY_HEX)) {
        trusted.keys.push_back(*release);
        trusted.releaseBuild = true;
        return trusted;
    }
    char hex[256];
    const DWORD n = GetEnvironmentVariableA("TALONIX_UPDATE_TEST_KEY", hex, sizeof hex);
    // A value of 256 characters or more makes the call report the size it needs, so it fails this
    // check and no test key is added.
    if (n > 0 && n < sizeof hex)
        if (const auto key = publicKeyFromHex(std::string_view(hex, n))) trusted.keys.push_back(*key);
    return trusted;
}

bool verifyUpdateSignature(const std::wstring& archive, std::string_view signatureDer,
                           const std::vector<PublicKey>& keys, std::string& problem) {
    const std::optional<RawSignature> signature = signatureFromDer(signatureDer);
    // The DER length is logged so that a truncated or wrong signature download is visible.
    if (!signature)
        return problem = "the signature is not an ECDSA signature (" + std::to_string(signatureDer.size()) + " bytes)",
               false;
    uint8_t digest[32];
    if (!hashFile(archive, digest, problem)) return false;
    Algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!succeeded(ecdsa.status())) return problem = statusText("opening ECDSA P-256", ecdsa.status()), false;
    // With an empty key list, nothing verifies and the signature is rejected.
    for (const PublicKey& key : keys)
        if (verifiesWith(ecdsa.get(), key, digest, *signature)) return true;
    problem = "the signature was not made with a trusted key for this archive";
    return false;
}

}  // namespace update

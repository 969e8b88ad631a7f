// The update archive's signature, published beside it (its path + ".sig"),
// checked with Windows' own cryptography (CNG: ECDSA P-256 over SHA-256)
// before anything of the archive is extracted.
//
// Which keys are trusted: a release build carries the releaser's public key,
// built in from the file given at build time (TALONIX_RELEASE_PUBLIC_KEY),
// and trusts that one only. A build without a release key (development and
// tests) trusts only the key in the environment variable
// TALONIX_UPDATE_TEST_KEY (128 hexadecimal digits: x, then y), and with
// none installs no update at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "UpdateSignatureText.h"

namespace update {

inline constexpr char kSignatureSuffix[] = ".sig";

struct TrustedKeys {
    std::vector<PublicKey> keys;
    bool releaseBuild = false;  // keys built in; the environment is never read
};
TrustedKeys trustedUpdateKeys();

// Whether `signatureDer` signs the file `archive` with one of `keys`;
// `problem` says why not, for the log.
bool verifyUpdateSignature(const std::wstring& archive, std::string_view signatureDer,
                           const std::vector<PublicKey>& keys, std::string& problem);

}  // namespace update

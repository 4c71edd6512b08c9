#pragma once
// Verification of minisign signatures (pre-hashed and legacy) with a minisign public key.

#include <cstdint>
#include <span>
#include <string_view>

#include "support/result.hpp"

namespace support::minisign {

// Verifies `data` against a signature, both key and signature given as the base64 form of
// the minisign file's text. The key is decoded and checked first. The error texts are the
// updater's: decoder descriptions, "Invalid encoding in minisign data", "This signature
// algorithm is not supported by this implementation", "The signature was created with a
// different key than the one provided", "The signature verification failed".
Result<void> verify(std::span<const std::uint8_t> data, std::string_view pubkey_base64,
                    std::string_view signature_base64);

}  // namespace support::minisign

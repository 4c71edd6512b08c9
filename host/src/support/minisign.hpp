#pragma once
// Verification of minisign signatures (pre-hashed and legacy) with a minisign public key.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// The same check for data that arrives in chunks. A pre-hashed signature hashes each chunk
// as it is added, so that `finish` has only the signatures left to check; a legacy
// signature signs the data itself, which `finish` then needs whole. When the key or the
// signature does not decode, `add` does nothing and `finish` gives the error that
// `verify` gives.
class Verifier {
 public:
  Verifier(std::string_view pubkey_base64, std::string_view signature_base64);

  void add(std::span<const std::uint8_t> chunk);
  // `data` is every byte added, in order.
  Result<void> finish(std::span<const std::uint8_t> data);

  struct Key {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
  };
  struct Signature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
  };

 private:
  std::optional<std::string> problem_;  // the first decoding failure, if any
  Key key_;
  Signature signature_;
  crypto_generichash_state hash_{};
};

}  // namespace support::minisign

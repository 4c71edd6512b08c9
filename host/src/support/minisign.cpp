/*
 * Verifies minisign signatures with libsodium. The Verifier constructor decodes the public key and
 * the signature into fixed-size arrays, each given as base64 of the file's text, and records the
 * first failure in problem_. add feeds data to a BLAKE2b hash when the signature is pre-hashed.
 * finish checks the global signature over the signature bytes and trusted comment, then the
 * signature over the data or its hash. verify runs these three steps on one buffer.
 */
#include "support/minisign.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "support/base64.hpp"
#include "support/utf8.hpp"

namespace support::minisign {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupportedAlgorithm = "This signature algorithm is not supported by this implementation";
constexpr std::string_view kOtherKey = "The signature was created with a different key than the one provided";
constexpr std::string_view kVerificationFailed = "The signature verification failed";

constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
constexpr std::size_t kKeyIdSize = 8;

// Two-byte algorithm names: "Ed" signs the data itself (legacy), "ED" signs its BLAKE2b-512
// hash. Public keys always name "Ed".
constexpr std::string_view kLegacy = "Ed";
constexpr std::string_view kPrehashed = "ED";

using KeyId = std::array<std::uint8_t, kKeyIdSize>;

using PublicKey = Verifier::Key;
using Signature = Verifier::Signature;

// The base64 form of a minisign file, decoded to its text.
Result<std::string> decode_file_text(std::string_view base64) {
  // There are two layers of base64: the argument is base64 of the file, and the file's lines hold
  // base64 again.
  auto bytes = base64_decode(base64);
  if (!bytes) return bytes.take_error();
  if (!is_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
    return error("The signature " + std::string(base64) +
                 " could not be decoded, please check if it is a valid base64 string. The signature "
                 "must be the contents of the \".sig\" file made by the signing tool, as a text.");
  }
  return std::string(bytes->begin(), bytes->end());
}

// The file's lines, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // A last line without a line end still counts, and a final line end adds no empty line. An
    // empty line in the middle is kept, so the line indices stay fixed.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// A base64 line of a minisign file that must decode to exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t size) {
  auto bytes = base64_decode(line);
  // The exact size check also ensures that copy_into and algorithm_of never read past the vector.
  if (!bytes || bytes->size() != size) return std::nullopt;
  return std::move(*bytes);
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, const std::vector<std::uint8_t>& from, std::size_t offset) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

std::string_view algorithm_of(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), 2};
}

// Comment line, then the key line: algorithm, key id, Ed25519 public key.
Result<PublicKey> parse_public_key(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() < 2) return error(std::string(kInvalidEncoding));
  // The key line is 2 algorithm bytes, 8 key id bytes and a 32-byte Ed25519 key, 42 bytes in all.
  const auto bytes = decode_line(lines[1], 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES);
  if (!bytes) return error(std::string(kInvalidEncoding));
  if (algorithm_of(*bytes) != kLegacy) return error(std::string(kUnsupportedAlgorithm));
  PublicKey key;
  copy_into(key.id, *bytes, 2);
  copy_into(key.key, *bytes, 2 + kKeyIdSize);
  return key;
}

// Comment line, signature line (algorithm, key id, signature), trusted comment line and
// the global signature over the signature and the trusted comment.
Result<Signature> parse_signature(std::string_view text) {
  const auto lines = split_lines(text);
  // lines[0], the untrusted comment, is never read. lines[2] must carry the prefix, which is
  // stripped off into trusted_comment.
  if (lines.size() < 4 || !lines[2].starts_with(kTrustedCommentPrefix)) return error(std::string(kInvalidEncoding));
  // The signature line is 74 bytes: algorithm, key id and a 64-byte signature. The global
  // signature line is the 64 bytes alone.
  const auto bytes = decode_line(lines[1], 2 + kKeyIdSize + crypto_sign_BYTES);
  const auto global = decode_line(lines[3], crypto_sign_BYTES);
  if (!bytes || !global) return error(std::string(kInvalidEncoding));
  const std::string_view algorithm = algorithm_of(*bytes);
  // Either algorithm is accepted. prehashed records which one, and it decides what add and finish
  // do.
  if (algorithm != kPrehashed && algorithm != kLegacy) return error(std::string(kUnsupportedAlgorithm));
  Signature sig;
  sig.prehashed = algorithm == kPrehashed;
  copy_into(sig.key_id, *bytes, 2);
  copy_into(sig.signature, *bytes, 2 + kKeyIdSize);
  sig.trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));
  copy_into(sig.global_signature, *global, 0);
  return sig;
}

bool ed25519_verify(const std::array<std::uint8_t, crypto_sign_BYTES>& signature, std::span<const std::uint8_t> message,
                    const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

}  // namespace

Verifier::Verifier(std::string_view pubkey_base64, std::string_view signature_base64) {
  // The key is decoded and checked before the signature.
  auto key_text = decode_file_text(pubkey_base64);
  if (!key_text) {
    problem_ = key_text.error();
    return;
  }
  auto key = parse_public_key(*key_text);
  if (!key) {
    problem_ = key.error();
    return;
  }
  auto sig_text = decode_file_text(signature_base64);
  if (!sig_text) {
    problem_ = sig_text.error();
    return;
  }
  auto sig = parse_signature(*sig_text);
  if (!sig) {
    problem_ = sig.error();
    return;
  }
  // The key ids are compared before any cryptography, so a signature made with another key gets
  // its own message.
  if (sig->key_id != key->id) {
    problem_ = std::string(kOtherKey);
    return;
  }
  // A negative result leaves the verifier with problem_ set and the generic failure text.
  if (sodium_init() < 0) {
    problem_ = std::string(kVerificationFailed);
    return;
  }
  key_ = *key;
  signature_ = std::move(*sig);
  // The hash is unkeyed BLAKE2b with a 64-byte output. A legacy signature leaves the state unused.
  if (signature_.prehashed) crypto_generichash_init(&hash_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void Verifier::add(std::span<const std::uint8_t> chunk) {
  // Chunks are hashed in the order they are added. For a legacy signature or a failed decode they
  // are dropped, because finish then uses data or only the error.
  if (!problem_ && signature_.prehashed) crypto_generichash_update(&hash_, chunk.data(), chunk.size());
}

Result<void> Verifier::finish(std::span<const std::uint8_t> data) {
  if (problem_) return error(*problem_);

  // The global signature first: it covers only a few bytes, the data may be large.
  std::vector<std::uint8_t> global_message(signature_.signature.begin(), signature_.signature.end());
  global_message.insert(global_message.end(), signature_.trusted_comment.begin(), signature_.trusted_comment.end());
  if (!ed25519_verify(signature_.global_signature, global_message, key_)) {
    return error(std::string(kVerificationFailed));
  }

  bool valid = false;
  if (signature_.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    // The signature is checked over the 64-byte hash of every added chunk, and data is ignored in
    // this case.
    crypto_generichash_final(&hash_, hash.data(), hash.size());
    valid = ed25519_verify(signature_.signature, hash, key_);
  } else {
    // The legacy signature covers the raw bytes, which is why finish needs the data whole.
    valid = ed25519_verify(signature_.signature, data, key_);
  }
  if (!valid) return error(std::string(kVerificationFailed));
  return {};
}

Result<void> verify(std::span<const std::uint8_t> data, std::string_view pubkey_base64,
                    std::string_view signature_base64) {
  // The same buffer goes to add and to finish, so either algorithm sees every byte.
  Verifier verifier(pubkey_base64, signature_base64);
  verifier.add(data);
  return verifier.finish(data);
}

}  // namespace support::minisign

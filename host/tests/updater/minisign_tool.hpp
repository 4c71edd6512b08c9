#pragma once
// Keys and signatures made with the `minisign` tool at test time, in the base64 forms the
// updater's settings and release descriptions carry.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace updater_test {

std::string base64(const std::string& text);
std::string read_file(const std::filesystem::path& path);

// A key pair without a password in `dir`.
class SigningKey {
 public:
  SigningKey(const std::filesystem::path& dir, const std::string& name);
  const std::string& public_key_base64() const { return public_base64_; }
  // The base64 form of the signature file for `data` (pre-hashed unless `legacy`).
  std::string sign(const std::string& data, bool legacy = false) const;

 private:
  std::filesystem::path dir_, secret_;
  std::string public_base64_;
};

}  // namespace updater_test

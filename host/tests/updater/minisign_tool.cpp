/*
 * Makes minisign keys and signatures at test time by running the minisign program through
 * run_program, and returns the files it writes in base64. The constructor writes a key pair into
 * the given directory and keeps the secret key's path. sign writes the data to a new numbered file
 * in that same directory and reads back the .minisig file that minisign puts beside it.
 */
#include "updater/minisign_tool.hpp"

#include <atomic>
#include <fstream>
#include <iterator>

#include "support/base64.hpp"
#include "updater/test_server.hpp"

namespace updater_test {

std::string base64(const std::string& text) {
  return support::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

SigningKey::SigningKey(const std::filesystem::path& dir, const std::string& name)
    : dir_(dir), secret_(dir / (name + ".sec")) {
  const auto pub = dir / (name + ".pub");
  // The -W flag makes a key without a password, so later signing runs need no prompt and no input.
  run_program({"minisign", "-G", "-W", "-p", pub.string(), "-s", secret_.string()});
  public_base64_ = base64(read_file(pub));
}

std::string SigningKey::sign(const std::string& data, bool legacy) const {
  // The counter is static, so every call on every key and thread gets its own input file name, and
  // concurrent signings never overwrite each other's data.
  static std::atomic<int> counter{0};
  const auto file = dir_ / ("signed-" + std::to_string(counter++));
  std::ofstream(file, std::ios::binary) << data;
  std::vector<std::string> argv{"minisign", "-S", "-s", secret_.string(), "-m", file.string()};
  // The -l flag asks minisign for its legacy signature over the raw data; without it the data is
  // signed pre-hashed.
  if (legacy) argv.push_back("-l");
  run_program(argv);
  return base64(read_file(file.string() + ".minisig"));
}

}  // namespace updater_test

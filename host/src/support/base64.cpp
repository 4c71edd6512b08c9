/*
 * Converts bytes to standard base64 text and back. Both directions use kAlphabet, indexed by a
 * 6-bit value, and decoding maps each symbol back through kDecode, a table built at compile time
 * from the same alphabet. The decoder checks the whole text (symbols, length, padding, unused
 * bits) before it produces any byte.
 */
#include "support/base64.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace support {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::uint8_t kNotASymbol = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotASymbol);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

// A symbol as the error shows it: the character itself when it is printable ASCII,
// otherwise its byte value in hexadecimal.
std::string describe_symbol(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // The range 0x21 to 0x7E leaves out space, so a space shows as 0x20.
  if (byte >= 0x21 && byte <= 0x7E) return std::string("'") + c + "'";
  constexpr std::string_view hex = "0123456789ABCDEF";
  return std::string("0x") + hex[byte >> 4] + hex[byte & 0xF];
}

Error symbol_error(std::string_view what, std::string_view text, std::size_t offset) {
  return error(std::string(what) + " " + describe_symbol(text[offset]) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // With one byte left the output is two symbols and two '='; with two bytes left it is three
  // symbols and one '='. For the single byte 0x4D, n = 0x4D0000 gives 19 ('T') and 16 ('Q'), so
  // the output is "TQ==".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // The symbols end at the first "="; after it only "=" may follow.
  const std::size_t symbols = std::min(text.find('='), text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool valid = i < symbols ? kDecode[static_cast<unsigned char>(text[i])] != kNotASymbol : text[i] == '=';
    if (!valid) return symbol_error("Invalid symbol", text, i);
  }
  const std::size_t tail = symbols % 4;
  if (tail == 1) return error("Invalid input length.");
  const std::size_t padding = text.size() - symbols;
  // Two leftover symbols need "==", three need "=", and a full last group needs none. So "TQ="
  // fails here.
  if (padding != (4 - tail) % 4) return error("Invalid padding.");

  // The bits of the last symbol that fall beyond the last byte must be zero.
  if (tail != 0) {
    // Two leftover symbols hold 12 bits for one byte, which leaves the low 4 bits unused. Three
    // hold 18 bits for two bytes, which leaves 2.
    const std::uint8_t unused_mask = tail == 2 ? 0x0F : 0x03;
    if ((kDecode[static_cast<unsigned char>(text[symbols - 1])] & unused_mask) != 0) {
      return symbol_error("Invalid last symbol", text, symbols - 1);
    }
  }

  std::vector<std::uint8_t> out;
  out.reserve(symbols / 4 * 3 + (tail == 0 ? 0 : tail - 1));
  std::uint32_t bits = 0;
  int count = 0;
  // Bits collect six at a time, and each full byte is taken from the top, so at most 12 bits are
  // held. For "TQ": 19 first, then 19 << 6 | 16 = 1232 with 12 bits. That yields 1232 >> 4 = 0x4D
  // and keeps 4 zero bits, which are dropped.
  for (std::size_t i = 0; i < symbols; ++i) {
    bits = (bits << 6) | kDecode[static_cast<unsigned char>(text[i])];
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
      bits &= (1U << count) - 1;
    }
  }
  return out;
}

}  // namespace support

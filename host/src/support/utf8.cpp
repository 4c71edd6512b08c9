/*
 * Validates and repairs UTF-8. step_at measures one sequence at a position. is_valid_utf8 stops at
 * the first invalid step, while to_utf8_lossy copies valid steps and replaces each invalid one
 * with kReplacement.
 */
#include "support/utf8.hpp"

#include <cstdint>

namespace support {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Step {
  std::size_t length;  // bytes taken: the sequence, or the ill-formed subpart
  bool valid;
};

// The sequence that starts at bytes[i].
Step step_at(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<std::uint8_t>(bytes[i]);
  if (lead < 0x80) return {1, true};
  std::size_t continuation = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Lone continuation bytes, C0, C1 and F5 to FF can start no sequence and are taken one byte at
    // a time.
    return {1, false};
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < continuation; ++k, ++j) {
    if (j >= bytes.size()) return {j - i, false};
    const auto c = static_cast<std::uint8_t>(bytes[j]);
    // A bad continuation byte is not consumed. For E0 followed by 80, the step covers only the
    // lead, because 0x80 < 0xA0; 0x80 then becomes its own invalid step, giving two replacements.
    if (c < low || c > high) return {j - i, false};
    low = 0x80;
    high = 0xBF;
  }
  return {j - i, true};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Step step = step_at(bytes, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Step step = step_at(bytes, i);
    out += step.valid ? bytes.substr(i, step.length) : kReplacement;
    i += step.length;
  }
  return out;
}

}  // namespace support

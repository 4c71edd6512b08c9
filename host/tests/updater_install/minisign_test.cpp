// Signatures made at test time by the minisign tool, with keys made at test time and
// removed afterwards.
#include "support/minisign.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/base64.hpp"
#include "updater_install/test_files.hpp"

namespace {
using test_files::quoted;
using test_files::run;

// Error texts the tests expect from verify and Verifier::finish. They are compared exactly, so any
// change to the verifier's wording must be matched here.
constexpr const char* kKeyMismatch = "The signature was created with a different key than the one provided";
constexpr const char* kFailed = "The signature verification failed";
constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
constexpr const char* kUnsupported = "This signature algorithm is not supported by this implementation";

class Minisign : public testing::Test {
 protected:
  // Runs once for the whole suite. It makes key pairs "a" and "b" with minisign, using -W so that
  // signing never asks for a password, and discards the tool's output.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test_files::TempDir>();
    for (const char* key : {"a", "b"}) {
      run("minisign -G -W -p " + quoted(*dir_ / (std::string(key) + ".pub")) + " -s " +
          quoted(*dir_ / (std::string(key) + ".sec")) + " >/dev/null 2>&1");
    }
    std::string package;
    // The 100000 package bytes come from a fixed formula, so every run signs the same content; for
    // example, i = 7 gives (217 + 1) & 0xFF = 218. The bytes flipped at 0, 54321 and 99999 all lie
    // inside it.
    for (int i = 0; i < 100000; ++i) package.push_back(static_cast<char>((i * 31 + i / 7) & 0xFF));
    test_files::write_file(*dir_ / "package", package);
  }
  // Destroying the TempDir removes the keys, signatures and package along with the folder.
  static void TearDownTestSuite() { dir_.reset(); }

  // Signs the package with key `key` ("a" or "b"); `legacy` signs the data itself instead
  // of its hash. Gives the base64 form of the signature file.
  static std::string sign(const std::string& key, bool legacy = false) {
    // Each key and mode writes its own file, so a key's prehashed and legacy signatures never
    // overwrite each other. The fixed -t trusted comment lets RefusesAChangedTrustedComment write
    // a line of the same form.
    const auto sig = *dir_ / ("package." + key + (legacy ? ".legacy" : "") + ".minisig");
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(*dir_ / (key + ".sec")) + " -m " +
        quoted(*dir_ / "package") + " -x " + quoted(sig) + " -t 'timestamp:1700000000 file:package' >/dev/null");
    return test_files::base64_of_file(sig);
  }
  // The whole public key file in base64, which is the form verify takes for its key argument.
  static std::string pubkey(const std::string& key) { return test_files::base64_of_file(*dir_ / (key + ".pub")); }
  static std::vector<std::uint8_t> package() { return test_files::read_bytes(*dir_ / "package"); }

  // The base64 form of a signature file text after `edit` changed it.
  static std::string reencoded(const std::string& signature_base64, const std::function<void(std::string&)>& edit) {
    const auto bytes = support::base64_decode(signature_base64);
    std::string text(bytes->begin(), bytes->end());
    edit(text);
    // The edited text goes back through a file and the same base64 tool that sign uses, so the
    // result is in the same one-line form.
    test_files::write_file(*dir_ / "edited", text);
    return test_files::base64_of_file(*dir_ / "edited");
  }

  // Shared by every test in the suite; scratch files such as "edited" and "line" are overwritten
  // by each test that uses them.
  static std::unique_ptr<test_files::TempDir> dir_;
};
std::unique_ptr<test_files::TempDir> Minisign::dir_;

// Gives line `index` (counting from 0) without its newline; each loop step moves start just past
// the next '\n'. For "a\nb\nc" and index 1, start becomes 2 and the result is "b". On a last line
// with no newline, find returns npos and substr takes the rest.
std::string line(const std::string& text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// Replaces the first occurrence of that line's text anywhere in `text`, which is the same line
// only while no earlier text contains it.
void replace_line(std::string& text, std::size_t index, const std::string& with) {
  const std::string old = line(text, index);
  text.replace(text.find(old), old.size(), with);
}

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
  for (const bool legacy : {false, true}) {
    const auto result = support::minisign::verify(package(), pubkey("a"), sign("a", legacy));
    EXPECT_TRUE(result.ok()) << (legacy ? "legacy: " : "prehashed: ") << result.error();
  }
}

// Data checked as it arrives in chunks gives what the whole-data check gives, for every
// cut of the data, both algorithms, changed data and a signature of another key.
TEST_F(Minisign, ChunkedCheckAgreesWithTheWholeDataCheck) {
  auto changed = package();
  // Flips the low bit of one byte in the middle; the length is unchanged.
  changed[54321] ^= 0x01;
  struct Case {
    std::vector<std::uint8_t> data;
    std::string signer;
    const char* error;  // none: valid
  };
  // The verifier is always built with key "a", so the case signed by "b" must give the key
  // mismatch.
  const Case cases[] = {{package(), "a", nullptr}, {changed, "a", kFailed}, {package(), "b", kKeyMismatch}};
  for (const auto& c : cases) {
    for (const bool legacy : {false, true}) {
      const std::string signature = sign(c.signer, legacy);
      // 1 << 20 is larger than the data, so it goes in one add. 16384 leaves a last piece of
      // 100000 - 6 * 16384 = 1696 bytes, 999 leaves 100, and 1 feeds the data byte by byte.
      for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{16384}, std::size_t{999}, std::size_t{1}}) {
        // A fresh Verifier for each chunk size, so no run sees bytes added in another.
        support::minisign::Verifier verifier(pubkey("a"), signature);
        for (std::size_t at = 0; at < c.data.size(); at += chunk) {
          // std::min shortens the last piece so the subspan stays within the data.
          verifier.add(std::span(c.data).subspan(at, std::min(chunk, c.data.size() - at)));
        }
        const auto result = verifier.finish(c.data);
        const std::string where =
            c.signer + (legacy ? " legacy" : " prehashed") + ", chunks of " + std::to_string(chunk);
        EXPECT_EQ(result.ok(), c.error == nullptr) << where;
        // The message is compared only after a failure; a wrong success is already reported by the
        // check above.
        if (c.error != nullptr && !result.ok()) {
          EXPECT_EQ(result.error(), c.error) << where;
        }
      }
    }
  }
}

TEST_F(Minisign, RefusesASignatureOfAnotherKey) {
  const auto result = support::minisign::verify(package(), pubkey("a"), sign("b"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), kKeyMismatch);
}

TEST_F(Minisign, RefusesChangedData) {
  for (const bool legacy : {false, true}) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{54321}, std::size_t{99999}}) {
      auto data = package();
      data[at] ^= 0x01;
      const auto result = support::minisign::verify(data, pubkey("a"), sign("a", legacy));
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), kFailed) << "byte " << at << (legacy ? " legacy" : "");
    }
    // One extra trailing byte must also fail, so a signature does not accept longer data.
    auto longer = package();
    longer.push_back(0);
    EXPECT_EQ(support::minisign::verify(longer, pubkey("a"), sign("a", legacy)).error(), kFailed);
  }
}

TEST_F(Minisign, RefusesAChangedTrustedComment) {
  const std::string edited = reencoded(sign("a"), [](std::string& text) {
    replace_line(text, 2, "trusted comment: timestamp:1700000001 file:package");
  });
  EXPECT_EQ(support::minisign::verify(package(), pubkey("a"), edited).error(), kFailed);
}

TEST_F(Minisign, RefusesAnUnknownAlgorithm) {
  // The signature line's first two bytes name the algorithm.
  const std::string edited = reencoded(sign("a"), [](std::string& text) {
    auto bytes = support::base64_decode(line(text, 1));
    (*bytes)[0] = 'X';
    test_files::write_file(*dir_ / "line", std::string(bytes->begin(), bytes->end()));
    replace_line(text, 1, test_files::base64_of_file(*dir_ / "line"));
  });
  EXPECT_EQ(support::minisign::verify(package(), pubkey("a"), edited).error(), kUnsupported);
}

TEST_F(Minisign, ReportsTheDecoderFaultOfASignatureThatIsNotBase64) {
  // The decoder's own message is passed through unchanged; the space in "not base64" sits at
  // offset 3.
  EXPECT_EQ(support::minisign::verify(package(), pubkey("a"), "not base64").error(), "Invalid symbol 0x20, offset 3.");
  // A raw signature file pasted instead of its base64 form.
  (void)sign("a");
  const auto raw = test_files::read_text(*dir_ / "package.a.minisig");
  EXPECT_EQ(support::minisign::verify(package(), pubkey("a"), raw).error(), "Invalid symbol 0x20, offset 9.");
}

TEST_F(Minisign, ChecksTheKeyBeforeTheSignature) {
  // Both arguments are invalid, yet the key's padding error is the one reported, so the key is
  // decoded first.
  EXPECT_EQ(support::minisign::verify(package(), "Zg", "not base64").error(), "Invalid padding.");
  // The signature file passed as the key decodes but is not a key. The signature argument is
  // valid, so kInvalidEncoding can only come from the key.
  EXPECT_EQ(support::minisign::verify(package(), sign("a"), sign("a")).error(), kInvalidEncoding);
}

TEST_F(Minisign, ExplainsBytesThatAreNotText) {
  // "//79" decodes to FF FE FD, which is not UTF-8.
  const std::string expected =
      "The signature //79 could not be decoded, please check if it is a valid base64 string. The signature must "
      "be the contents of the \".sig\" file made by the signing tool, as a text.";
  // The same message, which names the signature, also comes back when the key is the text that is
  // not UTF-8.
  EXPECT_EQ(support::minisign::verify(package(), pubkey("a"), "//79").error(), expected);
  EXPECT_EQ(support::minisign::verify(package(), "//79", sign("a")).error(), expected);
}

TEST_F(Minisign, RefusesMalformedFiles) {
  const std::string good = sign("a");
  const std::vector<std::function<void(std::string&)>> edits = {
      [](std::string& text) { text = line(text, 0) + "\n"; },                     // one line only
      [](std::string& text) { replace_line(text, 1, line(text, 1).substr(4)); },  // short signature line
      [](std::string& text) { replace_line(text, 2, "comment: no trusted prefix"); },
      [](std::string& text) { replace_line(text, 3, "not*base64"); },
  };
  for (std::size_t i = 0; i < edits.size(); ++i) {
    // Each edit starts from the same good signature; the edit index shows which malformation was
    // accepted.
    EXPECT_EQ(support::minisign::verify(package(), pubkey("a"), reencoded(good, edits[i])).error(), kInvalidEncoding)
        << "edit " << i;
  }
}

TEST_F(Minisign, AcceptsWindowsLineEnds) {
  const std::string edited = reencoded(sign("a"), [](std::string& text) {
    // After "\r" is inserted at `at`, the '\n' moves to at + 1, so the search resumes at at + 2.
    // Resuming at at + 1 would find the same '\n' forever.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
      text.insert(at, "\r");
    }
  });
  EXPECT_TRUE(support::minisign::verify(package(), pubkey("a"), edited).ok());
}

}  // namespace

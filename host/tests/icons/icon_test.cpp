/*
 * Checks the built-in window icon and the packaging icon files with a small PNG decoder of its
 * own, built on zlib's crc32 and uncompress. read_file loads a file from the icons folder,
 * decode_png turns PNG bytes into width, height and RGBA pixels, and the tests compare those
 * pixels with config::default_window_icon(). The ICO and ICNS tests walk each container's
 * directory by hand with the byte readers and pass every embedded picture to the same decoder.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "startup/create_context.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A missing or unreadable file gives an empty vector, which decode_png then refuses because it is
// shorter than the eight-byte signature.
Bytes read_file(const std::string& name) {
  std::ifstream file(std::string(VARENTA_ICONS_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[1] << 8 | p[0]); }

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;
};

// Paeth predictor: returns whichever of left (a), up (b) and up-left (c) lies closest to a + b -
// c, preferring a, then b, on ties. For a=10, b=20, c=15, p is 15 and the distances 5, 5, 0 pick
// c.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Decodes an 8-bit RGBA, non-interlaced PNG: chunk CRCs, IHDR, the inflated IDAT stream and
// its five row filters. None for anything else or any damage.
std::optional<Image> decode_png(const std::uint8_t* data, std::size_t size) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size < 8 || !std::equal(std::begin(kSignature), std::end(kSignature), data)) return std::nullopt;
  Image image;
  Bytes compressed;
  bool ended = false;
  // Each chunk is a 4-byte length, a 4-byte type, the body and a 4-byte CRC, so it takes 12 +
  // length bytes. Chunks of other types are passed over, and the loop stops at IEND, ignoring
  // anything after it.
  for (std::size_t at = 8; at + 12 <= size && !ended;) {
    const std::uint32_t length = be32(data + at);
    // Written as a subtraction so that a huge length cannot overflow at + 12 + length; the loop
    // condition keeps size - at - 12 from wrapping.
    if (length > size - at - 12) return std::nullopt;
    const std::uint8_t* kind = data + at + 4;
    const std::uint8_t* body = kind + 4;
    if (crc32(0, kind, length + 4) != be32(body + length)) return std::nullopt;
    const std::string type(kind, kind + 4);
    if (type == "IHDR") {
      // Only bit depth 8 (byte 8), colour type 6, which is RGBA (byte 9), and no interlacing (byte
      // 12) are accepted.
      if (length != 13 || body[8] != 8 || body[9] != 6 || body[12] != 0) return std::nullopt;
      image.width = be32(body);
      image.height = be32(body + 4);
    } else if (type == "IDAT") {
      compressed.insert(compressed.end(), body, body + length);
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  if (!ended || image.width == 0 || image.height == 0) return std::nullopt;
  // Each filtered row carries one filter byte before its pixels: for a 32-pixel-wide image stride
  // is 128, and the inflated data must be 32 * 129 = 4128 bytes.
  const std::size_t stride = std::size_t{image.width} * 4;
  Bytes raw(image.height * (stride + 1));
  uLongf raw_size = static_cast<uLongf>(raw.size());
  // The buffer is sized exactly, so any result other than Z_OK, or fewer bytes than expected,
  // refuses the image.
  if (uncompress(raw.data(), &raw_size, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK ||
      raw_size != raw.size()) {
    return std::nullopt;
  }
  image.rgba.resize(image.height * stride);
  for (std::size_t y = 0; y < image.height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* out = &image.rgba[y * stride];
    // up points at the previous row already decoded in the output, because filters predict from
    // reconstructed bytes; the first row has none, so b and c are zero there.
    const std::uint8_t* up = y > 0 ? out - stride : nullptr;
    for (std::size_t x = 0; x < stride; ++x) {
      const int a = x >= 4 ? out[x - 4] : 0;
      const int b = up ? up[x] : 0;
      const int c = up && x >= 4 ? up[x - 4] : 0;
      int predicted = 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4:
          predicted = paeth(a, b, c);
          break;
        default:
          return std::nullopt;
      }
      out[x] = static_cast<std::uint8_t>(in[x] + predicted);
    }
  }
  return image;
}

bool all_opaque(const std::uint8_t* rgba, std::size_t size) {
  for (std::size_t i = 3; i < size; i += 4) {
    if (rgba[i] != 255) return false;
  }
  return true;
}

TEST(WindowIcon, IsThirtyTwoSquareOpaqueAndReferencedInPlace) {
  const platform::Icon icon = config::default_window_icon();
  ASSERT_NE(icon.rgba, nullptr);
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_EQ(std::size_t{icon.width} * icon.height * 4, 4096u);
  EXPECT_TRUE(all_opaque(icon.rgba, 4096));
  // The context refers to the same read-only pixels; nothing is copied.
  EXPECT_EQ(config::default_window_icon().rgba, icon.rgba);
  EXPECT_EQ(startup::create_context({}).default_window_icon.rgba, icon.rgba);
}

TEST(WindowIcon, ShowsTheThreeMothsInTheirPlacesOnACreamGround) {
  const platform::Icon icon = config::default_window_icon();
  // Counts the pixels in the half-open rectangle [x0, x1) by [y0, y1) whose colour satisfies is;
  // the icon is 32 pixels wide, so pixel (x, y) starts at byte (y * 32 + x) * 4.
  const auto count = [&icon](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, auto is) {
    int n = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; ++x) {
        const std::uint8_t* p = icon.rgba + (y * 32 + x) * 4;
        n += is(int{p[0]}, int{p[1]}, int{p[2]}) ? 1 : 0;
      }
    }
    return n;
  };
  const auto cream = [](int r, int g, int b) { return r > 235 && g > 225 && b > 200 && b < 230; };
  const auto green = [](int r, int g, int b) { return g > r + 40 && g > b + 60; };
  const auto orange = [](int r, int g, int b) { return r > 200 && g > 100 && g < 170 && b < 80; };
  const auto yellow = [](int r, int g, int b) { return r > 220 && g > 200 && b < 170; };
  const auto brown = [](int r, int g, int b) { return r > 90 && r < 150 && g < r && b < g; };
  const auto blue = [](int r, int g, int b) { return b > r + 80 && b > g + 40; };
  // The ground is mostly bare.
  EXPECT_GT(count(0, 0, 32, 32, cream), 32 * 32 / 3);
  // Green with orange markings at the top left, cut by the top and left edges.
  EXPECT_GT(count(0, 0, 14, 14, green), 40);
  EXPECT_GT(count(0, 0, 14, 14, orange), 4);
  // The top row and the left column must themselves hold green, which is how being cut by those
  // edges is checked.
  EXPECT_GT(count(0, 0, 14, 1, green) + count(0, 0, 1, 14, green), 4);
  // Pale yellow with brown spots at the right, cut by the right edge.
  EXPECT_GT(count(18, 4, 32, 24, yellow), 40);
  EXPECT_GT(count(18, 4, 32, 24, brown), 6);
  EXPECT_GT(count(31, 0, 32, 32, yellow) + count(31, 0, 32, 32, brown), 3);
  // Blue at the bottom, cut by the bottom edge.
  EXPECT_GT(count(0, 22, 26, 32, blue), 60);
  EXPECT_GT(count(0, 31, 32, 32, blue), 4);
}

TEST(PackagingIcons, DecodeToTheirStatedSizes) {
  struct File {
    const char* name;
    std::uint32_t side;
  };
  for (const File& file : {File{"32x32.png", 32}, File{"128x128.png", 128}, File{"128x128@2x.png", 256}}) {
    const Bytes bytes = read_file(file.name);
    const auto image = decode_png(bytes.data(), bytes.size());
    ASSERT_TRUE(image) << file.name;
    EXPECT_EQ(image->width, file.side) << file.name;
    EXPECT_EQ(image->height, file.side) << file.name;
    EXPECT_TRUE(all_opaque(image->rgba.data(), image->rgba.size())) << file.name;
  }
  // The 32 px file is the window icon's own picture.
  const Bytes bytes = read_file("32x32.png");
  const auto image = decode_png(bytes.data(), bytes.size());
  ASSERT_TRUE(image);
  // std::equal reads as many icon bytes as the decoded picture holds, 4096 for 32 by 32, so the
  // file and the built-in icon must match byte for byte.
  EXPECT_TRUE(std::equal(image->rgba.begin(), image->rgba.end(), config::default_window_icon().rgba));
}

TEST(PackagingIcons, IcoHoldsSixPngImagesOfThirtyTwoBits) {
  const Bytes ico = read_file("icon.ico");
  // The ICO header is three little-endian 16-bit fields: reserved zero, type 1 and the image
  // count.
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(le16(&ico[0]), 0);
  EXPECT_EQ(le16(&ico[2]), 1);
  ASSERT_EQ(le16(&ico[4]), 6);
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  const std::uint32_t sides[] = {16, 24, 32, 48, 64, 256};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::uint8_t* entry = &ico[6 + i * 16];
    // A width byte of zero stands for 256, which one byte cannot hold.
    const std::uint32_t side = entry[0] == 0 ? 256 : entry[0];
    EXPECT_EQ(side, sides[i]);
    EXPECT_EQ(le16(entry + 4), 1);   // planes
    EXPECT_EQ(le16(entry + 6), 32);  // bits per pixel
    // Bytes 8 and 12 of an entry give the image's length and its offset from the start of the
    // file; the bytes there must decode as a PNG.
    const std::uint32_t length = le32(entry + 8);
    const std::uint32_t offset = le32(entry + 12);
    ASSERT_LE(std::size_t{offset} + length, ico.size());
    const auto image = decode_png(&ico[offset], length);
    ASSERT_TRUE(image) << side;
    EXPECT_EQ(image->width, side);
    EXPECT_EQ(image->height, side);
  }
}

TEST(PackagingIcons, IcnsHoldsPngEntriesOfTheirTypesSizes) {
  const Bytes icns = read_file("icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  // The big-endian length after the magic must equal the whole file, so no bytes trail the
  // entries.
  ASSERT_EQ(be32(&icns[4]), icns.size());
  const std::pair<std::string, std::uint32_t> types[] = {
      {"icp4", 16}, {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}};
  std::size_t at = 8;
  for (const auto& [type, side] : types) {
    ASSERT_LE(at + 8, icns.size());
    EXPECT_EQ(
        std::string(icns.begin() + static_cast<std::ptrdiff_t>(at), icns.begin() + static_cast<std::ptrdiff_t>(at) + 4),
        type);
    // Each entry's length counts its own 8-byte header of type and length, so the PNG is length -
    // 8 bytes starting at at + 8.
    const std::uint32_t length = be32(&icns[at + 4]);
    ASSERT_LE(at + length, icns.size());
    const auto image = decode_png(&icns[at + 8], length - 8);
    ASSERT_TRUE(image) << type;
    EXPECT_EQ(image->width, side) << type;
    at += length;
  }
  EXPECT_EQ(at, icns.size());
}

}  // namespace

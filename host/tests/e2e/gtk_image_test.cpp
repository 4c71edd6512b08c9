// The GTK backend's image decoding: PNG, JPEG and ICO bytes give straight RGBA rows from top
// to bottom; other or damaged bytes, and images too large to hold, are refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/backend.hpp"
#include "platform/fake/fake_backend.hpp"

namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string kIcons = VARENTA_ICONS_DIR;

// A JPEG of 8 x 8 pixels: red in the top half, blue in the bottom half.
std::vector<std::uint8_t> make_jpeg() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 8);
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      guint8* p = pixels + y * stride + x * 3;
      p[0] = y < 4 ? 250 : 0;
      p[1] = 0;
      p[2] = y < 4 ? 0 : 250;
    }
  }
  gchar* jpeg = nullptr;
  gsize size = 0;
  const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &jpeg, &size, "jpeg", nullptr, "quality", "100", nullptr);
  g_object_unref(pixbuf);
  std::vector<std::uint8_t> bytes(jpeg, jpeg + (saved ? size : 0));
  g_free(jpeg);
  return bytes;
}

TEST(GtkImage, PngJpegAndIcoDecodeToRgba) {
  auto backend = platform::make_backend();
  const auto png = read_file(kIcons + "/32x32.png");
  ASSERT_FALSE(png.empty());
  auto decoded = backend->decode_image(png);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  // The same pixels as libpng reads.
  auto reference = platform::fake::FakeBackend().decode_image(png);
  ASSERT_TRUE(reference.ok()) << reference.error();
  EXPECT_EQ(*decoded, *reference);
  EXPECT_EQ(decoded->width, 32u);

  // An ICO gives its largest entry.
  auto ico = backend->decode_image(read_file(kIcons + "/icon.ico"));
  ASSERT_TRUE(ico.ok()) << ico.error();
  EXPECT_EQ(ico->width, 256u);
  EXPECT_EQ(ico->height, 256u);
  EXPECT_EQ(ico->rgba.size(), 256u * 256 * 4);

  const auto jpeg_bytes = make_jpeg();
  auto photo = backend->decode_image(jpeg_bytes);
  ASSERT_TRUE(photo.ok()) << photo.error();
  ASSERT_EQ(photo->width, 8u);
  ASSERT_EQ(photo->height, 8u);
  EXPECT_GT(photo->rgba[0], 200);  // top left: red
  EXPECT_LT(photo->rgba[2], 50);
  EXPECT_GT(photo->rgba[(7 * 8) * 4 + 2], 200);  // bottom left: blue
  EXPECT_EQ(photo->rgba[3], 255);                // opaque
}

TEST(GtkImage, BytesThatDoNotDecodeAreRefused) {
  auto backend = platform::make_backend();
  const auto png = read_file(kIcons + "/32x32.png");
  auto truncated = png;
  truncated.resize(png.size() / 2);
  auto cut_jpeg = make_jpeg();
  cut_jpeg.resize(cut_jpeg.size() - 40);
  // The PNG's header made to claim 100000 x 100000 pixels, its checksum made good.
  auto huge = png;
  for (int at : {16, 20}) {
    huge[at] = 0x00;
    huge[at + 1] = 0x01;
    huge[at + 2] = 0x86;
    huge[at + 3] = 0xa0;
  }
  const auto crc = static_cast<std::uint32_t>(crc32(0, huge.data() + 12, 17));
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  auto too_large = backend->decode_image(huge);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error(), platform::kImageTooLarge);

  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases{
      {"GIF bytes", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}},
      {"nothing", {}},
      {"a truncated PNG", truncated},
      {"a truncated JPEG", cut_jpeg},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto result = backend->decode_image(bytes);
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.error().empty());
  }
}

}  // namespace

// The image group: images made from RGBA pixels or decoded from PNG, JPEG or ICO bytes or
// files, kept in the calling page's resource table and read back as RGBA pixels.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "shell/app.hpp"
#include "shell/command_group.hpp"
#include "shell/group_args.hpp"
#include "shell/image_resource.hpp"

namespace shell {
namespace {

using nlohmann::json;

// An encoded image file larger than this is refused before it is read.
constexpr std::uintmax_t kMaxEncodedBytes = 256u << 20;

// Wraps the image in an ImageResource, adds it to the calling page's resource table and answers
// with the new resource id. This is the one place where all three image commands that create
// images register their result. A call that carries no resource table gets an error and the image
// is dropped.
CommandResult keep(const Invoke& call, platform::Image image) {
  if (!call.resources) return support::error("the calling page has no resource table");
  return json(call.resources->add(std::make_shared<ImageResource>(std::move(image))));
}

// The format is sniffed before the backend decoder sees the bytes, so anything that is not PNG,
// JPEG or ICO is refused with its own message. A decode failure passes on the backend's error text
// after a fixed prefix.
CommandResult decode(App& app, const Invoke& call, std::span<const std::uint8_t> bytes) {
  if (!platform::sniff_image(bytes)) return support::error("the bytes are not a PNG, JPEG or ICO image");
  auto image = app.backend().decode_image(bytes);
  if (!image) return support::error("the image bytes do not decode: " + image.error());
  return keep(call, std::move(image).value());
}

// Resolves the `rid` argument to the stored image. It fails when the id is missing or malformed,
// when the page has no table, or when the id names a resource of another type.
support::Result<std::shared_ptr<const platform::Image>> image_arg(const Invoke& call) {
  auto rid = args::rid(call);
  if (!rid) return rid.take_error();
  auto image = call.resources ? call.resources->get_as<ImageResource>(*rid) : nullptr;
  if (!image) return support::error("resource id " + std::to_string(*rid) + " is not an image");
  return image->image();
}

CommandResult new_image(App&, const Invoke& call) {
  auto width = args::integer(call, "width", 1, platform::kMaxImageSide);
  if (!width) return width.take_error();
  auto height = args::integer(call, "height", 1, platform::kMaxImageSide);
  if (!height) return height.take_error();
  if (!platform::image_size_allowed(*width, *height)) return support::error(std::string(platform::kImageTooLarge));
  // Four bytes per pixel, multiplied in 64 bits so the product cannot overflow. For example, 3 x 2
  // pixels need 24 bytes.
  const auto expected = static_cast<std::uint64_t>(*width) * static_cast<std::uint64_t>(*height) * 4;
  const json& rgba = call.args.at("rgba");
  // The count is checked before any element is read.
  const std::uint64_t given = rgba.is_array() ? rgba.size() : 0;
  if (given != expected) {
    return support::error("the RGBA bytes do not match the size: " + std::to_string(given) + " bytes for " +
                          std::to_string(*width) + " x " + std::to_string(*height) + " pixels, which need " +
                          std::to_string(expected));
  }
  // The elements are converted only after the count has matched, so a wrong-sized array is never
  // walked.
  auto pixels = args::bytes(call, rgba, "rgba");
  if (!pixels) return pixels.take_error();
  return keep(call, platform::Image{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height),
                                    std::move(pixels).value()});
}

CommandResult from_bytes(App& app, const Invoke& call) {
  // A raw call's body is the encoded image itself. Otherwise the bytes come from the JSON `bytes`
  // argument.
  if (call.raw) return decode(app, call, call.raw_body);
  auto bytes = args::bytes(call, call.args.at("bytes"), "bytes");
  if (!bytes) return bytes.take_error();
  return decode(app, call, *bytes);
}

CommandResult from_path(App& app, const Invoke& call) {
  const auto path = call.args.at("path").get<std::string>();
  std::error_code ec;
  // The size is taken before opening the file, so an oversized file is refused without reading it.
  // `256u << 20` is 268435456 bytes.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return support::error("the image file " + path + " cannot be read: " + ec.message());
  if (size > kMaxEncodedBytes) return support::error("the image file " + path + " is larger than 256 MiB");
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(size);
  // The vector is sized from the earlier size query, and the read must fill it completely. A short
  // read or an open failure reports errno's text.
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    return support::error("the image file " + path + " cannot be read: " + std::strerror(errno));
  }
  return decode(app, call, bytes);
}

}  // namespace

std::unique_ptr<Plugin> make_image_group(App& owner) {
  auto group = std::make_unique<CommandGroup>(owner, "image");
  group->add("new", new_image)
      .add("from_bytes", from_bytes)
      .add("from_path", from_path)
      .add("rgba",
           [](App&, const Invoke& call) -> CommandResult {
             auto image = image_arg(call);
             if (!image) return image.take_error();
             // Answers with the stored pixel buffer as it is, four bytes per pixel, row after row
             // as it was given or decoded.
             return json((*image)->rgba);
           })
      .add("size", [](App&, const Invoke& call) -> CommandResult {
        auto image = image_arg(call);
        if (!image) return image.take_error();
        // Only the dimensions are sent, not the pixels.
        return json{{"width", (*image)->width}, {"height", (*image)->height}};
      });
  return group;
}

}  // namespace shell

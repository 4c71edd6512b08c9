#pragma once
// The media type an asset is served with.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace assets {

// Names a media type from the leading bytes, or none when no signature matches.
std::optional<std::string_view> sniff(std::span<const std::uint8_t> bytes);

// The media type of a path's extension (the text after its last "."; the whole path when
// it has none), case-sensitively; "text/html" for any other.
std::string_view type_by_extension(std::string_view path);

// The signature when one matches (never for ".svg" paths), else the extension's type.
std::string_view content_type(std::string_view request_path, std::span<const std::uint8_t> bytes);

}  // namespace assets

#pragma once
// An image that a page holds in its resource table; menus take their icons from it.

#include <memory>

#include "platform/platform.hpp"
#include "shell/resources.hpp"

namespace shell {

class ImageResource final : public Resource {
 public:
  explicit ImageResource(platform::Image image) : image_(std::make_shared<const platform::Image>(std::move(image))) {}
  // The pixels never change, so whoever uses them shares them.
  const std::shared_ptr<const platform::Image>& image() const { return image_; }

 private:
  std::shared_ptr<const platform::Image> image_;
};

}  // namespace shell

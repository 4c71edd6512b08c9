#pragma once
// What the host's web views and the extension of their web processes agree on: where the
// extension lives, and the message that carries a frame's web message to the web view.

namespace platform::gtk {

// The folder beside the executable that holds the extension, and its file there.
inline constexpr const char* kWebExtensionFolder = "web-extensions";
inline constexpr const char* kWebExtensionFile = "libvarenta_frame_messages.so";

// A web message: parameters "(ss)", the text and the address of the frame that posted it
// (empty when the frame is not known).
inline constexpr const char* kFrameMessageName = "varenta-frame-message";

}  // namespace platform::gtk

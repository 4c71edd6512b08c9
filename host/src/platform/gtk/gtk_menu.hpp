#pragma once
// Menu bars and context menus made from the shell's menu entries, and image decoding.

#include <gtk/gtk.h>

#include <optional>
#include <span>
#include <vector>

#include "platform/gtk/gtk_backend.hpp"

namespace platform::gtk {

// A menu bar for `window`; its items' key combinations go into `accels`, which the window
// holds while it shows the bar.
GtkWidget* make_menu_bar(GtkBackend& backend, GtkWidget* window, const std::vector<MenuEntry>& entries,
                         GtkAccelGroup* accels, MenuActivation on_activate);

// Opens a context menu of `window` with its top-left corner at `at` (logical pixels of the
// window's client area), or at the pointer. Loop thread only.
Result<void> popup_menu(GtkBackend& backend, GtkWidget* window, const std::vector<MenuEntry>& entries,
                        std::optional<LogicalPosition> at, MenuActivation on_activate);

// PNG, JPEG or ICO bytes through GdkPixbuf's loader of that format only.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace platform::gtk

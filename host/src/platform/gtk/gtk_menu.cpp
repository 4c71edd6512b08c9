/*
 * Builds GTK menus from the shell's MenuEntry trees and decodes images for the backend. fill()
 * turns entries into menu items, giving each leaf an ItemData that shares one MenuTarget per shown
 * menu; activating an item either runs a standard editing or window action at once, or queues the
 * entry's handle to the shell through the backend's loop. make_menu_bar() binds accelerators to
 * the window's group, while popup_menu() shows a context menu at a point or at the pointer and
 * destroys it from the loop once it closes. decode_image() first inspects PNG, JPEG and ICO bytes
 * for their size and completeness, then lets GdkPixbuf decode them and copies the pixels out as
 * RGBA.
 */
#include "platform/gtk/gtk_menu.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/gtk/gtk_object.hpp"

namespace platform::gtk {
namespace {

// What every item of one shown menu shares: the window it acts in and where activations go.
struct MenuTarget {
  // Held through a shared_ptr by every ItemData of one menu and by each queued activation, so it
  // lives as long as any of them. run_standard() is given window.get() and does nothing when that
  // is null.
  MenuTarget(GtkBackend& b, GtkWidget* window_widget, MenuActivation activation)
      : backend(b), window(window_widget), on_activate(std::move(activation)) {}
  GtkBackend& backend;
  WeakRef<GtkWidget> window;
  MenuActivation on_activate;
};

// Either a standard item, run on the spot, or one whose handle goes to the shell; item is read
// only when standard is set.
struct ItemData {
  std::shared_ptr<MenuTarget> target;
  std::uint64_t handle = 0;
  bool standard = false;
  StandardItem item = StandardItem::Separator;
};

// One character is lowered first, so "S" and "s" give the same key and shift stays a modifier of
// its own; "F" followed by a digit gives the function key by number, e.g. "F5" is GDK_KEY_F1 + 4;
// other names come from the table. An unknown name gives 0, which fill() treats as no accelerator.
guint keyval_of(const std::string& key) {
  static const std::pair<const char*, guint> kNamed[] = {
      {"Enter", GDK_KEY_Return},   {"Escape", GDK_KEY_Escape},       {"Tab", GDK_KEY_Tab},
      {"Space", GDK_KEY_space},    {"Backspace", GDK_KEY_BackSpace}, {"Delete", GDK_KEY_Delete},
      {"Insert", GDK_KEY_Insert},  {"Home", GDK_KEY_Home},           {"End", GDK_KEY_End},
      {"PageUp", GDK_KEY_Page_Up}, {"PageDown", GDK_KEY_Page_Down},  {"Up", GDK_KEY_Up},
      {"Down", GDK_KEY_Down},      {"Left", GDK_KEY_Left},           {"Right", GDK_KEY_Right},
      {"Plus", GDK_KEY_plus},      {"Minus", GDK_KEY_minus},         {"Comma", GDK_KEY_comma},
      {"Period", GDK_KEY_period},
  };
  if (key.size() == 1) {
    return gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(static_cast<unsigned char>(key[0]))));
  }
  if (key.size() >= 2 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1]))) {
    return GDK_KEY_F1 + static_cast<guint>(std::stoi(key.substr(1)) - 1);
  }
  for (const auto& [name, keyval] : kNamed) {
    if (key == name) return keyval;
  }
  return 0;
}

GdkModifierType modifiers_of(const Accelerator& a) {
  int mods = 0;
  if (a.control) mods |= GDK_CONTROL_MASK;
  if (a.shift) mods |= GDK_SHIFT_MASK;
  // Alt is GDK's MOD1 mask.
  if (a.alt) mods |= GDK_MOD1_MASK;
  if (a.super) mods |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mods);
}

// A depth-first search that stops at the first WebKit web view found in the widget tree; null when
// the window holds none.
WebKitWebView* find_webview(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget) || WEBKIT_IS_WEB_VIEW(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  const List children(gtk_container_get_children(GTK_CONTAINER(widget)));
  for (GList* child = children.get(); child != nullptr && found == nullptr; child = child->next) {
    found = find_webview(GTK_WIDGET(child->data));
  }
  return found;
}

// Editing items act on the first web view inside the window through WebKit's editing commands, and
// do nothing when there is none. Maximize toggles between maximized and not.
void run_standard(GtkWidget* window, StandardItem item) {
  if (window == nullptr) return;
  GtkWindow* gtk_window = GTK_WINDOW(window);
  const auto edit = [&](const char* command) {
    if (WebKitWebView* view = find_webview(window)) webkit_web_view_execute_editing_command(view, command);
  };
  switch (item) {
    case StandardItem::Separator:
      break;
    case StandardItem::Undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case StandardItem::Redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case StandardItem::Cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case StandardItem::Copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case StandardItem::Paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case StandardItem::SelectAll:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    // A close request, as the window's close button sends: the shell decides.
    case StandardItem::CloseWindow:
      gtk_window_close(gtk_window);
      break;
    case StandardItem::Quit: {
      // Closes each visible normal toplevel as its close button would, so every shell window
      // decides in turn; popups and hidden windows are left alone.
      const List windows(gtk_window_list_toplevels());
      for (GList* w = windows.get(); w != nullptr; w = w->next) {
        GtkWindow* each = GTK_WINDOW(w->data);
        if (gtk_window_get_window_type(each) == GTK_WINDOW_TOPLEVEL && gtk_widget_get_visible(GTK_WIDGET(each))) {
          gtk_window_close(each);
        }
      }
      break;
    }
    case StandardItem::Minimize:
      gtk_window_iconify(gtk_window);
      break;
    case StandardItem::Maximize:
      if (gtk_window_is_maximized(gtk_window)) {
        gtk_window_unmaximize(gtk_window);
      } else {
        gtk_window_maximize(gtk_window);
      }
      break;
  }
}

void on_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  in_callback("a menu item", [&] {
    if (item->standard) {
      run_standard(item->target->window.get(), item->item);
      return;
    }
    // Reported from the loop once GTK is done with the menu, which the answer may replace.
    item->target->backend.dispatch([target = item->target, handle = item->handle] { target->on_activate(handle); });
  });
}

// Check entries get a check item and entries without pixels a plain label item; otherwise the item
// holds a box with the scaled icon and an accel label.
GtkWidget* make_item(const MenuEntry& entry) {
  if (entry.kind == MenuEntry::Kind::Check) return gtk_check_menu_item_new_with_label(entry.text.c_str());
  if (!entry.icon || entry.icon->rgba.empty()) return gtk_menu_item_new_with_label(entry.text.c_str());
  // An icon before the text, at the size of menu icons.
  const Image& icon = *entry.icon;
  // The pixbuf reads the bytes as 8-bit RGB with alpha, four bytes a pixel, so a row is width*4
  // bytes; e.g. a 32x32 icon has 128-byte rows and 4096 bytes in all.
  const BytesRef pixels(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  Ref<GdkPixbuf> pixbuf = Ref<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  int size = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
  // Scaled to a square of the theme's menu icon size, whatever the icon's own proportions.
  Ref<GdkPixbuf> scaled = Ref<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(pixbuf.get(), size, size, GDK_INTERP_BILINEAR));
  GtkWidget* item = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* label = gtk_accel_label_new(entry.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // Tied to the item, so the label shows the combination of the item's accelerator.
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(scaled.get()), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
  return item;
}

// Appends one widget per entry, recursing into submenus with the same target and group. A standard
// Separator becomes a separator item with no handler; a submenu header gets neither an activate
// handler nor an accelerator; every other item gets an ItemData attached by connect_owned.
void fill(GtkMenuShell* shell, const std::vector<MenuEntry>& entries, const std::shared_ptr<MenuTarget>& target,
          GtkAccelGroup* accels) {
  for (const auto& entry : entries) {
    if (entry.kind == MenuEntry::Kind::Standard && entry.standard == StandardItem::Separator) {
      gtk_menu_shell_append(shell, gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* item = make_item(entry);
    gtk_widget_set_sensitive(item, entry.enabled);
    // Set before the handler is connected: setting it activates the item.
    if (entry.kind == MenuEntry::Kind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
    if (entry.kind == MenuEntry::Kind::Submenu) {
      GtkWidget* submenu = gtk_menu_new();
      // Submenus share the window's accel group so their items' combinations work from the window;
      // a context menu passes none.
      if (accels != nullptr) gtk_menu_set_accel_group(GTK_MENU(submenu), accels);
      fill(GTK_MENU_SHELL(submenu), entry.items, target, accels);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    } else {
      auto data = std::make_unique<ItemData>();
      data->target = target;
      data->handle = entry.handle;
      data->standard = entry.kind == MenuEntry::Kind::Standard;
      data->item = entry.standard;
      connect_owned(item, "activate", on_activate, std::move(data));
    }
    if (entry.accelerator && entry.kind != MenuEntry::Kind::Submenu) {
      // A key name that keyval_of does not know gives 0, and the accelerator is then dropped
      // without notice.
      const guint key = keyval_of(entry.accelerator->key);
      const GdkModifierType mods = modifiers_of(*entry.accelerator);
      if (key != 0 && accels != nullptr) {
        // The window's key presses reach it, and its label shows the combination.
        gtk_widget_add_accelerator(item, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
      } else if (key != 0) {
        // In a context menu the combination is only shown.
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
        if (GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, mods);
      }
    }
    gtk_menu_shell_append(shell, item);
  }
}

void on_popup_closed(GtkMenuShell* menu, gpointer data) {
  // Destroyed from the loop: the item that closed it is still being activated.
  static_cast<GtkBackend*>(data)->dispatch([menu] { gtk_widget_destroy(GTK_WIDGET(menu)); });
}

}  // namespace

// The bar is returned without being placed; all its items, at any depth, share the one target made
// here.
GtkWidget* make_menu_bar(GtkBackend& backend, GtkWidget* window, const std::vector<MenuEntry>& entries,
                         GtkAccelGroup* accels, MenuActivation on_activate) {
  GtkWidget* bar = gtk_menu_bar_new();
  fill(GTK_MENU_SHELL(bar), entries, std::make_shared<MenuTarget>(backend, window, std::move(on_activate)), accels);
  return bar;
}

Result<void> popup_menu(GtkBackend& backend, GtkWidget* window, const std::vector<MenuEntry>& entries,
                        std::optional<LogicalPosition> at, MenuActivation on_activate) {
  GdkWindow* surface = gtk_widget_get_window(window);
  // The window must be realized and mapped for the menu to have a surface to appear on.
  if (surface == nullptr || !gtk_widget_get_mapped(window)) return support::error("the window is not shown");
  GdkDisplay* display = gdk_window_get_display(surface);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  // The point is the given logical position, else the pointer's place in the window, else (0, 0);
  // the 1x1 rectangle with north-west gravity on both sides puts the menu's top-left corner there.
  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    rect.x = static_cast<int>(at->x);
    rect.y = static_cast<int>(at->y);
  } else if (pointer != nullptr) {
    gdk_window_get_device_position(surface, pointer, &rect.x, &rect.y, nullptr);
  }

  GtkWidget* menu = gtk_menu_new();
  // No accel group: in a context menu combinations are shown, not bound.
  fill(GTK_MENU_SHELL(menu), entries, std::make_shared<MenuTarget>(backend, window, std::move(on_activate)), nullptr);
  gtk_widget_show_all(menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), window, nullptr);
  // deactivate fires when the menu closes, whether an item was chosen or it was dismissed; the
  // backend passed here must outlive the menu.
  connect(menu, "deactivate", on_popup_closed, &backend);

  // The menu takes the pointer and keyboard as a right click would give them to it.
  // The event holds a reference to its window, which it releases when it is freed.
  const Owned<GdkEvent, gdk_event_free> trigger(gdk_event_new(GDK_BUTTON_PRESS));
  trigger->button.window = GDK_WINDOW(g_object_ref(surface));
  trigger->button.time = gtk_get_current_event_time();
  // Button 3 is the right mouse button.
  trigger->button.button = 3;
  trigger->button.x = rect.x;
  trigger->button.y = rect.y;
  if (pointer != nullptr) gdk_event_set_device(trigger.get(), pointer);
  gtk_menu_popup_at_rect(GTK_MENU(menu), surface, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger.get());
  return {};
}

namespace {

using Bytes = std::span<const std::uint8_t>;

// Read big- or little-endian integers at a byte offset; each caller checks that the bytes are
// there first.
std::uint32_t be16(Bytes b, std::size_t at) { return std::uint32_t{b[at]} << 8 | b[at + 1]; }
std::uint32_t be32(Bytes b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
std::uint32_t le32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// What the bytes say before any pixel is decoded: the size, and whether the image's data
// ends where its format says (GdkPixbuf's loaders take a cut-off image as a whole one, and
// allocate whatever size a header claims). An ICO's largest entry, when it is a PNG (which
// GdkPixbuf's ICO loader cannot read), is decoded as that PNG.
struct Inspection {
  bool complete = false;
  std::uint64_t width = 0, height = 0;
  Bytes bytes;  // what to decode
  ImageFormat format = ImageFormat::Png;
};

// Walks the chunks after the 8-byte signature, each a 4-byte length, 4-byte type, data and 4-byte
// CRC, so 12 + length bytes; e.g. a 13-byte IHDR at 8 puts the next chunk at 33. The first chunk
// must be an IHDR of at least 8 bytes, whose first two words are width and height. The image is
// complete only on reaching an IEND chunk that fits whole.
Inspection inspect_png(Bytes b) {
  Inspection result{.bytes = b, .format = ImageFormat::Png};
  bool first = true;
  for (std::size_t at = 8; at + 12 <= b.size();) {
    const std::uint32_t length = be32(b, at);
    // Compared against the bytes left, which the loop condition keeps at 12 or more, so a huge
    // length cannot overflow the sum.
    if (length > b.size() - at - 12) break;
    const auto type = b.subspan(at + 4, 4);
    if (first) {
      if (!std::equal(type.begin(), type.end(), "IHDR") || length < 8) break;
      result.width = be32(b, at + 8);
      result.height = be32(b, at + 12);
      first = false;
    } else if (std::equal(type.begin(), type.end(), "IEND")) {
      result.complete = true;
      break;
    }
    at += 12 + std::size_t{length};
  }
  return result;
}

// Walks the markers after SOI at offset 2. SOI, TEM and RST0-7 carry no length; every other
// segment has a big-endian length that counts its own two bytes. SOF markers (0xc0-0xcf except DHT
// 0xc4, JPG 0xc8 and DAC 0xcc) hold the height and then the width after a precision byte, e.g. a
// SOF at 20 gives height from 25 and width from 27. Complete needs EOI after a SOF.
Inspection inspect_jpeg(Bytes b) {
  Inspection result{.bytes = b, .format = ImageFormat::Jpeg};
  bool sized = false;
  for (std::size_t at = 2; at + 2 <= b.size();) {
    if (b[at] != 0xff) break;
    const std::uint8_t marker = b[at + 1];
    if (marker == 0xff) {  // fill
      ++at;
      continue;
    }
    if (marker == 0xd9) {  // end of image
      result.complete = sized;
      break;
    }
    if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    if (at + 4 > b.size()) break;
    const std::size_t length = be16(b, at + 2);
    if (length < 2 || at + 2 + length > b.size()) break;
    if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
      if (length < 7) break;
      result.height = be16(b, at + 5);
      result.width = be16(b, at + 7);
      sized = true;
    }
    at += 2 + length;
    if (marker == 0xda) {
      // The scan's coded data runs to the next marker that is neither a stuffed byte nor a
      // restart marker.
      while (at + 1 < b.size() && !(b[at] == 0xff && b[at + 1] != 0 && (b[at + 1] < 0xd0 || b[at + 1] > 0xd7))) ++at;
    }
  }
  return result;
}

// The 6-byte header holds a little-endian entry count, followed by 16-byte directory entries in
// which a width or height byte of 0 means 256. Every entry's data must be non-empty and lie inside
// the bytes, or the result stays incomplete. The largest area wins, the first on a tie; e.g.
// between 16x16 and 0x0 entries the latter wins as 256x256.
Inspection inspect_ico(Bytes b) {
  Inspection result{.bytes = b, .format = ImageFormat::Ico};
  if (b.size() < 6) return result;
  const std::size_t count = b[4] | std::size_t{b[5]} << 8;
  if (count == 0 || b.size() < 6 + 16 * count) return result;
  std::size_t best = 0;
  std::uint64_t best_area = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * i;
    const std::uint64_t w = b[at] == 0 ? 256 : b[at];
    const std::uint64_t h = b[at + 1] == 0 ? 256 : b[at + 1];
    const std::uint64_t size = le32(b, at + 8), offset = le32(b, at + 12);
    if (offset + size > b.size() || size == 0) return result;
    if (w * h > best_area) {
      best_area = w * h;
      best = at;
      result.width = w;
      result.height = h;
    }
  }
  const auto entry = b.subspan(le32(b, best + 12), le32(b, best + 8));
  // A PNG entry is inspected, and later decoded, alone, so its own IHDR size and IEND decide; any
  // other winner counts as complete, and the whole file goes to the ICO loader with the
  // directory's size.
  if (sniff_image(entry) == ImageFormat::Png) return inspect_png(entry);
  result.complete = true;
  return result;
}

}  // namespace

// Unknown formats, incomplete data and sizes over the limit are all refused before GdkPixbuf
// allocates anything.
Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
  const auto format = sniff_image(bytes);
  if (!format) return support::error("not a PNG, JPEG or ICO image");
  const Inspection image_data = *format == ImageFormat::Png    ? inspect_png(bytes)
                                : *format == ImageFormat::Jpeg ? inspect_jpeg(bytes)
                                                               : inspect_ico(bytes);
  if (!image_data.complete) return support::error("the image data is cut short or damaged");
  if (!image_size_allowed(image_data.width, image_data.height)) return support::error(std::string(kImageTooLarge));
  const char* type = image_data.format == ImageFormat::Png    ? "png"
                     : image_data.format == ImageFormat::Jpeg ? "jpeg"
                                                              : "ico";
  GlibError error;
  Ref<GdkPixbufLoader> loader = Ref<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type(type, error.out()));
  if (!loader) return support::error(error.message("no decoder"));
  const Bytes data = image_data.bytes;
  const bool written = gdk_pixbuf_loader_write(loader.get(), data.data(), data.size(), error.out()) != FALSE;
  // The loader is closed even after a failed write, but with no error slot then, so the write's
  // error is the one reported.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? error.out() : nullptr) != FALSE;
  if (!written || !closed) return support::error(error.message("the image is damaged"));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // the loader's
  // Only 8-bit RGB is copied; with three channels each pixel gets an opaque alpha of 255.
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
    return support::error("the image has no 8-bit RGB pixels");
  }
  const auto width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  const auto height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  // Output rows are packed at width*4 bytes, while input rows follow the pixbuf's stride, which
  // may be padded; e.g. a 5-pixel row of three channels is 15 bytes, yet its stride may be larger.
  Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* out = &image.rgba[(std::size_t{y} * width + x) * 4];
      const guint8* in = row + static_cast<std::ptrdiff_t>(x) * channels;
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = channels == 4 ? in[3] : 255;
    }
  }
  return image;
}

}  // namespace platform::gtk

/*
 * Turns a WindowIcon's packed RGBA bytes into a GdkPixbuf with alpha and eight bits per sample, or
 * null when the size is not positive or the bytes are too few.
 */
#include "shell/window_icon.h"

#include <cstddef>

namespace shell {

GObjectPtr<GdkPixbuf> pixbuf_from_icon(const WindowIcon& icon) {
  constexpr int kBytesPerPixel = 4;  // RGBA, 8 bits each
  constexpr int kBitsPerSample = 8;
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() < std::size_t(icon.width) * std::size_t(icon.height) * kBytesPerPixel) {
    return nullptr;
  }
  GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, kBitsPerSample,
                                                         icon.width, icon.height, icon.width * kBytesPerPixel));
}

}  // namespace shell

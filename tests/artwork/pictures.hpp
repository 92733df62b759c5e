// Pictures made for the artwork tests: real JPEG and PNG files of a given size, and headers of other kinds.
#pragma once

#include <stdexcept>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace artwork::testing {

/// A picture of one colour, `width` × `height`, encoded as "jpeg" or "png".
inline std::string makePicture(int width, int height, const char* type = "jpeg") {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (!pixbuf) throw std::runtime_error("cannot make a picture");
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  gchar* buffer = nullptr;
  gsize size = 0;
  const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) throw std::runtime_error("cannot encode a picture");
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

/// The size a picture decodes at.
inline std::pair<int, int> decodedSize(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  std::pair<int, int> size{0, 0};
  if (pixbuf) size = {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
  g_object_unref(loader);
  return size;
}

}  // namespace artwork::testing

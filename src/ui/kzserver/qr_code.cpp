/*
 * Encodes a text with libqrencode into a grid of modules and paints that grid as filled
 * rectangles. qrModulesOf does the encoding once and returns a shared, read-only grid, which
 * QrCodeView can then draw at any size without encoding again.
 */
#include "ui/kzserver/qr_code.hpp"

#include <cmath>
#include <qrencode.h>

#include "view/box.hpp"
#include "view/canvas.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"

namespace ui::kzserver {

namespace {

constexpr view::Color kDark = 0xFF000000;

}  // namespace

// Version 0 lets the library pick the smallest version that fits. The text goes in as a C string,
// so it ends at its first zero byte.
std::shared_ptr<const QrModules> qrModulesOf(const std::string& text) {
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  if (code == nullptr) return nullptr;
  auto out = std::make_shared<QrModules>();
  out->size = code->width;
  const auto width = static_cast<std::size_t>(code->width);
  out->dark.resize(width * width);
  // The lowest bit of each byte says whether the module is dark.
  for (std::size_t i = 0; i < out->dark.size(); ++i) out->dark[i] = (code->data[i] & 1) != 0;
  QRcode_free(code);
  return out;
}

view::View QrCodeView::build(view::Context&) const {
  // The empty box keeps the same size, so the layout around it does not shift when there is no
  // code.
  if (!modules || modules->size == 0) return view::Box{.width = size, .height = size};
  // The painter holds its own reference to the grid, so it does not depend on this view still
  // existing.
  const auto shown = modules;
  return view::Semantics{.role = view::Role::image,
                         .label = label,
                         .child = view::CustomPaint{
                             .painter =
                                 [shown](view::Canvas& canvas, view::Size box) {
                                   const double scale = canvas.deviceScale();
                                   // With 21 modules in a 200 wide box at scale 1 a step is about
                                   // 9.52, so the edges fall on 0, 10, 19 and 29: modules differ
                                   // by a pixel but leave no gaps.
                                   const double step = box.width / shown->size;
                                   // Module edges on whole device pixels, so that neighbours meet without seams.
                                   const auto edge = [&](int i) { return std::round(i * step * scale) / scale; };
                                   for (int y = 0; y < shown->size; ++y) {
                                     int x = 0;
                                     // Each run of dark modules becomes one rectangle: dark, dark,
                                     // light, dark gives one from 0 to 2 and one from 3 to 4.
                                     // Light modules are not painted, so the background shows
                                     // through.
                                     while (x < shown->size) {
                                       if (!shown->at(x, y)) {
                                         ++x;
                                         continue;
                                       }
                                       const int from = x;
                                       while (x < shown->size && shown->at(x, y)) ++x;
                                       canvas.fillRect(
                                           {edge(from), edge(y), edge(x) - edge(from), edge(y + 1) - edge(y)}, kDark);
                                     }
                                   }
                                 },
                             .size = view::Size{size, size}}};
}

}  // namespace ui::kzserver

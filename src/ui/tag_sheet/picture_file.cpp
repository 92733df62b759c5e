/*
 * Reads an image file whole, decodes it to prove that it is a picture, and keeps the file's own
 * bytes rather than the decoded pixels. readPicture reports a failure by throwing. loadPicture
 * runs it on a worker and turns the exception into the sentence to show.
 */
#include "ui/tag_sheet/picture_file.hpp"

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

#include "base/error.hpp"
#include "base/worker.hpp"
#include "ui/fx/labels.hpp"
#include "ui/info/info_artwork.hpp"
#include "view/image.hpp"

namespace ui::tag_sheet {

StagedPicture readPicture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw base::UserError("That image could not be read.");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string data = bytes.str();
  view::Image image;
  // Whatever the decoder throws becomes the same sentence as a file that does not open.
  try {
    image = view::Image::decode(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  } catch (...) {
    throw base::UserError("That image could not be read.");
  }
  if (!image) throw base::UserError("That image could not be read.");
  // The format shown comes from the file name, not from the content: "a.jpeg" gives "JPEG" and
  // then "JPG".
  std::string format = fx::upperCase(std::filesystem::path(path).extension().string());
  if (!format.empty() && format.front() == '.') format.erase(0, 1);
  if (format == "JPEG") format = "JPG";
  return StagedPicture{
      .bytes = kz::Bytes(std::vector<std::uint8_t>(data.begin(), data.end())),
      .path = path,
      .detail = std::to_string(image.width()) + " \u00D7 " + std::to_string(image.height()) + " \u00B7 " + format};
}

base::Task<LoadedPicture> loadPicture(std::string path) {
  LoadedPicture loaded;
  try {
    if (!info::isPictureName(path)) throw base::UserError("That image could not be read.");
    loaded.picture = co_await base::runInWorker([path] { return readPicture(path); });
  } catch (...) {
    loaded.problem = base::describe(std::current_exception());
  }
  co_return loaded;
}

}  // namespace ui::tag_sheet

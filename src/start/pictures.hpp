// The window's pictures: covers and photos decoded once at the size they are shown, fetched bytes kept on disk.
#pragma once

#include <memory>

#include "view/picture.hpp"

namespace start {

/// Local files are read where they lie; other addresses are fetched over HTTP and kept under the cache folder.
std::shared_ptr<view::PictureCache> programPictures();

}  // namespace start

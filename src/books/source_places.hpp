// Book places as a book's own source keeps them: asking where to start, and handing it the place to keep.
#pragma once

#include <memory>

#include "base/task.hpp"
#include "books/book.hpp"
#include "kz_core/music_backend.hpp"

namespace books {

/// The newer of the saved place and the place the book's source keeps (asked for at most 2 s). The source's place
/// wins when the saved one has no time or it is more than 15 s newer. Any failure is logged and the saved place
/// answered.
base::Task<BookPlace> placeToStart(std::shared_ptr<kz::MusicBackend> combined, Book book, BookPlace saved);

/// Hands the book's source the place (file index and offset), waiting at most 10 s. Never fails: a failure is
/// logged.
base::Task<> sendPlace(std::shared_ptr<kz::MusicBackend> combined, Book book, BookPlace place);

}  // namespace books

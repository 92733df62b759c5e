/*
 * Asks a book's source for a starting place and hands it the place reached, each under a time
 * limit and with failures logged instead of passed on. Arguments are taken by value because the
 * coroutines still use them after their first wait.
 */
#include "books/source_places.hpp"

#include "base/async.hpp"
#include "base/log.hpp"

namespace books {
namespace {

constexpr auto kAskLimit = std::chrono::seconds(2);
constexpr auto kKeepLimit = std::chrono::seconds(10);
/// A source's place must be this much newer to beat one kept here.
constexpr std::int64_t kNewerMs = 15'000;

}  // namespace

base::Task<BookPlace> placeToStart(std::shared_ptr<kz::MusicBackend> combined, Book book, BookPlace saved) {
  if (!combined || book.files.empty()) co_return saved;
  std::optional<kz::RemotePlace> remote;
  try {
    remote = co_await base::withTimeout(combined->bookPlace(book.files), kAskLimit);
  } catch (const base::TimeoutError&) {
    base::log("book place from the source failed: no answer in time");
    co_return saved;
  } catch (const std::exception& error) {
    base::log("book place from the source failed: {}", error.what());
    co_return saved;
  }
  if (!remote) co_return saved;
  // With a saved time of 100,000 ms, a source time of 115,000 is exactly 15,000 newer and loses,
  // while 115,001 wins. A saved place without a time skips this test.
  if (saved.at && remote->savedMs - *saved.at <= kNewerMs) co_return saved;
  BookPlace out;
  out.file = remote->trackIndex;
  out.offset = std::chrono::duration_cast<Micros>(remote->position);
  // The speed is carried over from the saved place, since only file, offset and time are taken
  // from the source's answer.
  out.speed = saved.speed;
  out.finished = false;
  out.at = remote->savedMs;
  co_return out;
}

base::Task<> sendPlace(std::shared_ptr<kz::MusicBackend> combined, Book book, BookPlace place) {
  if (!combined || book.files.empty()) co_return;
  try {
    co_await base::withTimeout(
        combined->keepBookPlace(book.files, place.file,
                                std::chrono::duration_cast<std::chrono::milliseconds>(place.offset)),
        kKeepLimit);
  } catch (const base::TimeoutError&) {
    base::log("book place not kept by its source: no answer in time");
  } catch (const std::exception& error) {
    base::log("book place not kept by its source: {}", error.what());
  }
}

}  // namespace books

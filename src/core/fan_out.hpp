// Asking every source at once and joining their answers, tolerating sources that fail: the answers of the others
// are kept in source order, the failures reported, and only when nobody answered does the listing fail.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/async.hpp"
#include "base/error.hpp"
#include "base/task.hpp"
#include "core/combined_errors.hpp"
#include "core/source_router.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/slicer.hpp"

namespace core {

/// Combined library ids (tag~library id) chosen by the user, or none for every library in view.
using LibraryIds = std::optional<std::set<std::string>>;

/// The source's part of a choice of libraries: none when nothing is chosen and no library of the source is turned
/// off; otherwise the chosen (or all) raw library ids of the source without the turned-off ones.
kz::LibraryFilter filterFor(const std::string& tag, const kz::MusicBackend& source, const LibraryIds& libraryIds,
                            const std::set<std::string>& librariesOff);

/// Whether a failure says the source could not be reached: a broken or refused connection, TLS, or a time-out.
bool isNetworkFailure(const std::exception_ptr& failure);

/// What one fan-out reads, taken when it starts, so that a new composition meanwhile changes nothing for it.
struct FanOutCall {
  std::vector<SourceEntry> sources;
  LibraryIds libraryIds;
  std::set<std::string> librariesOff;
  /// Saved servers that are not connected now (tag → name), and which of them are signed out.
  std::map<std::string, std::string> offlineNames;
  std::set<std::string> signedOutTags;
  /// Ask also a source whose filter is empty.
  bool everySource = false;
  /// Told of every failure of every source.
  std::function<void(std::exception_ptr)> onFailure;
  /// Awaited before any source is asked (the file-tag layers being made ready), its failure ignored.
  std::optional<base::Task<>> before;
  /// Told of a source that could not be reached; it does not wait for anything.
  std::function<void(std::shared_ptr<kz::MusicBackend>)> onUnreachable;
};

/// One source's answer.
template <class T>
struct SourceAnswer {
  std::string tag;
  std::shared_ptr<kz::MusicBackend> source;
  T answer;
};

template <class T>
using Ask = std::function<base::Task<T>(std::shared_ptr<kz::MusicBackend>, kz::LibraryFilter)>;

namespace detail {

/// The first failure of one fan-out, in time.
struct FirstFailure {
  std::exception_ptr failure;
};

void noteFailure(const std::shared_ptr<FirstFailure>& first, std::exception_ptr failure, const FanOutCall& call,
                 const std::shared_ptr<kz::MusicBackend>& source);

/// Fails when a chosen library belongs to a saved server that is not connected; nothing else.
void checkOffline(const FanOutCall& call);

template <class T>
base::Task<std::optional<T>> askOne(std::shared_ptr<kz::MusicBackend> source, kz::LibraryFilter filter, Ask<T> ask,
                                    std::shared_ptr<FirstFailure> first, std::shared_ptr<const FanOutCall> call) {
  try {
    co_return co_await ask(source, std::move(filter));
  } catch (...) {
    noteFailure(first, std::current_exception(), *call, source);
  }
  co_return std::nullopt;
}

}  // namespace detail

/// Awaits what one source was asked. A failure to reach it is told to `onUnreachable`, so that the source is
/// checked and shown offline whichever request found it gone, and fails as SourceUnreachable, as a listing does;
/// any other failure stays as it was.
template <class T>
base::Task<T> reportingUnreachable(std::shared_ptr<kz::MusicBackend> source, base::Task<T> asked,
                                   std::function<void(std::shared_ptr<kz::MusicBackend>)> onUnreachable) {
  std::exception_ptr failure;
  try {
    co_return co_await std::move(asked);
  } catch (...) {
    failure = std::current_exception();
  }
  if (base::isCancelled(failure) || !isNetworkFailure(failure)) std::rethrow_exception(failure);
  if (onUnreachable) onUnreachable(source);
  throw SourceUnreachable(source->displayName(), false);
}

/// Asks each source of the call whose filter is not empty (or every source) at once and answers, in source order,
/// those that answered. Fails with the first failure (a network failure as SourceUnreachable) only when none did.
template <class T>
base::Task<std::vector<SourceAnswer<T>>> fanOut(FanOutCall call, Ask<T> ask) {
  if (call.before) {
    try {
      co_await std::move(*call.before);
    } catch (...) {
    }
    call.before.reset();
  }
  auto shared = std::make_shared<const FanOutCall>(std::move(call));
  auto first = std::make_shared<detail::FirstFailure>();
  std::vector<base::Task<std::optional<T>>> started;
  std::vector<SourceEntry> asked;
  // A source may do much before its first wait (one that holds its catalogue in memory answers at once): the loop
  // gets a turn between starts once that work fills a slice, so that the starts never add up to one long stall.
  kz::Slicer slicer;
  for (const auto& entry : shared->sources) {
    auto filter = filterFor(entry.tag, *entry.source, shared->libraryIds, shared->librariesOff);
    if (filter && filter->empty() && !shared->everySource) continue;
    if (!started.empty() && slicer.usedUp()) co_await slicer.pause();
    asked.push_back(entry);
    started.push_back(detail::askOne<T>(entry.source, std::move(filter), ask, first, shared));
  }
  if (started.empty()) {
    detail::checkOffline(*shared);
    co_return std::vector<SourceAnswer<T>>{};
  }
  auto answers = co_await base::allOf(std::move(started));
  std::vector<SourceAnswer<T>> out;
  for (std::size_t i = 0; i < answers.size(); ++i)
    if (answers[i]) out.push_back(SourceAnswer<T>{asked[i].tag, asked[i].source, std::move(*answers[i])});
  if (out.empty() && first->failure) std::rethrow_exception(first->failure);
  co_return out;
}

}  // namespace core

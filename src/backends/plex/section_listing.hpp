// The section listings of a Plex source: one page through the section's gate, decoded and mapped on a worker when
// it is large, and whole listings read in ranges by several readers. Only the source's own files that read
// listings include it, so that the JSON library stays out of the source's public header.
#pragma once

#include <string>
#include <utility>

#include "backends/plex/plex_backend.hpp"
#include "backends/remote/answer.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/loose.hpp"
#include "base/json.hpp"
#include "base/uri.hpp"
#include "core/json_answer.hpp"

namespace backends::plex {

namespace detail {

/// The mapped items and total of one listing answer. Any thread.
template <class T>
Page<T> pageOf(const base::Json& answer, const kz::Library& library, const ItemMapper<T>& mapper) {
  if (!answer.is_object()) throw remote::FormatError("The Plex server sent a listing that is not an object.");
  const auto& container = remote::member(answer, "MediaContainer");
  Page<T> out;
  const auto& items = remote::member(container, "Metadata");
  if (!items.is_null() && !items.is_array())
    throw remote::FormatError("The Plex server sent a listing whose \"Metadata\" is not a list.");
  // A null "Metadata" is an empty page, not an error. Items keep the server's order, and a mapper
  // that throws ends the whole page.
  if (items.is_array()) {
    out.values.reserve(items.size());
    for (const auto& item : items) {
      if (!item.is_object()) throw remote::FormatError("The Plex server sent a listing item that is not an object.");
      out.values.push_back(mapper(item, library));
    }
  }
  // Without a "totalSize" the page's total keeps its initial value, so a reader can't take it for
  // granted.
  const auto& total = remote::member(container, "totalSize");
  if (!total.is_null()) {
    if (!total.is_number_integer())
      throw remote::FormatError("The Plex server sent a listing whose \"totalSize\" is not a whole number.");
    out.total = total.get<std::int64_t>();
  }
  return out;
}

}  // namespace detail

template <class T>
base::Task<Page<T>> PlexBackend::mappedGet(kz::Library library, std::string path, base::QueryParams query,
                                           net::Headers extra, std::string shownPath, ItemMapper<T> mapper) {
  // Held until this coroutine ends, so the place in the section's gate stays taken through the
  // decoding and mapping too, not just the request.
  auto permit = co_await gateOf(library.id).enter();
  net::Request request{.url = uri(path, query), .headers = headers()};
  for (const auto& [name, value] : extra.fields()) request.headers.set(name, value);
  auto response = co_await http_->send(std::move(request));
  // The error names `shownPath`, which lets a caller with a long list of ids in its path keep them
  // out of the message.
  if (response.status != 200) throw PlexReadError(shownPath, response.status);
  // Shared because the callable that decodes the body holds on to the response as well.
  auto shared = std::make_shared<const net::Response>(std::move(response));
  // Captures copies and not the backend, since the mapping may run on a worker. A mapper must
  // therefore not touch state of the UI thread.
  std::function<Page<T>(const base::Json&)> convert = [library, mapper](const base::Json& answer) {
    return detail::pageOf<T>(answer, library, mapper);
  };
  // Parse errors and JSON type errors raised while mapping both end in the one message below;
  // exceptions of other types pass through unchanged.
  try {
    co_return co_await core::json_answer::read<Page<T>>(
        shared->body, [shared] { return remote::bodyText(*shared); }, core::AnswerGate::of(this), std::move(convert));
  } catch (const base::JsonError&) {
  } catch (const nlohmann::json::exception&) {
  }
  throw remote::FormatError("The Plex server sent an answer that isn't JSON.");
}

template <class T>
base::Task<Page<T>> PlexBackend::page(std::string path, base::QueryParams query, PageRange range, kz::Library library,
                                      ItemMapper<T> mapper) {
  // The range travels in headers, not in the query: start 200 and size 100 ask for the items 200
  // to 299.
  net::Headers extra{{"X-Plex-Container-Start", std::to_string(range.start)},
                     {"X-Plex-Container-Size", std::to_string(range.size)}};
  // `path` is copied for both of its uses; moving one of them could empty it before the other is
  // built, as the order of arguments is not fixed.
  return mappedGet<T>(std::move(library), path, std::move(query), std::move(extra), path, std::move(mapper));
}

template <class T>
base::Task<std::vector<T>> PlexBackend::sectionAll(kz::Library library, std::string type, base::QueryParams filter,
                                                   ItemMapper<T> mapper, PageSink<T> onPage, int pagesAtOnce) {
  const std::string path = "/library/sections/" + base::uri::escape(library.id) + "/all";
  base::QueryParams query{{"type", std::move(type)}};
  for (auto& entry : filter) query.push_back(std::move(entry));
  // Called once per range, so it copies the path, query, library and mapper each time instead of
  // moving them. It holds a bare `this`: the backend must outlive the listing.
  PageReader<T> read = [this, path, query, library, mapper](PageRange range) {
    return page<T>(path, query, range, library, mapper);
  };
  co_return co_await readListing<T>(std::move(read), pagesAtOnce, std::move(onPage));
}

}  // namespace backends::plex

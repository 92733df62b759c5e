// The paged reading of listings, shared by this source's files: pages decoded and parsed off the UI thread when
// large, one at a time for the source.
#pragma once

#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/jellyfin/mapping.hpp"
#include "backends/remote/answer.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/join_all.hpp"
#include "backends/remote/loose.hpp"
#include "base/json.hpp"
#include "core/json_answer.hpp"

namespace backends::jellyfin {

// Reads a listing page by page and returns its parsed items, or hands each page to a callback
// instead. itemsAs reads the first page alone, because its size and the total the server reports
// decide which further pages are needed; it then asks for those in groups through listPage.
// listPage turns one answer into a Page by running the parser on each object under Items, and
// throws on a status other than 200 or a body that isn't JSON. With a callback, handOver passes on
// the later pages and the returned vector stays empty.
template <class T>
base::Task<JellyfinBackend::Page<T>> JellyfinBackend::listPage(std::string path, base::QueryParams query,
                                                               Parser<T> parser) {
  net::Request request;
  request.url = uri(path, query);
  request.headers = headers();
  auto response = co_await client_->send(std::move(request));
  if (response.status != 200) throw JellyfinHttpException(path, response.status, response.url);
  // Shared because the callable that decodes the text is handed on together with the body and
  // needs the response alive.
  auto shared = std::make_shared<const net::Response>(std::move(response));
  const auto server = remote::serverName(shared->url);
  std::function<Page<T>(const base::Json&)> convert = [parser](const base::Json& answer) {
    Page<T> page;
    for (const auto& object : objectsOf(remote::member(answer, "Items"))) page.items.push_back(parser(object));
    if (const auto total = intOf(remote::member(answer, "TotalRecordCount"))) page.total = *total;
    return page;
  };
  try {
    co_return co_await core::json_answer::read<Page<T>>(
        shared->body, [shared] { return remote::bodyText(*shared); }, core::AnswerGate::of(this), convert);
  } catch (const base::JsonError&) {
  } catch (const nlohmann::json::exception&) {
  }
  throw remote::FormatError(fmt::format("{} sent an answer that isn't JSON.", server));
}

template <class T>
base::Task<> JellyfinBackend::handOver(base::Task<Page<T>> page, OnPage<T> onPage) {
  auto read = co_await page;
  co_await onPage(std::move(read.items));
}

template <class T>
base::Task<std::vector<T>> JellyfinBackend::itemsAs(std::string path, base::QueryParams query, Parser<T> parser,
                                                    OnPage<T> onPage) {
  auto withPage = [&query](std::int64_t start, std::int64_t limit) {
    auto out = query;
    out.emplace_back("StartIndex", std::to_string(start));
    out.emplace_back("Limit", std::to_string(limit));
    return out;
  };
  auto first = co_await listPage<T>(path, withPage(0, kFirstPage), parser);
  // Without a reported total the first page counts as the whole listing, and nothing more is asked
  // for.
  const auto total = first.total.value_or(static_cast<std::int64_t>(first.items.size()));
  const auto size = static_cast<std::int64_t>(first.items.size());
  if (onPage) co_await onPage(first.items);
  std::vector<T> out;
  if (!onPage) out = std::move(first.items);
  // An empty first page must end here: the loop below steps by size and would never advance.
  if (size == 0 || size >= total) co_return out;
  std::vector<std::int64_t> starts;
  // The step is the count that came, not kFirstPage: if the first page brings 100 of 250 items,
  // the later pages start at 100 and 200.
  for (std::int64_t start = size; start < total; start += size) starts.push_back(start);
  for (std::size_t group = 0; group < starts.size(); group += kPagesAtOnce) {
    std::vector<base::Task<Page<T>>> pages;
    for (std::size_t i = group; i < std::min(starts.size(), group + kPagesAtOnce); ++i)
      pages.push_back(listPage<T>(path, withPage(starts[i], size), parser));
    if (onPage) {
      std::vector<base::Task<>> handed;
      handed.reserve(pages.size());
      for (auto& page : pages) handed.push_back(JellyfinBackend::handOver<T>(page, onPage));
      co_await remote::settleAll(std::move(handed));
      continue;
    }
    for (auto& read : co_await remote::settleAll(std::move(pages)))
      for (auto& item : read.items) out.push_back(std::move(item));
  }
  co_return out;
}

}  // namespace backends::jellyfin

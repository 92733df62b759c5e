/*
 * Runs every suitable service side by side for one search, and fetches or measures the pictures
 * they find. `search` starts one `runPart` per service; each passes its finds and its end to the
 * shared `ArtworkSearch` under the service's index, with failures worded by `serviceError`.
 * `download` and `sizeOf` work later, on a candidate the user sees, and go through the finder's
 * own client. Addresses from answers pass `fetchable` before they are shown or requested. After
 * `close`, new service runs and probes end without a request.
 */
#include "artwork/artwork_finder.hpp"

#include <utility>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/uri.hpp"
#include "base/worker.hpp"
#include "core/artist_photos.hpp"
#include "net/http_client.hpp"
#include "net/http_error.hpp"

namespace artwork {

namespace {

/// The most of a picture read to find its size: headers lie in the first kilobytes, but a JPEG's may follow a
/// large embedded preview.
constexpr std::size_t kProbeBytes = 1024 * 1024;

}  // namespace

// Rethrows the stored failure to sort it by type, so `error` must not be null. An
// `ArtworkSearchError` is already worded for the user and passes through unchanged; whatever is
// not an HTTP failure, such as unreadable JSON, falls to the last line.
ArtworkSearchError serviceError(const std::string& name, const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ArtworkSearchError& e) {
    return e;
  } catch (const net::HttpError& e) {
    switch (e.kind()) {
      case net::HttpErrorKind::Network:
      case net::HttpErrorKind::Timeout:
      case net::HttpErrorKind::Tls:
      case net::HttpErrorKind::Cancelled:
        return ArtworkSearchError(name + " could not be reached.", true);
      case net::HttpErrorKind::Status:
        // Status 429 or 503 gives "is busy" and may be retried; 403 gives "refused the search" and
        // may not, since the same request would meet the same answer.
        if (e.status() == 429 || e.status() >= 500)
          return ArtworkSearchError(name + " is busy. Try again later.", true);
        return ArtworkSearchError(name + " refused the search.", false);
      case net::HttpErrorKind::TooLarge:
      case net::HttpErrorKind::BadAnswer:
        break;
    }
  } catch (...) {
  }
  return ArtworkSearchError(name + " sent an answer that could not be read.", false);
}

bool fetchable(const std::string& url) {
  const auto uri = base::Uri::parse(url);
  return uri && (uri->scheme == "http" || uri->scheme == "https") && !uri->host.empty();
}

namespace {

/// Whether `whole` holds `part` as whole words (folded names have single spaces between words).
bool holdsWords(const std::string& whole, const std::string& part) {
  // Tries each occurrence, since an early one may lie inside a word. "album 1" in "album 10"
  // starts at 0 but is followed by "0", so it does not count; in "album 1 deluxe" a space follows
  // and it does.
  for (auto at = whole.find(part); at != std::string::npos; at = whole.find(part, at + 1)) {
    const bool starts = at == 0 || whole[at - 1] == ' ';
    const bool ends = at + part.size() == whole.size() || whole[at + part.size()] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

bool namesMatch(const std::string& wanted, const std::string& found) {
  const std::string a = core::foldName(wanted), b = core::foldName(found);
  // Without this, two names that both fold to nothing would count as the same.
  if (a.empty() || b.empty()) return false;
  // Asked both ways, as either side may carry the extra words: the user's tag may say
  // "(Remastered)" while the service does not, or the reverse.
  return holdsWords(b, a) || holdsWords(a, b);
}

ArtworkFinder::ArtworkFinder(std::shared_ptr<net::HttpClient> http, std::vector<std::shared_ptr<ArtworkSource>> sources,
                             std::string userAgent, ErrorReport onError)
    : http_(std::move(http)),
      sources_(std::move(sources)),
      userAgent_(std::move(userAgent)),
      onError_(std::move(onError)) {}

ArtworkFinder::~ArtworkFinder() = default;

std::shared_ptr<ArtworkSearch> ArtworkFinder::search(std::optional<std::string> album, std::string artist) {
  const ArtworkQuery query{std::move(album), std::move(artist)};
  std::vector<std::shared_ptr<ArtworkSource>> used;
  std::vector<ArtworkSearch::Service> services;
  // `used` and `services` grow together, so position i names the same service in both and in the
  // search's parts. Numbering by `sources_` would go wrong as soon as one source is skipped.
  for (const auto& source : sources_) {
    if (!source->searches(query)) continue;
    used.push_back(source);
    services.push_back({source->name(), source->tier()});
  }
  auto search = base::make<ArtworkSearch>(std::move(services));
  // Started after the search knows all its services: the release order depends on the tiers of
  // those still running.
  for (std::size_t i = 0; i < used.size(); ++i) base::spawn(runPart(search, i, used[i], query));
  return search;
}

// A search without parts is done from the start and has no error, so listeners need no special
// case for it.
std::shared_ptr<ArtworkSearch> ArtworkFinder::searchBackgrounds(std::string) {
  return base::make<ArtworkSearch>(std::vector<ArtworkSearch::Service>{});
}

base::Task<> ArtworkFinder::runPart(std::shared_ptr<ArtworkSearch> search, std::size_t index,
                                    std::shared_ptr<ArtworkSource> source, ArtworkQuery query) {
  // The running service holds the search weakly, so that a search the caller drops can go away
  // while an answer is still on its way. Late finds then have nowhere to go and are dropped.
  std::weak_ptr<ArtworkSearch> weak = search;
  auto release = [weak, index](std::vector<ArtworkCandidate> finds) {
    std::erase_if(finds, [](const ArtworkCandidate& c) { return !fetchable(c.fullUrl) || !fetchable(c.previewUrl); });
    if (auto held = weak.lock()) held->add(index, std::move(finds));
  };
  // Copied before the reset below, after which `search` may no longer be read.
  const auto cancellation = search->cancellation();
  search.reset();  // a search nobody holds any more ends its services
  std::exception_ptr failure;
  if (closed_) {
    // Worded as an `ArtworkSearchError`, so `serviceError` hands it on as it is and the user may
    // retry.
    failure = std::make_exception_ptr(ArtworkSearchError(source->name() + " could not be reached.", true));
  } else {
    try {
      co_await source->find(std::move(query), release, cancellation);
    } catch (...) {
      // Kept rather than handled here, so that one path below serves both a failed service and a
      // closed finder.
      failure = std::current_exception();
    }
  }
  auto held = weak.lock();
  // Looked up again after the wait. A stopped search has already marked its parts done, and the
  // failure its cancelled request may bring is neither logged nor reported.
  if (!held || held->stopped()) co_return;
  if (!failure) {
    held->finish(index);
    co_return;
  }
  if (onError_) onError_(source->name(), failure);
  base::log("artwork: {} failed: {}", source->name(), base::describe(failure));
  // The log gets the raw failure, the user the worded one.
  held->finish(index, serviceError(source->name(), failure));
}

base::Task<kz::Bytes> ArtworkFinder::download(ArtworkCandidate candidate) {
  if (!fetchable(candidate.fullUrl)) throw ArtworkSearchError("That image could not be read.", false);
  net::Response response;
  try {
    response = co_await http_->send(net::Request{.url = candidate.fullUrl, .timeout = kDownloadLimit, .quiet = true});
  } catch (const net::HttpError& e) {
    // A picture that is too large stays so, hence no retry; the other HTTP failures count as a
    // connection problem.
    if (e.kind() == net::HttpErrorKind::TooLarge) throw ArtworkSearchError("That image could not be read.", false);
    throw ArtworkSearchError(kUnreachable, true);
  }
  // 404 gives an error without retry, 503 one with it.
  if (response.status != 200) {
    throw ArtworkSearchError("The image could not be downloaded (" + std::to_string(response.status) + ").",
                             response.status == 429 || response.status >= 500);
  }
  // Decoding and scaling can take long, so they leave the UI thread. The body is moved into the
  // closure, which owns the bytes while the worker reads them.
  co_return co_await base::runInWorker([body = std::move(response.body)] { return fitPicture(body); });
}

base::Task<std::optional<PictureSize>> ArtworkFinder::sizeOf(ArtworkCandidate candidate) {
  if (candidate.width && candidate.height) co_return PictureSize{*candidate.width, *candidate.height};
  auto known = sizes_.find(candidate.fullUrl);
  // The map keeps the task, not its result, so a second request for the same address joins a probe
  // still running instead of starting another. An answer of none is kept as well.
  if (known == sizes_.end()) known = sizes_.emplace(candidate.fullUrl, probe(candidate.fullUrl)).first;
  // A copy is awaited and moved from, which leaves the stored task for later callers.
  auto pending = known->second;
  co_return co_await std::move(pending);
}

base::Task<std::optional<PictureSize>> ArtworkFinder::probe(std::string url) {
  if (!fetchable(url) || closed_) co_return std::nullopt;
  // Both are shared by this coroutine and the callback: the bytes so far, and the verdict on them.
  auto head = std::make_shared<std::string>();
  auto read = std::make_shared<HeaderRead>(HeaderRead{HeaderRead::Kind::NeedMore, {}});
  try {
    (void)co_await http_->receive(net::Request{.url = url, .timeout = kDownloadLimit, .quiet = true},
                                  [head, read](std::string_view piece) {
                                    // A header may be split between pieces, so the size is read
                                    // afresh from all bytes so far.
                                    head->append(piece);
                                    *read = readPictureSize(*head);
                                    // Returning false ends the transfer: once the size is known,
                                    // the data proves to be no picture, or 1 MiB has come without
                                    // an answer.
                                    return read->kind == HeaderRead::Kind::NeedMore && head->size() < kProbeBytes;
                                  });
  } catch (...) {
    // A picture that cannot be fetched has no size to show.
  }
  // Judged after the catch, so a size read before the transfer broke off still counts.
  if (read->kind != HeaderRead::Kind::Size) co_return std::nullopt;
  co_return read->size;
}

void ArtworkFinder::close() {
  // Set first, so that a part starting from here on fails at once instead of sending a request.
  closed_ = true;
  for (const auto& source : sources_) source->close();
  http_->cancelAll();
}

}  // namespace artwork

#include "core/file_tags/remote_tags.hpp"

#include <fmt/format.h>

#include "base/async.hpp"
#include "base/uri.hpp"
#include "base/worker.hpp"
#include "net/http_client.hpp"
#include "tags/ranged_read.hpp"

namespace core {
namespace {

using namespace std::chrono_literals;

/// How long the status and headers, and then each piece of a body, may take.
constexpr base::Duration kAnswerTime = 30s;
/// The pause before the one retry of a range.
constexpr base::Duration kRetryPause = 300ms;

tags::RangeAnswer failed(std::string text, int status) {
  tags::RangeAnswer answer;
  answer.failure = std::move(text);
  answer.status = status;
  return answer;
}

bool retried(const net::HttpError& error) {
  switch (error.kind()) {
    case net::HttpErrorKind::Network:
    case net::HttpErrorKind::Timeout:
    case net::HttpErrorKind::Tls:
    case net::HttpErrorKind::BadAnswer:
      return true;
    default:
      return false;
  }
}

/// Reads a body until `wanted` bytes have come or it ends (to its end when `whole`), then closes it.
base::Task<std::string> readBody(std::shared_ptr<net::BodyReader> body, std::uint64_t wanted, bool whole) {
  std::string bytes;
  while (whole || bytes.size() < wanted) {
    auto piece = co_await body->read();
    if (piece.empty()) break;
    bytes += piece;
  }
  body->close();
  if (bytes.size() > wanted) bytes.resize(wanted);
  co_return bytes;
}

/// One request for `range`; `remaining` is what the byte budget still allows.
base::Task<tags::RangeAnswer> fetchOnce(std::shared_ptr<net::HttpClient> client, std::string uri, tags::ByteRange range,
                                        std::uint64_t remaining) {
  net::Request request;
  request.url = uri;
  request.range = net::ByteRange{range.start, range.end - 1};
  request.timeout = kAnswerTime;
  request.idleTimeout = kAnswerTime;
  auto stream = co_await client->open(request);
  const auto& head = stream.head;
  auto discard = [&] { stream.body->close(); };
  std::uint64_t start = 0, size = 0;
  if (head.status == 206) {
    auto contentRange = tags::parseContentRange(head.headers.get("content-range").value_or(""));
    if (!contentRange) {
      discard();
      co_return failed("No size in Content-Range", 206);
    }
    start = contentRange->start;
    size = contentRange->total;
  } else if (head.status == 200) {
    if (range.start != 0) {
      discard();
      co_return failed("The server ignores Range", 200);
    }
    auto length = range.knownLength ? range.knownLength : head.contentLength();
    if (!length) {
      discard();
      co_return failed("No size in the answer", 200);
    }
    size = *length;
  } else {
    discard();
    if (head.status == 416) co_return failed("Range not satisfiable", 416);
    co_return failed(fmt::format("HTTP {}", head.status), head.status);
  }
  // The server's start is checked against the request before any byte is read: a start beyond it, or a count
  // beyond what is left of the budget, ends the read.
  auto wanted = tags::wantedBytes(range, start, remaining);
  if (auto* failure = std::get_if<std::string>(&wanted)) {
    discard();
    co_return failed(*failure, head.status);
  }
  const auto count = std::get<std::uint64_t>(wanted);
  const auto length = head.contentLength();
  auto body = co_await readBody(stream.body, count, head.status == 206 && length && *length <= count);
  tags::RangeAnswer answer;
  answer.start = start;
  answer.bytes.assign(body.begin(), body.end());
  answer.size = size;
  co_return answer;
}

struct Fetched {
  tags::RangeAnswer answer;
  int attempts = 1;
};

/// A range with its one retry, 300 ms later, after a 429, a 5xx or a broken exchange.
base::Task<Fetched> fetch(std::shared_ptr<net::HttpClient> client, std::string uri, tags::ByteRange range,
                          std::uint64_t remaining) {
  for (int attempt = 1;; ++attempt) {
    try {
      auto answer = co_await fetchOnce(client, uri, range, remaining);
      const bool busy = answer.failure && (answer.status == 429 || answer.status >= 500);
      if (!busy || attempt == 2) co_return Fetched{std::move(answer), attempt};
    } catch (const net::HttpError& e) {
      if (attempt == 2 || !retried(e)) throw;
    }
    co_await base::sleepFor(kRetryPause);
  }
}

std::string pathOf(const std::string& uri) {
  auto parsed = base::Uri::parse(uri);
  return parsed ? parsed->path : std::string();
}

}  // namespace

base::Task<FileTagsRead> readFileTags(std::string uri, std::shared_ptr<net::HttpClient> client) {
  // Touched by one thread at a time: the pool while the tag reader runs, the UI thread in between.
  auto read = std::make_shared<tags::RangedTagRead>(pathOf(uri));
  std::optional<std::string> failure;
  try {
    while (true) {
      auto step = co_await base::runInWorker([read] { return read->next(); });
      if (auto* result = std::get_if<tags::RangedResult>(&step)) {
        if (result->failure) co_return FileTagsRead{std::nullopt, result->failure};
        co_return FileTagsRead{kz::fileTagsOf(&*result->metadata), std::nullopt};
      }
      auto range = std::get<tags::ByteRange>(step);
      auto fetched = co_await fetch(client, uri, range, read->remainingBudget());
      read->receive(std::move(fetched.answer), fetched.attempts);
    }
  } catch (const net::HttpError& error) {
    if (error.kind() == net::HttpErrorKind::Timeout) {
      failure = "Timed out";
    } else if (retried(error)) {
      failure = std::string("Network: ") + error.what();
    } else {
      failure = "Failed: " + tags::briefError(error.what());
    }
  } catch (const std::exception& error) {
    failure = "Failed: " + tags::briefError(error.what());
  }
  co_return FileTagsRead{std::nullopt, failure};
}

}  // namespace core

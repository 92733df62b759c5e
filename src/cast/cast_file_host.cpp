/*
 * Serves one speaker the tracks and pictures of a cast over HTTP. `open` finds the local address
 * that reaches the speaker and starts a server there; `prepare` then looks at a track's first
 * bytes, offers it as it is or converts it to WAV, and answers a URL with a random token. The
 * worker resolves that token on the server's thread and sends a file or relays a remote source.
 * The worker's entries belong to that thread, so the UI thread changes them only by posting to it.
 * Closing stops the server first, then ends the conversions and removes their files.
 */
#include "cast/cast_file_host.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "base/async.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "base/temporary_files.hpp"
#include "base/uri.hpp"
#include "base/worker.hpp"
#include "cast/upnp_ssdp.hpp"
#include "net/http_client.hpp"
#include "net/threaded_server.hpp"

namespace cast {

using namespace std::chrono_literals;

namespace {

constexpr std::size_t kKeptStale = 8;
constexpr std::size_t kKeptConversions = 3;
constexpr auto kConnectLimit = 4s;
constexpr auto kSniffRead = 5s;
constexpr auto kIdle = 2s;

std::system_error socketError(int code, const std::string& message) { return {code, std::generic_category(), message}; }

/// The local IPv4 address from which a connection to the speaker succeeds first; every address is tried at once.
std::string addressFacing(const std::string& host, int port) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  // Only a numeric IPv4 address is taken; a host name fails here because nothing looks it up.
  if (::inet_pton(AF_INET, host.c_str(), &target.sin_addr) != 1)
    throw socketError(EINVAL, fmt::format("No network to reach {} on", host));
  std::vector<std::string> addresses;
  try {
    addresses = interfaceAddresses();
  } catch (const std::system_error& error) {
    throw socketError(error.code().value(), fmt::format("No network to reach {} on", host));
  }
  if (addresses.empty()) throw socketError(ENETUNREACH, fmt::format("No network to reach {} on", host));

  // `attempts` and `sources` share their indexes, so both grow only once a connection is under
  // way. A failed attempt keeps its slot with a descriptor of -1, which `poll` skips.
  std::vector<pollfd> attempts;
  std::vector<std::string> sources;
  // Reported only if no address succeeds. Later failures overwrite it, so the error thrown is the
  // last one seen.
  int lastError = EHOSTUNREACH;
  const auto finish = [&] {
    for (auto& attempt : attempts)
      if (attempt.fd >= 0) ::close(attempt.fd);
  };
  for (const auto& address : addresses) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &source.sin_addr);
    // The source port is left at 0 for the system to choose. EINPROGRESS is the normal answer of a
    // non-blocking connect; how it ended is read later.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 && errno != EINPROGRESS)) {
      // Saved before the close, which may change `errno`.
      lastError = errno;
      ::close(fd);
      continue;
    }
    attempts.push_back({.fd = fd, .events = POLLOUT, .revents = 0});
    sources.push_back(address);
  }
  // One deadline covers all attempts. The time left is worked out anew on each turn: after 1.5 s
  // of waiting, `poll` gets at most 2500 ms.
  const auto end = std::chrono::steady_clock::now() + kConnectLimit;
  std::size_t open = attempts.size();
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left <= 0ms) {
      lastError = ETIMEDOUT;
      break;
    }
    const int ready = ::poll(attempts.data(), attempts.size(), static_cast<int>(left.count()));
    // An interrupted wait is no failure; the loop goes round again with less time left.
    if (ready < 0 && errno != EINTR) {
      lastError = errno;
      break;
    }
    // Of those that answer in the same turn, the first listed wins.
    for (std::size_t i = 0; i < attempts.size(); ++i) {
      auto& attempt = attempts[i];
      if (attempt.fd < 0 || attempt.revents == 0) continue;
      // An event says only that the connect has ended. SO_ERROR tells how: 0 for connected,
      // otherwise the reason.
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(attempt.fd, SOL_SOCKET, SO_ERROR, &error, &size);
      if (error == 0) {
        // The winning socket is closed as well. It was only a probe, and what counts is the local
        // address it was bound to.
        finish();
        return sources[i];
      }
      lastError = error;
      ::close(attempt.fd);
      attempt.fd = -1;
      --open;
    }
  }
  finish();
  throw socketError(lastError, fmt::format("Can't connect to {}:{}: {}", host, port, std::strerror(lastError)));
}

// Goes by the name's ending, in either case, and does not read the picture. A name with no known
// ending counts as JPEG.
std::string mimeOfImage(const std::string& path) {
  std::string lower = path;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.ends_with(".png")) return "image/png";
  if (lower.ends_with(".webp")) return "image/webp";
  return "image/jpeg";
}

// Decides between relaying and reading from disk. A bare path has no such scheme and is treated as
// a file.
bool isRemote(std::string_view source) {
  const auto uri = base::Uri::parse(source);
  return uri && (uri->scheme == "http" || uri->scheme == "https");
}

std::optional<std::uint64_t> digits(std::string_view text) {
  // Nineteen digits stay below 10^19, which fits in 64 unsigned bits, so the sum below can't
  // overflow. A longer number is refused as if it were no number.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

/// The file a file: URI (or a bare absolute path) names; none for any other source.
std::optional<std::filesystem::path> localPathOf(const std::string& uri) {
  if (uri.starts_with("/")) return std::filesystem::path(uri);
  return base::uri::toPath(uri);
}

}  // namespace

// Brings an IPv4 address written in its IPv6-mapped form back to the plain one. The speaker's
// address and each request's sender both pass through here, so they can be compared as text. A
// mapped address without a dotted part is left alone.
std::string plainAddress(std::string_view address) {
  constexpr std::string_view kMapped = "::ffff:";
  if (address.size() > kMapped.size()) {
    std::string lower(address.substr(0, kMapped.size()));
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == kMapped && address.find('.') != std::string_view::npos) return std::string(address.substr(7));
  }
  return std::string(address);
}

// For 1000 bytes, "bytes=200-299" gives 100 bytes from 200, "bytes=-100" gives the last 100 from
// 900, and "bytes=990-2000" is cut to 10 bytes from 990. "bytes=1000-" is unsatisfiable. An empty
// file has no byte to give, so it is unsatisfiable even without a header.
net::ServedRange castRange(std::optional<std::string_view> header, std::uint64_t size) {
  using Kind = net::ServedRange::Kind;
  const net::ServedRange whole{.kind = Kind::Whole, .first = 0, .length = size};
  const net::ServedRange unsatisfiable{.kind = Kind::Unsatisfiable};
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> last;
  bool ranged = false;
  if (header && header->starts_with("bytes=")) {
    const auto spec = header->substr(6);
    const auto dash = spec.find('-');
    if (dash != std::string_view::npos) {
      const auto from = spec.substr(0, dash);
      const auto to = spec.substr(dash + 1);
      // A list of ranges such as "0-1,5-9" fails here, because "1,5-9" is no number. A header that
      // can't be read counts as absent and the whole file is served.
      const bool fromOk = from.empty() || digits(from);
      const bool toOk = to.empty() || digits(to);
      if (fromOk && toOk && !(from.empty() && to.empty())) {
        ranged = true;
        first = digits(from);
        last = digits(to);
      }
    }
  }
  std::uint64_t start = 0;
  std::int64_t end = static_cast<std::int64_t>(size) - 1;
  if (ranged) {
    if (first) {
      start = *first;
      // The limit is applied while the number is unsigned, since a 19-digit value can exceed
      // INT64_MAX and would turn negative in the cast. The end is then cut to the file's last
      // byte.
      if (last) end = std::min<std::int64_t>(static_cast<std::int64_t>(std::min<std::uint64_t>(*last, INT64_MAX)), end);
    } else {
      // Without a first position the number counts back from the end. More than the file holds
      // starts at 0; a count of 0 starts at `size` and is refused below.
      start = size > *last ? size - *last : 0;
    }
  }
  // Both tests are needed: a start above INT64_MAX turns negative in the cast and passes the
  // first, but the second catches it.
  if (static_cast<std::int64_t>(start) > end || start >= size) return unsatisfiable;
  if (!ranged) return whole;
  return {.kind = Kind::Part, .first = start, .length = static_cast<std::uint64_t>(end) - start + 1};
}

// Reads at most `length` bytes and answers fewer when the body ends early. A refusal or a failure
// gives none, so the caller can tell it from an empty read.
base::Task<std::optional<std::string>> readRemoteRange(std::shared_ptr<net::HttpClient> client, std::string url,
                                                       std::uint64_t offset, std::size_t length) {
  // With nothing to read, the last position worked out below would lie before the first.
  if (length == 0) co_return std::string();
  net::Request request;
  request.url = std::move(url);
  request.range = net::ByteRange{.first = offset, .last = offset + length - 1};
  request.timeout = kSniffRead;
  request.idleTimeout = kSniffRead;
  request.quiet = true;
  try {
    auto stream = co_await client->open(std::move(request));
    // Anything but the part asked for is not read: a whole track, or a stream without end.
    if (stream.head.status != 206) {
      stream.body->close();
      co_return std::nullopt;
    }
    std::string bytes;
    // Pieces come in sizes the source chooses, so they are gathered until enough are there or an
    // empty one marks the end. The last piece may overshoot and is cut off afterwards.
    while (bytes.size() < length) {
      auto piece = co_await stream.body->read();
      if (piece.empty()) break;
      bytes += piece;
    }
    stream.body->close();
    if (bytes.size() > length) bytes.resize(length);
    co_return bytes;
  } catch (const std::exception& error) {
    base::log("cast: could not read the start of a track: {}", error.what());
    co_return std::nullopt;
  }
}

// ---- the server's side, on its thread ----

struct CastFileHost::Worker {
  // The content type is set for tracks and absent for pictures. Its presence also decides whether
  // the DLNA headers are sent.
  struct Entry {
    std::string source;
    std::optional<std::string> contentType;
  };

  std::string speaker;
  // Held weakly, so a request answered late does not keep the signal alive after the host is gone.
  std::weak_ptr<base::Completer<>> reached;
  // Token to source. Touched only on the server's thread, through `answer` and the tasks posted by
  // the host, and so needs no lock.
  std::map<std::string, Entry> entries;
  bool seen = false;
  net::ThreadHttpClient relay{net::HttpClientOptions{.idleTimeout = kIdle, .direct = true}};

  void answer(const net::ServerRequest& request, net::Reply reply) {
    const auto remote = plainAddress(request.remoteAddress);
    if (!seen && remote == speaker) {
      // Any request of the speaker's counts, a refused one too: it shows the speaker reaches this computer.
      seen = true;
      // Completed on the loop's thread, where `reached` waits. `seen` keeps later requests from
      // posting again.
      base::post([reached = reached] {
        if (auto signal = reached.lock(); signal && !signal->done()) signal->complete();
      });
    }
    const auto segments = request.pathSegments();
    const Entry* entry = nullptr;
    // Only the first path segment, the token, selects the entry. The name after it, such as
    // "track.flac", is not looked at.
    if (!segments.empty() && !segments.front().empty())
      if (auto found = entries.find(segments.front()); found != entries.end()) entry = &found->second;
    // A foreign sender, an unknown token and another method all get the same 404, so the answer
    // doesn't tell which of them failed.
    if (remote != speaker || entry == nullptr || (request.method != "GET" && request.method != "HEAD")) {
      reply.send(net::ServerResponse{.status = 404});
      return;
    }
    net::Headers headers;
    if (entry->contentType) {
      headers.set("transferMode.dlna.org", "Streaming");
      headers.set("contentFeatures.dlna.org", std::string(kDlnaFeatures));
    }
    if (isRemote(entry->source))
      relayFrom(request, std::move(reply), *entry, std::move(headers));
    else
      sendFile(request, std::move(reply), *entry, std::move(headers));
  }

  static void sendFile(const net::ServerRequest& request, net::Reply reply, const Entry& entry, net::Headers headers) {
    struct stat info{};
    // Checked on every request, because a file can vanish after its URL was handed out.
    // Directories and devices are refused too.
    if (::stat(entry.source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      reply.send(net::ServerResponse{.status = 404});
      return;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto range = castRange(request.headers.get("range"), size);
    if (range.kind == net::ServedRange::Kind::Unsatisfiable) {
      net::ServerResponse refused{.status = 416};
      refused.headers.set("Content-Range", fmt::format("bytes */{}", size));
      reply.send(std::move(refused));
      return;
    }
    // The file is served for the range decided here, in the form the server reads the same way.
    net::ServerRequest asked = request;
    // Removed even when the whole file is served, so a header `castRange` ignored can't be read
    // differently by `serveFile`.
    asked.headers.remove("range");
    // HTTP ranges include their last byte: first 200 and length 100 become "bytes=200-299".
    if (range.kind == net::ServedRange::Kind::Part)
      asked.headers.set("Range", fmt::format("bytes={}-{}", range.first, range.first + range.length - 1));
    net::serveFile(asked, std::move(reply), entry.source,
                   entry.contentType ? *entry.contentType : mimeOfImage(entry.source), headers);
  }

  // The speaker's range is passed on unread and the source decides what part to send, as the size
  // isn't known here. That is why `castRange` plays no part in a relay.
  void relayFrom(const net::ServerRequest& request, net::Reply reply, const Entry& entry, net::Headers headers) {
    net::Request upstream;
    upstream.method = request.method;
    upstream.url = entry.source;
    upstream.followRedirects = false;
    upstream.quiet = true;
    if (auto range = request.headers.get("range")) upstream.headers.set("Range", *range);
    // The reply goes into shared ownership so that the callback can hold it beyond this method.
    auto shared = std::make_shared<net::Reply>(std::move(reply));
    // Copied out because `request` is only a reference and may be gone when the callback runs.
    const bool head = request.method == "HEAD";
    relay.open(std::move(upstream), [shared, head, headers = std::move(headers), type = entry.contentType](
                                        net::ThreadStream stream, std::exception_ptr failure) mutable {
      if (failure) {
        // The source failed before its head: the speaker is told so, and not with an empty answer.
        shared->send(net::ServerResponse{.status = 502});
        return;
      }
      // Only what the speaker needs of the source's answer goes on: nothing else of the source (a redirect's
      // address, cookies) reaches it.
      net::Headers kept;
      const auto& from = stream.head.headers;
      // The type found while preparing the track wins over what the source claims. The source's
      // own type is used for entries without one, such as pictures.
      kept.set("Content-Type", type ? *type : from.get("content-type").value_or("application/octet-stream"));
      kept.set("Accept-Ranges", "bytes");
      for (const auto& [name, value] : headers.fields()) kept.set(name, value);
      if (auto range = from.get("content-range")) kept.set("Content-Range", *range);
      if (auto length = from.get("content-length")) kept.set("Content-Length", *length);
      stream.head.headers = kept;
      net::relay(std::move(*shared), std::move(stream), head, kept);
    });
  }
};

// ---- the UI thread's side ----

CastFileHost::CastFileHost(CastAbility ability, std::filesystem::path folder, std::string address, std::string speaker)
    : ability_(std::move(ability)),
      folder_(std::move(folder)),
      address_(std::move(address)),
      speaker_(std::move(speaker)),
      http_(base::make<net::HttpClient>(net::HttpClientOptions{.idleTimeout = kIdle, .direct = true})),
      reachedSignal_(std::make_shared<base::Completer<>>()) {}

CastFileHost::~CastFileHost() {
  if (server_) server_->stop();
  // Covers a host that was not closed; after `close` the list is empty. `drop` uses no member of
  // the host, so it can finish after the host is gone.
  for (auto& [key, conversion] : converted_) base::spawn(drop(conversion));
}

base::Task<std::shared_ptr<CastFileHost>> CastFileHost::open(CastAbility ability, std::filesystem::path folder,
                                                             std::string host, int port) {
  // The folder work blocks and the connection probe can take seconds, so both run in a worker. The
  // folder must exist before it is cleared of leftovers.
  auto address = co_await base::runInWorker([host = plainAddress(host), port, folder] {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw std::filesystem::filesystem_error("Can't make the folder for speakers' files", folder, error);
    // The converted files of copies that ended without removing them; each file's name begins with its copy's
    // process id.
    base::removeWhatEndedCopiesLeft(folder, "");
    return addressFacing(host, port);
  });
  auto made = base::make<CastFileHost>(std::move(ability), std::move(folder), address, plainAddress(host));
  co_await made->start();
  co_return made;
}

base::Task<> CastFileHost::start() {
  const auto self = base::sharedFrom(this);
  worker_ = std::make_shared<Worker>();
  // The worker is filled in before the server exists, since a request may reach the handler on
  // another thread as soon as the server is bound.
  worker_->speaker = speaker_;
  worker_->reached = reachedSignal_;
  // The server's thread starts and binds before it answers: a wait kept off the loop.
  server_ = co_await base::runInWorker([address = address_, worker = worker_] {
    try {
      return std::make_unique<net::ThreadedServer>(
          net::ThreadedServerOptions{.address = address, .port = 0, .name = "cast files"},
          std::vector<net::ThreadedRoute>{
              {.methods = {}, .prefix = "/", .handler = [worker](net::ServerRequest request, net::Reply reply) {
                 worker->answer(request, std::move(reply));
               }}});
    } catch (const std::exception& error) {
      throw socketError(EADDRNOTAVAIL, fmt::format("No server on {}: {}", address, error.what()));
    }
  });
  // Port 0 let the system choose a free port, so the base of the URLs is known only now. A URL
  // made before this point would lack its host.
  base_ = fmt::format("http://{}:{}", address_, server_->port());
}

// Makes 32 hex digits from 16 random bytes. `getrandom` may deliver fewer than asked: after 10
// bytes, the next turn asks for the remaining 6 and puts them behind the first ones.
std::string CastFileHost::token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const auto n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw socketError(errno, "No random numbers for a token");
    }
    got += static_cast<std::size_t>(n);
  }
  std::string out;
  for (const auto byte : bytes) out += fmt::format("{:02x}", byte);
  return out;
}

std::string CastFileHost::add(std::string source, std::optional<std::string> contentType, std::string_view name) {
  auto key = token();
  // Appended in order of creation, so the oldest come first; `keepOnly` relies on this when it
  // picks which to withdraw.
  served_.emplace_back(key, source);
  if (server_)
    server_->post([worker = worker_, key, source = std::move(source), type = std::move(contentType)] {
      worker->entries[key] = {source, type};
    });
  return fmt::format("{}/{}/{}", base_, key, name);
}

std::optional<std::string> CastFileHost::artUrl(const std::optional<std::string>& art) {
  // Pictures are added without a content type, which keeps the DLNA headers off them and leaves
  // their type to the file's ending or the remote source.
  if (!art) return std::nullopt;
  if (auto path = localPathOf(*art)) return add(path->string(), std::nullopt, "art");
  return add(*art, std::nullopt, "art");
}

// Gives the format check a reader that fetches bytes from disk or over HTTP, then picks the
// original or a WAV. The host may be closed during each wait, so `closed_` is checked again
// afterwards, before anything more is added.
base::Task<CastLoad> CastFileHost::prepare(CastItem item) {
  const auto self = base::sharedFrom(this);
  if (closed_) throw base::Cancelled();
  const auto path = localPathOf(item.uri);
  ByteReader reader;
  if (path) {
    // The path is copied into the reader because the read runs later, on a worker thread.
    reader = [file = *path](std::uint64_t offset, std::size_t length) {
      return base::runInWorker([file, offset, length]() -> std::optional<std::string> {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "Can't open " + file.string());
        std::string bytes(length, '\0');
        const auto n = ::pread(fd, bytes.data(), length, static_cast<off_t>(offset));
        // Saved before the close, so the error thrown is that of the read.
        const int error = errno;
        ::close(fd);
        if (n < 0) throw std::system_error(error, std::generic_category(), "Can't read " + file.string());
        // A read near the file's end comes back short, and one beyond it empty; the text shrinks
        // to what was really read.
        bytes.resize(static_cast<std::size_t>(n));
        return bytes;
      });
    };
  } else {
    reader = [http = http_, url = item.uri](std::uint64_t offset, std::size_t length) {
      return readRemoteRange(http, url, offset, length);
    };
  }
  const auto format = co_await castFormatOf(reader);
  if (closed_) throw base::Cancelled();
  auto art = artUrl(item.art);
  const std::string source = path ? path->string() : item.uri;
  if (format.playsOn(ability_)) {
    // `playsOn` has to hold only when the ability names a type for this format, since that
    // optional is read without a check. Anything but FLAC that gets this far is served as MP3.
    const bool flac = format.mime == "audio/flac";
    auto type = flac ? *ability_.flac : *ability_.mp3;
    auto url = add(source, type, flac ? "track.flac" : "track.mp3");
    co_return CastLoad{.item = std::move(item), .url = std::move(url), .contentType = type, .artUrl = std::move(art)};
  }
  if (!ability_.wav) throw base::UserError("This speaker takes no WAV to convert to");
  // A rate found in the track's own bytes goes first; 0 there means unknown and falls back to the
  // item's rate.
  const int rate = castTargetRate(format.rate ? format.rate : item.sampleRate);
  const auto wav = co_await convert(item.uri, rate);
  if (closed_) throw base::Cancelled();
  auto url = add(wav.string(), ability_.wav, "track.wav");
  co_return CastLoad{
      .item = std::move(item), .url = std::move(url), .contentType = *ability_.wav, .artUrl = std::move(art)};
}

// Keeps recent conversions by source, the least recently asked for at the front. A second call for
// a source still being converted waits for the same conversion instead of starting another.
base::Task<std::filesystem::path> CastFileHost::convert(std::string uri, int rate) {
  for (auto at = converted_.begin(); at != converted_.end(); ++at) {
    if (at->key != uri) continue;
    // Taken out before the erase, which ends the iterator's use, and put back at the end as the
    // most recent.
    auto found = std::move(*at);
    converted_.erase(at);
    converted_.push_back(found);
    co_return co_await found.conversion->done();
  }
  // The name begins with the process id so that a later start can recognise files left by a copy
  // that has ended. The token keeps conversions of one process apart.
  const auto wav = folder_ / fmt::format("{}-{}.wav", ::getpid(), token());
  const auto input = localPathOf(uri) ? localPathOf(uri)->string() : uri;
  auto conversion = CastConversion::start(input, wav, rate);
  converted_.push_back({uri, conversion});
  // The oldest beyond the kept few goes, but never one behind a load the speaker plays or has lined up.
  for (auto at = converted_.begin(); converted_.size() > kKeptConversions && at != converted_.end();) {
    if (inUse_.contains(at->key) || at->conversion == conversion) {
      ++at;
      continue;
    }
    base::spawn(drop(at->conversion));
    at = converted_.erase(at);
  }
  try {
    co_return co_await conversion->done();
  } catch (...) {
    // A failed conversion leaves the cache, so that the next preparation tries again.
    std::erase_if(converted_, [&](const Conversion& kept) { return kept.conversion == conversion; });
    throw;
  }
}

base::Task<> CastFileHost::drop(std::shared_ptr<CastConversion> conversion) {
  // The conversion has to stop before its file is removed, or it could go on writing to it. A file
  // that is already gone is no error.
  co_await conversion->stop();
  std::error_code ignored;
  std::filesystem::remove(conversion->wav(), ignored);
}

// True as soon as the worker has seen a request from the speaker, false when the limit passes
// first. Other failures go on to the caller.
base::Task<bool> CastFileHost::reached(base::Duration limit) {
  const auto self = base::sharedFrom(this);
  try {
    co_await base::withTimeout(reachedSignal_->task(), limit);
    co_return true;
  } catch (const base::TimeoutError&) {
    co_return false;
  }
}

// Marks what the speaker still needs and withdraws the older rest. A load missing from `loads`
// loses its protection both here and in the cache of conversions.
void CastFileHost::keepOnly(const std::vector<CastLoad>& loads) {
  std::set<std::string> keep;
  inUse_.clear();
  const auto tokenOf = [&](const std::string& url) {
    // A URL that isn't this host's is passed over, such as one left from an earlier cast. From the
    // base followed by "/abc/track.wav" the token "abc" is taken.
    if (!url.starts_with(base_ + "/")) return;
    const auto rest = std::string_view(url).substr(base_.size() + 1);
    keep.insert(std::string(rest.substr(0, rest.find('/'))));
  };
  for (const auto& load : loads) {
    tokenOf(load.url);
    if (load.artUrl) tokenOf(*load.artUrl);
    // Holds source URIs, not tokens, because `convert` looks up its cache by URI. It is refreshed
    // before the early return below, so it is up to date even when nothing is withdrawn.
    inUse_.insert(load.item.uri);
  }
  std::vector<std::string> stale;
  for (const auto& [key, source] : served_)
    if (!keep.contains(key)) stale.push_back(key);
  if (stale.size() <= kKeptStale) return;
  // `served_` runs from old to new, so cutting the tail spares the newest. With 11 stale tokens
  // the oldest 3 are withdrawn and 8 go on answering, for a speaker that still fetches a track
  // just replaced.
  stale.resize(stale.size() - kKeptStale);
  const std::set<std::string> withdrawn(stale.begin(), stale.end());
  std::erase_if(served_, [&](const auto& entry) { return withdrawn.contains(entry.first); });
  if (server_)
    server_->post([worker = worker_, withdrawn] {
      for (const auto& key : withdrawn) worker->entries.erase(key);
    });
}

base::Task<> CastFileHost::close() {
  const auto self = base::sharedFrom(this);
  if (closed_) co_return;
  // Set before the first wait, so a second call returns at once and a `prepare` still waiting ends
  // as cancelled when it resumes.
  closed_ = true;
  if (server_) server_->stop();
  http_->cancelAll();
  // Moved to a local list before the waits, so that the destructor can't drop the same conversions
  // again.
  auto conversions = std::move(converted_);
  converted_.clear();
  std::vector<base::Task<>> stopping;
  // Failures are ignored one by one, so a conversion that can't be stopped doesn't keep the others
  // from being cleared away.
  for (auto& [key, conversion] : conversions) stopping.push_back(base::ignoringFailure(drop(conversion)));
  for (auto& task : stopping) co_await task;
}

}  // namespace cast

/*
 * Finds, checks, downloads and hands over updates of an installed copy. checkNow picks an origin,
 * fetches the feed and its signature, verifies the signature before the feed is decoded, and keeps
 * a newer release in release_; download streams that release's file to disk, checks its digest and
 * gives it its final name. installOnQuit later starts the detached installer, which waits for this
 * process to end. state_ decides which of these steps may begin, and set() changes it and tells
 * the listeners. Timers, window focus and the settings watch lead into the same steps; dispose()
 * ends the timers, the watch and open requests.
 */
#include "updates/updater.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <glib.h>

#include "base/async.hpp"
#include "base/digest.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/temporary_files.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/worker.hpp"
#include "state/app_settings.hpp"

namespace updates {

namespace fs = std::filesystem;

namespace {

/// A failure of the updater's own, in the words the user sees.
class UpdateError : public base::UserError {
 public:
  using base::UserError::UserError;
};

constexpr std::string_view kUnreadableFeed = "The update server sent a feed this version cannot read";
constexpr std::string_view kStopped = "The updater has stopped";
constexpr std::size_t kFeedCap = 1024 * 1024;
constexpr std::size_t kSignatureCap = 4096;
// Five redirects are followed, so one fetch makes at most six requests; a redirect in the sixth
// answer is an error.
constexpr int kRedirectHops = 5;
constexpr std::size_t kMaxErrorChars = 200;
/// A SHA-512 as hexadecimal digits.
constexpr std::size_t kDigestDigits = 128;

// Rethrows the stored failure to sort it by type. Handlers are tried in order, so the one for
// std::exception has to stay behind the specific ones, or their wording would be lost.
std::string words(const std::exception_ptr& failure) {
  std::string text;
  try {
    std::rethrow_exception(failure);
  } catch (const UpdateError& error) {
    text = error.what();
  } catch (const net::HttpError& error) {
    switch (error.kind()) {
      case net::HttpErrorKind::Network:
      case net::HttpErrorKind::Tls:
        text = "No connection to the update server";
        break;
      case net::HttpErrorKind::Timeout:
        text = "The update server took too long to answer";
        break;
      case net::HttpErrorKind::TooLarge:
        text = "The update server sent more than its feed announced";
        break;
      default:
        text = error.what();
    }
  } catch (const base::TimeoutError&) {
    text = "The update server took too long to answer";
  } catch (const base::JsonError&) {
    text = kUnreadableFeed;
  } catch (const std::exception& error) {
    text = error.what();
  } catch (...) {
    text = "Something went wrong";
  }
  return std::string(base::text::cutToChars(text, kMaxErrorChars));
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/// The place a redirect points to, when it stays under one of the origins.
std::string followed(const net::Response& answer, const std::string& from, const std::vector<std::string>& origins) {
  // A relative Location is resolved against the address that sent it. The "/" added to the origin
  // makes the host end there: an origin ending in ".org" does not admit a host that goes on as
  // ".org.other". A missing or unresolvable Location throws as well.
  const auto location = answer.headers.get("Location");
  const auto target = location ? base::uri::resolve(from, *location) : std::nullopt;
  if (target)
    for (const auto& origin : origins)
      if (target->starts_with(origin + "/")) return *target;
  throw UpdateError("The update server sent us to an address outside it");
}

/// An open file descriptor, closed with its holder.
struct FileHandle {
  // -1 means nothing to close; code that closes the descriptor itself has to put -1 here first, or
  // it would be closed twice.
  int fd = -1;
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
};

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw UpdateError(fmt::format("Couldn't save the update: {}", std::strerror(errno)));
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

/// The SHA-512 of a regular file (never through a link) of exactly `size` bytes, or nothing.
std::optional<std::string> fileDigest(const fs::path& path, std::int64_t size) {
  FileHandle file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  struct stat info{};
  // Asks the open descriptor, not the path, so the file measured is the one read below; a wrong
  // size gives up before any hashing.
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != size) return std::nullopt;
  base::Digest digest(base::DigestKind::sha512);
  std::string buffer(256 * 1024, '\0');
  while (true) {
    const auto got = ::read(file.fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  return digest.finishHex();
}

}  // namespace

// The version is read from the top level, the file, digest and size from the record: with key
// "deb" that is the object under "deb", without a key the feed itself.
std::optional<FeedRelease> FeedRelease::parse(const base::Json& feed, const std::optional<std::string>& key) {
  if (!feed.is_object()) return std::nullopt;
  const base::Json* record = key ? base::json::object(feed, *key) : &feed;
  if (record == nullptr) return std::nullopt;
  const auto version = base::json::str(feed, "version");
  const auto file = base::json::str(*record, "file");
  const auto sha512 = base::json::str(*record, "sha512");
  const auto* size = base::json::find(*record, "size");
  if (!version || !file || !sha512 || size == nullptr || !size->is_number_integer()) return std::nullopt;
  // The name becomes part of a path in the download folder, so a separator or ".." anywhere in it
  // rejects the feed.
  if (file->empty() || file->find_first_of("/\\") != std::string::npos || file->find("..") != std::string::npos)
    return std::nullopt;
  if (sha512->size() != kDigestDigits ||
      !std::all_of(sha512->begin(), sha512->end(), [](char c) { return g_ascii_isxdigit(c) != 0; }))
    return std::nullopt;
  // Later code casts the size to unsigned types, where a negative one would turn into a huge
  // limit.
  const auto bytes = size->get<std::int64_t>();
  if (bytes < 0) return std::nullopt;
  return FeedRelease{.version = *version, .file = *file, .sha512 = base::text::asciiLower(*sha512), .size = bytes};
}

std::string feedUrl(const std::string& version, const std::string& origin) {
  // Only the first number counts: "2.5.1" asks under "/updates/2". A version without a dot is
  // taken whole.
  return origin + "/updates/" + version.substr(0, version.find('.'));
}

std::string changelogUrl(const std::string& origin) { return origin + "/changelog"; }

fs::path defaultDownloadDir(const std::function<std::optional<std::string>(const std::string&)>& environment) {
  const auto cacheHome = environment("XDG_CACHE_HOME");
  const fs::path cache = cacheHome ? fs::path(*cacheHome) : fs::path(environment("HOME").value_or("")) / ".cache";
  // With neither XDG_CACHE_HOME nor HOME set the path is the relative ".cache", which would depend
  // on the working directory; the private temporary folder takes its place.
  if (!cache.is_absolute()) return base::privateTempDir() / "kestrune-update";
  return cache / "kestrune" / "update";
}

// The key is base64 of a DER public key; the signature is passed on as it came, so it has to be
// the 64 raw bytes of Ed25519, not text.
bool validSignature(std::string_view message, std::string_view signature, std::string_view publicKey) {
  const auto der = base::fromBase64(base::text::trim(publicKey));
  if (!der || der->empty()) return false;
  const unsigned char* at = der->data();
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, &at, static_cast<long>(der->size())),
                                                          &EVP_PKEY_free);
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // No digest is named because Ed25519 hashes the message itself, and OpenSSL takes such a key
  // only through the one-shot EVP_DigestVerify. Only 1 is success there; 0 and negative results
  // are both refusals.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

UpdaterConfig UpdaterConfig::ofThisBuild() {
  UpdaterConfig config;
  // The order here is the order findOrigin tries them in. Empty entries are left out, and if none
  // remains requireSettingsOfThisBuild refuses to go on.
  for (const std::string origin : {KESTRUNE_UPDATE_ORIGIN, KESTRUNE_UPDATE_FALLBACK_ORIGIN})
    if (!origin.empty()) config.origins.push_back(origin);
  config.publicKey = KESTRUNE_UPDATE_PUBLIC_KEY;
  config.launch = launchDetached;
  return config;
}

std::string readyToInstallText(bool appImage) {
  return appImage ? "Restart to finish, or it installs next time you quit."
                  : "Restart to install it. Your password is needed.";
}

// argv only borrows the texts of command, which therefore has to outlive the spawn call. The
// executable doubles as argv[0] and needs its full path, since G_SPAWN_SEARCH_PATH is not given.
void launchDetached(const InstallCommand& command) {
  std::vector<const char*> argv{command.executable.c_str()};
  for (const auto& argument : command.arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  GError* raw = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through a child that ends at once, so the system
  // adopts and reaps it; its own session keeps it alive when the program's terminal or session goes.
  const gboolean started = g_spawn_async(
      nullptr, const_cast<char**>(argv.data()), nullptr,  // NOLINT: GLib takes these as char**
      static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
      [](gpointer) { ::setsid(); }, nullptr, nullptr, &raw);
  if (!started) {
    const std::string message = raw != nullptr ? raw->message : "unknown";
    g_clear_error(&raw);
    throw std::runtime_error("the installer could not start: " + message);
  }
}

Updater::Updater(std::string currentVersion, std::shared_ptr<state::AppSettings> settings, UpdaterConfig config)
    : currentVersion_(std::move(currentVersion)),
      settings_(std::move(settings)),
      config_(std::move(config)),
      target_(config_.target ? *config_.target : UpdateTarget::linux()),
      updatable_(target_.updatable()),
      client_(base::make<net::HttpClient>(config_.client)),
      downloadDir_(config_.downloadDir ? *config_.downloadDir : defaultDownloadDir(environmentValue)) {
  if (!config_.launch) config_.launch = launchDetached;
  state_ = updatable_ ? UpdateState::idle : UpdateState::dev;
  autoWas_ = settings_->autoUpdate();
  settingsWatch_ = settings_->listen([this] { onSettings(); });
}

Updater::~Updater() = default;

void Updater::start() {
  if (!updatable_ || disposed_) return;
  firstCheck_ = base::after(std::chrono::seconds(5), [this] { recheck(); });
  hourly_ = base::every(std::chrono::hours(1), [this] { recheck(); });
  lastTickMs_ = base::wallMs();
  ticks_ = base::every(std::chrono::seconds(60), [this] { tick(); });
}

void Updater::tick() {
  // A usual gap is about 60,000 ms; after two hours of sleep it is about 7,200,000, well over the
  // limit of 300,000, and a check runs at once instead of waiting for the hourly one.
  const auto now = base::wallMs();
  // The 60 s timer alone never leaves such a gap: the computer slept.
  if (now - lastTickMs_ > 300'000) recheck();
  lastTickMs_ = now;
}

void Updater::onWindowFocus() {
  if (!updatable_) return;
  // The limit is 1,800,000 ms, half an hour. checkNow records the time only once a feed has passed
  // its checks, so a failed check does not put off the next one.
  const auto& checked = settings_->updateCheckedAt();
  if (!checked || base::wallMs() - *checked > 30 * 60'000) recheck();
}

void Updater::recheck() {
  if (state_ == UpdateState::checking || state_ == UpdateState::downloading || state_ == UpdateState::downloaded)
    return;
  base::spawn(checkNow());
}

void Updater::onSettings() {
  const bool now = settings_->autoUpdate();
  // Needs the change from off to on, so a call that finds the setting unchanged starts nothing.
  // The false means that no restart follows.
  if (now && !autoWas_ && state_ == UpdateState::available) base::spawn(download(false));
  autoWas_ = now;
}

void Updater::dispose() {
  // Set before cancelAll: findOrigin swallows a failed request and goes on to the next origin, and
  // the test of this flag in get is what stops it there.
  disposed_ = true;
  firstCheck_.cancel();
  hourly_.cancel();
  ticks_.cancel();
  settingsWatch_ = {};
  client_->cancelAll();
}

// What options leaves out is treated by field: the version stays, the error is cleared, and the
// percentage stays only while downloading and is otherwise 0. Listeners are told last, when all
// fields agree.
void Updater::set(UpdateState state, SetOptions options) {
  state_ = state;
  if (options.version) version_ = std::move(options.version);
  percent_ = options.percent ? *options.percent : (state == UpdateState::downloading ? percent_ : 0);
  error_ = std::move(options.error);
  notifyListeners();
}

// Runs before the first request of a check, a download or a changelog fetch; findOrigin relies on
// it, as it takes the back() of a list that must not be empty.
void Updater::requireSettingsOfThisBuild() const {
  if (config_.origins.empty()) throw UpdateError("This copy has no update server set");
  for (const auto& origin : config_.origins) {
    const auto uri = base::Uri::parse(origin);
    if (!uri || uri->scheme != "https" || uri->host.empty())
      throw UpdateError("The update server's address is not a secure (https) one");
  }
  if (config_.publicKey.empty()) throw UpdateError("This copy has no key to check updates with");
}

// The client's own redirects are off so that each hop passes through followed(). limit holds for
// each request, not for the whole chain. self keeps the updater alive while the coroutine is
// suspended.
base::Task<net::Response> Updater::get(std::string url, base::Duration limit, std::size_t cap) {
  auto self = base::sharedFrom(this);
  for (int hop = 0;; ++hop) {
    if (disposed_) throw UpdateError(std::string(kStopped));
    auto answer = co_await client_->send(
        {.url = url, .timeout = limit, .maxBodyBytes = cap, .followRedirects = false, .quiet = true});
    if (!isRedirect(answer.status)) co_return answer;
    if (hop == kRedirectHops) throw UpdateError("The update server sent us round in circles");
    url = followed(answer, url, config_.origins);
  }
}

base::Task<net::Stream> Updater::openFollowing(std::string url) {
  auto self = base::sharedFrom(this);
  // Needs release_ to be set. The announced size caps the body, so a server that sends more is cut
  // off during the transfer even without a Content-Length.
  const auto cap = static_cast<std::size_t>(release_->size);
  for (int hop = 0;; ++hop) {
    if (disposed_) throw UpdateError(std::string(kStopped));
    auto stream = co_await client_->open({.url = url,
                                          .timeout = config_.limits.headers,
                                          .idleTimeout = config_.limits.chunk,
                                          .maxBodyBytes = cap,
                                          .followRedirects = false,
                                          .quiet = true});
    if (!isRedirect(stream.head.status)) co_return stream;
    stream.body->close();
    if (hop == kRedirectHops) throw UpdateError("The update server sent us round in circles");
    url = followed(stream.head, url, config_.origins);
  }
}

// The first origin to answer 200 is kept in origin_ for later calls. If none does, the last one is
// returned but not kept: the caller's own request then reports the failure, and the next call
// tries the list again.
base::Task<std::string> Updater::findOrigin() {
  auto self = base::sharedFrom(this);
  if (origin_) co_return *origin_;
  for (const auto& origin : config_.origins) {
    try {
      const auto answer = co_await get(feedUrl(currentVersion_, origin) + "/" + target_.feedFileName(),
                                       config_.limits.discovery, kFeedCap);
      if (answer.status == 200) {
        origin_ = origin;
        co_return origin;
      }
    } catch (...) {
      // This one does not answer; the next is tried.
    }
  }
  co_return config_.origins.back();
}

base::Task<> Updater::checkNow() {
  auto self = base::sharedFrom(this);
  // There is no suspension between this test and set(), so a second call during a check finds the
  // new state and returns.
  if (!updatable_ || disposed_ || state_ == UpdateState::checking || state_ == UpdateState::downloading) co_return;
  set(UpdateState::checking, {.percent = 0});
  std::exception_ptr failure;
  try {
    requireSettingsOfThisBuild();
    const auto origin = co_await findOrigin();
    const auto address = feedUrl(currentVersion_, origin) + "/" + target_.feedFileName();
    const auto feed = co_await get(address, config_.limits.feed, kFeedCap);
    if (feed.status != 200) throw UpdateError(fmt::format("The update server answered {}", feed.status));
    const auto signature = co_await get(address + ".sig", config_.limits.feed, kSignatureCap);
    if (signature.status == 404) throw UpdateError("The update server sent its feed without a signature");
    if (signature.status != 200) throw UpdateError(fmt::format("The update server answered {}", signature.status));
    // Verified over the bytes as received, before any decoding, so a feed whose signature does not
    // match never reaches the parser.
    if (!validSignature(feed.body, signature.body, config_.publicKey))
      throw UpdateError("The update feed's signature is not valid");
    auto release = FeedRelease::parse(base::json::parse(feed.body), target_.feedKey());
    if (!release) throw UpdateError(std::string(kUnreadableFeed));
    co_await settings_->setUpdateCheckedAt(base::wallMs());
    if (!isNewer(release->version, currentVersion_)) {
      set(UpdateState::none);
      co_return;
    }
    release_ = release;
    // An installer fetched in an earlier run is used again if its size and digest still match.
    if (auto path = co_await verified(*release)) {
      downloadedPath_ = std::move(path);
      set(UpdateState::downloaded, {.version = release->version});
    } else if (settings_->autoUpdate()) {
      co_await download(false);
    } else {
      set(UpdateState::available, {.version = release->version});
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) set(UpdateState::error, {.error = words(failure)});
}

base::Task<> Updater::updateNow() {
  auto self = base::sharedFrom(this);
  if (state_ == UpdateState::downloaded) {
    co_await restartNow();
  } else if (state_ == UpdateState::available) {
    co_await download(true);
  }
}

base::Task<> Updater::restartNow() {
  auto self = base::sharedFrom(this);
  if (state_ != UpdateState::downloaded) co_return;
  // Nothing is installed here: the flag makes installOnQuit start the installer with a relaunch,
  // so it has to be set before quit is called.
  restartRequested_ = true;
  if (quit) co_await quit();
}

base::Task<> Updater::installOnQuit() {
  if (state_ != UpdateState::downloaded || !downloadedPath_ || !release_) return base::completed();
  // Without a request to restart only an AppImage goes on, since the package's installer asks for
  // authorisation through pkexec.
  if (!restartRequested_ && !target_.appImage()) return base::completed();
  try {
    config_.launch(target_.installer(*downloadedPath_, restartRequested_, release_->sha512));
  } catch (const std::exception& error) {
    base::log("updates: the update was not installed: {}", error.what());
  }
  return base::completed();
}

// Every failure comes back as no list, and neither state_ nor error_ is touched, so a missing
// changelog does not show as an update error.
base::Task<std::optional<std::vector<ReleaseEntry>>> Updater::fetchChangelog() {
  auto self = base::sharedFrom(this);
  if (!updatable_) co_return std::nullopt;
  try {
    requireSettingsOfThisBuild();
    const auto origin = co_await findOrigin();
    const auto answer = co_await get(changelogUrl(origin), config_.limits.changelog, kFeedCap);
    if (answer.status != 200) co_return std::nullopt;
    co_return parseChangelog(base::json::parse(answer.body));
  } catch (...) {
    co_return std::nullopt;
  }
}

base::Task<std::optional<fs::path>> Updater::verified(FeedRelease release) {
  auto self = base::sharedFrom(this);
  const auto path = downloadDir_ / release.file;
  try {
    const auto digest = co_await base::runInWorker([path, size = release.size] { return fileDigest(path, size); });
    if (digest && *digest == release.sha512) co_return path;
  } catch (...) {
    // Unreadable: downloaded again.
  }
  co_return std::nullopt;
}

base::Task<> Updater::download(bool restartAfter) {
  auto self = base::sharedFrom(this);
  if (!release_ || disposed_) co_return;
  const FeedRelease release = *release_;
  restartAfterDownload_ = restartAfter;
  set(UpdateState::downloading, {.version = release.version, .percent = 0});
  const auto final = downloadDir_ / release.file;
  // Stays empty until the temporary file exists, so the cleanup below removes only a file this
  // call made.
  fs::path part;
  std::exception_ptr failure;
  try {
    requireSettingsOfThisBuild();
    try {
      base::ensureFolder(downloadDir_);
    } catch (const std::exception&) {
      throw UpdateError("Couldn't make the folder for the update");
    }
    const auto origin = co_await findOrigin();
    auto stream = co_await openFollowing(feedUrl(currentVersion_, origin) + "/" + base::uri::escape(release.file));
    if (stream.head.status != 200) throw UpdateError(fmt::format("The update server answered {}", stream.head.status));
    const auto length = stream.head.contentLength();
    if (length && *length > static_cast<std::uint64_t>(release.size))
      throw UpdateError("The update server sent more than its feed announced");
    const std::uint64_t expected = length ? *length : static_cast<std::uint64_t>(release.size);
    // A fresh file of the program's own, made exclusively (never through a link someone put in its place) and
    // locked while it is written, so that the sweep at the next start removes what a killed download left.
    FileHandle file;
    try {
      auto temporary = base::createTemporarySibling(final, 0600);
      file.fd = temporary.fd;
      part = std::move(temporary.path);
    } catch (const fs::filesystem_error& error) {
      throw UpdateError(fmt::format("Couldn't save the update: {}", error.code().message()));
    }
    base::Digest digest(base::DigestKind::sha512);
    std::uint64_t received = 0;
    while (true) {
      const auto piece = co_await stream.body->read();
      // An empty piece is the end of the body. A body that stopped short is not noticed here but
      // fails the digest comparison below.
      if (piece.empty()) break;
      writeAll(file.fd, piece);
      digest.update(piece);
      received += piece.size();
      // 3 MB of 12 MB gives 3 * 100 / 12 = 25. An expected length of 0 gives 0 instead of a
      // division by zero, and the cap keeps the figure from passing 100.
      const int percent = expected >= 1 ? static_cast<int>(std::min<std::uint64_t>(received * 100 / expected, 100)) : 0;
      if (percent != percent_) set(UpdateState::downloading, {.percent = percent});
    }
    // Flushed before the rename, so that the final name does not appear for data that has not
    // reached the disk.
    if (::fsync(file.fd) != 0) throw UpdateError(fmt::format("Couldn't save the update: {}", std::strerror(errno)));
    if (digest.finishHex() != release.sha512)
      throw UpdateError("The downloaded installer did not match the update feed");
    // Renamed while still locked: a sweep of another running copy never takes it for a leftover.
    if (::rename(part.c_str(), final.c_str()) != 0)
      throw UpdateError(fmt::format("Couldn't save the update: {}", std::strerror(errno)));
    ::close(std::exchange(file.fd, -1));
    // Set before the state, so a listener told of the finished download finds the path in place.
    downloadedPath_ = final;
    set(UpdateState::downloaded, {.version = release.version});
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (!part.empty()) ::unlink(part.c_str());
    set(UpdateState::error, {.error = words(failure)});
    co_return;
  }
  if (std::exchange(restartAfterDownload_, false)) co_await restartNow();
}

}  // namespace updates
